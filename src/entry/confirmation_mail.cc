#include "entry/confirmation_mail.h"

#include "mail/mail_error.h"
#include "model/catalogue.h"
#include "storage/dbf_table.h"
#include "storage/paths.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QByteArray>
#include <QDesktopServices>

#include <filesystem>

namespace korbal::entry {

namespace {

constexpr const char* CRLF = "\r\n";

std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

//! The wait cursor for the time of a sending: the operator waits for the
//! server's answer.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

std::string confirmationSubject(std::string_view magazine)
{
    return "Votre abonnement à " + std::string(magazine);
}

std::string confirmationBody(const ConfirmationFields& f, std::string_view magazine, ConfirmationKind kind)
{
    std::string body;
    auto line = [&body](const std::string& text) { body += text + CRLF; };
    // 1. The opening: the sent message keeps one line end and a blank
    // before "Votre", the prepared one an empty line.
    if (kind == ConfirmationKind::Sent)
        body += "Bonjour,\r\n Votre demande concernant votre abonnement a bien été prise en compte,\r\n";
    else
        body += "Bonjour,\r\n\r\nVotre demande concernant votre abonnement a bien été prise en compte,\r\n";
    body += "vous trouverez ci-dessous les informations enregistrées :\r\n\r\nAdresse de livraison :\r\n";
    // 2. The long name, else title, name and first name.
    const std::string longName = trimmed(f.NOMLONG);
    if (!longName.empty())
        line(longName);
    else
        line(trimmed(trimmed(f.ADR01) + " " + trimmed(f.ADR02) + " " + trimmed(f.ADR03)));
    // 3. The second long name only when there is one.
    if (const std::string second = trimmed(f.NOMLONG2); !second.empty())
        line(second);
    // 4. The three address lines, each in its place even when empty.
    line(trimmed(f.ADR04));
    line(trimmed(f.ADR05));
    line(trimmed(f.ADR06));
    // 5. Postal code and town.
    line(trimmed(f.ADR07) + " " + trimmed(f.ADR08));
    body += CRLF;
    // 6, 7. The issues served.
    line("Début de l''abonnement avec le numéro : " + f.PRENUSERVI);
    line(" et fin avec le numéro " + f.DERNUSERVI);
    body += CRLF;
    // 8. The closing.
    line("Merci de votre confiance.");
    body += "Le Service Abonnement de " + std::string(magazine);
    return body;
}

QUrl confirmationMailto(std::string_view recipient, std::string_view subject, std::string_view body)
{
    // Everything but the unreserved characters is encoded: a mail program
    // then reads back exactly the text given, whatever it holds.
    auto encoded = [](std::string_view text, const QByteArray& keep = {}) {
        return QByteArray(text.data(), qsizetype(text.size())).toPercentEncoding(keep);
    };
    const QByteArray url = "mailto:" + encoded(recipient, "@") + "?subject=" + encoded(subject) + "&body=" + encoded(body);
    return QUrl::fromEncoded(url, QUrl::StrictMode);
}

ConfirmationMail::ConfirmationMail() : OpenUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {}

bool ConfirmationMail::readParameters(mail::SmtpServer& server, std::string& from)
{
    // The table is open for the reading only: the backup's parameter
    // window may change it meanwhile.
    const std::string root = paths::installationRoot().string();
    const model::TableDef& def = model::mailTable();
    std::error_code ec;
    if (!std::filesystem::exists(paths::resolve(root + "/" + def.file), ec)) {
        ui::dialogs().inform(QString::fromUtf8(mailtext::NoParameters));
        return false;
    }
    TDbfTable GTrans;
    GTrans.SetDatabaseName(root);
    GTrans.SetTableName(def.file);
    GTrans.ReadOnly = true;
    GTrans.Open();
    GTrans.First();
    // Without a server or a sender address there is nothing to send with.
    if (GTrans.IsEmpty() || trimmed(GTrans.FieldByName("HOST").AsString()).empty()
        || trimmed(GTrans.FieldByName("MAIL_FROM").AsString()).empty()) {
        ui::dialogs().inform(QString::fromUtf8(mailtext::NoParameters));
        return false;
    }
    try {
        server.host = trimmed(GTrans.FieldByName("HOST").AsString());
        server.port = mail::parsePort(GTrans.FieldByName("PORT").AsString());
    } catch (const mail::MailError& e) {
        ui::dialogs().error(QString::fromUtf8(mailtext::BadParameters).arg(QString::fromUtf8(e.what())));
        return false;
    }
    from = trimmed(GTrans.FieldByName("MAIL_FROM").AsString());
    return true;
}

void ConfirmationMail::Send(const ConfirmationFields& fields, std::string_view magazine, std::string_view recipient)
{
    const std::string to = trimmed(recipient);
    if (to.empty()) {
        ui::dialogs().inform(QString::fromUtf8(mailtext::NoRecipient));
        return;
    }
    mail::SmtpServer server;
    mail::Message message;
    if (!readParameters(server, message.from))
        return;
    server.connectTimeout = ConnectTimeout;
    server.transferTimeout = TransferTimeout;
    message.to = {to};
    message.subject = confirmationSubject(magazine);
    message.body = confirmationBody(fields, magazine, ConfirmationKind::Sent);
    // Only the server's acceptance of the message counts as sent.
    try {
        WaitCursor wait;
        mail::SmtpSender::send(server, message);
    } catch (const mail::MailError& e) {
        ui::dialogs().inform(QString::fromUtf8(mailtext::NotSent) + QStringLiteral("\n\n") + QString::fromUtf8(e.what()));
        return;
    }
    ui::dialogs().inform(QString::fromUtf8(mailtext::Sent));
}

void ConfirmationMail::Prepare(const ConfirmationFields& fields, std::string_view magazine, std::string_view recipient)
{
    const std::string to = trimmed(recipient);
    if (to.empty()) {
        ui::dialogs().inform(QString::fromUtf8(mailtext::NoRecipient));
        return;
    }
    const QUrl url = confirmationMailto(to, confirmationSubject(magazine),
                                        confirmationBody(fields, magazine, ConfirmationKind::Prepared));
    if (!OpenUrl(url))
        ui::dialogs().inform(QString::fromUtf8(mailtext::NoMailProgram));
}

} // namespace korbal::entry
