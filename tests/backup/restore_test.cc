#include "backup/dossier_archive.h"
#include "backup/dossier_restore.h"
#include "model/catalogue.h"
#include "shell/dossier_test_support.h"
#include "storage/lock_test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace korbal::backup {
namespace {

namespace fs = std::filesystem;

std::vector<RegisteredDossier> registered(const fs::path& root)
{
    TDbfTable t;
    t.SetDatabaseName(root.string());
    t.SetTableName("VELMOR.DBF");
    t.SetEncryptionKey(model::ReferenceKey);
    t.Open();
    std::vector<RegisteredDossier> out;
    for (t.First(); !t.Eof(); t.Next())
        out.push_back({t.FieldByName("DOSSIER").AsString(), t.FieldByName("REPERTOIRE").AsString(),
                       t.FieldByName("DISQUE").AsString()});
    return out;
}

class RestoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path dossier = install.dossier("jardin");
        fs::create_directories(dossier);
        locktest::makeSubscriberTable((dossier / "ABONNES.DBF").string(), 50);
        std::ofstream(dossier / "planing.txt") << "notes\r\n";
        archive = install.driveC() / "LA-REVUE-DU-JARDIN.zip";
        archiveDossier(dossier, archive);
    }
    test::TestInstallation install;
    fs::path archive;
};

TEST_F(RestoreTest, RestoredDossierIsRegisteredOnItsDrive)
{
    const fs::path target = install.dossier("jardin restauré");
    const RegisteredDossier entry = restoreAndRegister(archive, target);
    EXPECT_EQ(entry.DOSSIER, "LA REVUE DU JARDIN");
    EXPECT_EQ(test::readBytes((target / "ABONNES.DBF").string()),
              test::readBytes((install.dossier("jardin") / "ABONNES.DBF").string()));
    const auto rows = registered(install.root());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].DOSSIER, "LA REVUE DU JARDIN");
    EXPECT_EQ(rows[0].REPERTOIRE, "ABO\\jardin restauré");
    EXPECT_EQ(rows[0].DISQUE, "C");

    // On drive D, under another name.
    restoreAndRegister(archive, install.driveD() / "copies" / "JARDIN", "JARDIN COPIE");
    const auto more = registered(install.root());
    ASSERT_EQ(more.size(), 2u);
    EXPECT_EQ(more[1].REPERTOIRE, "copies\\JARDIN");
    EXPECT_EQ(more[1].DISQUE, "D");
}

TEST_F(RestoreTest, RefusalsWriteNothing)
{
    restoreAndRegister(archive, install.dossier("premier"));
    struct Case {
        const char* what;
        fs::path target;
        std::string name;
        bool refusal; //!< BackupRefused rather than another error
    } cases[] = {
        {"name already registered", install.dossier("second"), "la revue du jardin", true},
        {"folder exists", install.dossier("jardin"), "AUTRE", true},
        {"folder on no drive", fs::temp_directory_path() / "korbal-sur-aucun-lecteur" / "X", "AUTRE", false},
        {"name too long", install.dossier("troisieme"), std::string(31, 'N'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool existed = fs::exists(c.target);
        try {
            restoreAndRegister(archive, c.target, c.name);
            ADD_FAILURE() << "restored";
        } catch (const BackupRefused&) {
            EXPECT_TRUE(c.refusal);
        } catch (const BackupError&) {
            EXPECT_FALSE(c.refusal);
        }
        EXPECT_EQ(fs::exists(c.target), existed);
        EXPECT_EQ(registered(install.root()).size(), 1u);
    }
}

} // namespace
} // namespace korbal::backup
