#include "model/work_folder.h"

#include "model/data_module.h"
#include "sql/query.h"

#include <gtest/gtest.h>

#include <optional>

namespace korbal::model {
namespace {

TEST(WorkFolderTest, RegisteredComponentsFollowTheFolderWhileTheyLive)
{
    WorkFolder folder;
    std::vector<std::string> calls;
    auto first = folder.Register("A", [&](const std::string& f) { calls.push_back("A " + f); });
    std::optional<WorkFolder::Registration> second =
        folder.Register("B", [&](const std::string& f) { calls.push_back("B " + f); });

    folder.SetRepWork("C:\\ABO\\UN");
    EXPECT_EQ(calls, (std::vector<std::string>{"A C:\\ABO\\UN", "B C:\\ABO\\UN"}));

    // Gone components are no longer pointed; new ones are pointed at once.
    second.reset();
    calls.clear();
    auto third = folder.Register("C", [&](const std::string& f) { calls.push_back("C " + f); });
    EXPECT_EQ(calls, (std::vector<std::string>{"C C:\\ABO\\UN"}));
    folder.SetRepWork("D:\\DEUX");
    EXPECT_EQ(calls, (std::vector<std::string>{"C C:\\ABO\\UN", "A D:\\DEUX", "C D:\\DEUX"}));
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"A", "C"}));

    // A moved registration still unregisters once.
    WorkFolder::Registration moved = std::move(third);
    EXPECT_FALSE(third.Registered());
    EXPECT_TRUE(moved.Registered());
    moved = WorkFolder::Registration();
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"A"}));
}

TEST(WorkFolderTest, RegistrationMayOutliveTheFolder)
{
    WorkFolder::Registration kept;
    {
        WorkFolder folder;
        kept = folder.Register("A", [](const std::string&) {});
    }
    EXPECT_FALSE(kept.Registered());
}

TEST(WorkFolderTest, DataModuleTablesAndQueriesArePointed)
{
    WorkFolder folder;
    TBaseDeDonnes data(folder);
    TQuery query;
    auto registration = folder.Register("TQueryRepl.Query1", query);
    folder.SetRepWork("C:\\ABO\\REVUE");
    for (TDbfTable* table : data.SharedTables())
        EXPECT_EQ(table->DatabaseName(), "C:\\ABO\\REVUE") << table->Name;
    EXPECT_EQ(query.DatabaseName(), "C:\\ABO\\REVUE");
    EXPECT_EQ(folder.Names().size(), 11u);
}

} // namespace
} // namespace korbal::model
