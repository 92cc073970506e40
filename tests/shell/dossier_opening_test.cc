#include "shell/dossier_opening.h"

#include "model/catalogue.h"
#include "model/data_module.h"
#include "model/work_folder.h"
#include "shell/dossier_test_support.h"
#include "setup/demo_dossier.h"
#include "storage/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace korbal::shell {
namespace {

namespace fs = std::filesystem;
using test::RecordedMessages;

std::vector<std::string> copyMessages()
{
    std::vector<std::string> out;
    for (const char* file : {"ABONARC.DBF", "ABONCPL.DBF", "ABONNES.DBF", "ABOPRELE.DBF", "ACPLARC.DBF",
                             "COMMANDE.DBF", "DESCPT.DBF", "ENTETE.DBF", "MAJ.DBF", "NUMSTATE.DBF", "PRELEVEM.DBF",
                             "PRIX.DBF", "PRODUITS.DBF", "STATE.DBF", "TIERS2.DBF", "PLANING.TXT", "REPORT.NDX"})
        out.push_back(std::string("Fichier ") + file + " créé !");
    return out;
}

class DossierOpeningTest : public ::testing::Test {
protected:
    test::TestInstallation install;
    model::WorkFolder workFolder;
    model::TBaseDeDonnes data{workFolder};
    RecordedMessages messages;
    DossierOpening opening{data, workFolder, messages};

    OpeningResult open(const std::string& name, const std::string& drive = "C")
    {
        messages.informed.clear();
        messages.errors.clear();
        return opening.Open({name, "ABO\\" + name, drive});
    }

    // A dossier of every template, made by a first opening.
    fs::path made(const std::string& name)
    {
        EXPECT_EQ(open(name), OpeningResult::Opened);
        opening.CloseSharedTables();
        return install.dossier(name);
    }
};

TEST_F(DossierOpeningTest, NewDossierIsCreatedAnnouncedAndOpened)
{
    ASSERT_EQ(open("NEUF"), OpeningResult::Opened);
    EXPECT_TRUE(opening.UpgradeCompleted());

    std::vector<std::string> expected{"Nouveau Dossier créé"};
    for (const std::string& m : copyMessages())
        expected.push_back(m);
    EXPECT_EQ(messages.informed, expected);
    EXPECT_TRUE(messages.errors.empty());
    EXPECT_EQ(opening.RepWork(), "C:\\ABO\\NEUF");
    EXPECT_EQ(opening.DriveLetter(), "C");
    for (TDbfTable* table : data.SharedTables()) {
        EXPECT_TRUE(table->Active()) << table->Name;
        EXPECT_EQ(table->DatabaseName(), "C:\\ABO\\NEUF") << table->Name;
    }
    // Every index file of the catalogue was built, with the tables'
    // layouts and keys as described.
    for (const model::TableDef* table : model::dossierTables())
        EXPECT_EQ(model::layoutDifferences(*table, install.dossier("NEUF").string()), std::vector<std::string>{})
            << table->file;
    EXPECT_EQ(data.Table1.IndexName(), "NOM");
    EXPECT_EQ(data.Table1.IndexFiles(), (std::vector<std::string>{"NOM.NDX", "NOMCP.NDX", "NUMERO.NDX"}));
    EXPECT_EQ(data.Table2.IndexName(), "ENUMERO");
    EXPECT_EQ(data.Table5.IndexName(), "Descpt");
    EXPECT_EQ(opening.SysDossier(), "");

    // Opened again it is up to date: not a word.
    opening.CloseSharedTables();
    std::ofstream(install.dossier("NEUF") / "TEMPCHQ.NTX") << "old";
    ASSERT_EQ(open("NEUF"), OpeningResult::Opened);
    EXPECT_TRUE(messages.informed.empty());
    EXPECT_FALSE(fs::exists(install.dossier("NEUF") / "TEMPCHQ.NTX"));
}

TEST_F(DossierOpeningTest, OnlyMissingFilesAreCopiedAndAnnounced)
{
    const fs::path folder = made("PART");
    fs::remove(folder / "PRIX.DBF");
    fs::remove(folder / "Planing.txt");
    fs::remove(install.root() / "FICBASE" / "STATE.DBF"); // a missing template is not announced
    fs::remove(folder / "STATE.DBF");

    ASSERT_EQ(open("PART"), OpeningResult::Opened);
    EXPECT_EQ(messages.informed,
              (std::vector<std::string>{"Fichier PRIX.DBF créé !", "Fichier PLANING.TXT créé !"}));
    EXPECT_FALSE(fs::exists(folder / "STATE.DBF"));
}

TEST_F(DossierOpeningTest, DriveLetters)
{
    struct Case {
        const char* drive;
        bool available;
    };
    for (const Case c : {Case{"c", true}, Case{"D", true}, Case{"d", true}, Case{"Q", false}, Case{"E", false},
                         Case{"", false}, Case{"1", false}}) {
        SCOPED_TRACE(std::string("drive ") + c.drive);
        opening.CloseSharedTables();
        const std::string before = opening.RepWork();
        const std::string name = std::string("L") + (c.drive[0] ? c.drive : "none");
        if (std::string(c.drive) == "D" || std::string(c.drive) == "d")
            fs::create_directories(install.driveD() / "ABO");
        const OpeningResult result = opening.Open({name, "ABO\\" + name, c.drive});
        if (c.available) {
            EXPECT_EQ(result, OpeningResult::Opened);
            EXPECT_EQ(opening.RepWork(), std::string(c.drive) + ":\\ABO\\" + name);
            EXPECT_EQ(data.Table1.DatabaseName(), opening.RepWork());
            EXPECT_TRUE(fs::exists(paths::resolve(opening.RepWork()) / "ABONNES.DBF"));
        } else {
            EXPECT_EQ(result, OpeningResult::DriveUnavailable);
            EXPECT_EQ(messages.informed.back(), "Le disque spécifié n est pas disponible !");
            EXPECT_EQ(opening.RepWork(), before);
            EXPECT_FALSE(data.Table1.Active());
            EXPECT_FALSE(fs::exists(install.dossier(name)));
        }
        messages.informed.clear();
    }
}

TEST_F(DossierOpeningTest, FolderWhoseParentIsMissingIsNotCreated)
{
    EXPECT_EQ(opening.Open({"X", "NULLE\\PART", "C"}), OpeningResult::TablesNotOpened);
    EXPECT_TRUE(messages.informed.empty()); // neither the folder nor any copy announced
    ASSERT_EQ(messages.errors.size(), 1u);
    EXPECT_FALSE(fs::exists(install.driveC() / "NULLE"));
    for (TDbfTable* table : data.SharedTables())
        EXPECT_FALSE(table->Active()) << table->Name;
}

TEST_F(DossierOpeningTest, SysDossierIsTheFirstAccountInNumberOrder)
{
    const fs::path folder = made("COMPTES");
    {
        TDbfTable accounts;
        test::openPlain(accounts, folder, "DESCPT.DBF");
        for (auto [number, name] : {std::pair{7, "LA REVUE SEPT"}, std::pair{2, "LE JOURNAL DEUX"}}) {
            accounts.Append();
            accounts.FieldByName("NOCOMPTE").SetAsInteger(number);
            accounts.FieldByName("SOCIETEE").SetAsString(name);
            accounts.Post();
        }
    }
    ASSERT_EQ(open("COMPTES"), OpeningResult::Opened);
    EXPECT_EQ(opening.SysDossier(), "LE JOURNAL DEUX");
}

// A dossier of an older version: tables without the added fields, journal
// records deleted, the old payer table and index files of the old format.
class OldDossierTest : public DossierOpeningTest {
protected:
    fs::path folder;

    void SetUp() override
    {
        folder = made("ANCIEN");
        test::makeOldTable(folder, "ABONNES.DBF", {"EMAIL", "HS"});
        test::makeOldTable(folder, "ABONARC.DBF", {"EMAIL", "HS"});
        test::makeOldTable(folder, "MAJ.DBF", {"EMAIL", "HS"});
        test::makeOldTable(folder, "DESCPT.DBF", {"POIDS", "RELANCE", "RANG", "NOFINMOI"});
        test::makeOldTable(folder, "PRODUITS.DBF", {"STATE"});
        test::makeOldTable(folder, "PRIX.DBF", {"HS"});
        DbfTableFile::Create((folder / "TIERS.DBF").string(),
                             {{"NOM", 'C', 20}, {"PRENOM", 'C', 15}, {"COMPLEMENT", 'C', 32}, {"VOIE", 'C', 32},
                              {"COMMUNE", 'C', 32}, {"CPOSTAL", 'C', 5}, {"VILLE", 'C', 26}, {"TIERSPAYE", 'N', 4}});
        for (const char* ntx : {"NOM.NTX", "DESCPT.NTX", "TIERS2.NTX", "ACPLARC.NTX"})
            std::ofstream(folder / ntx) << "old";

        TDbfTable t;
        test::openPlain(t, folder, "ABONNES.DBF");
        for (auto [number, name] : {std::pair{1, "MARTIN"}, std::pair{2, "DURAND"}}) {
            t.Append();
            t.FieldByName("NOABO").SetAsInteger(number);
            t.FieldByName("ADR02").SetAsString(name);
            t.FieldByName("ADR07").SetAsString("75001");
            t.Post();
        }
        test::openPlain(t, folder, "DESCPT.DBF");
        t.Append();
        t.FieldByName("NOCOMPTE").SetAsInteger(1);
        t.FieldByName("SOCIETEE").SetAsString("REVUE ANCIENNE");
        t.Post();
        // Journal: records 2 and 4 deleted; record 3 carries the mark
        // number without being deleted.
        test::openPlain(t, folder, "MAJ.DBF");
        for (int i = 1; i <= 5; ++i) {
            t.Append();
            t.FieldByName("NOABO").SetAsInteger(i);
            t.FieldByName("NUMTD").SetAsInteger(i == 3 ? 999999 : i * 10);
            t.Post();
            if (i == 2 || i == 4)
                t.Delete();
        }
        // Old payers in file order: 2 then 1 then 101. Renumbered 1, 2, 3,
        // payer 2 takes number 1, which is payer 1's old number.
        test::openPlain(t, folder, "TIERS.DBF");
        for (auto [old, name] : {std::pair{2, "  DEUX "}, std::pair{1, "UN"}, std::pair{101, "CENT UN"}}) {
            t.Append();
            t.FieldByName("TIERSPAYE").SetAsInteger(old);
            t.FieldByName("NOM").SetAsString(name);
            t.FieldByName("PRENOM").SetAsString("Paul");
            t.FieldByName("VILLE").SetAsString("LYON");
            t.Post();
        }
        test::openPlain(t, folder, "ABONCPL.DBF");
        for (auto [subscriber, payer] : {std::pair{10, 1}, std::pair{20, 2}, std::pair{30, 101}, std::pair{40, 5}}) {
            t.Append();
            t.FieldByName("NOABO").SetAsInteger(subscriber);
            t.FieldByName("TIERSPAYE").SetAsInteger(payer);
            t.Post();
        }
    }

    // The journal: subscriber, deleted mark and NUMTD of each record.
    std::vector<std::string> journal()
    {
        TDbfTable t;
        test::openPlain(t, folder, "MAJ.DBF");
        std::vector<std::string> out;
        for (t.First(); !t.Eof(); t.Next())
            out.push_back(t.FieldByName("NOABO").AsString() + (t.IsDeleted() ? " deleted " : " ") +
                          t.FieldByName("NUMTD").AsString());
        return out;
    }
    // The journal as the upgrade leaves it: the same records deleted, with
    // the mark number.
    static std::vector<std::string> upgradedJournal()
    {
        return {"1 10", "2 deleted 999999", "3 999999", "4 deleted 999999", "5 50"};
    }

    // The payers of TIERS2.DBF: number, name and town.
    std::vector<std::string> payers()
    {
        TDbfTable t;
        test::openPlain(t, folder, "TIERS2.DBF");
        std::vector<std::string> out;
        for (t.First(); !t.Eof(); t.Next())
            out.push_back(t.FieldByName("TNUMERO").AsString() + " " + t.FieldByName("TADR1").AsString() + "/" +
                          t.FieldByName("TADR6").AsString());
        return out;
    }
    // Each subscriber's payer in ABONCPL.DBF.
    std::map<std::int64_t, std::int64_t> payerOf()
    {
        TDbfTable t;
        test::openPlain(t, folder, "ABONCPL.DBF");
        std::map<std::int64_t, std::int64_t> out;
        for (t.First(); !t.Eof(); t.Next())
            out[t.FieldByName("NOABO").AsInteger()] = t.FieldByName("TIERSPAYE").AsInteger();
        return out;
    }

    // Opens the dossier in a child process that dies (SIGKILL) when the
    // upgrade reaches `where`; whether it died there.
    bool openingKilledAt(UpgradePoint where)
    {
        const pid_t child = ::fork();
        if (child < 0)
            return false;
        if (child == 0) {
            opening.Upgrade.AtPoint = [where](UpgradePoint point) {
                if (point == where)
                    ::raise(SIGKILL);
            };
            open("ANCIEN");
            ::_exit(0); // the point was never reached
        }
        int status = 0;
        return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    // The old payers renumbered 1, 2, 3 in file order, once, each
    // subscriber following its own payer; nothing of the transfer left.
    void expectPayersTransferredOnce()
    {
        EXPECT_EQ(payers(), (std::vector<std::string>{"1 DEUX Paul/LYON", "2 UN Paul/LYON", "3 CENT UN Paul/LYON"}));
        EXPECT_EQ(payerOf(), (std::map<std::int64_t, std::int64_t>{{10, 2}, {20, 1}, {30, 3}, {40, 5}}));
        for (const char* file : {"TIERS.DBF", DossierUpgrade::PayerTransferFile, DossierUpgrade::JournalMarksFile})
            EXPECT_FALSE(fs::exists(paths::resolve((folder / file).string()))) << file;
    }
};

TEST_F(OldDossierTest, IsUpgradedWithItsValuesKept)
{
    ASSERT_EQ(open("ANCIEN"), OpeningResult::Opened);
    EXPECT_TRUE(opening.UpgradeCompleted());
    EXPECT_EQ(messages.informed, (std::vector<std::string>{
                                     "Modification de la base ABONNES", "Modification de la base ABONARC",
                                     "Modification de la base MAJ", "Modification de la base DESCPT",
                                     "Modification de la base DESCPT", "Modification de la base DESCPT",
                                     "Modification de la base DESCPT", "Modification de la base PRODUITS",
                                     "Transfert de la base Tiers Vers Tiers2", "Modification de la base PRIX",
                                     "Modification de la base ABONNES", "Modification de la base ABONARC",
                                     "Modification de la base MAJ"}));
    EXPECT_EQ(opening.SysDossier(), "REVUE ANCIENNE");
    for (const model::TableDef* table : model::dossierTables())
        EXPECT_EQ(model::layoutDifferences(*table, folder.string()), std::vector<std::string>{}) << table->file;
    for (const std::string& file : DossierUpgrade::ObsoleteFiles())
        EXPECT_FALSE(fs::exists(paths::resolve((folder / file).string()))) << file;

    // Subscribers in name order through the rebuilt index.
    data.Table1.First();
    EXPECT_EQ(data.Table1.FieldByName("ADR02").AsString(), "DURAND");

    opening.CloseSharedTables();
    EXPECT_EQ(journal(), upgradedJournal());
    expectPayersTransferredOnce();

    // Opened again: nothing more to do, nothing said, and the upgrade ran
    // to its end (the statements left no table in use).
    std::ofstream(folder / "REPORT.NTX") << "old";
    ASSERT_EQ(open("ANCIEN"), OpeningResult::Opened);
    EXPECT_TRUE(messages.informed.empty());
    EXPECT_FALSE(fs::exists(folder / "REPORT.NTX"));
}

TEST_F(OldDossierTest, DossierInUseElsewhereOpensWithoutUpgrade)
{
    TDbfTable other; // another program holds ABONNES.DBF
    test::openPlain(other, folder, "ABONNES.DBF");

    TDbfTable before; // a window's component registered before the opening
    auto registration = workFolder.Register("TAvant.DbfTable1", before);

    ASSERT_EQ(open("ANCIEN"), OpeningResult::Opened);
    EXPECT_FALSE(opening.UpgradeCompleted());
    EXPECT_TRUE(messages.informed.empty());
    EXPECT_TRUE(messages.errors.empty());
    EXPECT_EQ(data.Table1.FindField("EMAIL"), nullptr); // not upgraded
    EXPECT_TRUE(fs::exists(folder / "TIERS.DBF"));
    EXPECT_TRUE(fs::exists(folder / "NOM.NTX"));
    EXPECT_EQ(data.Table1.IndexName(), "NOM");
    EXPECT_EQ(data.Table2.IndexFiles(), (std::vector<std::string>{"ENUMCDE.NDX", "ENUMERO.NDX"}));

    // Every component works in the dossier, those registered after too.
    TQuery after;
    auto late = workFolder.Register("TApres.Query1", after);
    for (const std::string& name : {before.DatabaseName(), after.DatabaseName(), opening.Query1.DatabaseName(),
                                    data.Table11.DatabaseName()})
        EXPECT_EQ(name, "C:\\ABO\\ANCIEN");
}

// Another program opens the journal while the message is up, then, at the
// next opening, once its deleted records are recalled (the change fails):
// the journal keeps its deleted records both times.
TEST_F(OldDossierTest, JournalKeepsItsDeletedRecordsWhenItsChangeFails)
{
    TDbfTable other;
    messages.whileShown = [&](const std::string& text) {
        if (text == "Modification de la base MAJ")
            test::openPlain(other, folder, "MAJ.DBF");
    };
    auto expectJournalKept = [&] {
        EXPECT_FALSE(opening.UpgradeCompleted());
        EXPECT_EQ(messages.informed.back(), "Modification de la base MAJ");
        other.Close();
        opening.CloseSharedTables();
        TDbfTable t;
        test::openPlain(t, folder, "MAJ.DBF");
        EXPECT_EQ(t.FindField("EMAIL"), nullptr);
        std::vector<std::string> records;
        for (t.First(); !t.Eof(); t.Next())
            records.push_back(t.FieldByName("NOABO").AsString() + (t.IsDeleted() ? " deleted" : ""));
        EXPECT_EQ(records, (std::vector<std::string>{"1", "2 deleted", "3", "4 deleted", "5"}));
        EXPECT_FALSE(fs::exists(folder / DossierUpgrade::JournalMarksFile));
    };
    ASSERT_EQ(open("ANCIEN"), OpeningResult::Opened);
    expectJournalKept();

    messages.whileShown = nullptr;
    opening.Upgrade.AtPoint = [&](UpgradePoint point) {
        if (point == UpgradePoint::JournalRecalled)
            test::openPlain(other, folder, "MAJ.DBF");
    };
    ASSERT_EQ(open("ANCIEN"), OpeningResult::Opened);
    expectJournalKept();
}

// Another program opens the journal between its layout change and the
// marking: the marks go back in shared use.
TEST_F(OldDossierTest, JournalMarksGoBackWhenItCannotBeHadExclusivelyAgain)
{
    TDbfTable other;
    opening.Upgrade.AtPoint = [&](UpgradePoint point) {
        if (point == UpgradePoint::JournalChanged && !other.Active())
            test::openPlain(other, folder, "MAJ.DBF");
    };
    ASSERT_EQ(open("ANCIEN"), OpeningResult::Opened);
    EXPECT_FALSE(opening.UpgradeCompleted()); // the second journal change finds it in use
    other.Close();
    opening.CloseSharedTables();
    EXPECT_EQ(journal(), upgradedJournal());
    EXPECT_FALSE(fs::exists(folder / DossierUpgrade::JournalMarksFile));
}

// The program died with the journal's deleted records recalled; the next
// opening finds the dossier in use elsewhere, and still marks them again.
TEST_F(OldDossierTest, RecalledJournalRecordsAreMarkedAgainWhenTheDossierIsInUseElsewhere)
{
    ASSERT_TRUE(openingKilledAt(UpgradePoint::JournalRecalled));
    TDbfTable other;
    test::openPlain(other, folder, "ABONNES.DBF");
    ASSERT_EQ(open("ANCIEN"), OpeningResult::Opened);
    EXPECT_FALSE(opening.UpgradeCompleted());
    other.Close();
    opening.CloseSharedTables();
    EXPECT_EQ(journal(), upgradedJournal());
    EXPECT_FALSE(fs::exists(folder / DossierUpgrade::JournalMarksFile));
}

// The upgrade fails after the payer transfer (another program takes the
// journal); the next opening finishes the upgrade and transfers nothing
// again.
TEST_F(OldDossierTest, PayerTransferIsMadeOnceWhenTheUpgradeFailsAfterIt)
{
    TDbfTable other;
    messages.whileShown = [&](const std::string& text) {
        if (text == "Modification de la base PRIX")
            test::openPlain(other, folder, "MAJ.DBF");
    };
    ASSERT_EQ(open("ANCIEN"), OpeningResult::Opened);
    EXPECT_FALSE(opening.UpgradeCompleted());
    ASSERT_NE(std::find(messages.informed.begin(), messages.informed.end(), "Transfert de la base Tiers Vers Tiers2"),
              messages.informed.end());
    other.Close();
    messages.whileShown = nullptr;
    opening.CloseSharedTables();

    ASSERT_EQ(open("ANCIEN"), OpeningResult::Opened);
    EXPECT_TRUE(opening.UpgradeCompleted());
    EXPECT_EQ(std::count(messages.informed.begin(), messages.informed.end(), "Transfert de la base Tiers Vers Tiers2"),
              0);
    opening.CloseSharedTables();
    expectPayersTransferredOnce();
    EXPECT_EQ(journal(), upgradedJournal());
}

// Another workstation has the old payer table open when the transfer
// starts (it is making the same transfer): nothing is transferred here, and
// the next opening transfers once.
TEST_F(OldDossierTest, PayerTransferNeedsTheOldPayerTableToItself)
{
    TDbfTable other;
    messages.whileShown = [&](const std::string& text) {
        if (text == "Transfert de la base Tiers Vers Tiers2")
            test::openPlain(other, folder, "TIERS.DBF");
    };
    ASSERT_EQ(open("ANCIEN"), OpeningResult::Opened);
    EXPECT_FALSE(opening.UpgradeCompleted());
    opening.CloseSharedTables();
    EXPECT_TRUE(payers().empty());
    EXPECT_FALSE(fs::exists(folder / DossierUpgrade::PayerTransferFile));
    other.Close();
    messages.whileShown = nullptr;

    ASSERT_EQ(open("ANCIEN"), OpeningResult::Opened);
    EXPECT_TRUE(opening.UpgradeCompleted());
    opening.CloseSharedTables();
    expectPayersTransferredOnce();
}

// The program dies at a point where the dossier stands half changed: the
// next opening finishes the same upgrade, with every renewal copy deleted
// again and every payer transferred once.
class KilledUpgradeTest : public OldDossierTest, public ::testing::WithParamInterface<UpgradePoint> {};

TEST_P(KilledUpgradeTest, NextOpeningFinishesIt)
{
    ASSERT_TRUE(openingKilledAt(GetParam()));

    ASSERT_EQ(open("ANCIEN"), OpeningResult::Opened);
    EXPECT_TRUE(opening.UpgradeCompleted());
    opening.CloseSharedTables();
    EXPECT_EQ(journal(), upgradedJournal());
    expectPayersTransferredOnce();
}

std::string pointName(const ::testing::TestParamInfo<UpgradePoint>& point)
{
    static const char* const names[] = {"JournalRecalled", "JournalChanged", "PayersPlanned", "PayersWritten",
                                        "PayersRenumbered"};
    return names[int(point.param)];
}

INSTANTIATE_TEST_SUITE_P(EveryPoint, KilledUpgradeTest,
                         ::testing::Values(UpgradePoint::JournalRecalled, UpgradePoint::JournalChanged,
                                           UpgradePoint::PayersPlanned, UpgradePoint::PayersWritten,
                                           UpgradePoint::PayersRenumbered),
                         pointName);

TEST_F(DossierOpeningTest, SharedTableThatDoesNotOpenIsReportedAndNothingStaysOpen)
{
    const fs::path folder = made("ABIME");
    std::ofstream(folder / "ENTETE.DBF", std::ios::trunc) << "not a table";

    EXPECT_EQ(open("ABIME"), OpeningResult::TablesNotOpened);
    EXPECT_TRUE(messages.informed.empty());
    ASSERT_EQ(messages.errors.size(), 1u);
    EXPECT_NE(messages.errors[0].find("ENTETE"), std::string::npos) << messages.errors[0];
    for (TDbfTable* table : data.SharedTables())
        EXPECT_FALSE(table->Active()) << table->Name;
    EXPECT_EQ(opening.SysDossier(), "");
}

// The opening builds the files of a table together, tables side by side;
// every file must come out as a build of that file alone writes it.
TEST_F(DossierOpeningTest, RebuiltIndexFilesAreThoseOfABuildOfEachFileAlone)
{
    const fs::path folder = made("REBATI");
    // Enough records for trees of several levels, with duplicate keys and
    // deleted records.
    setup::fillDemoDossier(folder, 700, 3, {{"25000", "BESANCON", ""}, {"75001", "PARIS", "PARIS"}},
                           {{"99276", "ALLEMAGNE", "Allemagne (DE)"}});
    for (const model::IndexBuild& build : model::dossierIndexBuilds())
        fs::remove(paths::matchCase(folder / build.index->file));

    ASSERT_EQ(open("REBATI"), OpeningResult::Opened);
    opening.CloseSharedTables();
    std::map<std::string, std::vector<std::uint8_t>> rebuilt;
    for (const model::IndexBuild& build : model::dossierIndexBuilds())
        rebuilt[build.index->file] = test::readBytes(paths::matchCase(folder / build.index->file).string());
    EXPECT_GT(rebuilt["NOM.NDX"].size(), 20u * 512u);

    for (const model::IndexBuild& build : model::dossierIndexBuilds()) {
        TDbfTable alone;
        alone.SetDatabaseName(folder.string());
        alone.SetTableName(build.table);
        alone.Open();
        alone.IndexOn(build.index->file, {}, build.index->expression);
        alone.Close();
        EXPECT_EQ(test::readBytes(paths::matchCase(folder / build.index->file).string()), rebuilt[build.index->file])
            << build.index->file;
    }
}

TEST_F(DossierOpeningTest, ProgressCoversEveryStep)
{
    std::vector<int> done;
    int total = 0;
    opening.OnProgress = [&](std::string_view, int d, int t) {
        done.push_back(d);
        total = t;
    };
    ASSERT_EQ(open("LONG"), OpeningResult::Opened);
    EXPECT_EQ(total, 17);
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(done.front(), 0);
    EXPECT_EQ(done.back(), total);
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
}

} // namespace
} // namespace korbal::shell
