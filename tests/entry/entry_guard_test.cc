#include "entry_fixture.h"

#include "model/numbering.h"
#include "storage/lock_test_support.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace korbal::entry {
namespace {

using test::EntryWindows;
using Record = std::map<std::string, std::string>;

// A table of the dossier opened through a handle of its own, on one index.
void openOwn(TDbfTable& t, const EntryWindows& w, const char* table, const char* index)
{
    t.SetDatabaseName(w.data.Table1.DatabaseName());
    t.SetTableName(table);
    if (index) {
        t.SetIndexFiles({std::string(index) + ".NDX"});
        t.SetIndexName(index);
    }
    t.Open();
}

// One subscriber as stored on disk.
Record stored(const EntryWindows& w, const std::string& number)
{
    TDbfTable t;
    openOwn(t, w, "ABONNES", "NUMERO");
    Record out;
    if (t.Find(number, true, false))
        for (const auto& f : t.Fields())
            out[f->FieldName()] = f->AsString();
    return out;
}

// The journal as stored: its count and its last record's fields.
std::pair<std::int32_t, Record> journal(const EntryWindows& w)
{
    TDbfTable t;
    openOwn(t, w, "MAJ", nullptr);
    Record last;
    t.Last();
    if (!t.IsEmpty())
        for (const auto& f : t.Fields())
            last[f->FieldName()] = f->AsString();
    return {t.RecordCount(), last};
}

// Opens the address of the subscriber standing `steps` after the first one
// in number order, as the operator does (Enter in the grid).
std::string openAddress(EntryWindows& w, int steps)
{
    TDbfTable& t = w.subscribers();
    t.SetIndexName("NUMERO");
    t.First();
    t.MoveBy(steps);
    w.window.DBGrid1->setFocus(Qt::OtherFocusReason);
    test::pressKey(w.window.DBGrid1, Qt::Key_Return);
    return w.field("NOABO");
}

// Types into the title field without leaving it: a change in progress.
void typeTitle(EntryWindows& w, const QString& title)
{
    w.window.DBEdit76->setFocus(Qt::OtherFocusReason);
    w.window.DBEdit76->selectAll();
    test::pressKey(w.window.DBEdit76, Qt::Key_Delete);
    test::typeText(w.window.DBEdit76, title);
}

// However the operator goes to another subscriber while an address is
// being typed, the entry is completed on its own subscriber first (saved,
// journalled or given its subscription defaults) and the other subscriber
// is left as it was.
TEST(EntryGuard, GoingToAnotherSubscriberCompletesTheEntryOnItsOwnSubscriber)
{
    struct Way {
        const char* name;
        std::function<void(EntryWindows&, const std::string& previous)> move;
        bool opensAnother; // a click on a row opens that subscriber's address
    };
    const Way ways[] = {
        {"arrow key in the grid",
         [](EntryWindows& w, const std::string&) {
             w.window.DBGrid1->setFocus(Qt::OtherFocusReason);
             test::pressKey(w.window.DBGrid1, Qt::Key_Up);
         },
         false},
        {"click on another row",
         [](EntryWindows& w, const std::string&) {
             ui::DBGrid* grid = w.window.DBGrid1;
             const int row = grid->currentRow() > 0 ? grid->currentRow() - 1 : grid->currentRow() + 1;
             const QRect cell = grid->visualRect(grid->model()->index(row, 0));
             QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
         },
         true},
        {"typing in Par Nom",
         [](EntryWindows& w, const std::string&) {
             w.window.Edit1->setFocus(Qt::OtherFocusReason);
             test::typeText(w.window.Edit1, QStringLiteral("B"));
         },
         false},
        {"typing in Par Numéro",
         [](EntryWindows& w, const std::string& previous) {
             w.window.Edit3->setFocus(Qt::OtherFocusReason);
             test::typeText(w.window.Edit3, QString::fromStdString(previous));
         },
         false},
    };
    for (const char* mode : {"M", "I"}) {
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(mode) + ", " + way.name);
            EntryWindows w;
            TDbfTable& t = w.subscribers();
            t.SetIndexName("NUMERO");
            t.Last();
            const std::string previous = w.field("NOABO"); // the last one before any creation
            std::string number;
            if (std::string(mode) == "M") {
                number = openAddress(w, 20);
            } else {
                w.window.Edit1->setText(QStringLiteral("NOUVEL ABONNE"));
                test::pressKey(w.window.Edit1, Qt::Key_Insert);
                number = w.window.SVGNOABO;
            }
            ASSERT_EQ(w.window.MajAdresse, mode);
            const auto [journalled, lastBefore] = journal(w);
            typeTitle(w, QStringLiteral("MME"));
            ASSERT_EQ(t.State(), DataSetState::dsEdit);

            // The neighbours as they are before the move.
            std::map<std::string, Record> before;
            const std::int64_t n = std::stoll(number), highest = std::stoll(previous);
            for (std::int64_t other : {n - 1, n + 1, highest})
                if (other != n)
                    before[std::to_string(other)] = stored(w, std::to_string(other));

            way.move(w, previous);

            const Record entry = stored(w, number);
            EXPECT_EQ(entry.at("ADR01"), "MME") << "the change typed is saved";
            const auto [journalledAfter, last] = journal(w);
            if (std::string(mode) == "M") {
                ASSERT_EQ(journalledAfter, journalled + 1) << "and journalled";
                EXPECT_EQ(last.at("NOABO"), number);
                EXPECT_EQ(last.at("ADR01"), "MME");
            } else {
                ASSERT_EQ(journalledAfter, journalled + 1) << "the new subscriber is journalled with its defaults";
                EXPECT_EQ(last.at("NOABO"), number);
                EXPECT_EQ(last.at("ROUTA"), "1");
                EXPECT_EQ(entry.at("ROUTA"), "1") << "the new subscriber got its defaults";
                EXPECT_EQ(entry.at("PRENUSERVI"), w.data.Table5.FieldByName("NOREV").AsString());
            }
            for (const auto& [other, record] : before)
                EXPECT_EQ(stored(w, other), record) << "subscriber " << other << " is left alone";
            const std::string now = w.field("NOABO");
            EXPECT_NE(now, number) << "the cursor did move";
            if (way.opensAnother) {
                EXPECT_EQ(w.window.Entry.recordNumber(), t.GetBookmark());
                EXPECT_TRUE(w.window.Panel10->isEnabled());
            } else {
                EXPECT_FALSE(w.window.Entry.active());
                EXPECT_FALSE(w.window.Panel10->isEnabled()) << "no field left open on another subscriber";
            }
            EXPECT_TRUE(w.dialogs->messages().empty());
        }
    }
}

// Closing the window by its close box, or closing the dossier's tables,
// saves and journals the address being typed.
TEST(EntryGuard, ATypedChangeSurvivesTheCloseBoxAndTheClosingOfTheTables)
{
    for (const char* how : {"close box", "tables closed"}) {
        SCOPED_TRACE(how);
        EntryWindows w;
        const std::string number = openAddress(w, 5);
        const std::int32_t journalled = journal(w).first;
        typeTitle(w, QStringLiteral("MLLE"));
        if (std::string(how) == "close box") {
            EXPECT_TRUE(w.window.close());
            EXPECT_FALSE(w.window.isVisible());
        } else {
            w.data.CloseTables();
        }
        EXPECT_EQ(stored(w, number).at("ADR01"), "MLLE");
        EXPECT_EQ(journal(w).first, journalled + 1);
        EXPECT_FALSE(w.window.Entry.active());
        EXPECT_TRUE(w.window.finishPendingEntry()) << "nothing left to save";
    }
}

// A subscriber that another workstation is editing: Enter is refused
// before anything changes, and works once the other one lets it go.
TEST(EntryGuard, ASubscriberEditedElsewhereIsRefusedBeforeAnythingChanges)
{
    EntryWindows w;
    TDbfTable& t = w.subscribers();
    t.SetIndexName("NUMERO");
    t.First();
    t.MoveBy(7);
    const std::string number = w.field("NOABO");
    // No complement yet: opening the address would append one.
    if (!w.data.Table9.IsEmpty())
        w.data.Table9.Delete();
    auto complements = [&] {
        TDbfTable c;
        openOwn(c, w, "ABONCPL", nullptr);
        return c.RecordCount();
    };
    const std::int32_t complementsBefore = complements();

    locktest::Signal held, release;
    locktest::Child other([&] {
        held.keepWriteEnd();
        release.keepReadEnd();
        TDbfTable mine;
        openOwn(mine, w, "ABONNES", "NUMERO");
        if (!mine.Find(number, true, false))
            return 1;
        mine.Edit();
        held.post();
        release.wait();
        mine.Cancel();
        return 0;
    });
    held.keepReadEnd();
    release.keepWriteEnd();
    ASSERT_TRUE(held.wait());

    w.window.DBGrid1->setFocus(Qt::OtherFocusReason);
    test::pressKey(w.window.DBGrid1, Qt::Key_Return);
    ASSERT_EQ(w.dialogs->messages().size(), 1u);
    EXPECT_EQ(w.dialogs->messages()[0].text,
              QString::fromUtf8("La fiche de l'abonné N° %1 est en cours de modification sur un autre poste.\n"
                                "Réessayez quand elle sera libérée.")
                  .arg(QString::fromStdString(number)));
    EXPECT_FALSE(w.window.Panel10->isEnabled());
    EXPECT_FALSE(w.window.Entry.active());
    EXPECT_EQ(t.State(), DataSetState::dsBrowse);
    EXPECT_EQ(w.data.Table9.State(), DataSetState::dsBrowse);
    EXPECT_EQ(complements(), complementsBefore) << "no complement appended";

    release.post();
    EXPECT_EQ(other.wait(), 0);
    test::pressKey(w.window.DBGrid1, Qt::Key_Return);
    EXPECT_TRUE(w.window.Panel10->isEnabled());
    EXPECT_EQ(complements(), complementsBefore + 1);
    EXPECT_EQ(w.dialogs->messages().size(), 1u);
}

// Two workstations creating subscribers at the same moment: every number
// is given once.
TEST(Numbering, TwoProcessesCreatingAtOnceGetDistinctNumbers)
{
    const std::string folder = test::DemoInstallation::get().newDossier(true).string();
    constexpr int PerProcess = 25;
    locktest::Signal start;
    auto create = [&](int who) {
        start.keepReadEnd();
        if (!start.wait())
            return 2;
        TDbfTable t;
        t.SetDatabaseName(folder);
        t.SetTableName("ABONNES");
        t.SetIndexFiles({"NOM.NDX", "NOMCP.NDX", "NUMERO.NDX"});
        t.SetIndexName("NOM");
        t.Open();
        for (int i = 0; i < PerProcess; ++i)
            model::AppendNumbered(t, "NOABO", "NUMERO.NDX", [&](TDbfTable& r) {
                r.FieldByName("ADR02").SetAsString("POSTE" + std::to_string(who));
            });
        return 0;
    };
    locktest::Child first([&] { return create(1); });
    locktest::Child second([&] { return create(2); });
    start.keepWriteEnd();
    start.post();
    start.post();
    EXPECT_EQ(first.wait(), 0);
    EXPECT_EQ(second.wait(), 0);

    TDbfTable t;
    t.SetDatabaseName(folder);
    t.SetTableName("ABONNES");
    t.Open();
    std::set<std::int64_t> numbers;
    for (t.First(); !t.Eof(); t.Next())
        numbers.insert(t.FieldByName("NOABO").AsInteger());
    EXPECT_EQ(t.RecordCount(), 2 * PerProcess);
    EXPECT_EQ(numbers.size(), std::size_t(2 * PerProcess)) << "no number given twice";
    EXPECT_EQ(*numbers.rbegin(), 2 * PerProcess);
}

} // namespace
} // namespace korbal::entry
