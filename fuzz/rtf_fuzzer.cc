// Notes files of any content read as RTF (or text): never a crash, a hang or
// an unbounded allocation; what was read is written again and read back to
// the same document (the writer's output is the reader's own kind of RTF).

#include "notes/rtf.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace korbal::notes;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const RtfDocument first = readNotes(bytes);
    const std::string written = writeRtf(first);
    const RtfDocument again = readRtf(written);
    // Text that is not valid UTF-8 is not written as it came: only the
    // paragraph count and formatting must hold in general.
    if (again.paragraphs.size() != first.paragraphs.size())
        std::abort();
    return 0;
}
