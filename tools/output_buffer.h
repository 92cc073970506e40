#pragma once

#include <cstdio>
#include <string>

namespace korbal::dbftool {

//! Output gathered in one large string and handed to the stream with fwrite
//! in big blocks: a dump writes millions of short lines, and one system
//! write per megabyte keeps the output cost negligible.
class OutputBuffer {
public:
    static constexpr std::size_t BlockBytes = std::size_t(1) << 20;

    explicit OutputBuffer(std::FILE* stream);

    //! The text to append to; call flushIfFull() after each unit of output.
    std::string& text() { return m_text; }

    void flushIfFull()
    {
        if (m_text.size() >= BlockBytes)
            flush();
    }

    //! Writes everything gathered and flushes the stream; ToolError when
    //! the stream refuses it.
    void flush();

private:
    std::FILE* m_stream;
    std::string m_text;
};

} // namespace korbal::dbftool
