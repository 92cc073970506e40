/*
 * Builds a multipart/mixed mail message and streams it out piece by piece. The MessageStream
 * constructor checks the headers and writes the head and the quoted-printable body as one text
 * piece. It then adds, for each attachment, a header piece and a file piece holding only a path
 * and size, then the closing boundary. The total size is counted up front with base64LinesLength.
 * read pulls text through fillPending, which hands out text pieces whole and encodes files chunk
 * by chunk, so an attachment is never held in memory whole. The free functions do the base64,
 * header-word, quoted-printable, recipient-list and date formatting.
 */
#include "mail/mime.h"

#include "mail/mail_error.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>

namespace korbal::mail {

namespace {

constexpr char Base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// 57 bytes encode to exactly 76 characters; with the CRLF, every full line is 78 bytes, the figure
// base64LinesLength counts.
constexpr std::size_t Base64LineBytes = 57; // 76 characters per line
// An attachment is read 57 × 1024 = 58368 bytes at a time. Being a multiple of 57, each chunk ends
// on a line boundary, so the chunks join into the same text as one pass over the whole file.
constexpr std::size_t FileChunkLines = 1024;

std::string base64(std::string_view bytes)
{
    std::string out;
    // Exact size: every started group of three bytes gives four characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16
                           | unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8
                           | unsigned(static_cast<unsigned char>(bytes[i + 2]));
        out += Base64Alphabet[(v >> 18) & 63];
        out += Base64Alphabet[(v >> 12) & 63];
        out += Base64Alphabet[(v >> 6) & 63];
        out += Base64Alphabet[v & 63];
    }
    // One byte left gives two characters and "==", two bytes give three characters and "="; "M"
    // (0x4D) becomes "TQ==".
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2)
            v |= unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += Base64Alphabet[(v >> 18) & 63];
        out += Base64Alphabet[(v >> 12) & 63];
        out += rest == 2 ? Base64Alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

bool printableAscii(std::string_view text)
{
    // Only 0x20 to 0x7E pass, so a tab, DEL or any UTF-8 byte makes the text need encoding; an
    // empty text passes.
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            return false;
    return true;
}

void refuseLineEnds(std::string_view what, std::string_view value)
{
    // A CR or LF in a header value would start a new header line, so the message is refused,
    // naming the header.
    if (value.find_first_of("\r\n") != std::string_view::npos)
        throw MailError("L'en-tête " + std::string(what) + " contient un saut de ligne");
}

std::string randomToken()
{
    std::random_device device;
    // Two random_device draws and the time seed the generator. The token is 24 hex digits: 16 from
    // one draw and 8 from the low half of the next.
    std::mt19937_64 generator((std::uint64_t(device()) << 32) ^ device() ^ std::uint64_t(std::time(nullptr)));
    char text[40];
    std::snprintf(text, sizeof text, "%016llx%08llx", static_cast<unsigned long long>(generator()),
                  static_cast<unsigned long long>(generator() & 0xFFFFFFFFu));
    return text;
}

std::string domainOf(std::string_view address)
{
    // Takes everything after the last '@', with trailing '>' and spaces dropped, so a bracketed
    // From yields its bare domain. With no '@', or a non-ASCII domain, the Message-ID falls back
    // to korbal.localdomain.
    const auto at = address.rfind('@');
    std::string domain = at == std::string_view::npos ? std::string() : std::string(address.substr(at + 1));
    while (!domain.empty() && (domain.back() == '>' || domain.back() == ' '))
        domain.pop_back();
    return domain.empty() || !printableAscii(domain) ? std::string("korbal.localdomain") : domain;
}

std::string contentTypeOf(const std::filesystem::path& file)
{
    // The extension is lowercased first, so ".PDF" matches like ".pdf"; any other type is sent as
    // octet-stream.
    std::string ext = file.extension().string();
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".zip")
        return "application/zip";
    if (ext == ".pdf")
        return "application/pdf";
    if (ext == ".txt")
        return "text/plain";
    return "application/octet-stream";
}

//! Content-Disposition parameter for a file name: quoted when ASCII, else
//! the RFC 2231 form that mail readers decode.
std::string filenameParameter(const std::string& name)
{
    // A quote or backslash would break the quoted form, so such names take the encoded form too.
    // There each byte other than letters, digits, '.', '-' and '_' becomes %XX: the UTF-8 bytes C3
    // A7 of 'ç' give "%C3%A7".
    bool plain = printableAscii(name) && name.find_first_of("\"\\") == std::string::npos;
    if (plain)
        return "filename=\"" + name + "\"";
    std::string out = "filename*=UTF-8''";
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
            out += char(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

} // namespace

std::vector<std::string> splitRecipients(std::string_view list)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    // `<=` lets the text after the last separator be read. Each item is trimmed and empty ones are
    // dropped, so "a , ;b" gives "a" and "b", and an empty list gives none.
    while (start <= list.size()) {
        std::size_t end = list.find_first_of(",;", start);
        if (end == std::string_view::npos)
            end = list.size();
        std::string_view item = list.substr(start, end - start);
        while (!item.empty() && std::isspace(static_cast<unsigned char>(item.front())))
            item.remove_prefix(1);
        while (!item.empty() && std::isspace(static_cast<unsigned char>(item.back())))
            item.remove_suffix(1);
        if (!item.empty())
            out.emplace_back(item);
        // After the last item, start passes list.size(), which ends the loop.
        start = end + 1;
    }
    return out;
}

std::string encodeHeaderText(std::string_view text, std::size_t used)
{
    if (printableAscii(text))
        return std::string(text);
    // Encoded words of at most 75 characters: "=?UTF-8?B?" + base64 + "?=",
    // cut between UTF-8 sequences; the first one shares its line with the
    // header name.
    std::string out;
    std::size_t pos = 0;
    std::size_t lineUsed = used;
    while (pos < text.size()) {
        // 12 is the length of "=?UTF-8?B?" plus "?=". With used = 9 ("Subject: "), room is 55, so
        // at most 39 bytes go in: 52 characters, a 64-character word on a 73-character line.
        // Continuation lines start at 1 and take 45 bytes.
        const std::size_t room = (lineUsed + 12 < 76) ? 76 - lineUsed - 12 : 0;
        std::size_t maxBytes = room / 4 * 3;
        // With room for fewer than three bytes, the line is folded and the room worked out again.
        if (maxBytes < 3) {
            out += "\r\n ";
            lineUsed = 1;
            continue;
        }
        std::size_t end = std::min(text.size(), pos + maxBytes);
        // Backs off from UTF-8 continuation bytes (10xxxxxx) so no character is split between
        // words; a run of continuation bytes longer than the room is cut at maxBytes.
        while (end < text.size() && end > pos && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        if (end == pos)
            end = std::min(text.size(), pos + maxBytes);
        const std::string word = "=?UTF-8?B?" + base64(text.substr(pos, end - pos)) + "?=";
        // Every word after the first goes on its own folded line, starting with a space.
        if (!out.empty()) {
            out += "\r\n ";
            lineUsed = 1;
        }
        out += word;
        lineUsed += word.size();
        pos = end;
    }
    return out;
}

std::string quotedPrintable(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::string line; // the encoded current line
    auto flushLine = [&](bool hard) {
        out += line;
        if (hard)
            out += "\r\n";
        line.clear();
    };
    auto append = [&](const std::string& token) {
        // The line is kept to 75 characters so that, with the soft-break '=', it never passes 76;
        // an escape such as "=C3" is never split across lines.
        if (line.size() + token.size() > 75) { // room for the soft break "="
            out += line;
            out += "=\r\n";
            line.clear();
        }
        line += token;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // CR, LF and CRLF each become one CRLF line break.
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            flushLine(true);
            continue;
        }
        const bool lineEndFollows = i + 1 == text.size() || text[i + 1] == '\r' || text[i + 1] == '\n';
        // Literal: printable ASCII except '=', and except a '.' that would start an encoded line.
        // Space and tab stay literal unless a line end or the end of the text follows, where they
        // become "=20" or "=09". Anything else is escaped, so 'é' gives "=C3=A9".
        const bool literal = (c >= 33 && c <= 126 && c != '=' && !(c == '.' && line.empty()))
                             || ((c == ' ' || c == '\t') && !lineEndFollows);
        if (literal) {
            append(std::string(1, char(c)));
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "=%02X", c);
            append(hex);
        }
    }
    // No line break is added after the last line; the caller ends the part itself.
    flushLine(false);
    return out;
}

std::string base64Lines(std::string_view bytes)
{
    std::string out;
    // An empty input gives an empty string; otherwise every line, the last one included, ends with
    // CRLF.
    for (std::size_t pos = 0; pos < bytes.size(); pos += Base64LineBytes) {
        out += base64(bytes.substr(pos, Base64LineBytes));
        out += "\r\n";
    }
    return out;
}

std::uint64_t base64LinesLength(std::uint64_t size)
{
    const std::uint64_t fullLines = size / Base64LineBytes;
    const std::uint64_t rest = size % Base64LineBytes;
    // Computes base64Lines' length without encoding: 100 bytes give one full line (78) plus 43
    // bytes, (43 + 2) / 3 * 4 = 60 characters and a CRLF, 140 in all.
    return fullLines * 78 + (rest ? (rest + 2) / 3 * 4 + 2 : 0);
}

std::string rfc5322Date(std::int64_t unixTime)
{
    static const char* const Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = static_cast<std::time_t>(unixTime);
    std::tm local{};
    // localtime_r is the POSIX call. tm_gmtoff holds the offset east of UTC in seconds, turned
    // into minutes for "+HHMM": 120 minutes give "+0200", -330 give "-0530".
    localtime_r(&t, &local);
    const long offset = local.tm_gmtoff / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", Days[local.tm_wday],
                  local.tm_mday, Months[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min,
                  local.tm_sec, offset < 0 ? '-' : '+', std::labs(offset) / 60, std::labs(offset) % 60);
    return text;
}

// ---------------------------------------------------------------------------

struct MessageStream::OpenFile {
    // The attachment being encoded: its stream, the bytes still to read, and its path for error
    // messages.
    std::ifstream in;
    std::uint64_t left = 0;
    std::filesystem::path name;
};

MessageStream::MessageStream(const Message& message)
{
    // All headers are checked, and at least one recipient is required, before anything is built.
    refuseLineEnds("From", message.from);
    refuseLineEnds("Subject", message.subject);
    for (const std::string& to : message.to)
        refuseLineEnds("To", to);
    if (message.to.empty())
        throw MailError("Aucun destinataire");

    std::string to;
    for (const std::string& address : message.to)
        to += (to.empty() ? "" : ",\r\n ") + address;
    // "=_" can appear neither in quoted-printable output, where '=' is always followed by hex
    // digits or a line break, nor in base64, so the boundary cannot occur inside a part.
    const std::string boundary = "=_korbal_" + randomToken();
    std::string head;
    head += "Date: " + rfc5322Date(std::time(nullptr)) + "\r\n";
    head += "From: " + message.from + "\r\n";
    head += "To: " + to + "\r\n";
    // 9 is the length of "Subject: ", the characters already on the first line.
    head += "Subject: " + encodeHeaderText(message.subject, 9) + "\r\n";
    head += "Message-ID: <" + randomToken() + "." + std::to_string(std::time(nullptr)) + "@"
            + domainOf(message.from) + ">\r\n";
    head += "MIME-Version: 1.0\r\n";
    head += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
    head += "\r\n";
    head += "This is a multi-part message in MIME format.\r\n";
    head += "--" + boundary + "\r\n";
    head += "Content-Type: text/plain; charset=UTF-8\r\n";
    head += "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    head += quotedPrintable(message.body);
    head += "\r\n";
    m_pieces.push_back({std::move(head), {}, 0});

    for (const std::filesystem::path& file : message.attachments) {
        std::error_code ec;
        // The size is taken now, so m_size is known before sending; a missing file fails the whole
        // message.
        const auto size = std::filesystem::file_size(file, ec);
        if (ec)
            throw MailError("Pièce jointe introuvable : " + file.string());
        std::string part = "--" + boundary + "\r\n";
        part += "Content-Type: " + contentTypeOf(file) + "\r\n";
        part += "Content-Transfer-Encoding: base64\r\n";
        part += "Content-Disposition: attachment; " + filenameParameter(file.filename().string()) + "\r\n\r\n";
        m_pieces.push_back({std::move(part), {}, 0});
        // The file piece holds only the path and size; its bytes are read and encoded by
        // fillPending as the message is read.
        m_pieces.push_back({{}, file, size});
    }
    m_pieces.push_back({"--" + boundary + "--\r\n", {}, 0});

    // Text pieces count at their length and file pieces at their encoded length, so m_size matches
    // what read delivers as long as the files keep their size.
    for (const Piece& piece : m_pieces)
        m_size += piece.file.empty() ? piece.text.size() : base64LinesLength(piece.fileSize);
}

MessageStream::~MessageStream() = default;

bool MessageStream::fillPending()
{
    // Loops until there is text to give: an exhausted file is closed and the next piece taken, and
    // a text piece is moved out whole. Each piece is therefore delivered once, and the stream
    // cannot be read again.
    m_pending.clear();
    m_pendingPos = 0;
    while (m_pending.empty()) {
        if (m_file) {
            if (m_file->left == 0) {
                m_file.reset();
                continue;
            }
            // At most one chunk, or what is left of the file.
            std::string raw(std::min<std::uint64_t>(m_file->left, Base64LineBytes * FileChunkLines), '\0');
            m_file->in.read(raw.data(), std::streamsize(raw.size()));
            // A short read means the file shrank or could not be read, so the message cannot reach
            // the size counted.
            if (m_file->in.gcount() != std::streamsize(raw.size()))
                throw MailError("Lecture impossible de la pièce jointe " + m_file->name.string());
            m_file->left -= raw.size();
            m_pending = base64Lines(raw);
            continue;
        }
        if (m_next >= m_pieces.size())
            return false;
        Piece& piece = m_pieces[m_next++];
        if (piece.file.empty()) {
            m_pending = std::move(piece.text);
        } else {
            m_file = std::make_unique<OpenFile>();
            m_file->in.open(piece.file, std::ios::binary);
            m_file->name = piece.file;
            m_file->left = piece.fileSize;
            std::error_code ec;
            // Checking the size again at open keeps the encoded length equal to the one counted in
            // m_size.
            if (!m_file->in || std::filesystem::file_size(piece.file, ec) != piece.fileSize)
                throw MailError("La pièce jointe " + piece.file.string() + " a changé pendant l'envoi");
        }
    }
    return true;
}

std::size_t MessageStream::read(char* buffer, std::size_t length)
{
    std::size_t done = 0;
    while (done < length) {
        // Returns fewer than `length` bytes only when the message is exhausted; 0 marks its end.
        if (m_pendingPos >= m_pending.size() && !fillPending())
            break;
        const std::size_t n = std::min(length - done, m_pending.size() - m_pendingPos);
        std::copy_n(m_pending.data() + m_pendingPos, n, buffer + done);
        m_pendingPos += n;
        done += n;
    }
    return done;
}

std::string MessageStream::readAll()
{
    std::string out;
    // A 64 KiB buffer on the stack; the whole message, attachments included, ends up in memory.
    char buffer[65536];
    while (const std::size_t n = read(buffer, sizeof buffer))
        out.append(buffer, n);
    return out;
}

} // namespace korbal::mail
