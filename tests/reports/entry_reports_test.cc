// The report windows of the entry window on a demo dossier: the statements
// they build from the entry window's values, what their shipped templates
// print (read back from the preview's PDF), and what they say instead of
// running a statement on a missing or foreign value.

#include "../entry/entry_fixture.h"
#include "report_test_support.h"

#include "model/work_folder.h"
#include "report_windows/deposit_reports.h"
#include "report_windows/invoice_reports.h"
#include "report_windows/letters.h"
#include "report_windows/report_designer.h"
#include "report_windows/report_preview.h"
#include "reports/report_variables.h"
#include "storage/dbf_date.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace korbal::report_windows {
namespace {

namespace fs = std::filesystem;
using Page = std::vector<std::string>;

// Products of the demo dossier's account 1: a subscription (45,00 € at
// 2,10 %), postage abroad (12,00 € at 20 %), a two-year subscription
// (82,00 € at 2,10 %).
constexpr const char* Subscription = "00010001";
constexpr const char* Postage = "00010010";
constexpr const char* TwoYears = "00010002";

// Deposits no demo order uses.
constexpr int Deposit = 900;
constexpr int OtherDeposit = 901;

struct Line {
    const char* reference;
    const char* issue;
};

class EntryReportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (ReportWindow* w : windows()) {
            w->SetEntryState(e.window);
            w->RegisterWith(m_folder);
        }
        m_folder.SetRepWork(folder());
        e.window.SVGNOCOMPTE = "1";
        e.window.SVGNODEPOT = std::to_string(Deposit);
        reports::ReportVariables::global().clear();
    }
    void TearDown() override
    {
        for (ReportWindow* w : windows())
            w->close();
        e.dialogs.expectAllUsed();
    }

    std::vector<ReportWindow*> windows()
    {
        return {&cheques, &chequesHP, &orders, &ordersDetail, &paid, &due, &refund, &refundLetter, &letter};
    }
    std::string folder() const { return e.data.Table1.DatabaseName(); }

    //! An order of `subscriber` with its lines, written as the entry window
    //! writes them; its number.
    std::int64_t addOrder(std::int64_t subscriber, const char* cheque, const char* outside, double amount,
                          int deposit = Deposit, int account = 1, const std::vector<Line>& lines = {},
                          int payer = 0, const char* label = nullptr)
    {
        const std::int64_t number = ++m_lastOrder;
        TDbfTable headers;
        headers.SetDatabaseName(folder());
        headers.SetTableName("ENTETE.DBF");
        headers.SetIndexFiles({"ENUMCDE.NDX", "ENUMERO.NDX"});
        headers.Open();
        headers.Append();
        headers.FieldByName("NO_CLI").SetAsInteger(subscriber);
        headers.FieldByName("NO_CDE").SetAsInteger(number);
        headers.FieldByName("NUM_CHQ").SetAsString(cheque);
        headers.FieldByName("LIBELLE").SetAsString(label ? label : "CLIENT " + std::to_string(number));
        headers.FieldByName("DATE_CDE").SetAsDate(dbfdate::toJulian(2026, 12, 1));
        headers.FieldByName("HORSPLAC").SetAsString(outside);
        headers.FieldByName("MONTANT").SetAsFloat(amount);
        headers.FieldByName("TIERS").SetAsInteger(payer);
        headers.FieldByName("NODEPOT").SetAsInteger(deposit);
        headers.FieldByName("NOCOMPTE").SetAsInteger(account);
        headers.Post();
        headers.Close();
        TDbfTable rows;
        rows.SetDatabaseName(folder());
        rows.SetTableName("COMMANDE.DBF");
        rows.SetIndexFiles({"CNUMCDE.NDX"});
        rows.Open();
        for (const Line& line : lines) {
            rows.Append();
            rows.FieldByName("NO_CDE").SetAsInteger(number);
            rows.FieldByName("REFERE").SetAsString(line.reference);
            rows.FieldByName("NUMERO").SetAsString(line.issue);
            rows.FieldByName("NODEPOT").SetAsInteger(deposit);
            rows.FieldByName("NOCOMPTE").SetAsInteger(account);
            rows.Post();
        }
        rows.Close();
        return number;
    }

    //! The window shown and made active from the entry window, as the
    //! entry window's items do.
    void activate(ReportWindow& w)
    {
        QApplication::setActiveWindow(&e.window);
        QApplication::processEvents();
        w.Show();
        QApplication::setActiveWindow(&w);
        QApplication::processEvents();
    }
    //! The values of one column of a query, row by row.
    static std::vector<std::string> column(TQuery& q, const char* field)
    {
        std::vector<std::string> out;
        for (q.First(); !q.Eof(); q.Next())
            out.push_back(q.FieldByName(field).AsString());
        return out;
    }
    //! "Afficher": the preview's pages as exported to PDF; the window closes.
    std::vector<Page> preview(ReportWindow& w)
    {
        const std::string pdf = (fs::path(folder()) / "apercu.pdf").string();
        fs::remove(pdf);
        e.dialogs->fileName(QString::fromStdString(pdf));
        e.dialogs->modal([](ui::Form& form) {
            auto& shown = dynamic_cast<reportwin::ReportPreview&>(form);
            shown.findChild<QAction*>("ExportPdf")->trigger();
        });
        w.Button2->click();
        EXPECT_FALSE(w.isVisible()) << "the window closes after the preview";
        EXPECT_FALSE(w.Query1.Active()) << "and its queries with it";
        return test::pdfPages(pdf);
    }
    static std::string text(const std::vector<Page>& pages)
    {
        std::string all;
        for (const Page& page : pages)
            for (const std::string& line : page)
                all += line + "\n";
        return all;
    }

    test::EntryWindows e;
    model::WorkFolder m_folder;
    TRapportCheques cheques;
    TRapportChequesHP chequesHP;
    TRapportCommandes orders;
    TRapportCommandesDetail ordersDetail;
    TReportFacturePayeeTiers paid;
    TReportFactureDueTiers due;
    TReportRemboursement refund;
    TRemboursementQuery refundLetter;
    TReportCourrier letter;
    std::int64_t m_lastOrder = 900000;
};

// Only the cheques of the current deposit and account, numbered from
// 0000000 to 9999999 with an amount above 0, each on the slip of its kind
// (national or out-of-town), by ascending amount, counted and totalled.
TEST_F(EntryReportsTest, DepositSlipsTakeTheDepositsChequesByAscendingAmount)
{
    addOrder(10, "3000003", "N", 30);
    addOrder(11, "1000001", "N", 10);
    addOrder(12, "2000002", "N", 20.5);
    addOrder(13, "0000000", "N", 45);
    addOrder(14, "5000005", "O", 82);
    addOrder(15, "4000004", "O", 12);
    addOrder(16, "CREDIT", "N", 45);
    addOrder(17, "NONRECU", "O", 45);
    addOrder(18, "", "N", 45);
    addOrder(19, "6000006", "N", 0);
    addOrder(20, "7000007", "N", 60, OtherDeposit);
    addOrder(21, "8000008", "N", 60, Deposit, 2);

    struct Case {
        ReportWindow* window;
        std::vector<std::string> cheques;
        const char* count;
        const char* total;
    };
    const Case cases[] = {{&cheques, {"1000001", "2000002", "3000003", "0000000"}, "4", "105,50 €"},
                          {&chequesHP, {"4000004", "5000005"}, "2", "94,00 €"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window->objectName().toStdString());
        activate(*c.window);
        ASSERT_TRUE(c.window->Prepared()) << c.window->Failure();
        EXPECT_EQ(column(c.window->Query1, "NOCOMPTE"), std::vector<std::string>{"1"});
        EXPECT_EQ(column(c.window->Query2, "NUM_CHQ"), c.cheques);
        const std::string printed = text(preview(*c.window));
        EXPECT_NE(printed.find("BORDEREAU DE REMISE DE CHÈQUES"), std::string::npos) << printed;
        EXPECT_NE(printed.find(std::string("Nombre de chèques : ") + c.count), std::string::npos) << printed;
        EXPECT_NE(printed.find(std::string("Total de la remise : ") + c.total), std::string::npos) << printed;
        // One line per cheque: its rank, number, drawer and amount.
        EXPECT_NE(printed.find("1 " + c.cheques[0] + " CLIENT"), std::string::npos) << printed;
    }

    // A deposit without cheques: a slip without lines.
    e.window.SVGNODEPOT = "902";
    activate(cheques);
    ASSERT_TRUE(cheques.Prepared());
    EXPECT_TRUE(column(cheques.Query2, "NUM_CHQ").empty());
    const std::string printed = text(preview(cheques));
    EXPECT_NE(printed.find("Nombre de chèques : 0"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Total de la remise : 0,00 €"), std::string::npos) << printed;
}

// The order report groups the deposit's lines by VAT rate with the totals
// before tax, of the tax and with tax of each rate; the detailed report
// lists them by product, issue and cheque name.
TEST_F(EntryReportsTest, OrderReportsGroupTheDepositsLines)
{
    addOrder(30, "1111111", "N", 57, Deposit, 1, {{Subscription, "150"}, {Postage, "1"}}, 0, "BERNARD");
    addOrder(31, "2222222", "N", 45, Deposit, 1, {{Subscription, "149"}}, 0, "ALBERT");
    addOrder(32, "3333333", "N", 82, Deposit, 1, {{TwoYears, "150"}}, 0, "CARON");
    addOrder(33, "4444444", "N", 45, OtherDeposit, 1, {{Subscription, "150"}}, 0, "AILLEURS");

    activate(orders);
    ASSERT_TRUE(orders.Prepared()) << orders.Failure();
    EXPECT_EQ(column(orders.Query2, "REFERE"),
              (std::vector<std::string>{Subscription, Subscription, TwoYears, Postage}));
    std::string printed = text(preview(orders));
    // 2,10 %: 45 + 45 + 82 = 172,00 with tax, 168,46 before; 20 %: 12,00 and 10,00.
    for (const char* expected : {"Taux de TVA 2,10 %", "3 ligne(s) au taux de 2,10 % Total HT 168,46 €",
                                 "TVA 3,54 €", "Total TTC 172,00 €", "Taux de TVA 20,00 %",
                                 "1 ligne(s) au taux de 20,00 % Total HT 10,00 €", "Total TTC 12,00 €",
                                 "Total du dépôt : 4 ligne(s) Total HT 178,46 €", "Total TVA 5,54 €",
                                 "Total TTC 184,00 €"})
        EXPECT_NE(printed.find(expected), std::string::npos) << expected << "\n" << printed;
    EXPECT_EQ(printed.find("AILLEURS"), std::string::npos);

    activate(ordersDetail);
    ASSERT_TRUE(ordersDetail.Prepared()) << ordersDetail.Failure();
    EXPECT_EQ(column(ordersDetail.Query2, "LIBELLE"),
              (std::vector<std::string>{"ALBERT", "BERNARD", "CARON", "BERNARD"}));
    printed = text(preview(ordersDetail));
    for (const char* expected : {"Numéro 149 : 1 45,00 €", "Total 00010001 : 2 commande(s) 90,00 €",
                                 "Total du dépôt : 4 commande(s) 184,00 €"})
        EXPECT_NE(printed.find(expected), std::string::npos) << expected << "\n" << printed;
}

// Each activation builds the statements again from the entry window's
// current values: another deposit or account after a first showing gives
// that one's rows.
TEST_F(EntryReportsTest, ReopeningRebuildsWithTheCurrentAccountAndDeposit)
{
    addOrder(40, "1000001", "N", 10);
    addOrder(41, "2000002", "N", 20, OtherDeposit);
    addOrder(42, "3000003", "N", 30, Deposit, 2);
    const struct {
        const char* account;
        int deposit;
        const char* cheque;
    } steps[] = {{"1", Deposit, "1000001"}, {"1", OtherDeposit, "2000002"}, {"2", Deposit, "3000003"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.cheque);
        e.window.SVGNOCOMPTE = step.account;
        e.window.SVGNODEPOT = std::to_string(step.deposit);
        activate(cheques);
        EXPECT_EQ(column(cheques.Query1, "NOCOMPTE"), std::vector<std::string>{step.account});
        EXPECT_EQ(column(cheques.Query2, "NUM_CHQ"), std::vector<std::string>{step.cheque});
        cheques.close();
        EXPECT_FALSE(cheques.Query2.Active());
    }

    // Another dossier opened while the window stands open: its queries let
    // the former one go and the next activation reads the new one.
    activate(cheques);
    ASSERT_TRUE(cheques.Query2.Active());
    const fs::path other = test::DemoInstallation::get().newDossier(true);
    m_folder.SetRepWork(other.string());
    EXPECT_FALSE(cheques.Query2.Active());
    EXPECT_FALSE(cheques.Prepared());
    e.window.SVGNOCOMPTE = "1";
    activate(cheques);
    EXPECT_TRUE(column(cheques.Query2, "NUM_CHQ").empty()) << "the new dossier has no order";
    EXPECT_EQ(cheques.Query2.DatabaseName(), other.string());
}

// A value that is missing is said in French and no statement runs (the
// queries stay closed); so is a value that is not a number, which never
// reaches the SQL text. Coming back from the box does not say it again;
// "Afficher" says it again and shows nothing.
TEST_F(EntryReportsTest, MissingOrForeignValuesAreSaidAndNoStatementRuns)
{
    const QString notANumber = QString::fromUtf8(reporttext::NotANumber);
    struct Case {
        ReportWindow* window;
        std::string entry::EntryState::*value;
        const char* text;
        QString said;
    };
    const Case cases[] = {
        {&cheques, &entry::EntryState::SVGNOCOMPTE, "", QString::fromUtf8(reporttext::NoAccount)},
        {&chequesHP, &entry::EntryState::SVGNODEPOT, " ", QString::fromUtf8(reporttext::NoDeposit)},
        {&orders, &entry::EntryState::SVGNODEPOT, "1 Or 1=1", notANumber.arg("de dépôt", "1 Or 1=1")},
        {&ordersDetail, &entry::EntryState::SVGNOCOMPTE, "-1", notANumber.arg("de compte", "-1")},
        {&paid, &entry::EntryState::SVGNOCDE, "", QString::fromUtf8(reporttext::NoOrder)},
        {&due, &entry::EntryState::SVGNOCDE, "12;", notANumber.arg("de commande", "12;")},
        {&refund, &entry::EntryState::SVGNOCOMPTE, "", QString::fromUtf8(reporttext::NoAccount)},
        {&refundLetter, &entry::EntryState::SVGNOABO, "", QString::fromUtf8(reporttext::NoSubscriber)},
        {&letter, &entry::EntryState::SVGNOABO, "7'", notANumber.arg("d'abonné", "7'")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window->objectName().toStdString());
        e.window.SVGNOCOMPTE = "1";
        e.window.SVGNODEPOT = std::to_string(Deposit);
        e.window.SVGNOCDE = "1";
        e.window.SVGNOABO = "1";
        e.window.*c.value = c.text;
        e.dialogs->clear();
        activate(*c.window);
        EXPECT_EQ(e.dialogs->texts(), QStringList{c.said});
        EXPECT_EQ(e.dialogs->messages().front().kind, ui::ScriptedDialogs::Kind::Error);
        EXPECT_FALSE(c.window->Prepared());
        EXPECT_FALSE(c.window->Query1.Active());
        EXPECT_EQ(c.window->Query1.SQL.Count(), 0u) << "no statement built";
        // Back from the box: not said again.
        c.window->FormActivate();
        EXPECT_EQ(e.dialogs->texts().size(), 1);
        // "Afficher": said again, nothing shown, the window stays.
        c.window->Button2->click();
        EXPECT_EQ(e.dialogs->texts(), (QStringList{c.said, c.said}));
        EXPECT_TRUE(c.window->isVisible());
        c.window->close();
    }
}

// The invoices and the refund title print the order SVGNOCDE line by line
// with the account's description: the paid invoice says how it was paid,
// the invoice to pay goes to the order's paying third party when it has
// one, and its amounts before tax, of tax and with tax add up.
TEST_F(EntryReportsTest, InvoicesAndRefundTitlePrintTheOrder)
{
    e.subscribers().SetIndexName("NUMERO");
    e.subscribers().First();
    const std::int64_t first = e.subscribers().FieldByName("NOABO").AsInteger();
    e.subscribers().Next();
    const std::string second = e.field("NOABO");
    const std::int64_t cheque =
        addOrder(first, "1234567", "N", 57, Deposit, 1, {{Subscription, "150"}, {Postage, "1"}});
    const std::int64_t invoice = addOrder(std::stoll(second), "", "N", 45, Deposit, 1, {{Subscription, "151"}}, 1);
    const std::string forSubscriber = "Pour l'abonné N° " + second;
    TDbfTable payers;
    payers.SetDatabaseName(folder());
    payers.SetTableName("TIERS2.DBF");
    payers.Open();
    std::string payer;
    for (payers.First(); !payers.Eof() && payer.empty(); payers.Next())
        if (payers.FieldByName("TNUMERO").AsInteger() == 1)
            payer = payers.FieldByName("TADR1").AsString();
    payers.Close();
    ASSERT_FALSE(payer.empty());

    struct Case {
        ReportWindow* window;
        std::int64_t order;
        std::vector<std::string> printed;
    };
    const Case cases[] = {
        {&paid, cheque,
         {"FACTURE ACQUITTÉE", "Réglée par chèque N° 1234567 du 01/12/2026", "00010001 ABONNEMENT 1 AN 150 2,10 % 44,07 € 45,00 €",
          "Total HT 54,07 €", "TVA 2,93 €", "Total TTC 57,00 €"}},
        {&due, invoice, {"Échéance : à réception de la facture", forSubscriber, "Total TTC 45,00 €"}},
        {&refund, cheque, {"TITRE DE REMBOURSEMENT", "Montant remboursé", "57,00 €"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window->objectName().toStdString());
        e.window.SVGNOCDE = std::to_string(c.order);
        activate(*c.window);
        ASSERT_TRUE(c.window->Prepared()) << c.window->Failure();
        std::vector<std::string> orderNumbers = column(c.window->Query1, "NO_CDE");
        EXPECT_EQ(orderNumbers.size(), c.order == cheque ? 2u : 1u) << "one row per line of the order";
        const std::string printed = text(preview(*c.window));
        for (const std::string& expected : c.printed)
            EXPECT_NE(printed.find(expected), std::string::npos) << expected << "\n" << printed;
        EXPECT_NE(printed.find("ÉDITIONS DU POTAGER"), std::string::npos) << "the seller";
        EXPECT_EQ(printed.find(payer) != std::string::npos, c.order == invoice) << printed;
    }
}

// The refund number typed goes to the letter as "NORMB" when the field is
// left, an empty field included, and the letter prints it.
TEST_F(EntryReportsTest, RefundLetterCarriesTheRefundNumber)
{
    e.subscribers().SetIndexName("NUMERO");
    e.subscribers().First();
    e.window.SVGNOABO = e.field("NOABO");
    const std::string name = e.field("ADR02");
    auto& vars = reports::ReportVariables::global();
    activate(refundLetter);
    ASSERT_TRUE(refundLetter.Prepared()) << refundLetter.Failure();
    EXPECT_EQ(refundLetter.Edit1->maxLength(), 4);
    EXPECT_EQ(QApplication::focusWidget(), refundLetter.Edit1) << "the number is typed first";

    refundLetter.Edit1->setText("0412");
    test::pressKey(refundLetter.Edit1, Qt::Key_Tab);
    EXPECT_EQ(vars.value("NORMB"), "0412");
    EXPECT_EQ(QApplication::focusWidget(), refundLetter.Button2);

    // The letter reads the first row: the selected account's.
    for (const char* account : {"2", "1"}) {
        e.window.SVGNOCOMPTE = account;
        activate(refundLetter);
        ASSERT_TRUE(refundLetter.Prepared()) << refundLetter.Failure();
        EXPECT_EQ(column(refundLetter.Query1, "NOCOMPTE").front(), account);
    }
    refundLetter.Edit1->setFocus(Qt::OtherFocusReason);
    test::pressKey(refundLetter.Edit1, Qt::Key_Tab);

    const std::vector<Page> pages = preview(refundLetter);
    EXPECT_EQ(pages.size(), 1u) << "one letter, whatever the number of accounts";
    std::string printed = text(pages);
    EXPECT_NE(printed.find("remboursement N° 0412"), std::string::npos) << printed;
    EXPECT_NE(printed.find(name), std::string::npos) << printed;

    activate(refundLetter);
    refundLetter.Edit1->setFocus(Qt::OtherFocusReason);
    refundLetter.Edit1->clear();
    test::pressKey(refundLetter.Edit1, Qt::Key_Tab);
    EXPECT_EQ(vars.value("NORMB"), "");
    printed = text(preview(refundLetter));
    EXPECT_NE(printed.find("remboursement N°\n"), std::string::npos) << printed;
}

// "Ouvrir" left in the letter window loads no template: the preview is
// empty. A letter picked from the letter folder prints the subscriber;
// "Définir" opens the designer on it and closes the window.
TEST_F(EntryReportsTest, LetterWindowPrintsTheChosenTemplate)
{
    e.subscribers().SetIndexName("NUMERO");
    e.subscribers().First();
    e.window.SVGNOABO = e.field("NOABO");
    activate(letter);
    ASSERT_TRUE(letter.Prepared()) << letter.Failure();
    EXPECT_EQ(letter.FilenameEdit1->text(), QStringLiteral("Ouvrir"));
    EXPECT_EQ(letter.TemplatePath(), letterFolder() / "Ouvrir");
    const std::vector<Page> empty = preview(letter);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_TRUE(empty[0].empty());

    activate(letter);
    const fs::path welcome = letterFolder() / "Lettre de bienvenue.fr3";
    ASSERT_TRUE(fs::exists(welcome)) << "shipped with the installation";
    e.dialogs->fileName(QString::fromStdString(welcome.string()));
    letter.BrowseButton->click();
    EXPECT_EQ(e.dialogs->messages().back().kind, ui::ScriptedDialogs::Kind::OpenFile);
    const std::string printed = text(preview(letter));
    EXPECT_NE(printed.find(e.field("ADR02")), std::string::npos) << printed;
    EXPECT_NE(printed.find("Abonné N° " + e.field("NOABO")), std::string::npos) << printed;

    activate(letter);
    std::string designed;
    e.dialogs->modal([&](ui::Form& form) {
        designed = dynamic_cast<reportwin::ReportDesigner&>(form).reportTemplate().name;
    });
    letter.Button1->click();
    EXPECT_EQ(designed, "Lettre de bienvenue");
    EXPECT_FALSE(letter.isVisible());
}

} // namespace
} // namespace korbal::report_windows
