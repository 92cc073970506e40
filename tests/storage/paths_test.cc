/*
 * Checks how paths::resolve maps DOS-style names onto the host folder tree. Drive C stands for the
 * parent of the installation root, and other drives come from the [Drives] section of Drives.ini
 * in that root. Relative names start at the current folder. Existing components are matched
 * without regard to case, while new ones keep their spelling. The fixture points the root at a
 * scratch tree and restores both the root and the working folder afterwards, so no test leaks
 * either into the next.
 */
#include "storage/paths.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace korbal {
namespace {

namespace fs = std::filesystem;

// An installation folder KORBAL inside a temporary folder that stands for
// drive C, with folders and files in mixed case.
class Paths : public ::testing::Test {
protected:
    void SetUp() override
    {
        // m_dir plays drive C, so "C:\KORBAL\..." must land on this folder.
        m_root = m_dir.path() / "KORBAL";
        fs::create_directories(m_root / "export");
        fs::create_directories(m_root / "Abo" / "revue1");
        // Stored in upper case so the lower-case lookup below can only succeed by matching without
        // case.
        std::ofstream(m_root / "Abo" / "revue1" / "NOM.NDX") << "x";
        // Target of drive D in the second test; "D:\abo" has to find this upper-case ABO.
        fs::create_directories(m_dir.path() / "srv" / "ABO");
        paths::setInstallationRoot(m_root);
        // Saved so TearDown can put the process back where it was.
        m_oldCwd = fs::current_path();
    }
    void TearDown() override
    {
        fs::current_path(m_oldCwd);
        paths::setInstallationRoot(paths::defaultInstallationRoot());
    }

    test::TempDir m_dir;
    fs::path m_root;
    fs::path m_oldCwd;
};

TEST_F(Paths, DriveCIsTheParentOfTheInstallationFolder)
{
    EXPECT_EQ(paths::resolve("C:\\KORBAL\\EXPORT\\TEMP.TXT"), m_root / "export" / "TEMP.TXT");
    EXPECT_EQ(paths::resolve("c:\\korbal\\abo\\REVUE1\\nom.ndx"), m_root / "Abo" / "revue1" / "NOM.NDX");
    // A trailing backslash yields the root itself, with nothing appended.
    EXPECT_EQ(paths::resolve("C:\\KORBAL\\"), m_root);
    // A name that starts with a backslash but has no drive resolves as on drive C here.
    EXPECT_EQ(paths::resolve("\\KORBAL\\EXPORT"), m_root / "export");
    EXPECT_TRUE(paths::driveAvailable('c'));
}

TEST_F(Paths, OtherDrivesComeFromTheDrivesFile)
{
    EXPECT_FALSE(paths::driveFolder('D'));
    EXPECT_FALSE(paths::driveAvailable('D'));
    // The D entry under [Other] must be ignored. CRLF line ends and spaces around '=' must be
    // accepted in [Drives].
    std::ofstream(m_root / "Drives.ini") << "; mapped drives\n[Other]\nD=/nowhere\n[Drives]\r\nD = "
                                         << (m_dir.path() / "srv").string() << "\r\nE=/does/not/exist\n";
    // Setting the root again drops the drive map read earlier.
    paths::setInstallationRoot(m_root); // forget what was read
    EXPECT_EQ(paths::resolve("D:\\abo\\T.DBF"), m_dir.path() / "srv" / "ABO" / "T.DBF");
    EXPECT_TRUE(paths::driveAvailable('d'));
    // A mapping to a folder that does not exist does not make the drive available.
    EXPECT_FALSE(paths::driveAvailable('E'));
    EXPECT_FALSE(paths::driveAvailable('F'));
    // An unmapped drive still yields a path, just one that does not exist.
    EXPECT_FALSE(fs::exists(paths::resolve("F:\\X.DBF")));
}

TEST_F(Paths, RelativeNamesAreTakenFromTheCurrentFolder)
{
    fs::current_path(m_root);
    EXPECT_EQ(paths::resolve("ABO\\REVUE1"), m_root / "Abo" / "revue1");
    fs::current_path(m_root / "Abo" / "revue1");
    EXPECT_EQ(paths::resolve("Nom.NDX"), m_root / "Abo" / "revue1" / "NOM.NDX");
    // A new file keeps the name as written.
    EXPECT_EQ(paths::resolve("Prenom.NDX"), m_root / "Abo" / "revue1" / "Prenom.NDX");
    EXPECT_EQ(paths::resolve("NEW\\Sub\\F.TXT"), m_root / "Abo" / "revue1" / "NEW" / "Sub" / "F.TXT");
}

TEST_F(Paths, NetworkNamesAndOtherSchemesAreLeftAlone)
{
    // UNC names only get forward slashes; no case matching is done on them.
    EXPECT_EQ(paths::resolve("\\\\SERVEUR\\abo\\T.DBF").string(), "//SERVEUR/abo/T.DBF");
    EXPECT_EQ(paths::resolve("ftp:X").string(), "ftp:X");
    // A host path that is already absolute is still matched against existing names by case.
    EXPECT_EQ(paths::resolve((m_root / "EXPORT").string()), m_root / "export");
}

} // namespace
} // namespace korbal
