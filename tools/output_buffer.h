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

    //! Appends the lines `nextLine` gives, one a call (it appends to the
    //! text it is given and returns false when there is none left), and
    //! writes them. When it throws, the lines before the faulty one are
    //! written, without the part of its own written before the fault, and
    //! the error goes on.
    template <typename NextLine>
    void writeLines(NextLine nextLine)
    {
        std::size_t complete = m_text.size(); // end of the last whole line
        try {
            while (nextLine(m_text)) {
                flushIfFull();
                complete = m_text.size();
            }
        } catch (...) {
            m_text.resize(complete);
            flush();
            throw;
        }
        flush();
    }

private:
    std::FILE* m_stream;
    std::string m_text;
};

} // namespace korbal::dbftool
