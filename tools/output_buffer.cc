#include "output_buffer.h"

#include "messages.h"
#include "tool_error.h"

namespace korbal::dbftool {

// Room for a full block plus the longest record line that can follow it
// without a reallocation in the common case.
OutputBuffer::OutputBuffer(std::FILE* stream) : m_stream(stream)
{
    m_text.reserve(BlockBytes * 2);
}

void OutputBuffer::flush()
{
    if (!m_text.empty() && std::fwrite(m_text.data(), 1, m_text.size(), m_stream) != m_text.size())
        throw ToolError(std::string(text::WriteFailed));
    m_text.clear();
    if (std::fflush(m_stream) != 0)
        throw ToolError(std::string(text::WriteFailed));
}

} // namespace korbal::dbftool
