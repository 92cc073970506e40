// Queries on worker threads, each on a connection of its own, while the
// interface thread browses, edits and appends through its table data set.

#include "dossier_fixture.h"
#include "sql/query.h"
#include "storage/dbf_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace korbal::test {
namespace {

constexpr int Subscribers = 1500;

class WorkerQueries : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<std::vector<std::string>> subscribers, complements;
        for (int n = 1; n <= Subscribers; ++n) {
            const std::string number = std::to_string(n);
            subscribers.push_back({"MR", "NOM" + number, "", "75001", "PARIS", "1", "20", number, "0"});
            complements.push_back({number, "0", "CPL" + number});
        }
        makeTable(dir.file("ABONNES.DBF"), AbonnesFields, subscribers);
        makeTable(dir.file("ABONCPL.DBF"), AboncplFields, complements);
        buildDossierIndexes(dir.path().string());
    }

    // What a worker read: every run's rows as "NOABO=CPL..." texts, or the
    // error that stopped it.
    struct WorkerResult {
        std::vector<std::vector<std::string>> runs;
        std::string error;
    };

    // Runs the join `runs` times on a connection the worker opens itself.
    void query(WorkerResult& out, bool withIndexFiles, int runs)
    {
        try {
            TQuery q;
            q.SetDatabaseName(dir.path().string());
            if (withIndexFiles)
                q.SetIndexFiles(dossierIndexes());
            q.SQL.Add("Select a.Noabo, b.Nomlong From Abonnes a, Aboncpl b Where a.Noabo = b.Noabo "
                      "Order By a.Noabo");
            for (int r = 0; r < runs; ++r) {
                q.Open();
                std::vector<std::string> rows;
                for (q.First(); !q.Eof(); q.Next())
                    rows.push_back(q.FieldByName("NOABO").AsString() + "=" + q.FieldByName("NOMLONG").AsString());
                q.Close();
                out.runs.push_back(std::move(rows));
            }
        } catch (const std::exception& e) {
            out.error = e.what();
        }
    }

    TempDir dir;
};

TEST_F(WorkerQueries, RunOnTheirOwnConnectionsWhileTheInterfaceThreadEdits)
{
    std::vector<std::string> expected;
    for (int n = 1; n <= Subscribers; ++n)
        expected.push_back(std::to_string(n) + "=CPL" + std::to_string(n));

    WorkerResult indexed, hashed;
    std::atomic<int> running{2};
    std::thread first([&] { query(indexed, true, 6); --running; });
    std::thread second([&] { query(hashed, false, 6); --running; });

    // The interface thread meanwhile: browse in number order, edit records
    // the workers read, append subscribers that have no complement.
    TDbfTable abonnes;
    abonnes.SetDatabaseName(dir.path().string());
    abonnes.SetTableName("ABONNES");
    abonnes.SetIndexFiles({"NOM.NDX", "NUMERO.NDX"});
    abonnes.SetIndexName("NUMERO");
    abonnes.Open();
    int edits = 0, appended = 0;
    do {
        abonnes.First();
        for (int n = 0; n < 50 && !abonnes.Eof(); ++n, ++edits, abonnes.Next()) {
            abonnes.Edit();
            abonnes.FieldByName("RELANCE").SetAsInteger(edits % 5);
            abonnes.FieldByName("ADR03").SetAsString("EDITION " + std::to_string(edits));
            abonnes.Post();
        }
        abonnes.Append();
        abonnes.FieldByName("NOABO").SetAsInteger(Subscribers + ++appended);
        abonnes.FieldByName("ADR02").SetAsString("NOUVEAU");
        abonnes.Post();
        ASSERT_TRUE(abonnes.Find(std::to_string(Subscribers / 2), true, false));
    } while (running > 0);
    first.join();
    second.join();

    for (const WorkerResult* result : {&indexed, &hashed}) {
        EXPECT_EQ(result->error, "");
        ASSERT_EQ(result->runs.size(), 6u);
        for (const auto& rows : result->runs)
            EXPECT_EQ(rows, expected);
    }
    // The interface thread's writes are all there, and its indexes whole.
    abonnes.Close();
    TQuery check;
    check.SetDatabaseName(dir.path().string());
    check.SQL.Add("Select Count(*) As N, Sum(Adr02 = 'NOUVEAU') As A From Abonnes");
    check.Open();
    EXPECT_EQ(check.FieldByName("N").AsInteger(), Subscribers + appended);
    EXPECT_EQ(check.FieldByName("A").AsInteger(), appended);
    EXPECT_GT(edits, 0);
}

} // namespace
} // namespace korbal::test
