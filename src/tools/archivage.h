#pragma once

#include "model/work_folder.h"
#include "ui/form.h"

#include <array>
#include <functional>
#include <string>

class QLabel;
class QPushButton;

namespace korbal::model {
class TBaseDeDonnes;
}

namespace korbal::tools {

class IssueCloseError;

namespace archivagetext {
inline const char* const Caption = "Archivage";
inline const char* const Wait = "Patientez cette opération peut prendre quelques minutes";
inline const char* const Quit = "Quit";
inline const char* const Question = "Confirmez la procédure de mise à jour, attention vous devez avoir fait une "
                                    "sauvegarde avant de lancer cette procédure !";
//! Added to the question: the issue closed and the next one.
inline const char* const Issues = "Le numéro %1 sera clôturé ; le nouveau numéro en cours sera le %2.";
//! Added to the question when a close stopped before its end.
inline const char* const Resume = "Un archivage interrompu à l'étape %1 sera repris là où il s'est arrêté.";
inline const char* const OfferBackup = "Faire maintenant la sauvegarde ZIP du dossier dans %1 avant l'archivage ?";
inline const char* const BackupDone = "Sauvegarde faite : %1";
inline const char* const BackupFailed = "La sauvegarde du dossier a échoué : %1\n"
                                        "L'archivage n'a pas été lancé, le dossier n'a pas été modifié.";
inline const char* const HeldBeforeStart = "La table %1 est utilisée par un autre programme : l'archivage n'a "
                                           "pas été lancé, le dossier n'a pas été modifié.\nFermez l'autre "
                                           "programme puis relancez l'archivage.";
inline const char* const NotStarted = "L'archivage n'a pas pu être lancé : %1";
inline const char* const StoppedHeld = "L'archivage s'est arrêté à l'étape %1 « %2 » : la table %3 est "
                                       "utilisée par un autre programme.";
inline const char* const Stopped = "L'archivage s'est arrêté à l'étape %1 « %2 » (table %3) : %4";
inline const char* const StoppedAdvice = "Les étapes précédentes sont faites. Sélectionnez de nouveau le dossier "
                                         "puis relancez l'archivage : il reprendra à cette étape.";
inline const char* const NoFinMoiKept = "Le dernier numéro d'abonné (%1) est trop long pour NOFINMOI, qui garde "
                                        "sa valeur.";
inline const char* const StepOk = " OK ";
inline const char* const StepOkLower = " Ok ";
//! The progress lines, in screen order.
inline const char* const Steps[] = {
    "Recherche des fiches annulées par ctrl sup abonnes",
    "Recherche des fiches annulées dans abonnes",
    "Mise à jour du fichier des abonnés",
    "Recherche des fiches orphelines aboncpl",
    "Recherche des fiches annulées par  ctrl sup aboncpl",
    "Mise à jour du fichier des compléments :",
    "Mise à jour du fichier des mises à jour",
    "Recherche des fiches orphelines de tarifs abonnés",
    "Mise à jour du fichier des Tarifs Abonnement : ",
    "Le numéro de parution du magazine  a été incrémenté ",
};
} // namespace archivagetext

//! The issue close window: it runs as soon as it opens, after the
//! operator confirmed the close (the question names the issue closed and
//! the next one) and chose whether to make a ZIP backup of the dossier
//! first. Ten progress lines appear as the steps run, each marked at its
//! end. A close that stops says in the window at which step and why; the
//! next one resumes it. "Quit" closes the window and disables the data
//! menus: the dossier must be selected again.
class TArchivage : public ui::Form {
public:
    TArchivage();
    ~TArchivage() override;

    //! The shared tables, closed before the close runs.
    void SetDataModule(model::TBaseDeDonnes& module) { m_data = &module; }
    //! Follows the dossier folder.
    void RegisterWith(model::WorkFolder& folder);
    //! Disables "Mise à Jours" and "Outils" of the main window.
    std::function<void()> DisableDataMenus;

    // Controls.
    QLabel* Label1;                 //!< "Patientez ..."
    std::array<QLabel*, 10> Lines;  //!< the progress lines, steps 1 to 10
    std::array<QLabel*, 10> Marks;  //!< the red end marks at their right
    QLabel* Memo1;                  //!< what happened: backup, stop, notes
    QPushButton* BitBtn1;           //!< "Quit"

    // Handlers.
    void FormShow();
    void BitBtn1Click();

    //! The folder of the open dossier.
    const std::string& RepWork() const { return m_folder; }

private:
    void runClose();
    bool backup(long long issue);
    void showStopped(const IssueCloseError& e);
    void note(const QString& text);
    void repaintProgress();

    model::TBaseDeDonnes* m_data = nullptr;
    model::WorkFolder::Registration m_registration;
    std::string m_folder;
    bool m_running = false;
    bool m_quitting = false; //!< "Quit" pressed: the close that follows disables the data menus
    bool m_touched = false; //!< the shared tables were closed: a dossier must be selected again
};

} // namespace korbal::tools
