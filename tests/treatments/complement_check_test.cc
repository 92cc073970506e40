// The complement check: complements restored from the archive or created,
// orphans marked, nothing deleted; a second run changes nothing more.

#include "dossier_builder.h"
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

    // Again: every subscriber has its complement now; the orphan stays.
    tools::ComplementCheck again(d.folder());
    again.Run();
    EXPECT_EQ(again.Counters().notFound, 0);
    EXPECT_EQ(again.Counters().orphans, 1);
    EXPECT_EQ(d.rows("ABONCPL.DBF", fields), expected);
}

} // namespace
} // namespace korbal::test
