// The complement check: complements restored from the archive or created,
// orphans marked, nothing deleted; a second run changes nothing more.

#include "dossier_builder.h"
#include "storage/dbf_handler.h"
#include "storage/dbf_table.h"
#include "storage/lock_test_support.h"
#include "tools/complement_check.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace korbal::test {
namespace {

TEST(ComplementCheck, RestoresCreatesAndMarksOrphans)
{
    DossierBuilder d;
    for (const char* noabo : {"3", "1", "2"})
        d.add("ABONNES.DBF", {{"NOABO", noabo}});
    d.add("ABONCPL.DBF", {{"NOABO", "1"}, {"NOMLONG", "UN"}});
    d.add("ABONCPL.DBF", {{"NOABO", "7"}, {"NOMLONG", "SEPT"}, {"ORG1", "ABC"}});
    d.add("ACPLARC.DBF", {{"NOABO", "9"}, {"NOMLONG", "AUTRE"}});
    d.add("ACPLARC.DBF", {{"NOABO", "2"}, {"TIERSPAYE", "12"}, {"NOMLONG", "DEUX ARCHIVE"}, {"ORG8", "XYZ"}});
    d.buildIndexes();

    tools::ComplementCheck check(d.folder());
    check.Run();
    const std::vector<std::string> fields = {"NOABO", "TIERSPAYE", "NOMLONG", "ORG1", "ORG8"};
    const std::vector<std::string> expected = {
        "NOABO=1|TIERSPAYE=0|NOMLONG=UN|ORG1=|ORG8=",
        "NOABO=7|TIERSPAYE=0|NOMLONG=NON TROUVE!|ORG1=ABC|ORG8=",
        "NOABO=2|TIERSPAYE=12|NOMLONG=DEUX ARCHIVE|ORG1=|ORG8=XYZ",
        "NOABO=3|TIERSPAYE=0|NOMLONG=|ORG1=|ORG8=",
    };
    EXPECT_EQ(d.rows("ABONCPL.DBF", fields), expected);
    const tools::ComplementCounters& c = check.Counters();
    EXPECT_EQ(c.notFound, 2);
    EXPECT_EQ(c.restored, 1);
    EXPECT_EQ(c.created, 1);
    EXPECT_EQ(c.orphans, 1);
    EXPECT_FALSE(std::filesystem::exists(d.file("TEMPARC.NDX")));
    EXPECT_EQ(d.rows("ACPLARC.DBF", {"NOABO"}).size(), 2u);
    // The index of the complements holds the new ones.
    {
        TDbfTable t;
        t.SetDatabaseName(d.folder());
        t.SetTableName("ABONCPL");
        t.SetIndexFiles({"ABONCPL.NDX"});
        t.SetIndexName("ABONCPL");
        t.Open();
        ASSERT_TRUE(t.Find("2", true, false));
        EXPECT_EQ(t.FieldByName("NOMLONG").AsString(), "DEUX ARCHIVE");
        int count = 0;
        for (t.First(); !t.Eof(); t.Next())
            ++count;
        EXPECT_EQ(count, 4);
    }

    // Again: every subscriber has its complement now; the orphan stays.
    tools::ComplementCheck again(d.folder());
    again.Run();
    EXPECT_EQ(again.Counters().notFound, 0);
    EXPECT_EQ(again.Counters().orphans, 1);
    EXPECT_EQ(d.rows("ABONCPL.DBF", fields), expected);
}

TEST(ComplementCheck, ComplementsUsedByAnotherProgramAreLeftAlone)
{
    DossierBuilder d;
    d.add("ABONNES.DBF", {{"NOABO", "1"}});
    d.add("ABONCPL.DBF", {{"NOABO", "7"}});
    d.buildIndexes();
    locktest::Signal held, release;
    locktest::Child holder([&] {
        held.keepWriteEnd();
        release.keepReadEnd();
        DbfHandler complements(d.file("ABONCPL.DBF"), true, true);
        held.post();
        release.wait();
        return 0;
    });
    held.keepReadEnd();
    release.keepWriteEnd();
    ASSERT_TRUE(held.wait());
    tools::ComplementCheck check(d.folder());
    EXPECT_EQ(errorOf<KorbalError>([&] { check.Run(); }), tools::ComplementsHeld);
    release.post();
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_EQ(d.rows("ABONCPL.DBF", {"NOABO", "NOMLONG"}), std::vector<std::string>{"NOABO=7|NOMLONG="});
    EXPECT_FALSE(std::filesystem::exists(d.file("TEMPARC.NDX")));
}

} // namespace
} // namespace korbal::test
