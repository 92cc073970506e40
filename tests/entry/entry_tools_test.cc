#include "entry_fixture.h"

#include "entry/confirmation_mail.h"
#include "entry/counters.h"
#include "entry/entry_menu.h"
#include "mail/smtp_sink.h"
#include "model/catalogue.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QUrlQuery>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>

namespace korbal::entry {
namespace {

using test::EntryWindows;
using Fields = std::map<std::string, std::string>;

//! The account selected serves issue `NOREV` of the magazine `name`.
void setAccount(EntryWindows& w, int NOREV, const std::string& name = "LE JARDIN")
{
    TDbfTable& t = w.data.Table5;
    t.Edit();
    t.FieldByName("NOREV").SetAsInteger(NOREV);
    t.FieldByName("SOCIETEE").SetAsString(name);
    t.Post();
}

//! Appends a subscriber (and its complement when `complement` has fields);
//! the table stands on it.
std::int64_t addSubscriber(EntryWindows& w, const Fields& fields, const Fields& complement = {})
{
    static std::int64_t next = 1000;
    const std::int64_t number = ++next;
    TDbfTable& t = w.data.Table1;
    t.Append();
    t.FieldByName("NOABO").SetAsInteger(number);
    for (const auto& [name, value] : fields)
        t.FieldByName(name).SetAsString(value);
    t.Post();
    if (!complement.empty()) {
        TDbfTable& c = w.data.Table9;
        c.Append();
        c.FieldByName("NOABO").SetAsInteger(number);
        for (const auto& [name, value] : complement)
            c.FieldByName(name).SetAsString(value);
        c.Post();
    }
    return number;
}

void clickCaption(EntryWindows& w, Counter counter)
{
    QTest::mouseClick(w.window.statusCaption(int(counter)), Qt::LeftButton);
}

QPushButton* button(EntryWindows& w, const char* name)
{
    return static_cast<QPushButton*>(w.window.control(QString::fromUtf8(name)));
}

// Each counter on a small file: the price codes at their limits, the last
// issue against the current one, the unserved and the deleted subscribers.
TEST(EntryCounters, EachCaptionCountsItsSubscribersAndLeavesTheGridOnTheLast)
{
    EntryWindows w(true);
    setAccount(w, 50);
    struct Row {
        const char* name;
        const char* ROUTA;
        const char* DERNUSERVI;
        const char* TABPRIX;
        const char* NBEXP;
    };
    const Row rows[] = {
        {"ALPHA", "1", "60", "9", "2"},      // free
        {"BRAVO", "1", "50", "10", "3"},     // paying, ends at the current issue
        {"CHARLIE", "2", "9999", "95", "1"}, // direct debit, open-ended
        {"DELTA", "1", "9999", "99", "4"},   // direct debit
        {"ECHO", "0", "9999", "20", "5"},    // not served
        {"FOXTROT", "1", "49", "20", "7"},   // ended before the current issue
        {"GOLF", "1", "70", "89", "1"},      // paying, last code
        {"HOTEL", "1", "70", "90", "1"},     // direct debit, first code
        {"INDIA", "1", "70", "0", "6"},      // free, no price code
    };
    for (const Row& r : rows)
        addSubscriber(w, {{"ADR02", r.name}, {"ROUTA", r.ROUTA}, {"DERNUSERVI", r.DERNUSERVI},
                          {"TABPRIX", r.TABPRIX}, {"NBEXP", r.NBEXP}});
    // A deleted subscriber is no longer in the file's figures.
    addSubscriber(w, {{"ADR02", "JULIET"}, {"ROUTA", "1"}, {"DERNUSERVI", "99"}, {"TABPRIX", "20"}, {"NBEXP", "10"}});
    w.data.Table1.Delete();

    TDbfTable& t = w.subscribers();
    t.SetIndexName("NOM");
    struct Case {
        Counter counter;
        const char* figure;
    };
    const Case cases[] = {
        {Counter::Addresses, "10"}, // the file's record count, as the data set gives it
        {Counter::Subscribers, "2"}, {Counter::Free, "2"}, {Counter::DirectDebit, "3"}, {Counter::Copies, "18"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.counter));
        t.First();
        w.window.setPanelText(int(c.counter), QString());
        clickCaption(w, c.counter);
        EXPECT_EQ(w.window.panelText(int(c.counter)).toStdString(), c.figure);
        if (c.counter != Counter::Addresses) {
            EXPECT_EQ(w.field("ADR02"), "INDIA") << "the walk ends on the last subscriber of the name order";
        }
    }
    EXPECT_TRUE(w.dialogs->texts().isEmpty());

    // Another order, another last subscriber.
    t.SetIndexName("NUMERO");
    t.First();
    clickCaption(w, Counter::Free);
    EXPECT_EQ(w.field("ADR02"), "INDIA");
    t.SetIndexName("NOM");
    t.First();
    w.window.Counters->Count(Counter::Free);
    EXPECT_EQ(w.field("ADR02"), "INDIA");
    EXPECT_EQ(w.window.statusCaption(4)->toolTip(), QString::fromUtf8("Cliquez ici pour calculer le nombre d'abonnés !"));
}

// A walk over a longer file shows its figure as it grows, and ends on the
// figure of the whole file.
TEST(EntryCounters, TheWalkShowsItsFigureOnTheWayAndEndsOnTheWholeFile)
{
    test::TempDir dir;
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 5000; ++i)
        rows.push_back({"1", i % 2 ? "9999" : "3", "20", "2"});
    const std::string file = dir.file("ABONNES.DBF");
    test::makeTable(file, "ROUTA:N:1,DERNUSERVI:N:4,TABPRIX:N:3,NBEXP:N:2", rows);
    std::vector<std::int64_t> shown;
    const std::int64_t copies = walkSubscribers(file, Counter::Copies, 5, false,
                                                [&](std::int64_t figure) { shown.push_back(figure); },
                                                std::chrono::milliseconds(0));
    EXPECT_EQ(copies, 5000);
    ASSERT_FALSE(shown.empty()) << "a long walk shows its figure on the way";
    for (std::size_t i = 1; i < shown.size(); ++i)
        EXPECT_LE(shown[i - 1], shown[i]);
    EXPECT_LT(shown.back(), copies);
    EXPECT_EQ(walkSubscribers(file, Counter::Subscribers, 5, false, {}, std::chrono::milliseconds(0)), 2500);
}

// Counting moves the subscriber table: what is being typed is saved first,
// on its own subscriber (the addresses move nothing and leave it be);
// without an account there is no current issue.
TEST(EntryCounters, AnEntryInProgressIsSavedBeforeTheCountAndAnAccountIsNeeded)
{
    EntryWindows w;
    TDbfTable& t = w.subscribers();
    t.SetIndexName("NOM");
    t.First();
    const std::string number = w.field("NOABO");
    w.window.OpenAddress();
    ASSERT_TRUE(w.window.Entry.active());
    w.window.DBEdit76->selectAll();
    test::typeText(w.window.DBEdit76, QStringLiteral("MME"));
    // The addresses are no walk: the entry goes on.
    clickCaption(w, Counter::Addresses);
    EXPECT_TRUE(w.window.Entry.active());
    EXPECT_EQ(w.window.panelText(3).toInt(), t.RecordCount());
    clickCaption(w, Counter::Subscribers);
    EXPECT_FALSE(w.window.Entry.active());
    EXPECT_FALSE(w.window.Panel10->isEnabled());
    EXPECT_NE(w.field("NOABO"), number) << "the grid went to the last subscriber";
    ASSERT_TRUE(t.Locate("NOABO", {FieldValue::Number(std::stod(number))}));
    EXPECT_EQ(w.field("ADR01"), "MME");

    w.window.SVGNOCOMPTE = "9999";
    w.window.setPanelText(4, QStringLiteral("12"));
    clickCaption(w, Counter::Subscribers);
    ASSERT_EQ(w.dialogs->texts().size(), 1);
    EXPECT_EQ(w.dialogs->texts()[0], QString::fromUtf8(countertext::NoAccount));
    EXPECT_EQ(w.window.panelText(4), QStringLiteral("12"));
}

// ---------------------------------------------------------------------------
// Confirmation text

TEST(ConfirmationText, AddressLinesOfTheSentAndThePreparedMessages)
{
    ConfirmationFields f;
    f.ADR01 = "M.";
    f.ADR02 = "DUPONT";
    f.ADR03 = "JEAN";
    f.ADR05 = "12 RUE DES LILAS";
    f.ADR06 = "";
    f.ADR07 = "75011";
    f.ADR08 = "PARIS";
    f.PRENUSERVI = "120";
    f.DERNUSERVI = "130";
    const std::string tail = "\r\n"
                             "12 RUE DES LILAS\r\n"
                             "\r\n"
                             "75011 PARIS\r\n"
                             "\r\n"
                             "Début de l''abonnement avec le numéro : 120\r\n"
                             " et fin avec le numéro 130\r\n"
                             "\r\n"
                             "Merci de votre confiance.\r\n"
                             "Le Service Abonnement de LE JARDIN";
    // An empty ADR04 still has its line, right after the name lines.
    EXPECT_EQ(confirmationBody(f, "LE JARDIN", ConfirmationKind::Sent),
              "Bonjour,\r\n Votre demande concernant votre abonnement a bien été prise en compte,\r\n"
              "vous trouverez ci-dessous les informations enregistrées :\r\n\r\n"
              "Adresse de livraison :\r\n"
              "M. DUPONT JEAN\r\n"
                  + tail);
    ConfirmationFields company = f;
    company.NOMLONG = "  LIBRAIRIE DU MARCHE ";
    company.NOMLONG2 = "SERVICE ABONNEMENTS";
    EXPECT_EQ(confirmationBody(company, "LE JARDIN", ConfirmationKind::Prepared),
              "Bonjour,\r\n\r\nVotre demande concernant votre abonnement a bien été prise en compte,\r\n"
              "vous trouverez ci-dessous les informations enregistrées :\r\n\r\n"
              "Adresse de livraison :\r\n"
              "LIBRAIRIE DU MARCHE\r\n"
              "SERVICE ABONNEMENTS\r\n"
                  + tail);
    EXPECT_EQ(confirmationSubject("LE JARDIN"), "Votre abonnement à LE JARDIN");
}

// ---------------------------------------------------------------------------
// "Mail Auto"

//! The mail parameters of the installation: the first GTRANS record.
void setMailParameters(const std::string& host, const std::string& port,
                       const std::string& from = "abonnements@editeur.fr")
{
    TDbfTable t;
    t.SetDatabaseName(test::DemoInstallation::get().root().string());
    t.SetTableName(model::mailTable().file);
    t.Open();
    t.First();
    if (t.IsEmpty())
        t.Append();
    else
        t.Edit();
    t.FieldByName("HOST").SetAsString(host);
    t.FieldByName("PORT").SetAsString(port);
    t.FieldByName("MAIL_FROM").SetAsString(from);
    t.Post();
}

class ConfirmationMailTest : public ::testing::Test {
protected:
    void TearDown() override { w.dialogs.expectAllUsed(); }
    EntryWindows w{true};
    test::TempDir dir;
};

// The message the server receives: headers, subject and body decoded, for a
// subscriber with a long name and one without.
TEST_F(ConfirmationMailTest, MailAutoSendsThePartsTextAndSaysSoOnlyOnceTheServerTookIt)
{
    setAccount(w, 120, "LES AMIS DU JARDIN");
    test::SmtpSink sink(dir.path() / "server");
    setMailParameters("127.0.0.1", std::to_string(sink.port()));
    struct Case {
        Fields subscriber;
        Fields complement;
        const char* nameLines;
    };
    const Case cases[] = {
        {{{"ADR01", "MME"}, {"ADR02", "DURAND"}, {"ADR03", "HÉLÈNE"}}, {}, "MME DURAND HÉLÈNE\r\n"},
        {{{"ADR01", "MME"}, {"ADR02", "DURAND"}, {"ADR03", "HÉLÈNE"}},
         {{"NOMLONG", "ÉDITIONS DU MARCHÉ"}, {"NOMLONG2", "SERVICE COURRIER"}},
         "ÉDITIONS DU MARCHÉ\r\nSERVICE COURRIER\r\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nameLines);
        Fields fields = c.subscriber;
        fields.insert({{"ADR05", "3 ALLÉE DES ROSES"}, {"ADR06", "LE HAMEAU"}, {"ADR07", "44000"},
                       {"ADR08", "NANTES"}, {"PRENUSERVI", "120"}, {"DERNUSERVI", "9999"},
                       {"EMAIL", "  helene.durand@exemple.fr "}});
        addSubscriber(w, fields, c.complement);
        w.dialogs->clear();
        button(w, "BitBtnMailAuto")->click();
        EXPECT_EQ(w.dialogs->texts().join(QLatin1Char('|')).toStdString(), "Message envoyé !");
        ASSERT_EQ(sink.count(), ++n);
        const auto received = sink.message(n);
        EXPECT_EQ(received.fields.find("mail_from")->second, "abonnements@editeur.fr");
        ASSERT_EQ(received.fields.count("rcpt"), 1u);
        EXPECT_EQ(received.fields.find("rcpt")->second, "helene.durand@exemple.fr");
        EXPECT_EQ(received.fields.find("To")->second, "helene.durand@exemple.fr");
        EXPECT_EQ(received.fields.find("Subject")->second, "Votre abonnement à LES AMIS DU JARDIN");
        EXPECT_EQ(received.body, "Bonjour,\r\n Votre demande concernant votre abonnement a bien été prise en compte,\r\n"
                                 "vous trouverez ci-dessous les informations enregistrées :\r\n\r\n"
                                 "Adresse de livraison :\r\n"
                                     + std::string(c.nameLines)
                                     + "\r\n" // ADR04, empty
                                       "3 ALLÉE DES ROSES\r\n"
                                       "LE HAMEAU\r\n"
                                       "44000 NANTES\r\n\r\n"
                                       "Début de l''abonnement avec le numéro : 120\r\n"
                                       " et fin avec le numéro 9999\r\n\r\n"
                                       "Merci de votre confiance.\r\n"
                                       "Le Service Abonnement de LES AMIS DU JARDIN");
        // UTF-8 text in quoted-printable, CRLF only, the subject encoded.
        EXPECT_NE(received.raw.find("Content-Type: text/plain; charset=UTF-8"), std::string::npos);
        EXPECT_NE(received.raw.find("Content-Transfer-Encoding: quoted-printable"), std::string::npos);
        EXPECT_NE(received.raw.find("Subject: =?UTF-8?"), std::string::npos);
        for (std::size_t i = 0; i < received.raw.size(); ++i) {
            if (received.raw[i] == '\n') {
                ASSERT_TRUE(i > 0 && received.raw[i - 1] == '\r') << "bare line feed at " << i;
            }
        }
    }
    EXPECT_EQ(w.data.Table1.State(), DataSetState::dsBrowse) << "the subscriber is not touched";
}

//! A server that accepts connections and never says a word.
class SilentServer {
public:
    SilentServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_fd, 4) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no listening socket";
        m_port = ntohs(address.sin_port);
    }
    ~SilentServer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Whatever keeps the message from the server, the operator is told it did
// not go, and nothing is sent without a recipient or a usable port.
TEST_F(ConfirmationMailTest, FailuresSayTheMessageDidNotGo)
{
    setAccount(w, 120);
    test::SmtpSink sink(dir.path() / "server");
    SilentServer silent;
    w.window.Mail.ConnectTimeout = 2;
    w.window.Mail.TransferTimeout = 2;
    const QString notSent = QString::fromUtf8("Message Non envoyé !");
    struct Case {
        const char* what;
        std::string port;
        std::string from;
        const char* email;
        ui::ScriptedDialogs::Kind kind;
        QString message;
    };
    const std::string from = "abonnements@editeur.fr";
    const Case cases[] = {
        {"recipient refused", std::to_string(sink.port()), from, "refuse.moi@exemple.fr",
         ui::ScriptedDialogs::Kind::Inform, notSent},
        {"nothing listening", std::to_string(test::unusedPort()), from, "a@exemple.fr",
         ui::ScriptedDialogs::Kind::Inform, notSent},
        {"server silent", std::to_string(silent.port()), from, "a@exemple.fr", ui::ScriptedDialogs::Kind::Inform,
         notSent},
        {"port not a number", "25a", from, "a@exemple.fr", ui::ScriptedDialogs::Kind::Error,
         QString::fromUtf8("Paramètres de messagerie inutilisables : '25a' n'est pas un numéro de port valide")},
        {"no sender", std::to_string(sink.port()), "", "a@exemple.fr", ui::ScriptedDialogs::Kind::Inform,
         QString::fromUtf8(mailtext::NoParameters)},
        {"no recipient", std::to_string(sink.port()), from, "   ", ui::ScriptedDialogs::Kind::Inform,
         QString::fromUtf8(mailtext::NoRecipient)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setMailParameters("127.0.0.1", c.port, c.from);
        addSubscriber(w, {{"ADR02", "MARTIN"}, {"EMAIL", c.email}});
        w.dialogs->clear();
        QElapsedTimer clock;
        clock.start();
        button(w, "BitBtnMailAuto")->click();
        // Ended by the timeouts, never by the two minutes a silent server
        // would otherwise be given.
        EXPECT_LT(clock.elapsed(), 30000);
        ASSERT_EQ(w.dialogs->messages().size(), 1u);
        EXPECT_EQ(w.dialogs->messages()[0].kind, c.kind);
        EXPECT_TRUE(w.dialogs->messages()[0].text.startsWith(c.message)) << w.dialogs->messages()[0].text.toStdString();
        EXPECT_FALSE(w.dialogs->messages()[0].text.contains(QString::fromUtf8("Message envoyé")));
    }
    EXPECT_EQ(sink.count(), 0);
}

// ---------------------------------------------------------------------------
// "Mail Conf."

// The mail program gets back exactly the subject and body, whatever they
// hold: blanks, accents, "&", "#", "?", "%" and the line ends.
TEST_F(ConfirmationMailTest, MailConfOpensAMailtoAddressThatDecodesToTheExactText)
{
    setAccount(w, 7, "L'ÉCHO & CIE #2 ?");
    addSubscriber(w, {{"ADR01", "M."}, {"ADR02", "MÜLLER & FILS"}, {"ADR03", "JOSÉ"}, {"ADR04", "BAT #3 ?"},
                      {"ADR05", "100% RUE D'ÉTÉ"}, {"ADR07", "13008"}, {"ADR08", "MARSEILLE"},
                      {"PRENUSERVI", "7"}, {"DERNUSERVI", "18"}, {"EMAIL", "jose+abo@exemple.fr"}});
    QUrl opened;
    int calls = 0;
    w.window.Mail.OpenUrl = [&](const QUrl& url) {
        opened = url;
        ++calls;
        return true;
    };
    button(w, "BitBtnMailConf")->click();
    ASSERT_EQ(calls, 1);
    EXPECT_TRUE(w.dialogs->texts().isEmpty());

    const QByteArray encoded = opened.toEncoded();
    ASSERT_TRUE(encoded.startsWith("mailto:")) << encoded.toStdString();
    const qsizetype subjectAt = encoded.indexOf("?subject=");
    const qsizetype bodyAt = encoded.indexOf("&body=");
    ASSERT_GT(subjectAt, 0);
    ASSERT_GT(bodyAt, subjectAt);
    EXPECT_EQ(encoded.count('?'), 1) << "one query, the rest encoded";
    EXPECT_EQ(encoded.count('&'), 1);
    EXPECT_EQ(encoded.count('#'), 0);
    EXPECT_EQ(encoded.count(' '), 0);
    auto decoded = [](const QByteArray& part) { return QByteArray::fromPercentEncoding(part).toStdString(); };
    EXPECT_EQ(decoded(encoded.mid(7, subjectAt - 7)), "jose+abo@exemple.fr");
    const std::string subject = decoded(encoded.mid(subjectAt + 9, bodyAt - subjectAt - 9));
    const std::string body = decoded(encoded.mid(bodyAt + 6));
    EXPECT_EQ(subject, "Votre abonnement à L'ÉCHO & CIE #2 ?");
    EXPECT_EQ(body, "Bonjour,\r\n\r\nVotre demande concernant votre abonnement a bien été prise en compte,\r\n"
                    "vous trouverez ci-dessous les informations enregistrées :\r\n\r\n"
                    "Adresse de livraison :\r\n"
                    "M. MÜLLER & FILS JOSÉ\r\n"
                    "BAT #3 ?\r\n"
                    "100% RUE D'ÉTÉ\r\n"
                    "\r\n"
                    "13008 MARSEILLE\r\n\r\n"
                    "Début de l''abonnement avec le numéro : 7\r\n"
                    " et fin avec le numéro 18\r\n\r\n"
                    "Merci de votre confiance.\r\n"
                    "Le Service Abonnement de L'ÉCHO & CIE #2 ?");
    EXPECT_TRUE(encoded.contains("%0D%0A%0D%0AVotre")) << "line ends as %0D%0A";
    // A mail program reading the address as a URL query finds the same.
    const QUrlQuery query(opened);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded).toStdString(), subject);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded).toStdString(), body);

    // No mail program, no recipient: said, nothing opened.
    w.window.Mail.OpenUrl = [](const QUrl&) { return false; };
    button(w, "BitBtnMailConf")->click();
    w.data.Table1.Edit();
    w.data.Table1.FieldByName("EMAIL").SetAsString("");
    w.data.Table1.Post();
    button(w, "BitBtnMailConf")->click();
    EXPECT_EQ(w.dialogs->texts(), (QStringList{QString::fromUtf8(mailtext::NoMailProgram),
                                               QString::fromUtf8(mailtext::NoRecipient)}));
}

// ---------------------------------------------------------------------------
// Toolbar and menu

QStringList itemsOf(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

TEST(EntryMenu, CaptionsHintsAndSeparators)
{
    EntryWindows w;
    QStringList top;
    for (QAction* a : w.window.menuBar()->actions())
        top << a->text();
    EXPECT_EQ(top, (QStringList{QStringLiteral("Editions"), QStringLiteral("F1 - Information"),
                                QStringLiteral("Aide Dossier"), QStringLiteral("Comptes"),
                                QStringLiteral("Query Replace"), QStringLiteral("Routage"), QStringLiteral("Quitte")}));
    EXPECT_EQ(itemsOf(w.window.menuAction(QStringLiteral("Editions1"))->menu()),
              (QStringList{QString::fromUtf8("Dépot de Chèques Nationaux"), QString::fromUtf8("Dépot de Chèques Hors Place"),
                           QStringLiteral("Rapport des Commandes"), QString::fromUtf8("Détail des Commandes"),
                           QStringLiteral("Etiquettes des Commandes"), QStringLiteral("-"), QStringLiteral("Editions"),
                           QStringLiteral("Etiquettes d'Origine"), QStringLiteral("-"),
                           QString::fromUtf8("Listing Réexpédition"), QString::fromUtf8("Liste des Chèques")}));
    EXPECT_EQ(itemsOf(w.window.menuAction(QStringLiteral("Comptes1"))->menu()),
              QStringList{QStringLiteral("Selection de Compte")});

    QToolBar* bar = w.window.Menu->toolBar();
    ASSERT_EQ(bar->actions().size(), 9);
    const char* hints[] = {"Depot de Chèques Nationaux", "Depot de Chèques Hors Place", "Rapport des Commandes",
                           "Détail des Commandes",       "Etiquettes des Commandes",    "Editions",
                           "Listing de Réexpédition",    "Edition des Produits"};
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(bar->actions()[i]->toolTip().startsWith(QString::fromUtf8(hints[i]))) << hints[i];
    EXPECT_TRUE(bar->actions()[8]->toolTip().isEmpty());
    EXPECT_FALSE(bar->actions()[8]->isEnabled()) << "the ninth button does nothing";
}

// Every item is either live and does something, or disabled and says that
// its window comes later; the letter button likewise.
TEST(EntryMenu, EnabledItemsActAndTheOthersSayTheyComeLater)
{
    EntryWindows w;
    const QString later = QString::fromUtf8(entrymenutext::ComesLater);
    std::map<std::string, int> opened;
    for (const char* window : {"TMainForm", "TSelectClient", "TQueryRepl", "TAdhocForm", "TListingOrigine",
                               "TListingReexpedition", "TRapportEtiquettes", "TListeChq", "TLISTING", "TRapportCheques",
                               "TRapportChequesHP", "TRapportCommandes", "TRapportCommandesDetail", "TReportCourrier"})
        w.window.Menu->setAction(window, [&opened, window] { ++opened[window]; });

    int live = 0;
    for (const EntryCommand& c : EntryMenu::commands()) {
        if (!c.window)
            continue;
        SCOPED_TRACE(c.name ? c.name : c.button);
        std::vector<QAction*> actions;
        if (c.name)
            actions.push_back(w.window.menuAction(QString::fromUtf8(c.name)));
        if (c.button)
            actions.push_back(w.window.Menu->button(QString::fromUtf8(c.button)));
        for (QAction* a : actions) {
            ASSERT_NE(a, nullptr);
            if (!entryItemHasWindow(c.window)) {
                EXPECT_FALSE(a->isEnabled());
                if (*c.window) {
                    EXPECT_TRUE(a->toolTip().endsWith(later));
                }
                continue;
            }
            ++live;
            EXPECT_TRUE(a->isEnabled());
        }
    }
    EXPECT_EQ(live, 23);

    w.window.menuAction(QStringLiteral("F1Information1"))->trigger();
    EXPECT_EQ(w.dialogs->texts(), QStringList{QString::fromUtf8(majtext::MenuInformation)});
    w.window.menuAction(QStringLiteral("AideDossier1"))->trigger();
    w.window.menuAction(QStringLiteral("SelectiondeCompte1"))->trigger();
    w.window.menuAction(QStringLiteral("QueryReplace1"))->trigger();
    w.window.menuAction(QStringLiteral("Routage1"))->trigger();
    w.window.menuAction(QStringLiteral("EtiquettesdOrigine1"))->trigger();
    w.window.Menu->button(QStringLiteral("ToolButton8"))->trigger();
    w.window.menuAction(QStringLiteral("ListingReexpedition1"))->trigger();
    w.window.Menu->button(QStringLiteral("ToolButton7"))->trigger();
    w.window.menuAction(QStringLiteral("EtiquettesdesCommandes1"))->trigger();
    w.window.Menu->button(QStringLiteral("ToolButton5"))->trigger();
    w.window.menuAction(QStringLiteral("ListedesCheques1"))->trigger();
    w.window.menuAction(QStringLiteral("Editions2"))->trigger();
    w.window.Menu->button(QStringLiteral("ToolButton6"))->trigger();
    w.window.menuAction(QStringLiteral("DepotdeChequesNationaux1"))->trigger();
    w.window.Menu->button(QStringLiteral("ToolButton2"))->trigger();
    w.window.menuAction(QStringLiteral("RapportdesCommandes1"))->trigger();
    w.window.Menu->button(QStringLiteral("ToolButton4"))->trigger();
    EXPECT_EQ(opened, (std::map<std::string, int>{{"TMainForm", 1},
                                                  {"TSelectClient", 1},
                                                  {"TQueryRepl", 1},
                                                  {"TAdhocForm", 1},
                                                  {"TListingOrigine", 2},
                                                  {"TListingReexpedition", 2},
                                                  {"TRapportEtiquettes", 2},
                                                  {"TListeChq", 1},
                                                  {"TLISTING", 2},
                                                  {"TRapportCheques", 1},
                                                  {"TRapportChequesHP", 1},
                                                  {"TRapportCommandes", 1},
                                                  {"TRapportCommandesDetail", 1}}));

    // The letter goes to the subscriber on the screen.
    QPushButton* letter = button(w, "BitBtnCourrier");
    EXPECT_TRUE(letter->isEnabled());
    w.subscribers().First();
    w.window.SVGNOABO.clear();
    letter->click();
    EXPECT_EQ(opened["TReportCourrier"], 1);
    EXPECT_EQ(w.window.SVGNOABO, w.field("NOABO"));
    EXPECT_TRUE(button(w, "BitBtnMailAuto")->isEnabled());
    EXPECT_TRUE(button(w, "BitBtnMailConf")->isEnabled());
}

// "Quitte" hides the window, saving what is being typed first.
TEST(EntryMenu, QuitteSavesTheEntryAndHidesTheWindow)
{
    EntryWindows w;
    TDbfTable& t = w.subscribers();
    t.SetIndexName("NUMERO");
    t.First();
    const std::string number = w.field("NOABO");
    w.window.OpenAddress();
    w.window.DBEdit76->selectAll();
    test::typeText(w.window.DBEdit76, QStringLiteral("DR"));
    w.window.menuAction(QStringLiteral("Quitte1"))->trigger();
    EXPECT_FALSE(w.window.isVisible());
    EXPECT_FALSE(w.window.Entry.active());
    TDbfTable check;
    check.SetDatabaseName(t.DatabaseName());
    check.SetTableName("ABONNES.DBF");
    check.SetIndexFiles({"NUMERO.NDX"});
    check.SetIndexName("NUMERO");
    check.Open();
    ASSERT_TRUE(check.Find(number, true, false));
    EXPECT_EQ(check.FieldByName("ADR01").AsString(), "DR");
}

} // namespace
} // namespace korbal::entry
