#include "backup/maj_gtrans.h"
#include "backup/sauvegarde.h"
#include "mail/smtp_sink.h"
#include "model/catalogue.h"
#include "shell/dossier_test_support.h"
#include "storage/lock_test_support.h"
#include "ui_test_support.h"

#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fstream>

namespace korbal::backup {
namespace {

namespace fs = std::filesystem;
using test::readFile;

void setParameters(const fs::path& root, const std::map<std::string, std::string>& values)
{
    TDbfTable t;
    t.SetDatabaseName(root.string());
    t.SetTableName("GTRANS.DBF");
    t.Open();
    if (t.IsEmpty())
        t.Append();
    else
        t.Edit();
    for (const auto& [field, value] : values)
        t.FieldByName(field).SetAsString(value);
    t.Post();
}

int gtransRecords(const fs::path& root)
{
    DbfTableFile file((root / "GTRANS.DBF").string(), false, true);
    return file.NumRecs();
}

class SauvegardeTest : public test::WindowTest {
protected:
    void SetUp() override
    {
        model::createTable(model::mailTable(), install.root().string());
        TDbfTable t;
        t.SetDatabaseName(install.root().string());
        t.SetTableName("VELMOR.DBF");
        t.SetEncryptionKey(model::ReferenceKey);
        t.Open();
        for (const shell::DossierEntry& e : {shell::DossierEntry{"REVUE B", "ABO\\REVUEB", "C"},
                                             shell::DossierEntry{"LA REVUE DU JARDIN", "ABO\\mon jardin", "C"},
                                             shell::DossierEntry{"ABSENTE", "ABO\\nulle part", "C"},
                                             shell::DossierEntry{"SUR E", "ABO\\X", "E"}}) {
            t.Append();
            t.FieldByName("DOSSIER").SetAsString(e.DOSSIER);
            t.FieldByName("REPERTOIRE").SetAsString(e.REPERTOIRE);
            t.FieldByName("DISQUE").SetAsString(e.DISQUE);
            t.Post();
        }
        for (const char* folder : {"REVUEB", "mon jardin"}) {
            fs::create_directories(install.dossier(folder));
            locktest::makeSubscriberTable((install.dossier(folder) / "ABONNES.DBF").string(), 200);
            std::ofstream(install.dossier(folder) / "planing.txt") << "notes\r\n";
        }
    }
    void TearDown() override
    {
        window.close();
        WindowTest::TearDown();
    }

    void choose(const std::string& dossier)
    {
        ASSERT_TRUE(window.Registry.Registry.Locate("DOSSIER", {FieldValue::Text(dossier)}));
        window.RxDBGrid1CellClick(0);
    }
    QString status() const { return window.Memo1->toPlainText(); }
    void mailTo(int port)
    {
        setParameters(install.root(), {{"HOST", "127.0.0.1"},
                                       {"PORT", std::to_string(port)},
                                       {"MAIL_FROM", "abonnements@editeur.fr"},
                                       {"MAIL_TO", "sauvegarde@editeur.fr, copie@editeur.fr"},
                                       {"SUBJECT", "Sauvegarde du dossier"},
                                       {"BODY", "Voici la sauvegarde du dossier "}});
    }

    test::TestInstallation install;
    TSauvegarde window;
};

TEST_F(SauvegardeTest, ChosenDossierIsArchivedWholeAndSentOncePerSend)
{
    test::SmtpSink sink(install.driveC() / "serveur");
    mailTo(sink.port());
    window.Show();
    EXPECT_EQ(status(), QString::fromUtf8("Merci de patienter ! Un message de succés ou d'erreur va \n"
                                          "apparaitre dès la fin de la transmission."));
    EXPECT_EQ(window.RxDBGrid1->cellText(0, 0), QStringLiteral("ABSENTE")) << "the registry sorted by name";

    choose("LA REVUE DU JARDIN");
    EXPECT_EQ(window.Revue, "LA-REVUE-DU-JARDIN");
    EXPECT_EQ(window.RepWork, "C:\\ABO\\mon jardin");
    const fs::path archive = install.root() / "LA-REVUE-DU-JARDIN.zip";
    ASSERT_TRUE(fs::exists(archive)) << status().toStdString();
    EXPECT_EQ(window.ProgressBar1->value(), window.ProgressBar1->maximum());
    EXPECT_EQ(status(), QString());
    const std::string log = (install.driveC() / "unzip.log").string();
    EXPECT_EQ(std::system(("unzip -t '" + archive.string() + "' > '" + log + "' 2>&1").c_str()), 0);
    EXPECT_NE(readFile(log).find("mon jardin/ABONNES.DBF"), std::string::npos) << readFile(log);

    window.BitBtn1->click();
    EXPECT_EQ(status(), QString::fromUtf8("Sauvegarde envoyé !"));
    window.BitBtn1->click();
    EXPECT_EQ(status(), QString::fromUtf8("Sauvegarde envoyé !"));
    ASSERT_EQ(sink.count(), 2);
    const std::string bytes = readFile(archive);
    for (int n : {1, 2}) {
        SCOPED_TRACE(n);
        const auto received = sink.message(n);
        EXPECT_EQ(received.fields.find("Subject")->second, "Sauvegarde du dossier");
        EXPECT_EQ(received.fields.count("rcpt"), 2u);
        // BODY as stored (trailing blanks removed), then the dossier's name.
        EXPECT_EQ(received.body, "Voici la sauvegarde du dossierLA REVUE DU JARDIN");
        ASSERT_EQ(received.attachments.size(), 1u) << "each send carries the archive once";
        EXPECT_EQ(received.attachmentNames[0], "LA-REVUE-DU-JARDIN.zip");
        EXPECT_TRUE(received.attachments[0] == bytes);
    }

    window.BitBtn2->click();
    EXPECT_FALSE(fs::exists(archive));
}

TEST_F(SauvegardeTest, FailedSendSaysWhyAndKeepsTheArchive)
{
    mailTo(test::unusedPort());
    window.Show();
    choose("REVUE B");
    const fs::path archive = install.root() / "REVUE-B.zip";
    ASSERT_TRUE(fs::exists(archive));
    window.BitBtn1->click();
    EXPECT_TRUE(status().startsWith(QStringLiteral("ERROR: "))) << status().toStdString();
    EXPECT_TRUE(status().contains(QStringLiteral("127.0.0.1"))) << status().toStdString();
    EXPECT_TRUE(fs::exists(archive)) << "a failed send never deletes the archive";

    // A port that is not a number stops before any connection.
    setParameters(install.root(), {{"PORT", "2x"}});
    window.BitBtn1->click();
    EXPECT_EQ(status(), QString::fromUtf8("ERROR: '2x' n'est pas un numéro de port valide (1 à 65535)"));
    EXPECT_TRUE(fs::exists(archive));
}

TEST_F(SauvegardeTest, NothingIsSentWithoutAWholeArchiveOfTheChosenDossier)
{
    test::SmtpSink sink(install.driveC() / "serveur");
    mailTo(sink.port());
    window.Show();
    window.BitBtn1->click();
    EXPECT_EQ(status(), QString::fromUtf8("ERROR: aucune archive n'a été faite : choisissez d'abord dans la "
                                          "liste le dossier à sauvegarder"));

    // A dossier whose folder is missing gives no archive, and no message.
    choose("ABSENTE");
    EXPECT_TRUE(status().startsWith(QStringLiteral("ERROR: Le dossier "))) << status().toStdString();
    EXPECT_FALSE(fs::exists(install.root() / "ABSENTE.zip"));
    // A drive that is not there says so.
    choose("SUR E");
    EXPECT_EQ(status(), QString::fromUtf8("ERROR: le lecteur E: du dossier n'est pas disponible"));
    window.BitBtn1->click();
    EXPECT_TRUE(status().startsWith(QStringLiteral("ERROR: aucune archive"))) << status().toStdString();

    // Deleted by "Supprime le fichier", the archive is not sent either.
    choose("REVUE B");
    window.BitBtn2->click();
    window.BitBtn1->click();
    EXPECT_TRUE(status().startsWith(QStringLiteral("ERROR: aucune archive"))) << status().toStdString();
    EXPECT_EQ(sink.count(), 0);
}

class MajGTransTest : public test::WindowTest {
protected:
    test::TestInstallation install;
    TMajGTrans window;
};

TEST_F(MajGTransTest, EmptyTableGetsItsFirstRecordAsTyped)
{
    model::createTable(model::mailTable(), install.root().string());
    dialogs->modal([](ui::Form& f) {
        auto& w = static_cast<TMajGTrans&>(f);
        EXPECT_EQ(w.caption(), QString::fromUtf8("Paramètres Transfert de Sauvegarde"));
        EXPECT_TRUE(w.DBEdit1->text().isEmpty());
        w.DBEdit1->setFocus();
        test::typeText(w.DBEdit1, QStringLiteral("smtp.exemple.fr"));
        test::typeText(w.DBEdit4, QString::fromUtf8("a@exemple.fr, b@exemple.fr"));
    });
    window.ShowModal();
    ASSERT_EQ(gtransRecords(install.root()), 1);
    {
        TDbfTable t;
        t.SetDatabaseName(install.root().string());
        t.SetTableName("GTRANS.DBF");
        t.Open();
        EXPECT_EQ(t.FieldByName("HOST").AsString(), "smtp.exemple.fr");
        EXPECT_EQ(t.FieldByName("MAIL_TO").AsString(), "a@exemple.fr, b@exemple.fr");
    }

    // Opened again: the same record, shown and kept; closing untouched adds
    // nothing.
    dialogs->modal([](ui::Form& f) {
        EXPECT_EQ(static_cast<TMajGTrans&>(f).DBEdit1->text(), QStringLiteral("smtp.exemple.fr"));
    });
    window.ShowModal();
    EXPECT_EQ(gtransRecords(install.root()), 1);

    // An empty table closed untouched keeps one empty record.
    fs::remove(install.root() / "GTRANS.DBF");
    model::createTable(model::mailTable(), install.root().string());
    dialogs->modal([](ui::Form&) {});
    window.ShowModal();
    EXPECT_EQ(gtransRecords(install.root()), 1);
}

} // namespace
} // namespace korbal::backup
