#pragma once

#include "ui/form.h"

#include <functional>

class QMenu;

namespace korbal::shell {

//! The main window: the main menu from which every function is reached, the
//! status bar whose first panel names the current account, and the
//! background picture. Closing it ends the program, after confirmation.
//! Each menu item calls the hook of the window it opens; start-up sets the
//! hooks of the windows it creates.
class TMenuGeneral : public ui::Form {
public:
    TMenuGeneral();

    // Hooks of the menu items.
    std::function<void()> Adresses;       //!< account selection, then the entry window
    std::function<void()> ComptesClients; //!< accounts, maintenance
    std::function<void()> ComptesTiers;   //!< paying third parties, maintenance
    std::function<void()> TarifsAbonnement;
    std::function<void()> CommandeProduits;
    std::function<void()> Query;
    std::function<void()> EtudeDesRelances;
    std::function<void()> HorsSerie;
    std::function<void()> Archivage;
    std::function<void()> MajAboncpl;
    std::function<void()> Parametrage;
    std::function<void()> SauvegardeDossier;
    //! Shows the dossier selection modally; its modal result.
    std::function<int()> SelectionDossier;

    //! Disables "Mise à Jours" and "Outils" (a dossier must be selected
    //! again), as the treatments that change a dossier as a whole do.
    void DisableDataMenus();
    //! The account's name in the first panel of the status bar.
    void setAccountName(const QString& name) { setPanelText(0, name); }

    // Menu handlers.
    void SelectionDossier1Click();
    void Quitte1Click();

private:
    void FormActivate();
    bool FormCloseQuery();
    void addItem(QMenu* group, const char* name, const char* caption, std::function<void()>& hook);
};

namespace menutext {
inline const char* const Caption = "Gestion des Abonnements - Version 2.9.5";
inline const char* const CloseQuestion = "Fermer l'application ?";
//! The hint of an item whose window is not there yet.
inline const char* const ComesLater = "Bientôt disponible : la fenêtre de cette fonction viendra dans une prochaine version";
} // namespace menutext

//! The items of the main menu whose window exists, each opened through its
//! hook set at start-up. Every other item of the menu groups stays disabled
//! with the hint menutext::ComesLater, never enabled and silent: a new
//! window adds its item here.
inline const char* const ItemsWithWindow[] = {"Adresses1",
                                              "ComptesClients1",
                                              "ComptesTiers1",
                                              "Produits2",
                                              "Produits1",
                                              "Query1",
                                              "EtudedesRelances1",
                                              "MiseJoursHorsSrie1",
                                              "Archivage1",
                                              "MiseJoursdufichierAboncpl1",
                                              "Paramtrage1",
                                              "SauvegardedunDossier1"};

//! How long hints stay shown while the main window is active.
inline constexpr int HintHidePause = 10000;

} // namespace korbal::shell
