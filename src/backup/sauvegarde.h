#pragma once

#include "shell/dossier_registry.h"
#include "storage/data_set.h"
#include "storage/dbf_table.h"
#include "ui/db_grid.h"
#include "ui/form.h"

#include <filesystem>
#include <string>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace korbal::backup {

namespace sauvegardetext {
inline const char* const Caption = "Sauvegarde";
inline const char* const Heading = "Choisissez ci-dessous le dossier à Sauvegarder, puis cliquez sur ENVOI PAR @MAIL ";
inline const char* const Send = "ENVOI PAR @MAIL";
inline const char* const Waiting = "Merci de patienter ! Un message de succés ou d'erreur va \n"
                                   "apparaitre dès la fin de la transmission.";
inline const char* const Note = "Envois le fichier de sauvegarde sur le serveur défini dans les paramètres";
inline const char* const Delete = "Supprime le fichier";
inline const char* const Quit = "Quitte";
inline const char* const Sent = "Sauvegarde envoyé !";
inline const char* const ErrorPrefix = "ERROR: ";
inline const char* const NoArchive =
    "aucune archive n'a été faite : choisissez d'abord dans la liste le dossier à sauvegarder";
} // namespace sauvegardetext

//! The backup window: the operator chooses a dossier of the registry, the
//! dossier is packed at once into "<installation>\<name>.zip" (spaces of
//! the name as "-"), and "ENVOI PAR @MAIL" sends that archive with the mail
//! parameters of GTRANS. The archive is complete before it can be sent, a
//! send carries it once, and only "Supprime le fichier" deletes it.
class TSauvegarde : public ui::Form {
public:
    TSauvegarde();
    ~TSauvegarde() override;

    // Controls.
    QLabel* Label1; //!< heading
    ui::DBGrid* RxDBGrid1;
    QPushButton* BitBtn1; //!< "ENVOI PAR @MAIL"
    QPlainTextEdit* Memo1; //!< the status box
    QLabel* Label2; //!< note
    QPushButton* BitBtn2; //!< "Supprime le fichier"
    QPushButton* BitBtn3; //!< "Quitte"
    QProgressBar* ProgressBar1;

    shell::DossierRegistry Registry;
    DataSource DataSource1{&Registry.Registry};
    TDbfTable Table1; //!< GTRANS.DBF

    // State of the chosen dossier.
    std::string Disk;
    std::string RepWork;
    std::string Revue;
    std::string ledAttachment;

    //! The archive of the chosen dossier as it is on this system.
    std::filesystem::path ArchivePath() const;
    //! Archive base name of a dossier name: spaces (and path separators,
    //! which would lead elsewhere) as "-".
    static std::string ArchiveBaseName(const std::string& dossier);

    // Handlers.
    void FormShow();
    void FormClose();
    void RxDBGrid1CellClick(int column);
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();

private:
    void showStatus(const QString& text);
    //! Repaints the progress without taking the operator's input.
    void repaintProgress();
    std::string m_dossierName; //!< DOSSIER of the chosen row
    bool m_archiveReady = false; //!< the archive of this choice was made whole
    bool m_busy = false;
};

} // namespace korbal::backup
