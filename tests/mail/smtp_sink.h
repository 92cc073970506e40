#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace korbal::test {

//! A real SMTP server (python3-aiosmtpd) on a free port of 127.0.0.1 for
//! the life of the object; it stores what it receives in a folder. It
//! refuses (550) every recipient whose mailbox starts with "refuse".
class SmtpSink {
public:
    explicit SmtpSink(const std::filesystem::path& folder);
    ~SmtpSink();
    SmtpSink(const SmtpSink&) = delete;
    SmtpSink& operator=(const SmtpSink&) = delete;

    int port() const { return m_port; }

    //! A received message, as Python's mail parser reads it.
    struct Received {
        std::multimap<std::string, std::string> fields; //!< summary lines
        std::string body;                               //!< decoded text part
        std::string raw;                                //!< the message as received
        std::vector<std::string> attachmentNames;
        std::vector<std::string> attachments;           //!< decoded bytes
    };
    //! Message number `n` (from 1); fails the test when it did not arrive.
    Received message(int n) const;
    //! Number of messages received.
    int count() const;

private:
    std::filesystem::path m_folder;
    int m_port = 0;
    pid_t m_pid = -1;
};

//! A port of 127.0.0.1 on which nothing listens (just released).
int unusedPort();

std::string readFile(const std::filesystem::path& file);

} // namespace korbal::test
