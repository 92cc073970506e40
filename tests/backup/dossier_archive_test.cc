/*
 * Tests archiveDossier and restoreDossier on a sample dossier built on disk. The cases are a full
 * round trip checked with the unzip tool, refusal to restore over an existing folder or from
 * entries that climb out of the target, a table held by another process, a table rewritten during
 * backups, and a write failure forced by a file-size limit. Child processes and Signal objects
 * from the lock test support play the other user, so locks and writes come from a separate
 * process. Small helpers read and write whole files and compare folder trees by relative name and
 * bytes.
 */
#include "backup/dossier_archive.h"
#include "storage/dbf_table_file.h"
#include "storage/lock_test_support.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <map>
#include <set>
#include <thread>
#include <random>
#include <sys/resource.h>

namespace korbal::backup {
namespace {

namespace fs = std::filesystem;
using locktest::Child;
using locktest::Signal;
using test::TempDir;

std::string readAll(const fs::path& file)
{
    // Binary mode keeps the bytes exact; a file that cannot be opened gives an empty string.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

std::string randomBytes(std::size_t size, unsigned seed)
{
    // A fixed seed gives the same bytes on every run, each one the low 8 bits of a generator
    // output.
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = char(generator() & 0xFF);
    return bytes;
}

//! Every regular file under a folder, by relative name, with its bytes.
std::map<std::string, std::string> contents(const fs::path& folder)
{
    std::map<std::string, std::string> out;
    // Keys are relative paths with forward slashes, so trees at different roots compare, for
    // example EXPORT/liste été.txt in both the dossier and its restored copy.
    for (const auto& item : fs::recursive_directory_iterator(folder))
        if (item.is_regular_file())
            out[fs::relative(item.path(), folder).generic_string()] = readAll(item.path());
    return out;
}

//! `unzip -t` of an archive: its exit status and what it printed.
std::pair<int, std::string> unzipTest(const fs::path& archive)
{
    const fs::path log = archive.string() + ".log";
    // The paths are single-quoted for the shell because the dossier's path holds spaces; the
    // output goes to a log beside the archive.
    const std::string command = "unzip -t '" + archive.string() + "' > '" + log.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    std::string text = readAll(log);
    fs::remove(log);
    // The status is -1 when unzip did not exit normally, for example when a signal ended it.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

//! A dossier of a few tables, an index, the notes file and a subfolder,
//! in a folder whose path holds spaces.
fs::path makeDossier(const fs::path& under)
{
    const fs::path dossier = under / "mes dossiers" / "LA REVUE DU JARDIN";
    fs::create_directories(dossier / "EXPORT");
    locktest::makeSubscriberTable((dossier / "ABONNES.DBF").string(), 300);
    locktest::makeSubscriberTable((dossier / "ENTETE.DBF").string(), 20);
    // NOM.NDX is random bytes, not a real index, so the archive has to carry a file it cannot
    // interpret without changing it.
    writeAll(dossier / "NOM.NDX", randomBytes(4096, 3));
    writeAll(dossier / "planing.txt", "{\\rtf1 notes}");
    writeAll(dossier / "EXPORT" / "liste été.txt", "une ligne\r\n");
    return dossier;
}

TEST(DossierArchive, ArchiveHoldsTheWholeFolderAndRestoresIt)
{
    TempDir dir;
    const fs::path dossier = makeDossier(dir.path());
    const fs::path archive = dir.path() / "LA-REVUE-DU-JARDIN.zip";
    std::vector<std::pair<std::uint64_t, std::uint64_t>> steps;
    // The progress callback records every (done, total) pair it is given.
    archiveDossier(dossier, archive, [&](std::uint64_t done, std::uint64_t total) { steps.emplace_back(done, total); });

    const auto [status, listing] = unzipTest(archive);
    EXPECT_EQ(status, 0) << listing;
    // Entries are named under the dossier's own folder name, with the accented file kept inside
    // EXPORT.
    for (const char* name : {"LA REVUE DU JARDIN/ABONNES.DBF", "LA REVUE DU JARDIN/ENTETE.DBF",
                             "LA REVUE DU JARDIN/NOM.NDX", "LA REVUE DU JARDIN/planing.txt",
                             "LA REVUE DU JARDIN/EXPORT/liste été.txt"})
        EXPECT_NE(listing.find(name), std::string::npos) << name << "\n" << listing;
    EXPECT_FALSE(fs::exists(archive.string() + ".part"));

    ASSERT_FALSE(steps.empty());
    // Progress ends with done equal to total and never goes backward.
    EXPECT_EQ(steps.back().first, steps.back().second);
    for (std::size_t i = 1; i < steps.size(); ++i)
        EXPECT_LE(steps[i - 1].first, steps[i].first);

    // The restore target does not exist yet and has another name, though its parent exists; the
    // contents must still match byte for byte.
    const fs::path restored = dir.path() / "restauré" / "JARDIN 2";
    fs::create_directories(restored.parent_path());
    restoreDossier(archive, restored);
    EXPECT_EQ(contents(restored), contents(dossier));

    // A second archive of the same dossier replaces the first one whole.
    fs::remove(dossier / "NOM.NDX");
    // The second archive is written without a callback over the first one. NOM.NDX must be gone
    // from its listing, which shows the file was rewritten and not added to.
    archiveDossier(dossier, archive);
    EXPECT_EQ(unzipTest(archive).second.find("NOM.NDX"), std::string::npos);
}

TEST(DossierArchive, RestoreNeverOverwritesAndRefusesForeignEntries)
{
    TempDir dir;
    const fs::path dossier = makeDossier(dir.path());
    const fs::path archive = dir.path() / "sauvegarde.zip";
    archiveDossier(dossier, archive);

    // An existing folder, even empty, is never replaced.
    const fs::path existing = dir.path() / "EXISTANT";
    fs::create_directories(existing);
    try {
        restoreDossier(archive, existing);
        FAIL() << "restored over an existing folder";
    } catch (const BackupError& e) {
        // The error is matched on its French wording.
        EXPECT_NE(std::string(e.what()).find("existe déjà"), std::string::npos) << e.what();
    }
    // The folder stays empty, so nothing was written before the refusal.
    EXPECT_TRUE(fs::is_empty(existing));

    // Entries that leave the folder are refused, and nothing is left behind.
    const fs::path evil = dir.path() / "evil.zip";
    {
        int error = 0;
        zip_t* za = zip_open(evil.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(za, nullptr);
        static const char data[] = "x";
        zip_file_add(za, "REVUE/ABONNES.DBF", zip_source_buffer(za, data, 1, 0), 0);
        // The second entry climbs two levels above REVUE: unpacked under cible/REVUE it would land
        // at dir/dehors.txt, which is the path checked below.
        zip_file_add(za, "REVUE/../../dehors.txt", zip_source_buffer(za, data, 1, 0), 0);
        ASSERT_EQ(zip_close(za), 0);
    }
    const fs::path target = dir.path() / "cible" / "REVUE";
    fs::create_directories(target.parent_path());
    EXPECT_THROW(restoreDossier(evil, target), BackupError);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(dir.path() / "dehors.txt"));
    // cible must be empty: neither the target nor a temporary folder beside it survives the
    // refusal.
    EXPECT_TRUE(fs::is_empty(target.parent_path())) << "a temporary folder was left";
}

TEST(DossierArchive, TableLockedByAnotherUserStopsTheBackupWithoutAnArchive)
{
    TempDir dir;
    const fs::path dossier = makeDossier(dir.path());
    const fs::path archive = dir.path() / "REVUE.zip";
    writeAll(archive, "ancienne sauvegarde");
    Signal locked;
    Signal done;
    // The child opens ENTETE.DBF, locks record 3 and keeps the lock until done is posted; it exits
    // with 1 if it cannot get the lock.
    Child writer([&] {
        locked.keepWriteEnd();
        done.keepReadEnd();
        DbfTableFile table((dossier / "ENTETE.DBF").string(), true, true);
        table.GetRec(3);
        if (!table.RLock())
            return 1;
        locked.post();
        done.wait();
        return 0;
    });
    // The parent keeps the opposite ends: it waits on locked and posts done.
    locked.keepReadEnd();
    done.keepWriteEnd();
    // The backup starts only after the child holds the lock.
    ASSERT_TRUE(locked.wait());
    try {
        archiveDossier(dossier, archive);
        ADD_FAILURE() << "archived a table held by another user";
    } catch (const BackupError& e) {
        const std::string message = e.what();
        // The error names the table and says that another workstation is using it.
        EXPECT_NE(message.find("ENTETE.DBF"), std::string::npos) << message;
        EXPECT_NE(message.find("autre poste"), std::string::npos) << message;
    }
    // The lock is released only after the backup attempt, so it was held throughout.
    done.post();
    EXPECT_EQ(writer.wait(), 0);
    // The old archive is unchanged byte for byte, and no partial file is left.
    EXPECT_EQ(readAll(archive), "ancienne sauvegarde");
    EXPECT_FALSE(fs::exists(archive.string() + ".part"));
}

//! The generation written into every record of a table by a writer that
//! rewrites the table whole under its file lock.
std::set<int> generationsIn(const std::string& table)
{
    // Holds one entry for each distinct SEQ value, so a table copied whole between two rewrites
    // gives a set of size one.
    std::set<int> seen;
    DbfTableFile file(table, false, false);
    for (int n = 1; n <= file.NumRecs(); ++n) {
        file.GetRec(n);
        seen.insert(int(file.NumberGet("SEQ")));
    }
    return seen;
}

TEST(DossierArchive, TableRewrittenByAnotherProcessIsNeverArchivedTorn)
{
    TempDir dir;
    const fs::path dossier = makeDossier(dir.path());
    const std::string table = (dossier / "ABONNES.DBF").string();
    Signal started;
    Child writer([&] {
        started.keepWriteEnd();
        DbfTableFile file(table, true, true);
        // Each pass takes the file lock (retrying every 200 µs), writes the pass number into SEQ
        // of every record, then releases the lock.
        for (int generation = 1;; ++generation) {
            while (!file.FLock())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            for (int n = 1; n <= file.NumRecs(); ++n) {
                file.GetRec(n);
                file.NumberPut("SEQ", generation);
                file.PutRec(n);
                // A slow change: a copy taken now without the lock would
                // hold two generations.
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            file.LockOff();
            // The parent starts only after two whole generations have been written.
            if (generation == 2)
                started.post();
            // A user between two changes of the table.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 0;
    });
    started.keepReadEnd();
    ASSERT_TRUE(started.wait());
    // Six rounds, each with its own archive and restored folder, give more chances for a copy to
    // fall during a rewrite.
    for (int round = 0; round < 6; ++round) {
        const fs::path archive = dir.path() / ("R" + std::to_string(round) + ".zip");
        archiveDossier(dossier, archive);
        const fs::path restored = dir.path() / ("restored" + std::to_string(round));
        restoreDossier(archive, restored);
        const auto seen = generationsIn((restored / "ABONNES.DBF").string());
        // More than one value means the backup read the table in the middle of a rewrite.
        EXPECT_EQ(seen.size(), 1u) << "round " << round << ": the archived table mixes " << seen.size()
                                   << " generations";
    }
    ::kill(writer.pid(), SIGKILL);
    writer.wait();
}

TEST(DossierArchive, WriteFailureLeavesThePreviousArchiveAndNoPartialFile)
{
    TempDir dir;
    const fs::path dossier = makeDossier(dir.path());
    // 2 << 20 is 2 MiB of random bytes, which deflate cannot shrink below the 256 KiB limit, so
    // writing the archive has to fail.
    writeAll(dossier / "GROS.BIN", randomBytes(2 << 20, 9)); // does not compress
    const fs::path archive = dir.path() / "REVUE.zip";
    writeAll(archive, "ancienne sauvegarde");
    // The child process may write no file past 256 KiB: the archive write
    // fails as on a full disk.
    Child child([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit returns an error instead of killing the
        // child; the soft and hard limits are both 256 KiB.
        rlimit limit{256 * 1024, 256 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            archiveDossier(dossier, archive);
        } catch (const BackupError& e) {
            // Exit codes: 0 for the expected French write-failure message, 2 for any other
            // BackupError, 1 when no error was thrown.
            return std::string(e.what()).find("n'a pas pu être écrite") != std::string::npos ? 0 : 2;
        }
        return 1;
    });
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(readAll(archive), "ancienne sauvegarde");
    // Only the archive and the dossier tree may remain in the folder, so no partial or temporary
    // file is left behind.
    for (const auto& item : fs::directory_iterator(dir.path()))
        EXPECT_TRUE(item.path() == archive || item.path().filename() == "mes dossiers")
            << "left behind: " << item.path();
}

} // namespace
} // namespace korbal::backup
