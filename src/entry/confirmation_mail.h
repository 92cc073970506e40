#pragma once

#include "mail/mime.h"
#include "mail/smtp_sender.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <string>
#include <string_view>

namespace korbal::entry {

//! What the confirmation of a subscription says of the subscriber: the
//! address fields, the complement's long names and the issues served, as
//! the record holds them.
struct ConfirmationFields {
    std::string NOMLONG, NOMLONG2;
    std::string ADR01, ADR02, ADR03, ADR04, ADR05, ADR06, ADR07, ADR08;
    std::string PRENUSERVI, DERNUSERVI;
};

//! The two ways the confirmation goes: sent at once by the program
//! ("Mail Auto"), or prepared in the operator's own mail program
//! ("Mail Conf."); their openings differ slightly.
enum class ConfirmationKind { Sent, Prepared };

//! "Votre abonnement à " followed by the magazine's name.
std::string confirmationSubject(std::string_view magazine);

//! The confirmation's text, lines ended by CRLF: the opening, the delivery
//! address (the long name when there is one, else title, name and first
//! name; the second long name only when there is one; ADR04 to ADR06 even
//! when empty), the postal code and town, the first and last issues
//! served, and the closing with the magazine's name.
std::string confirmationBody(const ConfirmationFields& fields, std::string_view magazine, ConfirmationKind kind);

//! The mailto: address of a message prepared in the mail program: the
//! recipient, the subject and the body percent-encoded as UTF-8, so that
//! blanks, accents, "&", "#", "?" and "%" reach the mail program as typed
//! and the CRLF line ends as "%0D%0A".
QUrl confirmationMailto(std::string_view recipient, std::string_view subject, std::string_view body);

//! Sends and prepares the confirmation of the current subscriber. The
//! mail parameters are the first record of GTRANS.DBF in the installation
//! folder, read at each sending. Every outcome is told to the operator
//! through the dialog service.
class ConfirmationMail {
public:
    //! Opens a URL in the desktop's program for it; false when none could
    //! be started. QDesktopServices by default; tests capture the URL.
    using UrlOpener = std::function<bool(const QUrl& url)>;
    UrlOpener OpenUrl;

    ConfirmationMail();

    //! Seconds allowed to reach the server and for the whole exchange: the
    //! operator waits for the answer.
    long ConnectTimeout = 5;
    long TransferTimeout = 15;

    //! "Mail Auto": sends the confirmation through the SMTP server of the
    //! mail parameters and says "Message envoyé !" only when the server took
    //! it, "Message Non envoyé !" with the reason otherwise. Nothing goes
    //! without a recipient or with parameters that cannot be used.
    void Send(const ConfirmationFields& fields, std::string_view magazine, std::string_view recipient);
    //! "Mail Conf.": opens the confirmation as a new message in the
    //! operator's mail program, who sends it.
    void Prepare(const ConfirmationFields& fields, std::string_view magazine, std::string_view recipient);

private:
    //! The server and sender of the mail parameters; false (told to the
    //! operator) when the server or the sender is missing or the port is
    //! not a number.
    bool readParameters(mail::SmtpServer& server, std::string& from);
};

namespace mailtext {
inline const char* const Sent = "Message envoyé !";
inline const char* const NotSent = "Message Non envoyé !";
inline const char* const NoRecipient =
    "L'abonné n'a pas d'adresse @mail (zone « Adresse @mail ») : aucun message n'est envoyé.";
inline const char* const NoParameters =
    "Les paramètres de messagerie sont vides (menu « Sauvegarde », « Paramétrage ») : aucun message n'est envoyé.";
inline const char* const BadParameters = "Paramètres de messagerie inutilisables : %1\nAucun message n'est envoyé.";
inline const char* const NoMailProgram =
    "Aucun programme de messagerie n'a pu être ouvert pour préparer le message.";
} // namespace mailtext

} // namespace korbal::entry
