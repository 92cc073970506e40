// The first start without an installation folder: the questions asked, the
// installation made from the installation sources as korbal-setup makes it,
// and what stays untouched when the operator declines or the making fails.
#include "shell/first_start.h"

#include "model/catalogue.h"
#include "setup/installation.h"
#include "storage/dbf_table.h"

#include <QWidget>

#include "ui_test_support.h"

#include <algorithm>
#include <fstream>

namespace korbal::test {
namespace {

namespace fs = std::filesystem;
using ui::Answer;
using Kind = ui::ScriptedDialogs::Kind;

class FirstStartTest : public WindowTest {
protected:
    fs::path root() const { return dir.path() / "KORBAL"; }
    fs::path demo() const { return dir.path() / "ABO" / "DEMO"; }

    shell::FirstStartOptions options() const
    {
        shell::FirstStartOptions o;
        o.root = root();
        o.sourceFolder = KORBAL_INSTALL_SOURCE;
        o.demoSubscribers = 30;
        return o;
    }

    //! The dossier names of the registry, opened as the program opens it.
    std::vector<std::string> registeredDossiers() const
    {
        TDbfTable registry;
        registry.SetDatabaseName(root().string());
        registry.SetTableName(model::registryTable().file);
        registry.SetEncryptionKey(model::registryTable().password);
        registry.Open();
        std::vector<std::string> names;
        for (registry.First(); !registry.Eof(); registry.Next())
            names.push_back(registry.FieldByName("DOSSIER").AsString());
        return names;
    }

    //! What the temporary folder (drive C) holds, by name.
    std::vector<std::string> driveC() const
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
};

TEST_F(FirstStartTest, OnlyAMissingOrEmptyFolderIsMissing)
{
    EXPECT_TRUE(shell::installationMissing(root()));
    fs::create_directory(root());
    EXPECT_TRUE(shell::installationMissing(root())) << "an empty folder made by hand";
    std::ofstream(root() / "notes.txt") << "x";
    EXPECT_FALSE(shell::installationMissing(root())) << "a folder holding anything is the operator's";
    std::ofstream(dir.path() / "FILE") << "x";
    EXPECT_FALSE(shell::installationMissing(dir.path() / "FILE")) << "a file of that name is not replaced";
}

TEST_F(FirstStartTest, DecliningMakesNothing)
{
    dialogs->answer(Answer::No);
    EXPECT_FALSE(shell::offerInstallation(options()));
    ASSERT_EQ(dialogs->messages().size(), 1u);
    EXPECT_EQ(dialogs->messages()[0].kind, Kind::Confirm);
    EXPECT_TRUE(dialogs->messages()[0].text.startsWith(
        QString::fromUtf8("Le dossier d'installation %1 n'existe pas encore.").arg(QString::fromStdString(root().string()))))
        << dialogs->messages()[0].text.toStdString();
    EXPECT_TRUE(driveC().empty());
}

// With and without the demo dossier, into no folder or an empty one: a
// complete installation under the folder's name, nothing left beside it.
TEST_F(FirstStartTest, MakesTheInstallationWithOrWithoutTheDemoDossier)
{
    struct Case {
        bool withDemo;
        bool emptyFolderThere;
    };
    for (const Case c : {Case{true, false}, Case{false, false}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << "demo " << c.withDemo << ", empty folder " << c.emptyFolderThere);
        fs::remove_all(root());
        fs::remove_all(dir.path() / "ABO");
        if (c.emptyFolderThere)
            fs::create_directory(root());
        dialogs->clear();
        dialogs->answer(Answer::Yes);
        dialogs->answer(c.withDemo ? Answer::Yes : Answer::No);

        ASSERT_TRUE(shell::offerInstallation(options()));

        const auto& shown = dialogs->messages();
        ASSERT_EQ(shown.size(), 3u) << dialogs->texts().join(" | ").toStdString();
        EXPECT_TRUE(shown[0].text.contains(c.emptyFolderThere ? QString::fromUtf8("est vide")
                                                              : QString::fromUtf8("n'existe pas encore")));
        EXPECT_EQ(shown[1].text,
                  QString::fromUtf8("Y ajouter le dossier de démonstration « LA REVUE DU JARDIN » (30 abonnés fictifs, "
                                    "dans %1) ?")
                      .arg(QString::fromStdString(demo().string())));
        EXPECT_EQ(shown[2].kind, Kind::Inform);
        EXPECT_TRUE(shown[2].text.startsWith(
            QString::fromUtf8("Installation créée dans %1.").arg(QString::fromStdString(root().string()))));

        for (const char* part : {"FICBASE/ABONNES.DBF", "FICPTT", "GTRANS.DBF", "BKQUERY.INI", "EXPORT", "report",
                                 "courrier"})
            EXPECT_TRUE(fs::exists(root() / part)) << part;
        if (c.withDemo) {
            EXPECT_EQ(registeredDossiers(), std::vector<std::string>{setup::DemoDossierName});
            EXPECT_TRUE(fs::exists(demo() / "ABONNES.DBF"));
            EXPECT_EQ(driveC(), (std::vector<std::string>{"ABO", "KORBAL"}));
        } else {
            EXPECT_TRUE(registeredDossiers().empty());
            EXPECT_EQ(driveC(), std::vector<std::string>{"KORBAL"});
        }
        EXPECT_FALSE(shell::installationMissing(root()));
    }
}

// A failure is shown and leaves drive C as it was: no folder half made, and
// never an operator's dossier removed.
TEST_F(FirstStartTest, AFailureIsShownAndLeavesDriveCAsItWas)
{
    shell::FirstStartOptions noSources = options();
    noSources.sourceFolder = dir.path() / "nowhere";
    dialogs->answer(Answer::Yes);
    dialogs->answer(Answer::Yes);
    EXPECT_FALSE(shell::offerInstallation(noSources));
    ASSERT_EQ(dialogs->messages().size(), 3u);
    EXPECT_EQ(dialogs->messages()[2].kind, Kind::Error);
    EXPECT_TRUE(dialogs->messages()[2].text.startsWith(
        QString::fromUtf8("L'installation n'a pas pu être créée dans %1 :\n").arg(QString::fromStdString(root().string()))))
        << dialogs->messages()[2].text.toStdString();
    EXPECT_TRUE(driveC().empty());

    // Failing half-way, the installation made (a file stands where the demo
    // dossier's folder goes): nothing of it stays, under any name.
    std::ofstream(dir.path() / "ABO") << "a file";
    dialogs->clear();
    dialogs->answer(Answer::Yes);
    dialogs->answer(Answer::Yes);
    EXPECT_FALSE(shell::offerInstallation(options()));
    ASSERT_EQ(dialogs->messages().size(), 3u);
    EXPECT_EQ(dialogs->messages()[2].kind, Kind::Error);
    EXPECT_EQ(driveC(), std::vector<std::string>{"ABO"});
    fs::remove(dir.path() / "ABO");

    // The demo dossier's folder holds a dossier already: refused, kept.
    fs::create_directories(demo());
    std::ofstream(demo() / "ABONNES.DBF") << "the operator's";
    dialogs->clear();
    dialogs->answer(Answer::Yes);
    dialogs->answer(Answer::Yes);
    EXPECT_FALSE(shell::offerInstallation(options()));
    ASSERT_EQ(dialogs->messages().size(), 3u);
    EXPECT_EQ(dialogs->messages()[2].kind, Kind::Error);
    EXPECT_TRUE(dialogs->messages()[2].text.contains(QString::fromUtf8("contient déjà les fichiers d'un dossier")))
        << dialogs->messages()[2].text.toStdString();
    EXPECT_EQ(driveC(), std::vector<std::string>{"ABO"});
    std::ifstream kept(demo() / "ABONNES.DBF");
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "the operator's");
}

} // namespace
} // namespace korbal::test
