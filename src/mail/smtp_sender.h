#pragma once

#include "mail/mime.h"

#include <cstdint>
#include <functional>
#include <string>

namespace korbal::mail {

//! Where messages go: an SMTP server reached without authentication or
//! encryption, as the mail parameters describe it.
struct SmtpServer {
    std::string host;
    int port = 25;
    //! Seconds allowed to reach the server.
    long connectTimeout = 30;
    //! Seconds allowed for the whole exchange (0: no limit, only a server
    //! that stops answering for two minutes ends it).
    long transferTimeout = 0;
};

//! Parses the PORT parameter: decimal digits, blanks around allowed, 1 to
//! 65535. Throws MailError with a French message otherwise.
int parsePort(std::string_view text);

//! Sends messages through libcurl's SMTP client.
class SmtpSender {
public:
    //! Bytes of the message handed to the connection so far, and its size.
    using Progress = std::function<void(std::uint64_t sent, std::uint64_t total)>;

    //! Connects, sends and disconnects. Throws MailError with the reason
    //! (the server's answer or the connection failure) when the message
    //! did not go.
    static void send(const SmtpServer& server, const Message& message, const Progress& progress = {});
};

} // namespace korbal::mail
