#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korbal::mail {

//! A message as the program composes it: texts in UTF-8, files attached by
//! name. The SMTP sender turns it into a MIME message.
struct Message {
    std::string from;                //!< sender address
    std::vector<std::string> to;     //!< recipient addresses
    std::string subject;
    std::string body;                //!< plain text; any line ends
    std::vector<std::filesystem::path> attachments;
};

//! Splits a comma-separated recipient list ("a@x.fr, b@y.fr"), trimming
//! blanks and dropping empty entries.
std::vector<std::string> splitRecipients(std::string_view list);

//! A header value as it may go on the wire: unchanged when it is printable
//! ASCII, else RFC 2047 encoded words (UTF-8, base64) folded on CRLF+space.
//! `used` is the length of the header name and ": " before it.
std::string encodeHeaderText(std::string_view text, std::size_t used);

//! Quoted-printable of a UTF-8 text, line ends made CRLF, lines of at most
//! 76 characters with soft breaks.
std::string quotedPrintable(std::string_view text);

//! Base64 of bytes in lines of 76 characters, each ended by CRLF.
std::string base64Lines(std::string_view bytes);

//! Length of base64Lines() for `size` bytes.
std::uint64_t base64LinesLength(std::uint64_t size);

//! "Sun, 13 Dec 2026 05:52:53 +0000" for a time.
std::string rfc5322Date(std::int64_t unixTime);

//! The wire form of a message, produced piece by piece so that a large
//! attachment is read and encoded as it is sent, never held whole in
//! memory. Its total size is known before the first byte goes out.
class MessageStream {
public:
    //! Builds the headers and text part; opens nothing yet. Throws
    //! MailError for a header holding a line end or a missing attachment.
    explicit MessageStream(const Message& message);
    ~MessageStream();
    MessageStream(const MessageStream&) = delete;
    MessageStream& operator=(const MessageStream&) = delete;

    //! Exact number of bytes read() gives in all.
    std::uint64_t size() const { return m_size; }
    //! Fills up to `length` bytes; 0 at the end. Throws MailError when an
    //! attachment cannot be read or changed size since the message was built.
    std::size_t read(char* buffer, std::size_t length);
    //! The whole message (tests, small messages).
    std::string readAll();

private:
    struct Piece {
        std::string text;                  //!< literal text, or
        std::filesystem::path file;        //!< a file sent in base64
        std::uint64_t fileSize = 0;
    };
    bool fillPending();

    std::vector<Piece> m_pieces;
    std::size_t m_next = 0;
    std::string m_pending;
    std::size_t m_pendingPos = 0;
    struct OpenFile;
    std::unique_ptr<OpenFile> m_file;
    std::uint64_t m_size = 0;
};

} // namespace korbal::mail
