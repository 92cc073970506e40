/*
 * Exercises the subscriber entry window's renewal, subscription, status-key, lock-refusal and
 * direct-debit behaviour by driving keys, focus and queued dialog answers through the fixture's
 * `w`, then reading back what was written. SetUp adds three price codes (40, 41, 42) and sets the
 * selected account's current issue (NOREV) to 120, which every expected end below derives from.
 * `prepare` edits and posts a subscriber, then leaves it current in the focused grid. `stored` and
 * `journal` open ABONNES and MAJ through handles of their own, so the checks see posted records
 * rather than the window's edit buffer. TearDown ends every test with `w.dialogs.expectAllUsed()`.
 */
#include "entry_fixture.h"

#include "entry/direct_debit_tab.h"
#include "entry/renewal.h"
#include "entry/status_keys.h"
#include "entry/subscription_tab.h"
#include "storage/dbf_date.h"
#include "storage/lock_test_support.h"
#include "ui/db_grid.h"
#include "ui/page_control.h"

#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

namespace korbal::entry {
namespace {

using Record = std::map<std::string, std::string>;
using ui::Answer;

// A table of the dossier through a handle of its own.
void openOwn(TDbfTable& t, const std::string& folder, const char* table, const char* index = nullptr)
{
    t.SetDatabaseName(folder);
    t.SetTableName(table);
    // The index is optional: when given, its file is the name plus ".NDX" (e.g. "NUMERO" gives
    // "NUMERO.NDX") and it also becomes the active order, so Find and First/Next follow it.
    if (index) {
        t.SetIndexFiles({std::string(index) + ".NDX"});
        t.SetIndexName(index);
    }
    t.Open();
}

// Only fkData fields are kept, each as its string form keyed by field name, so comparing two
// Records compares every data field as text.
Record fieldsOf(const TDbfTable& t)
{
    Record out;
    for (const auto& f : t.Fields())
        if (f->Kind() == FieldKind::fkData)
            out[f->FieldName()] = f->AsString();
    return out;
}

// The journal as stored, deleted copies included: its count, its last
// copy and whether that one is marked deleted.
struct Journal {
    // Counts deleted copies too, because journal() opens MAJ with SetUseDeleted(true).
    std::int32_t count = 0;
    Record last;
    // Stays false, and `last` stays empty, when the journal holds no record.
    bool lastDeleted = false;
};

class SubscriptionTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // Three price codes of the test's own: 10 issues with 2 special
        // issues, open-ended, and all special issues.
        TDbfTable prices;
        openOwn(prices, folder(), "PRIX", "TabPrix");
        // Columns follow the field list below: code 40 is 10 issues, 2 special issues, origin TST,
        // price 45.5, shown later as "45,50 €".
        const char* rows[][5] = {
            {"40", "10", "2", "TST", "45.5"}, {"41", "99", "0", "PRL", "4.5"}, {"42", "10", "99", "HSA", "60"}};
        for (const auto& row : rows) {
            prices.Append();
            // `i` walks the five columns of the row in step with the five field names.
            int i = 0;
            for (const char* f : {"TABPRIX", "NBNUMERO", "HS", "PORG", "PRIX"})
                prices.FieldByName(f).SetAsString(row[i++]);
            prices.Post();
        }
        prices.Close();
        // The price window's own list is made again with them.
        for (const auto& entry : std::filesystem::directory_iterator(folder()))
            if (QString::fromStdString(entry.path().filename().string()).toUpper() == QStringLiteral("TEMPPRIX.NDX"))
                std::filesystem::remove(entry.path());
        // The current issue of the account selected.
        TDbfTable& account = w.data.Table5;
        account.Edit();
        account.FieldByName("NOREV").SetAsInteger(120);
        account.Post();
    }
    void TearDown() override { w.dialogs.expectAllUsed(); }

    // Every own handle opens in the same dossier folder as the window's first table.
    std::string folder() const { return w.data.Table1.DatabaseName(); }

    // The subscriber `steps` after the first in number order, given
    // `values`, current in the grid, which has the focus.
    std::string prepare(int steps, const Record& values)
    {
        // Moves in NUMERO order, so `steps` picks a fixed subscriber; each loop below takes the
        // next step, so no case inherits an earlier case's changes.
        TDbfTable& t = w.subscribers();
        t.SetIndexName("NUMERO");
        t.First();
        t.MoveBy(steps);
        t.Edit();
        for (const auto& [field, value] : values)
            t.FieldByName(field).SetAsString(value);
        // Posted before the grid takes the focus, so the row is saved and no entry is pending when
        // the key is pressed.
        t.Post();
        w.window.DBGrid1->setFocus(Qt::OtherFocusReason);
        return w.field("NOABO");
    }

    Record stored(const std::string& number) const
    {
        TDbfTable t;
        openOwn(t, folder(), "ABONNES", "NUMERO");
        // Returns an empty Record when the number is not found, so a later `.at()` on it throws
        // and fails the test.
        return t.Find(number, true, false) ? fieldsOf(t) : Record{};
    }

    Journal journal() const
    {
        TDbfTable t;
        // Set before Open so that deleted copies are counted and can be the last one.
        t.SetUseDeleted(true);
        openOwn(t, folder(), "MAJ");
        Journal out;
        out.count = t.RecordCount();
        t.Last();
        if (!t.IsEmpty()) {
            out.last = fieldsOf(t);
            out.lastDeleted = t.IsDeleted();
        }
        return out;
    }

    static std::string today()
    {
        // formatYmd gives the date as year, month, day digits: characters 0-3 are the year, 4-5
        // the month, 6-7 the day, rearranged here to the day/month/year form the DATE field is
        // compared in.
        const std::string ymd = *dbfdate::formatYmd(dbfdate::today());
        return ymd.substr(6, 2) + "/" + ymd.substr(4, 2) + "/" + ymd.substr(0, 4);
    }

    ui::DBEdit* renewal(const char* field)
    {
        auto& tab = *w.window.Renewal;
        // `rfind("ORG", 0) == 0` is a prefix test: ORG1 to ORG4 come from the Complement map,
        // every other field from Fields; `at()` throws for a name in neither.
        return std::string(field).rfind("ORG", 0) == 0 ? tab.Complement.at(field) : tab.Fields.at(field);
    }
    ui::DBEdit* subscription(const char* field)
    {
        auto& tab = *w.window.Subscription;
        // As for the renewal tab, except that TIERSPAYE is also looked up in the Complement map.
        return std::string(field).rfind("ORG", 0) == 0 || std::string(field) == "TIERSPAYE"
                   ? tab.Complement.at(field)
                   : tab.Fields.at(field);
    }
    QWidget* focused() const { return QApplication::focusWidget(); }

    // From the origin to the last product code of the renewal tab, as the
    // operator tabs through them.
    void tabToLastCode()
    {
        ASSERT_EQ(focused(), renewal("ORIGINE"));
        // Each leave moves the focus one field on, so five leaves from ORIGINE must land on ORG4.
        for (const char* f : {"ORIGINE", "EMAIL", "ORG1", "ORG2", "ORG3"})
            w.leave(renewal(f));
        ASSERT_EQ(focused(), renewal("ORG4"));
    }

    // The windows, data tables and dialog stub every helper and test goes through.
    test::EntryWindows w;
};

// ---------------------------------------------------------------------------
// Renewal

// The renewal table of cases and the special issues, from F6 to the answer
// Yes: the new end, the special issues owed, the counters and history
// shifted, and the journal's copy marked deleted.
TEST_F(SubscriptionTest, ARenewalComputesTheNewEndAndSpecialIssuesFromThePriceTable)
{
    struct Case {
        const char* name;
        const char* last;
        const char* hs;
        const char* code;
        const char* proposed; // first issue proposed for confirmation, or none
        const char* newLast;
        const char* newHs;
    };
    // With issue 120 current: 119 + 10 issues gives 129 and 1 + 2 special issues gives 3; 100
    // lapsed before 119, so 120 is proposed and the end is 129 with 0 + 2 = 2; open-ended 9999
    // with 99 becomes 129 and 2; code 41's 99 issues keep 9999 and add 0 special issues; code 42's
    // 99 special issues give 99.
    const Case cases[] = {
        {"runs on", "119", "1", "40", nullptr, "129", "3"},
        {"lapsed before the previous issue", "100", "0", "40", "120", "129", "2"},
        {"open-ended becomes fixed", "9999", "99", "40", nullptr, "129", "2"},
        {"open-ended price table", "119", "1", "41", nullptr, "9999", "1"},
        {"all special issues", "119", "1", "42", nullptr, "129", "99"},
    };
    int steps = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three price history codes, AC 4, RELANCE 3 and an old DATE are set so that the shift,
        // the counters and the date can be seen to change.
        const std::string number = prepare(steps++, {{"DERNUSERVI", c.last}, {"HS", c.hs}, {"TABPRIX", "11"},
                                                      {"TABPRIX1", "12"}, {"TABPRIX2", "13"}, {"AC", "4"},
                                                      {"RELANCE", "3"}, {"DATE", "01/01/2020"}});
        const Journal before = journal();
        test::pressKey(w.window.DBGrid1, Qt::Key_F6);
        ASSERT_EQ(w.window.PageControl1->activePage(), QStringLiteral("TabSheet4"));
        ASSERT_EQ(focused(), renewal("TABPRIX"));
        // F6 puts the window in renewal mode "R"; the correction test below expects "M" for F4.
        EXPECT_EQ(w.window.MajAdresse, "R");
        w.typeInto(renewal("TABPRIX"), QString::fromUtf8(c.code));
        if (c.proposed) {
            EXPECT_EQ(w.field("DERNUSERVI"), c.proposed);
            ASSERT_EQ(focused(), renewal("DERNUSERVI")) << "the first issue is for the operator to confirm";
            w.leave(renewal("DERNUSERVI"));
        }
        EXPECT_EQ(w.field("DERNUSERVI"), c.newLast);
        EXPECT_EQ(w.field("HS"), c.newHs);
        // The price is shown with a decimal comma, two places and the euro sign: 45.5 gives "45,50
        // €".
        const char* shownPrice = c.code == std::string_view("40") ? "45,50 €" : c.code == std::string_view("41") ? "4,50 €" : "60,00 €";
        EXPECT_EQ(w.window.Renewal->Prix->text(), QString::fromUtf8(shownPrice)) << "the price as an amount";
        // Leaving the code or the end again does not extend it twice (a code
        // left again on a lapsed subscription proposes its first issue anew).
        if (!c.proposed)
            w.window.Renewal->TABPRIXExit();
        w.window.Renewal->DERNUSERVIExit();
        // Leaving the fields again must leave the end and the special issues at the values already
        // computed.
        EXPECT_EQ(w.field("DERNUSERVI"), c.newLast);
        EXPECT_EQ(w.field("HS"), c.newHs);
        tabToLastCode();
        // Queued before ORG4 is left, because leaving it asks "Enregistrer ?" and takes this
        // answer.
        w.dialogs->answer(Answer::Yes);
        w.leave(renewal("ORG4"));
        ASSERT_FALSE(w.dialogs->texts().isEmpty());
        EXPECT_EQ(w.dialogs->texts().back(), QStringLiteral("Enregistrer ?"));
        EXPECT_EQ(focused(), w.window.DBGrid1);

        const Record now = stored(number);
        EXPECT_EQ(now.at("DERNUSERVI"), c.newLast);
        EXPECT_EQ(now.at("HS"), c.newHs);
        EXPECT_EQ(now.at("TABPRIX"), c.code);
        // The history shifts one place: the former code 11 moves to TABPRIX1, 12 to TABPRIX2, and
        // 13 is dropped.
        EXPECT_EQ(now.at("TABPRIX1"), "11");
        EXPECT_EQ(now.at("TABPRIX2"), "12");
        // AC goes up by one, from 4 to 5, RELANCE is reset to 0 and DATE becomes today.
        EXPECT_EQ(now.at("AC"), "5");
        EXPECT_EQ(now.at("RELANCE"), "0");
        EXPECT_EQ(now.at("DATE"), today());
        const Journal after = journal();
        ASSERT_EQ(after.count, before.count + 1);
        EXPECT_TRUE(after.lastDeleted) << "a renewal's copy is marked deleted";
        EXPECT_EQ(after.last.at("NOABO"), number);
        EXPECT_EQ(after.last.at("DERNUSERVI"), c.newLast);
    }
}

// The first issue typed over the one proposed gives the end from it.
TEST_F(SubscriptionTest, TheFirstIssueTypedOverTheProposedOneGivesTheEnd)
{
    // Ending at 100 is lapsed, so 120 is proposed; typing 118 over it gives 118 + 10 - 1 = 127.
    const std::string number = prepare(3, {{"DERNUSERVI", "100"}, {"TABPRIX", "40"}});
    test::pressKey(w.window.DBGrid1, Qt::Key_F6);
    w.typeInto(renewal("TABPRIX"), QStringLiteral("40"));
    ASSERT_EQ(focused(), renewal("DERNUSERVI"));
    w.typeInto(renewal("DERNUSERVI"), QStringLiteral("118"));
    EXPECT_EQ(w.field("DERNUSERVI"), "127");
    tabToLastCode();
    w.dialogs->answer(Answer::Yes);
    w.leave(renewal("ORG4"));
    EXPECT_EQ(stored(number).at("DERNUSERVI"), "127");
}

// A renewal pending is never saved nor dropped without the operator's
// answer, however the operator leaves it: No leaves the stored subscriber
// and the journal exactly as they were (counters and history included),
// Yes records it.
TEST_F(SubscriptionTest, APendingRenewalIsRecordedOrDroppedOnlyByTheOperatorsAnswer)
{
    struct Way {
        const char* name;
        std::function<void(SubscriptionTest&)> leave;
    };
    // Four ways out of a pending renewal; each is run with the answer No, then with Yes.
    const Way ways[] = {
        {"last product code left", [](SubscriptionTest& t) { t.w.leave(t.renewal("ORG4")); }},
        {"grid moved while the focus is in the entry",
         [](SubscriptionTest& t) { test::pressKey(t.w.window.DBGrid1, Qt::Key_Down); }},
        {"address tab shown", [](SubscriptionTest& t) { t.w.window.PageControl1->setActivePage(QStringLiteral("TabSheet1")); }},
        {"window closed", [](SubscriptionTest& t) { EXPECT_TRUE(t.w.window.close()); }},
    };
    int steps = 20;
    for (const Way& way : ways) {
        for (Answer answer : {Answer::No, Answer::Yes}) {
            SCOPED_TRACE(std::string(way.name) + (answer == Answer::Yes ? ", Yes" : ", No"));
            // Shown and activated on every pass because the "window closed" way closes it.
            w.window.Show();
            QApplication::setActiveWindow(&w.window);
            // 119 renewed with code 40 is expected to give 129, and AC is expected to go from 2 to
            // 3.
            const std::string number = prepare(steps++, {{"DERNUSERVI", "119"}, {"HS", "0"}, {"TABPRIX", "11"},
                                                          {"TABPRIX1", "12"}, {"AC", "2"}, {"RELANCE", "4"}});
            const Record before = stored(number);
            const Journal journalBefore = journal();
            test::pressKey(w.window.DBGrid1, Qt::Key_F6);
            w.typeInto(renewal("TABPRIX"), QStringLiteral("40"));
            tabToLastCode();
            // ORG4 is typed into but not left, so the renewal is still pending when the way is
            // applied.
            test::typeText(renewal("ORG4"), QStringLiteral("ABC"));
            w.dialogs->answer(answer);
            way.leave(*this);
            // Whichever the answer, the entry is expected to be over.
            EXPECT_FALSE(w.window.Entry.active());
            const Record after = stored(number);
            if (answer == Answer::No) {
                // Whole-record equality, so the counters, history, end and date are all checked
                // unchanged.
                EXPECT_EQ(after, before) << "the whole renewal is dropped";
                EXPECT_EQ(journal().count, journalBefore.count);
            } else {
                EXPECT_EQ(after.at("DERNUSERVI"), "129");
                EXPECT_EQ(after.at("AC"), "3");
                EXPECT_EQ(journal().count, journalBefore.count + 1);
                EXPECT_TRUE(journal().lastDeleted);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Subscription

// A new subscriber goes from its address to its subscription: the price
// table gives the origin, the last issue and the special issues; leaving
// the payer records and journals it once.
TEST_F(SubscriptionTest, ANewSubscribersSubscriptionFollowsItsAddress)
{
    struct Case {
        const char* code;
        const char* last;
        const char* hs;
        const char* origin;
    };
    // Code 40 from first issue 120 gives 120 + 10 - 1 = 129 with 2 special issues and origin TST;
    // code 41's 99 issues give 9999 with 0 and origin PRL.
    for (const Case& c : {Case{"40", "129", "2", "TST"}, Case{"41", "9999", "0", "PRL"}}) {
        SCOPED_TRACE(c.code);
        w.window.Edit1->setText(QStringLiteral("NOUVEL ABONNE"));
        // Insert in the name field with a name typed starts a new subscriber, whose number the
        // window keeps in SVGNOABO.
        test::pressKey(w.window.Edit1, Qt::Key_Insert);
        const std::string number = w.window.SVGNOABO;
        const Journal before = journal();
        // Leaving the address field takes the operator to the subscription tab (TabSheet3) on
        // ROUTA.
        w.typeInto(w.window.DBEdit82, QStringLiteral("BAT A"));
        ASSERT_EQ(w.window.PageControl1->activePage(), QStringLiteral("TabSheet3"));
        ASSERT_EQ(focused(), subscription("ROUTA"));
        EXPECT_TRUE(w.window.Subscription->Panel11->isEnabled());
        // The first issue is filled in with the current issue, 120.
        EXPECT_EQ(w.field("PRENUSERVI"), "120");
        w.leave(subscription("ROUTA"));
        w.typeInto(subscription("TABPRIX"), QString::fromUtf8(c.code));
        EXPECT_EQ(w.field("ORIGINE"), c.origin) << "the price table's origin";
        ASSERT_EQ(focused(), subscription("PRENUSERVI"));
        w.leave(subscription("PRENUSERVI"));
        EXPECT_EQ(w.field("DERNUSERVI"), c.last);
        EXPECT_EQ(w.field("HS"), c.hs);
        w.leave(subscription("NBEXP"));
        ASSERT_EQ(focused(), subscription("ORIGINE")) << "a new subscriber skips date and reminder";
        w.leave(subscription("ORIGINE"));
        ASSERT_EQ(focused(), subscription("ORG1"));
        for (const char* f : {"ORG1", "ORG2", "ORG3", "ORG4"})
            w.leave(subscription(f));
        ASSERT_EQ(focused(), subscription("TIERSPAYE"));
        // The journal must still be unchanged here: the copy is written only when the payer is
        // left.
        EXPECT_EQ(journal().count, before.count) << "nothing journalled before the end";
        w.leave(subscription("TIERSPAYE"));

        EXPECT_FALSE(w.window.Entry.active());
        EXPECT_FALSE(w.window.Subscription->Panel11->isEnabled());
        EXPECT_EQ(focused(), w.window.DBGrid1);
        const Record now = stored(number);
        EXPECT_EQ(now.at("PRENUSERVI"), "120");
        EXPECT_EQ(now.at("DERNUSERVI"), c.last);
        EXPECT_EQ(now.at("HS"), c.hs);
        EXPECT_EQ(now.at("TABPRIX"), c.code);
        const Journal after = journal();
        ASSERT_EQ(after.count, before.count + 1);
        // A new subscriber's journal copy is live, unlike a renewal's, which is marked deleted.
        EXPECT_FALSE(after.lastDeleted);
        EXPECT_EQ(after.last.at("NOABO"), number);
        EXPECT_EQ(after.last.at("DERNUSERVI"), c.last);
    }
}

// A code no price table has opens the price tables until one is picked;
// closing them without a pick puts the code back and keeps the focus on it.
// A correction (F4) keeps its origin and goes through date and reminder.
TEST_F(SubscriptionTest, AnUnknownPriceCodeOpensThePriceTablesUntilOneIsPicked)
{
    // An existing subscriber with an origin and an end, so the correction can be seen to keep
    // both.
    const std::string number = prepare(5, {{"TABPRIX", "11"}, {"ORIGINE", "PUB"}, {"DERNUSERVI", "130"}});
    test::pressKey(w.window.DBGrid1, Qt::Key_F4);
    EXPECT_EQ(w.window.MajAdresse, "M");
    ASSERT_EQ(focused(), subscription("ROUTA"));
    w.leave(subscription("ROUTA"));

    // The handler is set before the typing that opens the form; in the price list, code 42 must be
    // found before BitBtn1 picks it.
    w.dialogs->modal([&](ui::Form& f) {
        EXPECT_EQ(f.objectName(), QStringLiteral("TTarifsAbonnement"));
        EXPECT_TRUE(w.prices.BitBtn1->isEnabled());
        EXPECT_FALSE(w.prices.SpeedButton3->isEnabled());
        ASSERT_TRUE(w.prices.List.RebuildOnKey("42"));
        w.prices.BitBtn1->click();
    });
    w.typeInto(subscription("TABPRIX"), QStringLiteral("77"));
    EXPECT_EQ(w.field("TABPRIX"), "42");
    EXPECT_EQ(w.field("ORIGINE"), "PUB") << "a correction keeps its origin";
    // Code 42 carries 99 special issues.
    EXPECT_EQ(w.window.Subscription->NbHS->text(), QStringLiteral("99"));
    EXPECT_EQ(focused(), subscription("PRENUSERVI"));

    // This time the price form is closed with Cancel.
    w.dialogs->modal([](ui::Form& f) { f.setModalResult(ui::mrCancel); });
    w.typeInto(subscription("TABPRIX"), QStringLiteral("78"));
    EXPECT_EQ(w.field("TABPRIX"), "42") << "the code before is put back";
    EXPECT_EQ(focused(), subscription("TABPRIX"));
    // The last message names the code that was refused.
    EXPECT_TRUE(w.dialogs->texts().back().contains(QStringLiteral("78")));

    w.leave(subscription("TABPRIX"));
    w.leave(subscription("PRENUSERVI"));
    // 130 stays: a correction does not recompute the end as a new subscriber's would.
    EXPECT_EQ(w.field("DERNUSERVI"), "130") << "only a new subscriber's end is computed";
    w.leave(subscription("NBEXP"));
    // A correction goes on to the reminder field, which a new subscriber skips.
    EXPECT_EQ(focused(), subscription("RELANCE"));
    w.typeInto(subscription("ORIGINE"), QStringLiteral("red"));
    EXPECT_EQ(focused(), subscription("DERNUSERVI"));
    // The payer: a number no payer has opens the payers; closing them keeps it.
    w.dialogs->modal([&](ui::Form& f) {
        EXPECT_EQ(f.objectName(), QStringLiteral("TCompteTiers"));
        // The payer form is expected to find TTiers false.
        EXPECT_FALSE(w.window.TTiers);
        f.setModalResult(ui::mrCancel);
    });
    w.typeInto(subscription("TIERSPAYE"), QStringLiteral("999"));
    EXPECT_FALSE(w.window.Entry.active());
    const Record now = stored(number);
    EXPECT_EQ(now.at("TABPRIX"), "42");
    EXPECT_EQ(now.at("ORIGINE"), "RED");
    EXPECT_EQ(now.at("DATE"), today());
    // The unknown payer number is still kept in Table9 after the payers form is cancelled.
    EXPECT_EQ(w.data.Table9.FieldByName("TIERSPAYE").AsString(), "999");
}

// F1 in the price code shows the price tables once (a new subscriber takes
// the origin of the one picked); F1 in the payer picks a payer for the
// subscriber, not for an order, and leaving it then opens nothing more.
TEST_F(SubscriptionTest, F1PicksThePriceTableAndThePayer)
{
    TDbfTable payersFile;
    openOwn(payersFile, folder(), "TIERS2", "TIERS2");
    payersFile.Last();
    // The last payer of TIERS2 is taken, with its name to check against later.
    const std::string payer = payersFile.FieldByName("TNUMERO").AsString();
    const std::string payerName = payersFile.FieldByName("TADR1").AsString();
    payersFile.Close();
    ASSERT_FALSE(payerName.empty()) << "the demo dossier has payers";

    w.window.Edit1->setText(QStringLiteral("ABONNE AVEC TIERS"));
    test::pressKey(w.window.Edit1, Qt::Key_Insert);
    // The address is left with nothing typed, which moves on to the subscription tab.
    w.typeInto(w.window.DBEdit82, QString());
    w.leave(subscription("ROUTA"));
    ASSERT_EQ(focused(), subscription("TABPRIX"));
    w.dialogs->modal([&](ui::Form&) {
        ASSERT_TRUE(w.prices.List.RebuildOnKey("42"));
        w.prices.BitBtn1->click();
    });
    // F1 opens the price form once; the new subscriber then takes code 42's origin, HSA.
    test::pressKey(subscription("TABPRIX"), Qt::Key_F1);
    EXPECT_EQ(w.field("TABPRIX"), "42");
    EXPECT_EQ(w.field("ORIGINE"), "HSA");

    // Set to true so the test can check that the payer form clears it.
    w.window.TTiers = true; // as an order's payer would leave it
    subscription("TIERSPAYE")->setFocus(Qt::OtherFocusReason);
    w.dialogs->modal([&](ui::Form& f) {
        EXPECT_EQ(f.objectName(), QStringLiteral("TCompteTiers"));
        EXPECT_FALSE(w.window.TTiers) << "the payer goes to the subscriber";
        ASSERT_TRUE(w.payers.List.RebuildOnKey(payer));
        // BitBtn2 picks the payer the list was positioned on.
        w.payers.BitBtn2->click();
    });
    test::pressKey(subscription("TIERSPAYE"), Qt::Key_F1);
    EXPECT_EQ(w.data.Table9.FieldByName("Tadr1").AsString(), payerName);
    w.leave(subscription("TIERSPAYE"));
    EXPECT_FALSE(w.window.Entry.active());
    TDbfTable complements;
    openOwn(complements, folder(), "ABONCPL", "ABONCPL");
    // The pick is saved in ABONCPL under the subscriber's number, not only shown.
    ASSERT_TRUE(complements.Find(w.window.SVGNOABO, true, false));
    EXPECT_EQ(complements.FieldByName("TIERSPAYE").AsString(), payer);
}

// ---------------------------------------------------------------------------
// Status keys

// Each key asks its question; No changes nothing, Yes sets the status,
// saves, journals and goes back to the name search. Only the suspension of
// reminders keeps the subscriber served.
TEST_F(SubscriptionTest, StatusKeysChangeTheStatusOnlyWhenConfirmed)
{
    struct Case {
        int key;
        const char* question;
        const char* routa;
        const char* origin;
    };
    // F11 and Delete ask the same question and set the same status; only F10 leaves ROUTA at 2,
    // and F12 is the refund.
    const Case cases[] = {{Qt::Key_F9, "N.P.A.I. ?", "0", "NPA"},
                          {Qt::Key_F10, "Suspension des relances ?", "2", "SRL"},
                          {Qt::Key_F11, "Suppression ?", "0", "ANN"},
                          {Qt::Key_Delete, "Suppression ?", "0", "ANN"},
                          {Qt::Key_F12, "Remboursement?", "0", "RBF"}};
    // The refund letter opens once the refund is saved, for that subscriber.
    std::vector<std::string> refundLetters;
    // The action also checks that the refund is already stored when the letter opens.
    w.window.Menu->setAction("TRemboursementQuery", [&] {
        EXPECT_EQ(stored(w.window.SVGNOABO).at("ORIGINE"), "RBF");
        refundLetters.push_back(w.window.SVGNOABO);
    });
    int steps = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question);
        const std::string number =
            prepare(steps++, {{"ROUTA", "2"}, {"ORIGINE", "PUB"}, {"DATE", "01/01/2020"}});
        const Record before = stored(number);
        const Journal journalBefore = journal();
        // Cleared once per case, so after the Yes press the texts hold both questions, which F12
        // checks at two.
        w.dialogs->clear();
        w.dialogs->answer(Answer::No);
        test::pressKey(w.window.DBGrid1, c.key);
        // The No press shows only its question, with nothing stored and nothing journalled.
        EXPECT_EQ(w.dialogs->texts(), QStringList{QString::fromUtf8(c.question)});
        EXPECT_EQ(stored(number), before);
        EXPECT_EQ(journal().count, journalBefore.count);

        w.dialogs->answer(Answer::Yes);
        // The grid gets the focus again before the second key press.
        w.window.DBGrid1->setFocus(Qt::OtherFocusReason);
        test::pressKey(w.window.DBGrid1, c.key);
        const Record after = stored(number);
        EXPECT_EQ(after.at("ROUTA"), c.routa);
        EXPECT_EQ(after.at("ORIGINE"), c.origin);
        EXPECT_EQ(after.at("DATE"), today());
        const Journal journalAfter = journal();
        ASSERT_EQ(journalAfter.count, journalBefore.count + 1);
        EXPECT_FALSE(journalAfter.lastDeleted);
        EXPECT_EQ(journalAfter.last.at("NOABO"), number);
        EXPECT_EQ(journalAfter.last.at("ORIGINE"), c.origin);
        // After Yes the focus goes back to the name search.
        EXPECT_EQ(focused(), w.window.Edit1);
        if (c.key == Qt::Key_F12) {
            EXPECT_EQ(w.window.SVGNOABO, number);
            EXPECT_EQ(refundLetters, (std::vector<std::string>{number})) << "after the answer Yes only";
            EXPECT_EQ(w.dialogs->texts().size(), 2) << "no other box than the two questions";
        }
    }
}

// A subscriber that another workstation is editing: the status keys, the
// subscription and the renewal are refused with the same message, with no
// question and nothing written.
TEST_F(SubscriptionTest, ASubscriberEditedElsewhereIsRefusedByEveryKey)
{
    const std::string number = prepare(8, {{"ROUTA", "1"}});
    const Record before = stored(number);
    const std::int32_t journalled = journal().count;
    locktest::Signal held, release;
    const std::string where = folder();
    // The lambda plays the other workstation: it opens its own handle and puts the subscriber in
    // edit, signals `held`, then waits for `release` before cancelling; it returns 1 when the
    // number is not found, which `other.wait()` then reports.
    locktest::Child other([&] {
        held.keepWriteEnd();
        release.keepReadEnd();
        TDbfTable mine;
        openOwn(mine, where, "ABONNES", "NUMERO");
        if (!mine.Find(number, true, false))
            return 1;
        mine.Edit();
        held.post();
        release.wait();
        mine.Cancel();
        return 0;
    });
    // Each side keeps only the Signal ends it uses: the lambda writes `held` and reads `release`,
    // the test the reverse.
    held.keepReadEnd();
    release.keepWriteEnd();
    // The keys are pressed only once the record is surely held in edit elsewhere.
    ASSERT_TRUE(held.wait());
    const QString refused = QString::fromUtf8("La fiche de l'abonné N° %1 est en cours de modification sur un autre "
                                              "poste.\nRéessayez quand elle sera libérée.")
                                .arg(QString::fromStdString(number));
    // Two status keys, the correction (F4) and the renewal (F6) must all be refused the same way.
    for (int key : {Qt::Key_F9, Qt::Key_F12, Qt::Key_F4, Qt::Key_F6}) {
        w.dialogs->clear();
        w.window.DBGrid1->setFocus(Qt::OtherFocusReason);
        test::pressKey(w.window.DBGrid1, key);
        EXPECT_EQ(w.dialogs->texts(), QStringList{refused}) << key;
        EXPECT_FALSE(w.window.Entry.active());
    }
    // Lets the other side cancel its edit; it returns 0 when it found the subscriber.
    release.post();
    EXPECT_EQ(other.wait(), 0);
    EXPECT_EQ(stored(number), before);
    EXPECT_EQ(journal().count, journalled);
}

// ---------------------------------------------------------------------------
// Direct debits

// F8 opens the tab on the subscriber's own direct-debit records, every
// field of the table as a column.
TEST_F(SubscriptionTest, F8ShowsTheSubscribersDirectDebits)
{
    TDbfTable debits;
    openOwn(debits, folder(), "ABOPRELE", "ABOPRELE");
    ASSERT_FALSE(debits.IsEmpty()) << "the demo dossier has direct debits";
    const std::string number = debits.FieldByName("NOABO").AsString();
    std::int32_t count = 0;
    // Counts from the first record found for the number while NOABO still matches, relying on the
    // ABOPRELE order to keep one subscriber's records together.
    for (debits.Find(number, true, false); !debits.Eof() && debits.FieldByName("NOABO").AsString() == number;
         debits.Next())
        ++count;
    debits.Close();
    // The direct-debit tab stays disabled until F8 is pressed.
    EXPECT_FALSE(w.window.PageControl1->pageEnabled(QStringLiteral("TabSheet6")));
    w.window.Edit3->setText(QString::fromStdString(number));
    test::pressKey(w.window.Edit3, Qt::Key_F8);
    EXPECT_TRUE(w.window.PageControl1->pageEnabled(QStringLiteral("TabSheet6")));
    EXPECT_EQ(w.window.PageControl1->activePage(), QStringLiteral("TabSheet6"));
    ui::DBGrid* grid = w.window.DirectDebit->DBGrid11;
    EXPECT_EQ(focused(), grid);
    EXPECT_EQ(grid->rowsShown(), count);
    // One column for each field of the direct-debit table.
    EXPECT_EQ(grid->model()->columnCount(), 15);
    // The G1 field shows the value of Table11's current record.
    EXPECT_EQ(w.window.DirectDebit->Fields.at("G1")->text(),
              QString::fromStdString(w.data.Table11.FieldByName("G1").AsString()));
}

// ---------------------------------------------------------------------------
// The renewal rules on their own

TEST(RenewalRules, TheTableOfCasesWithIssue120AndTenIssues)
{
    struct Case {
        int last, issues, expected;
        bool proposed;
    };
    // renewedLastIssue(last, 120, issues): 119 with 10 issues gives 129 with nothing proposed; 100
    // and 118 both lapsed before 119, so 120 is returned as the first issue proposed; 9999 gives
    // 129; 99 issues give 9999 whatever the last issue.
    for (const Case& c : {Case{119, 10, 129, false}, Case{100, 10, 120, true}, Case{118, 10, 120, true},
                          Case{9999, 10, 129, false}, Case{119, 99, 9999, false}, Case{100, 99, 9999, false}}) {
        const RenewedEnd end = renewedLastIssue(c.last, 120, c.issues);
        EXPECT_EQ(end.lastIssue, c.expected) << c.last << " " << c.issues;
        EXPECT_EQ(end.firstIssueProposed, c.proposed) << c.last << " " << c.issues;
    }
    // 120 with 10 issues gives 120 + 10 - 1 = 129; with 99 issues it gives 9999.
    EXPECT_EQ(lastIssueFromFirst(120, 10), 129);
    EXPECT_EQ(lastIssueFromFirst(120, 99), 9999);
    struct Special {
        int owed, price, expected;
    };
    // Owed plus the price's count: 1 + 2 = 3; owed 99 gives only the price's 2; a price of 99
    // gives 99; 60 and 50 are expected to give 98, not their sum of 110.
    for (const Special& s : {Special{1, 2, 3}, Special{99, 2, 2}, Special{1, 99, 99}, Special{60, 50, 98}})
        EXPECT_EQ(renewedSpecialIssues(s.owed, s.price), s.expected) << s.owed << " + " << s.price;
}

} // namespace
} // namespace korbal::entry
