#include "shell/dossier_registry.h"

#include "model/catalogue.h"
#include "shell/dossier_test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace korbal::shell {
namespace {

namespace fs = std::filesystem;

class DossierRegistryTest : public ::testing::Test {
protected:
    test::TestInstallation install;
    DossierRegistry registry;

    void SetUp() override
    {
        TDbfTable t;
        t.SetDatabaseName(install.root().string());
        t.SetTableName("VELMOR.DBF");
        t.SetEncryptionKey(model::ReferenceKey);
        t.Open();
        for (const DossierEntry& e : {DossierEntry{"REVUE B", "ABO\\Z", "C"}, DossierEntry{"REVUE C", "ABO\\X", "d"},
                                      DossierEntry{"REVUE A", "ABO\\Y", "C"}}) {
            t.Append();
            t.FieldByName("DOSSIER").SetAsString(e.DOSSIER);
            t.FieldByName("REPERTOIRE").SetAsString(e.REPERTOIRE);
            t.FieldByName("DISQUE").SetAsString(e.DISQUE);
            t.Post();
        }
    }

    std::vector<std::string> listed()
    {
        std::vector<std::string> out;
        for (registry.Registry.First(); !registry.Registry.Eof(); registry.Registry.Next())
            out.push_back(registry.Current().DOSSIER);
        return out;
    }
};

TEST_F(DossierRegistryTest, ShowingSortsByNameAndTitlesResort)
{
    std::ofstream(install.root() / "VELMOR.NTX") << "old";
    ASSERT_TRUE(registry.Show());
    EXPECT_FALSE(fs::exists(install.root() / "VELMOR.NTX"));
    EXPECT_EQ(listed(), (std::vector<std::string>{"REVUE A", "REVUE B", "REVUE C"}));
    EXPECT_TRUE(registry.IsSortedBy("DOSSIER"));
    registry.Registry.First();
    const DossierEntry first = registry.Current();
    EXPECT_EQ(first.REPERTOIRE, "ABO\\Y");
    EXPECT_EQ(first.DISQUE, "C");

    registry.SortBy("REPERTOIRE");
    EXPECT_EQ(listed(), (std::vector<std::string>{"REVUE C", "REVUE A", "REVUE B"}));
    EXPECT_TRUE(registry.IsSortedBy("repertoire"));
    EXPECT_FALSE(registry.IsSortedBy("DOSSIER"));
    // The order survives closing and reopening, until the next showing.
    registry.Registry.Close();
    registry.Registry.Open();
    EXPECT_EQ(listed(), (std::vector<std::string>{"REVUE C", "REVUE A", "REVUE B"}));

    ASSERT_TRUE(registry.Show());
    EXPECT_EQ(listed(), (std::vector<std::string>{"REVUE A", "REVUE B", "REVUE C"}));
}

TEST_F(DossierRegistryTest, WithoutRegistryTheListIsEmpty)
{
    fs::remove(install.root() / "VELMOR.DBF");
    EXPECT_FALSE(registry.Show());
    EXPECT_FALSE(registry.Registry.Active());
    EXPECT_EQ(registry.Current().DOSSIER, "");
}

} // namespace
} // namespace korbal::shell
