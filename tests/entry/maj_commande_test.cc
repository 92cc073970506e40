#include "entry_fixture.h"

#include "entry/maj_commande.h"

#include <QApplication>

#include <cstring>

#include <gtest/gtest.h>

namespace korbal::entry {
namespace {

using test::EntryWindows;
using ui::Form;

// Number of records of a table, counted in its current order.
std::int32_t countOf(TDbfTable& t)
{
    return t.RecordCount();
}

// The highest subscriber number in the file.
std::int64_t highestNumber(TDbfTable& t)
{
    t.SetIndexName("NUMERO");
    t.Last();
    return t.FieldByName("NOABO").AsInteger();
}

TEST(EntrySearch, NameAndPostalCodeMoveTheGridAndNumbersReportMissingOnes)
{
    EntryWindows w;
    TDbfTable& t = w.subscribers();
    // Every prefix typed lands on the first name equal to or after it.
    t.SetIndexName("NOM");
    t.First();
    t.MoveBy(150);
    const std::string prefix = w.field("ADR02").substr(0, 3);
    t.First();
    test::typeText(w.window.Edit1, QString::fromStdString(prefix));
    EXPECT_EQ(w.field("ADR02").substr(0, 3), prefix);
    t.Prior();
    EXPECT_LT(w.field("ADR02"), prefix) << "the first match, not a later one";
    w.window.Edit1->clear();

    // Postal code followed by the beginning of the name.
    t.Last();
    const std::string cp = w.field("ADR07");
    const std::string five = w.field("ADR02").substr(0, 5);
    w.window.Edit1->setText(QString::fromStdString(five));
    w.window.Edit2->setText(QString::fromStdString(cp));
    EXPECT_EQ(w.subscribers().IndexName(), "NOMCP");
    EXPECT_EQ(w.field("ADR07"), cp);
    EXPECT_EQ(w.field("ADR02").substr(0, 5), five);

    // By number: an existing one, then one past the end.
    const std::int64_t last = highestNumber(t);
    w.window.Edit3->setText(QString::number(last - 3));
    EXPECT_EQ(w.subscribers().FieldByName("NOABO").AsInteger(), last - 3);
    EXPECT_TRUE(w.window.Label70->text().isEmpty());
    w.window.Edit3->setText(QString::number(last + 50));
    EXPECT_EQ(w.window.Label70->text(), QString::fromUtf8("N° INEXISTANT !"));
    // The name search clears the message.
    w.window.Edit1->setText(QStringLiteral("B"));
    EXPECT_TRUE(w.window.Label70->text().isEmpty());
}

TEST(EntryKeys, StatusBarAndInformationBoxes)
{
    EntryWindows w;
    // The status bar names the current account, its publisher and issue.
    EXPECT_EQ(w.window.panelText(0), QString::fromStdString(w.data.Table5.FieldByName("SOCIETEE").AsString()));
    EXPECT_EQ(w.window.panelText(1), QString::fromUtf8("ÉDITIONS DU POTAGER"));
    EXPECT_EQ(w.window.panelText(2), QString::fromStdString(w.data.Table5.FieldByName("NOREV").AsString()));
    EXPECT_EQ(w.window.statusPanelCount(), 8);
    test::pressKey(w.window.DBGrid1, Qt::Key_F1);
    w.window.menuAction(QStringLiteral("F1Information1"))->trigger();
    ASSERT_EQ(w.dialogs->texts().size(), 2);
    EXPECT_TRUE(w.dialogs->texts()[0].startsWith(QString::fromUtf8("Entrée ou Clic de Souris : Adresse\nF2 : Commandes")));
    EXPECT_TRUE(w.dialogs->texts()[0].endsWith(QString::fromUtf8("F12 : Remboursement de l''abonné")));
    EXPECT_TRUE(w.dialogs->texts()[1].startsWith(QString::fromUtf8("INS : Insertion d une fiche\nTAB : Déplacement")));
    // The tabs of the orders and the subscription are there but closed.
    EXPECT_FALSE(w.window.PageControl1->pageEnabled(QStringLiteral("TabSheet2")));
    EXPECT_FALSE(w.window.PageControl1->pageEnabled(QStringLiteral("TabSheet3")));
}

TEST(EntryCreation, NewSubscribersTakeTheNextNumberNameAndPostalCode)
{
    EntryWindows w;
    TDbfTable& t = w.subscribers();
    const std::int64_t highest = highestNumber(t);
    const std::int32_t before = countOf(t);
    w.window.Edit2->setText(QStringLiteral("75011"));
    struct Case {
        const char* typed;
        const char* name;
        const char* longName;
    };
    const Case cases[] = {
        {"DUPONT", "DUPONT", ""},
        {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO", ""},                        // exactly 15: no long name
        {"LIBRAIRIE DU MARCHE", "LIBRAIRIE DU MA", "LIBRAIRIE DU MARCHE"}, // cut, kept whole
    };
    std::int64_t expected = highest;
    for (const Case& c : cases) {
        w.window.Edit1->setText(QString::fromUtf8(c.typed));
        test::pressKey(w.window.Edit1, Qt::Key_Insert);
        ++expected;
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(w.window.MajAdresse, "I");
        EXPECT_EQ(w.window.SVGNOABO, std::to_string(expected));
        EXPECT_EQ(t.FieldByName("NOABO").AsInteger(), expected);
        EXPECT_EQ(w.field("ADR02"), c.name);
        EXPECT_EQ(w.field("ADR07"), "75011") << "the postal code of the search box goes into every new one";
        EXPECT_EQ(w.data.Table9.FieldByName("NOABO").AsInteger(), expected);
        EXPECT_EQ(w.data.Table9.FieldByName("NOMLONG").AsString(), c.longName);
        EXPECT_TRUE(w.window.Panel10->isEnabled());
        EXPECT_EQ(t.State(), DataSetState::dsEdit);
        EXPECT_EQ(QApplication::focusWidget(), w.window.DBEdit76);
        // Ending the address saves it with the subscription defaults, and
        // the subscription entry goes on from them.
        w.typeInto(w.window.DBEdit82, QStringLiteral("BAT A"));
        EXPECT_FALSE(w.window.Panel10->isEnabled());
        EXPECT_EQ(w.window.PageControl1->activePage(), QStringLiteral("TabSheet3"));
        EXPECT_EQ(t.State(), DataSetState::dsEdit);
        EXPECT_EQ(w.field("ROUTA"), "1");
        EXPECT_EQ(w.field("NBEXP"), "1");
        EXPECT_EQ(w.field("PRENUSERVI"), w.data.Table5.FieldByName("NOREV").AsString());
    }
    EXPECT_EQ(countOf(t), before + 3);
    // What was saved is on disk: the complements were found again by number.
    w.window.Edit3->setText(QString::number(highest + 3));
    EXPECT_EQ(w.data.Table9.FieldByName("NOMLONG").AsString(), "LIBRAIRIE DU MARCHE");
}

TEST(EntryCreation, TheFirstSubscriberOfAnEmptyFileIsNumberOne)
{
    EntryWindows w(true);
    w.window.Edit1->setText(QStringLiteral("MARTIN"));
    test::pressKey(w.window.DBGrid1, Qt::Key_Insert);
    EXPECT_EQ(w.window.SVGNOABO, "1");
    EXPECT_EQ(w.subscribers().FieldByName("NOABO").AsInteger(), 1);
    EXPECT_EQ(w.subscribers().RecordCount(), 1);
}

TEST(EntryAddress, ModificationIsJournalledAndTheButtonsFollowTheFirstName)
{
    EntryWindows w;
    TDbfTable& t = w.subscribers();
    t.SetIndexName("NUMERO");
    t.First();
    const std::int64_t number = t.FieldByName("NOABO").AsInteger();
    const std::int32_t journal = w.data.Table7.RecordCount();
    w.window.DBGrid1->setFocus(Qt::OtherFocusReason);
    test::pressKey(w.window.DBGrid1, Qt::Key_Return);
    EXPECT_EQ(w.window.MajAdresse, "M");
    EXPECT_TRUE(w.window.Panel10->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), w.window.DBEdit76);

    // "G" only with a first name; it builds the address from both names.
    w.typeInto(w.window.DBEdit77, QStringLiteral("DU PONT"));
    w.typeInto(w.window.DBEdit78, QString());
    EXPECT_FALSE(w.window.Button13->isEnabled());
    w.typeInto(w.window.DBEdit78, QStringLiteral("JEAN PIERRE"));
    EXPECT_TRUE(w.window.Button13->isEnabled());
    w.window.Button13->click();
    EXPECT_EQ(w.field("EMAIL"), "jean-pierre.du-pont@");
    EXPECT_EQ(QApplication::focusWidget(), w.window.DBEdit81);

    // "C" copies the searched name into the long name.
    w.window.Edit1->blockSignals(true);
    w.window.Edit1->setText(QStringLiteral("SOCIETE DES AMIS DU JARDIN"));
    w.window.Edit1->blockSignals(false);
    w.window.Button12->click();
    EXPECT_EQ(w.data.Table9.FieldByName("NOMLONG").AsString(), "SOCIETE DES AMIS DU JARDIN");

    w.typeInto(w.window.DBEdit82, QStringLiteral("ESCALIER B"));
    EXPECT_FALSE(w.window.Panel10->isEnabled());
    EXPECT_FALSE(w.window.Button13->isEnabled());
    ASSERT_EQ(w.data.Table7.RecordCount(), journal + 1);
    w.data.Table7.Last();
    EXPECT_EQ(w.data.Table7.FieldByName("NOABO").AsInteger(), number);
    EXPECT_EQ(w.data.Table7.FieldByName("ADR04").AsString(), "ESCALIER B");
    EXPECT_EQ(w.data.Table7.FieldByName("EMAIL").AsString(), "jean-pierre.du-pont@");
    EXPECT_EQ(t.State(), DataSetState::dsBrowse);
}

// Opens the address of the first subscriber by number with the given
// postal code and town line already saved.
void openWith(EntryWindows& w, const char* cp, const char* town)
{
    TDbfTable& t = w.subscribers();
    t.SetIndexName("NUMERO");
    t.First();
    t.Edit();
    t.FieldByName("ADR07").SetAsString(cp);
    t.FieldByName("ADR08").SetAsString(town);
    t.FieldByName("ADR06").SetAsString("");
    t.Post();
    // As the operator does: back to the grid, Enter on the subscriber.
    w.window.DBGrid1->setFocus(Qt::OtherFocusReason);
    test::pressKey(w.window.DBGrid1, Qt::Key_Return);
}

TEST(EntryAddress, PostalCodeChangeReplacesTheTownLineButAnUntouchedCodeKeepsIt)
{
    EntryWindows w;
    openWith(w, "01000", "BOURG CORRIGE A LA MAIN");
    w.leave(w.window.DBEdit85); // entered and left unchanged
    EXPECT_EQ(w.field("ADR08"), "BOURG CORRIGE A LA MAIN");
    w.typeInto(w.window.DBEdit85, QStringLiteral("01090"));
    EXPECT_EQ(w.field("ADR07"), "01090");
    EXPECT_EQ(w.window.SVGCP, "01000");
    EXPECT_EQ(w.field("ADR08"), "FRANCHELEINS") << "the office of the first row of the new code";
    EXPECT_TRUE(w.dialogs->messages().empty());
}

TEST(EntryAddress, ForeignCodesFillTheTownLineAnd99OpensTheCountryPicker)
{
    EntryWindows w;
    openWith(w, "75001", "PARIS");
    w.typeInto(w.window.DBEdit85, QStringLiteral("99724"));
    EXPECT_EQ(w.field("ADR08"), "ESPAGNE");

    w.dialogs->modal([](Form& f) {
        auto& picker = static_cast<reference::TETRANGER&>(f);
        EXPECT_TRUE(picker.DbfTable1.Active());
        picker.Edit2->setText(QStringLiteral("ITA"));
        picker.OkClick();
    });
    w.typeInto(w.window.DBEdit85, QStringLiteral("99"));
    ASSERT_TRUE(w.dialogs->allUsed());
    EXPECT_EQ(w.dialogs->messages().back().text, QStringLiteral("TETRANGER"));
    EXPECT_EQ(w.field("ADR07"), "99380");
    EXPECT_EQ(w.field("ADR08"), "ITALIE");
    EXPECT_FALSE(w.etranger.DbfTable1.Active()) << "the reference table is closed after the look-up";

    // Cancelled: what was typed stays.
    w.dialogs->modal([](Form& f) { static_cast<reference::TETRANGER&>(f).CancelClick(); });
    w.typeInto(w.window.DBEdit85, QStringLiteral("99"));
    EXPECT_EQ(w.field("ADR07"), "99");
    EXPECT_EQ(w.field("ADR08"), "ITALIE");
}

TEST(EntryAddress, TheLocalityTableDecidesTownAndLocalityLines)
{
    struct Case {
        const char* typed;
        const char* locality;
        const char* town;
    };
    const Case cases[] = {
        {"LE HAMEAU", "LE HAMEAU", "BOURG OFFICE"}, // lieu-dit: office as town, the lieu-dit kept
        {"LES ETANGS", "", "BOURG OFFICE"},         // lieu-dit marked "*": office only
        {"SAINT ALBAN", "", "BOURG OFFICE"},        // "C": office only
        {"LA CEDEX", "", "BOURG CEDEX"},            // "X": office only
        {"VILLENEUVE", "", "VILLENEUVE"},           // any other: its own name as town
    };
    EntryWindows w;
    openWith(w, "01995", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        w.typeInto(w.window.DBEdit84, QString::fromUtf8(c.typed));
        EXPECT_EQ(w.field("ADR06"), c.locality);
        EXPECT_EQ(w.field("ADR08"), c.town);
        EXPECT_EQ(QApplication::focusWidget(), w.window.DBEdit83);
        EXPECT_FALSE(w.codePostaux.DbfTable1.Active());
    }
    EXPECT_TRUE(w.dialogs->messages().empty());
}

TEST(EntryAddress, AnUnknownLocalityOpensThePickerAndCancelKeepsWhatWasTyped)
{
    EntryWindows w;
    openWith(w, "01995", "");
    w.dialogs->modal([](Form& f) {
        auto& picker = static_cast<reference::TCodePostaux&>(f);
        // Positioned near the key typed: the rows of 01995 after "LE H".
        EXPECT_EQ(picker.DbfTable1.FieldByName("CP").AsString(), "01995");
        EXPECT_EQ(picker.DbfTable1.FieldByName("LOCALITE").AsString(), "LE HAMEAU");
        picker.DbfTable1.Next();
        picker.CancelClick();
    });
    w.typeInto(w.window.DBEdit84, QStringLiteral("LE H"));
    EXPECT_EQ(w.field("ADR06"), "LE H");
    EXPECT_EQ(w.field("ADR07"), "01995");

    w.dialogs->modal([](Form& f) {
        auto& picker = static_cast<reference::TCodePostaux&>(f);
        // Near "01995ST ALB": VILLENEUVE; the row before is the one wanted.
        EXPECT_EQ(picker.DbfTable1.FieldByName("LOCALITE").AsString(), "VILLENEUVE");
        picker.DBGrid1->setFocus(Qt::OtherFocusReason);
        test::pressKey(picker.DBGrid1, Qt::Key_Up);
        picker.OkClick();
    });
    w.typeInto(w.window.DBEdit84, QStringLiteral("ST ALB"));
    EXPECT_EQ(w.field("ADR07"), "01995");
    EXPECT_EQ(w.field("ADR08"), "BOURG OFFICE");
    EXPECT_EQ(w.field("ADR06"), "");
}

TEST(EntryAddress, StreetLinesSplitIntoHouseNumberAndKeyWord)
{
    struct Case {
        const char* typed;
        const char* house;
        const char* word;
    };
    const Case cases[] = {
        {"15 GARE", "15 ", "GARE"},           {"15 BIS* GARE", "15 BIS ", "GARE"},
        {"15 RUE DE LA GARE", "15 ", "GARE"}, {"GARE", "", "GARE"},
        {"12*GARE   ", "12 ", "GARE"},        {"", "", ""},
        {"RUE DE LA GARE", "", "GARE"}, // no number: nothing put in front of the street chosen
    };
    for (const Case& c : cases) {
        const StreetKey key = splitStreet(c.typed);
        EXPECT_EQ(key.houseNumber, c.house) << c.typed;
        EXPECT_EQ(key.keyWord, c.word) << c.typed;
    }
}

TEST(EntryAddress, TheStreetPickerStartsNearTheKeyWordAndKeepsTheHouseNumber)
{
    EntryWindows w;
    openWith(w, "75001", "PARIS");
    w.window.DBEdit83->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(w.window.panelText(1), QStringLiteral("Aide Saisie disponible"));
    std::string shown;
    w.dialogs->modal([&](Form& f) {
        auto& picker = static_cast<reference::TTridis&>(f);
        TDbfTable& r = picker.DbfTable1;
        EXPECT_EQ(r.FieldByName("CODEPOSTAL").AsString(), "75001");
        shown = picker.StreetLine();
        EXPECT_EQ(r.FieldByName("LIBELLVOIE").AsString().substr(0, 4), "GARE") << "the street of that key word";
        r.Prior();
        EXPECT_TRUE(r.FieldByName("CODEPOSTAL").AsString() < "75001" || r.FieldByName("LIBELLVOIE").AsString() < "GARE")
            << "the nearest street, not a later one";
        r.Next();
        picker.OkClick();
    });
    w.window.DBEdit83->selectAll();
    test::pressKey(w.window.DBEdit83, Qt::Key_Delete);
    test::typeText(w.window.DBEdit83, QStringLiteral("15 BIS* GARE"));
    w.leave(w.window.DBEdit83);
    ASSERT_TRUE(w.dialogs->allUsed());
    EXPECT_EQ(w.field("ADR05"), "15 BIS " + shown);
    EXPECT_EQ(w.window.SVGNUMRUE, "15 BIS ");
    EXPECT_EQ(w.window.RMotDirecteur, "GARE");
    EXPECT_EQ(w.window.panelText(1), QString::fromUtf8("ÉDITIONS DU POTAGER"));
    EXPECT_FALSE(w.tridis.DbfTable1.Active());

    // A code without a street file: no help, no picker.
    openWith(w, "01000", "BOURG EN BRESSE");
    w.typeInto(w.window.DBEdit83, QStringLiteral("3 CHEMIN VERT"));
    EXPECT_EQ(w.field("ADR05"), "3 CHEMIN VERT");
}



// The account selected, not the one the accounts table stands on, gives a
// new subscriber its first issue and the status bar its issue.
TEST(EntryAccount, TheAccountSelectedGivesTheIssueWhereverTheAccountTableStands)
{
    EntryWindows w(true);
    TDbfTable& accounts = w.data.Table5;
    accounts.Edit();
    accounts.FieldByName("NOREV").SetAsInteger(152);
    accounts.Post();
    accounts.Append();
    accounts.FieldByName("NOCOMPTE").SetAsInteger(2);
    accounts.FieldByName("NOREV").SetAsInteger(7);
    accounts.Post(); // the accounts window leaves the table on account 2
    ASSERT_EQ(w.window.SVGNOCOMPTE, "1");
    w.window.ShowAccount();
    EXPECT_EQ(w.window.panelText(2), QStringLiteral("152"));

    w.window.Edit1->setText(QStringLiteral("MARTIN"));
    test::pressKey(w.window.Edit1, Qt::Key_Insert);
    w.typeInto(w.window.DBEdit82, QString());
    EXPECT_EQ(w.field("PRENUSERVI"), "152");

    // No account selected (or one no longer there): no subscriber is
    // created, and the operator is told why.
    w.window.SVGNOCOMPTE = "9";
    const std::int32_t before = w.subscribers().RecordCount();
    test::pressKey(w.window.Edit1, Qt::Key_Insert);
    EXPECT_EQ(w.subscribers().RecordCount(), before);
    ASSERT_EQ(w.dialogs->texts().size(), 1) << w.dialogs->texts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(w.dialogs->texts()[0].startsWith(QString::fromUtf8("Aucun compte n'est sélectionné")));
    EXPECT_FALSE(w.window.Panel10->isEnabled());
}

// A deleted subscriber not yet archived keeps its number: the next one
// follows it.
TEST(EntryCreation, TheNumberOfADeletedSubscriberIsNotGivenAgain)
{
    EntryWindows w;
    TDbfTable& t = w.subscribers();
    const std::int64_t highest = highestNumber(t);
    t.Delete();
    ASSERT_LT(highestNumber(t), highest);
    w.window.Edit1->setText(QStringLiteral("NOUVEAU"));
    test::pressKey(w.window.Edit1, Qt::Key_Insert);
    EXPECT_EQ(w.window.SVGNOABO, std::to_string(highest + 1));
    EXPECT_EQ(t.FieldByName("NOABO").AsInteger(), highest + 1);
}

// The office of the first row of a postal code, read from the reference table.
std::string officeOf(EntryWindows& w, const std::string& cp)
{
    w.codePostaux.OpenTable("CP");
    const bool found = w.codePostaux.DbfTable1.Find(cp, true, false);
    const std::string office = found ? w.codePostaux.DbfTable1.FieldByName("BUREAU").AsString() : "";
    w.codePostaux.CloseTable();
    return office;
}

TEST(EntryCreation, ACodeFromParCPFillsTheTownLineAsATypedOneDoes)
{
    EntryWindows w;
    const std::string office = officeOf(w, "25000");
    ASSERT_FALSE(office.empty());
    w.window.Edit1->setText(QStringLiteral("DURAND"));
    w.window.Edit2->setText(QStringLiteral("25000"));
    test::pressKey(w.window.Edit2, Qt::Key_Insert);
    EXPECT_EQ(w.field("ADR07"), "25000");
    EXPECT_EQ(w.field("ADR08"), office);
    w.typeInto(w.window.DBEdit82, QString());
    w.window.Edit3->setText(QString::fromStdString(w.window.SVGNOABO));
    EXPECT_EQ(w.field("ADR08"), office) << "stored with the subscriber";
    EXPECT_TRUE(w.dialogs->messages().empty());
}

TEST(EntryAddress, ACodeNoTableKnowsOpensThePicker)
{
    struct Case {
        const char* typed;
        bool pick;            // OK on the row the picker opens on, else Cancel
        const char* nearCode; // the code of the row it opens on (prefix)
    };
    const Case cases[] = {{"750", true, "750"}, {"ABCDE", false, ""}, {"99999", false, ""}};
    EntryWindows w;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        openWith(w, "01000", "BOURG EN BRESSE");
        std::string picked, town;
        w.dialogs->modal([&](Form& f) {
            if (std::string(c.typed) == "99999") {
                EXPECT_EQ(f.objectName(), QStringLiteral("TETRANGER"));
                static_cast<reference::TETRANGER&>(f).CancelClick();
                return;
            }
            auto& picker = static_cast<reference::TCodePostaux&>(f);
            EXPECT_EQ(picker.DbfTable1.FieldByName("CP").AsString().substr(0, std::strlen(c.nearCode)), c.nearCode);
            picked = picker.DbfTable1.FieldByName("CP").AsString();
            if (c.pick)
                picker.OkClick();
            else
                picker.CancelClick();
        });
        w.typeInto(w.window.DBEdit85, QString::fromUtf8(c.typed));
        EXPECT_TRUE(w.dialogs->allUsed()) << "the picker opened";
        if (c.pick) {
            EXPECT_EQ(w.field("ADR07"), picked);
            EXPECT_EQ(w.field("ADR08"), w.window.RCommune);
        } else {
            EXPECT_EQ(w.field("ADR07"), c.typed) << "cancelled: what was typed stays";
            EXPECT_EQ(w.field("ADR08"), "BOURG EN BRESSE");
        }
        EXPECT_TRUE(w.window.finishPendingEntry());
    }
    EXPECT_EQ(w.dialogs->texts(), (QStringList{QStringLiteral("TCodePostaux"), QStringLiteral("TCodePostaux"), QStringLiteral("TETRANGER")}));
}

TEST(EntryAddress, TheStreetPickerOpensOnTheStreetTypedAndNotForAnEmptyStreet)
{
    EntryWindows w;
    // Left empty on a code with streets: no picker (an unexpected one
    // would be reported).
    openWith(w, "75011", "PARIS");
    w.typeInto(w.window.DBEdit83, QString());
    EXPECT_EQ(w.field("ADR05"), "");
    EXPECT_TRUE(w.dialogs->messages().empty());

    openWith(w, "75011", "PARIS");
    w.dialogs->modal([](Form& f) {
        auto& picker = static_cast<reference::TTridis&>(f);
        EXPECT_EQ(picker.Street(), "VOLTAIRE (BOULEVARD)");
        EXPECT_EQ(picker.DbfTable1.FieldByName("CODEPOSTAL").AsString(), "75011");
        picker.OkClick();
    });
    w.typeInto(w.window.DBEdit83, QStringLiteral("10 BOULEVARD VOLTAIRE"));
    EXPECT_TRUE(w.dialogs->allUsed());
    EXPECT_EQ(w.field("ADR05"), "10 BOULEVARD VOLTAIRE");
}

TEST(EntryKeys, DeleteInASearchBoxEdits)
{
    EntryWindows w;
    // Delete in a search box deletes what is typed, and asks nothing.
    w.dialogs->clear();
    w.window.Edit1->setText(QStringLiteral("AB"));
    w.window.Edit1->setCursorPosition(0);
    test::pressKey(w.window.Edit1, Qt::Key_Delete);
    EXPECT_EQ(w.window.Edit1->text(), QStringLiteral("B"));
    EXPECT_TRUE(w.dialogs->messages().empty());
}

TEST(EntrySearch, ParNumeroTakesDigitsOnlyAndParNomWhatTheLongNameHolds)
{
    EntryWindows w;
    w.window.Edit3->setFocus(Qt::OtherFocusReason);
    test::typeText(w.window.Edit3, QStringLiteral("1A-2 3"));
    EXPECT_EQ(w.window.Edit3->text(), QStringLiteral("123"));
    test::typeText(w.window.Edit3, QStringLiteral("456789"));
    EXPECT_EQ(w.window.Edit3->text(), QStringLiteral("1234567")) << "seven digits, the width of the number";
    EXPECT_TRUE(w.dialogs->messages().empty()) << "no error box while typing";

    const QString longName = QStringLiteral("ASSOCIATION DES AMIS DU JARDIN BOTANIQUE DE BESANCON");
    w.window.Edit1->setFocus(Qt::OtherFocusReason);
    test::typeText(w.window.Edit1, longName);
    EXPECT_EQ(w.window.Edit1->text(), longName.left(32));
    test::pressKey(w.window.Edit1, Qt::Key_Insert);
    EXPECT_EQ(QString::fromStdString(w.data.Table9.FieldByName("NOMLONG").AsString()), w.window.Edit1->text())
        << "the long name holds the whole name typed";
    EXPECT_EQ(w.field("ADR02"), longName.left(15).toStdString());
}

// The first path of an operator: a name typed in "Par Nom", Enter.
TEST(EntrySearch, EnterInASearchBoxOpensTheSubscriberFoundButNotANumberThatDoesNotExist)
{
    EntryWindows w;
    w.window.Edit1->setFocus(Qt::OtherFocusReason);
    test::typeText(w.window.Edit1, QStringLiteral("M"));
    const std::string number = w.field("NOABO");
    test::pressKey(w.window.Edit1, Qt::Key_Return);
    EXPECT_EQ(w.window.MajAdresse, "M");
    EXPECT_TRUE(w.window.Panel10->isEnabled());
    EXPECT_EQ(w.window.Entry.recordNumber(), w.subscribers().GetBookmark());
    EXPECT_EQ(w.field("NOABO"), number);
    EXPECT_EQ(QApplication::focusWidget(), w.window.DBEdit76);
    w.typeInto(w.window.DBEdit82, QString());

    w.window.Edit3->setFocus(Qt::OtherFocusReason);
    test::typeText(w.window.Edit3, QStringLiteral("9999999"));
    ASSERT_FALSE(w.window.Label70->text().isEmpty());
    test::pressKey(w.window.Edit3, Qt::Key_Return);
    EXPECT_FALSE(w.window.Panel10->isEnabled()) << "not the nearest subscriber";
    EXPECT_FALSE(w.window.Entry.active());
}

} // namespace
} // namespace korbal::entry
