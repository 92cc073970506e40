#include "mail/mail_error.h"
#include "mail/mime.h"
#include "mail/smtp_sender.h"
#include "mail/smtp_sink.h"
#include "storage/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace korbal::mail {
namespace {

using test::readFile;
using test::SmtpSink;
using test::TempDir;

std::string randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = char(generator() & 0xFF);
    return bytes;
}

void writeFile(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

TEST(Mime, QuotedPrintableCases)
{
    struct Case {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"Bonjour", "Bonjour"},
        {"été", "=C3=A9t=C3=A9"},
        {"a=b", "a=3Db"},
        {"ligne 1\nligne 2\r\nligne 3\rfin", "ligne 1\r\nligne 2\r\nligne 3\r\nfin"},
        {"blanc final \nsuite\t", "blanc final=20\r\nsuite=09"},
        {"\n.point", "\r\n=2Epoint"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quotedPrintable(c.text), c.encoded) << c.text;

    // Long lines are cut by soft breaks, never inside an escape, and every
    // line (soft break included) stays within 76 characters.
    const std::string longText = std::string(50, 'a') + std::string(40, '\xC3') + std::string(100, 'b');
    const std::string encoded = quotedPrintable(longText);
    std::size_t start = 0;
    std::string decoded;
    while (start < encoded.size()) {
        std::size_t end = encoded.find("\r\n", start);
        if (end == std::string::npos)
            end = encoded.size();
        EXPECT_LE(end - start, 76u);
        std::string line = encoded.substr(start, end - start);
        if (!line.empty() && line.back() == '=')
            line.pop_back();
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '=') {
                ASSERT_LE(i + 2, line.size() - 1) << "escape cut by a soft break";
                decoded += char(std::stoi(line.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                decoded += line[i];
            }
        }
        start = end + 2;
    }
    EXPECT_EQ(decoded, longText);
}

TEST(Mime, HeaderWordsAndBase64)
{
    EXPECT_EQ(encodeHeaderText("Sauvegarde REVUE", 9), "Sauvegarde REVUE");
    EXPECT_EQ(encodeHeaderText("été", 9), "=?UTF-8?B?w6l0w6k=?=");
    // A long accented subject is folded into words of at most 75
    // characters, each a whole UTF-8 text.
    std::string subject;
    for (int i = 0; i < 30; ++i)
        subject += "Sauvegardé ";
    const std::string folded = encodeHeaderText(subject, 9);
    std::size_t start = 0;
    while (start < folded.size()) {
        std::size_t end = folded.find("\r\n", start);
        if (end == std::string::npos)
            end = folded.size();
        EXPECT_LE(end - start + (start == 0 ? 9 : 0), 76u);
        start = end + 2;
    }
    EXPECT_EQ(base64Lines("Man"), "TWFu\r\n");
    EXPECT_EQ(base64Lines("Ma"), "TWE=\r\n");
    for (std::size_t size : {0u, 1u, 56u, 57u, 58u, 114u, 1000u})
        EXPECT_EQ(base64Lines(std::string(size, 'x')).size(), base64LinesLength(size)) << size;
}

TEST(Mime, StreamIsCrlfOnlyAndOfTheAnnouncedSize)
{
    TempDir dir;
    const auto file = dir.path() / "a b.zip";
    writeFile(file, randomBytes(200000, 1));
    Message message{"moi@exemple.fr", {"toi@exemple.fr"}, "Sujet é", "Texte\nsur deux lignes", {file}};
    MessageStream stream(message);
    const std::string wire = stream.readAll();
    EXPECT_EQ(wire.size(), stream.size());
    for (std::size_t i = 0; i < wire.size(); ++i) {
        if (wire[i] == '\n') {
            ASSERT_TRUE(i > 0 && wire[i - 1] == '\r') << "bare line feed at " << i;
        }
    }
    for (char c : wire)
        ASSERT_LT(static_cast<unsigned char>(c), 0x80u) << "8-bit byte on the wire";
}

TEST(Mime, HeadersRefuseLineEndsAndRecipientsAreSplit)
{
    EXPECT_THROW(MessageStream(Message{"a@b.fr", {"c@d.fr"}, "x\r\nBcc: e@f.fr", "", {}}), MailError);
    EXPECT_THROW(MessageStream(Message{"a@b.fr", {"c@d.fr\nBcc: e@f.fr"}, "", "", {}}), MailError);
    EXPECT_THROW(MessageStream(Message{"a@b.fr", {}, "", "", {}}), MailError);
    EXPECT_EQ(splitRecipients(" a@b.fr, c@d.fr ,,e@f.fr "),
              (std::vector<std::string>{"a@b.fr", "c@d.fr", "e@f.fr"}));
    EXPECT_TRUE(splitRecipients("  ").empty());
}

TEST(Mime, PortParameter)
{
    EXPECT_EQ(parsePort("25"), 25);
    EXPECT_EQ(parsePort(" 2525 "), 2525);
    for (const char* bad : {"", "0", "65536", "25a", "-25", "2 5", "1234567"})
        EXPECT_THROW(parsePort(bad), MailError) << bad;
}

TEST(SmtpSender, MessageArrivesWithItsAttachmentIntact)
{
    TempDir dir;
    SmtpSink sink(dir.path() / "server");
    const auto archive = dir.path() / "dossier avec espaces" / "LA-REVUE-DU-JARDIN.zip";
    std::filesystem::create_directories(archive.parent_path());
    const std::string bytes = randomBytes(300001, 7);
    writeFile(archive, bytes);

    Message message;
    message.from = "abonnements@editeur.fr";
    message.to = splitRecipients("sauvegarde@editeur.fr, copie@editeur.fr");
    message.subject = "Sauvegarde du dossier (été)";
    message.body = "Veuillez trouver la sauvegarde.\nDossier : LA REVUE DU JARDIN";
    message.attachments = {archive};
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    SmtpSender::send({"127.0.0.1", sink.port()}, message,
                     [&](std::uint64_t sent, std::uint64_t total) { progress.emplace_back(sent, total); });

    ASSERT_EQ(sink.count(), 1);
    const auto received = sink.message(1);
    EXPECT_EQ(received.fields.find("mail_from")->second, "abonnements@editeur.fr");
    EXPECT_EQ(received.fields.count("rcpt"), 2u);
    EXPECT_EQ(received.fields.find("Subject")->second, "Sauvegarde du dossier (été)");
    EXPECT_EQ(received.fields.find("From")->second, "abonnements@editeur.fr");
    EXPECT_EQ(received.fields.find("To")->second, "sauvegarde@editeur.fr, copie@editeur.fr");
    EXPECT_FALSE(received.fields.find("Date")->second.empty());
    EXPECT_FALSE(received.fields.find("Message-ID")->second.empty());
    // The text part carries CRLF line ends once decoded.
    EXPECT_EQ(received.body, "Veuillez trouver la sauvegarde.\r\nDossier : LA REVUE DU JARDIN");
    ASSERT_EQ(received.attachments.size(), 1u);
    EXPECT_EQ(received.attachmentNames[0], "LA-REVUE-DU-JARDIN.zip");
    EXPECT_TRUE(received.attachments[0] == bytes) << "attachment decoded differs from the file";

    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().first, 0u);
    EXPECT_EQ(progress.back().first, progress.back().second);
    for (std::size_t i = 1; i < progress.size(); ++i)
        EXPECT_LE(progress[i - 1].first, progress[i].first);
    EXPECT_GT(progress.size(), 3u) << "the upload reports its progress as it goes";
}

TEST(SmtpSender, UnreachableServerGivesTheReason)
{
    const int port = test::unusedPort();
    try {
        SmtpSender::send({"127.0.0.1", port, 5}, Message{"a@b.fr", {"c@d.fr"}, "s", "b", {}});
        FAIL() << "a send to a closed port succeeded";
    } catch (const MailError& e) {
        const std::string reason = e.what();
        EXPECT_NE(reason.find("127.0.0.1"), std::string::npos) << reason;
        EXPECT_NE(reason.find(std::to_string(port)), std::string::npos) << reason;
    }
}

TEST(SmtpSender, MissingAttachmentIsAnErrorBeforeConnecting)
{
    TempDir dir;
    SmtpSink sink(dir.path() / "server");
    EXPECT_THROW(SmtpSender::send({"127.0.0.1", sink.port()},
                                  Message{"a@b.fr", {"c@d.fr"}, "s", "b", {dir.path() / "absent.zip"}}),
                 MailError);
    EXPECT_EQ(sink.count(), 0);
}

} // namespace
} // namespace korbal::mail
