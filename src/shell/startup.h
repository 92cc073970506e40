#pragma once

#include "backup/maj_gtrans.h"
#include "backup/sauvegarde.h"
#include "entry/maj_commande.h"
#include "notes/main_form.h"
#include "query/adhoc_form.h"
#include "query/query_repl.h"
#include "query/save_query_as.h"
#include "report_windows/cheque_list.h"
#include "report_windows/order_labels.h"
#include "report_windows/listing_origine.h"
#include "report_windows/listing_reexpedition.h"
#include "report_windows/selection_report_fichier.h"
#include "report_windows/listing.h"
#include "report_windows/report_query_dialogs.h"
#include "report_windows/selection_report_origine.h"
#include "report_windows/deposit_reports.h"
#include "report_windows/invoice_reports.h"
#include "report_windows/letters.h"
#include "model/data_module.h"
#include "entry/entry_state.h"
#include "model/work_folder.h"
#include "reference/compte_tiers.h"
#include "reference/maj_produits.h"
#include "reference/postal_lookups.h"
#include "reference/select_client.h"
#include "reference/tarifs_abonnement.h"
#include "shell/menu_general.h"
#include "shell/syst_sel_dossier.h"
#include "tools/archivage.h"
#include "tools/ctl_aboncpl.h"
#include "tools/etude_hors_series.h"
#include "tools/etude_relances.h"

#include <functional>

#include <memory>
#include <string>
#include <vector>

namespace korbal::shell {

//! Every window of the program and the data module, each created once at
//! start-up in the program's fixed order and kept until the end. The
//! windows reach one another through this object.
class Windows {
public:
    //! Creates everything in order; nothing is shown.
    Windows();
    ~Windows();
    Windows(const Windows&) = delete;
    Windows& operator=(const Windows&) = delete;

    //! The dossier folder every data component of every window registers
    //! with; it outlives them all. A window with such components takes it in
    //! its constructor (create(slot, name, WorkFolder)) and holds one
    //! registration per component: a table or query by its SetDatabaseName,
    //! anything else by a function (the notes editor's Label1 showing the
    //! folder's text).
    model::WorkFolder WorkFolder;

    // In creation order. The main window comes first: it is the
    // application's main window, whose closing ends the program.
    std::unique_ptr<TMenuGeneral> MenuGeneral;
    std::unique_ptr<entry::TMajCommande> MajCommande;
    std::unique_ptr<reference::TCodePostaux> CodePostaux;
    std::unique_ptr<reference::TTridis> Tridis;
    std::unique_ptr<reference::TSelectClient> SelectClient;
    std::unique_ptr<TSystSelDossier> SystSelDossier;
    std::unique_ptr<reference::TMajProduits> MajProduits;
    std::unique_ptr<report_windows::TRapportCheques> RapportCheques;
    std::unique_ptr<report_windows::TRapportChequesHP> RapportChequesHP;
    std::unique_ptr<report_windows::TRapportCommandes> RapportCommandes;
    std::unique_ptr<report_windows::TRapportCommandesDetail> RapportCommandesDetail;
    std::unique_ptr<report_windows::TRapportEtiquettes> RapportEtiquettes;
    std::unique_ptr<query::TAdhocForm> AdhocForm;
    std::unique_ptr<query::TSaveQueryAs> SaveQueryAs;
    std::unique_ptr<model::TBaseDeDonnes> BaseDeDonnes;
    std::unique_ptr<report_windows::TReportFactureDueTiers> ReportFactureDueTiers;
    std::unique_ptr<report_windows::TReportFacturePayeeTiers> ReportFacturePayeeTiers;
    std::unique_ptr<reference::TETRANGER> ETRANGER;
    std::unique_ptr<reference::TTarifsAbonnement> TarifsAbonnement;
    std::unique_ptr<report_windows::TLISTING> Listing;
    std::unique_ptr<reference::TCompteTiers> CompteTiers;
    std::unique_ptr<report_windows::TIndexReportQuery> IndexReportQuery;
    std::unique_ptr<report_windows::TSelectionReportOrigine> SelectionReportOrigine;
    std::unique_ptr<report_windows::TListingReexpedition> ListingReexpedition;
    std::unique_ptr<report_windows::TListingOrigine> ListingOrigine;
    std::unique_ptr<report_windows::TSelectionReportQuery> SelectionReportQuery;
    std::unique_ptr<report_windows::TRemboursementQuery> RemboursementQuery;
    std::unique_ptr<tools::TArchivage> Archivage;
    std::unique_ptr<tools::TEtudeDesRelances> EtudeDesRelances;
    std::unique_ptr<report_windows::TSelectionReportFichier> SelectionReportFichier;
    std::unique_ptr<notes::TMainForm> MainForm;
    std::unique_ptr<query::TQueryRepl> QueryRepl;
    std::unique_ptr<report_windows::TListeChq> ListeChq;
    std::unique_ptr<tools::TEtudeDesHorsSeries> EtudeDesHorsSeries;
    std::unique_ptr<report_windows::TReportRemboursement> ReportRemboursement;
    std::unique_ptr<report_windows::TReportCourrier> ReportCourrier;
    std::unique_ptr<tools::TCtlAboncpl> CtlAboncpl;
    std::unique_ptr<backup::TSauvegarde> Sauvegarde;
    std::unique_ptr<backup::TMajGTrans> MajGTrans;

    //! The open dossier's folder and the name of the current account: set
    //! by the dossier selection, the name replaced by the account selection,
    //! read by every window.
    entry::DossierState Dossier;

    //! Connects the entry window: its status bar shows the current account
    //! and the "Adresses" path shows it after the account selection.
    void ConnectEntryWindow(ui::Form* entryWindow);

    // The main menu's paths through the account window.
    //! "Adresses": the account selection (modal), then the entry window,
    //! whether an account was selected or not.
    void Adresses();
    //! "Comptes Clients": the accounts in maintenance, not modal.
    void ComptesClients();
    //! "Comptes Tiers Payeurs", "Tarifs Abonnement", "Commande Produits":
    //! the payers, price codes and products in maintenance, not modal.
    void ComptesTiers();
    void TarifsAbonnementMaintenance();
    void CommandeProduits();
    //! The "Outils" items: each window modal, once the entry in progress in
    //! the entry window is saved (they rewrite the subscribers under it).
    void OpenTreatment(ui::Form& window);
    //! A report window of the entry window: it reads the entry window's
    //! values, works in the open dossier and opens, not modal, from the
    //! entry window's items of its name.
    void ConnectReportWindow(report_windows::ReportWindow& window);

    //! The selected account's values that the exports write (empty texts
    //! when no account is open).
    query::AccountValues SelectedAccount();

    //! Names of the windows and modules created, in creation order.
    const std::vector<std::string>& creationOrder() const { return m_order; }

private:
    template <typename T, typename... Args>
    void create(std::unique_ptr<T>& slot, const char* name, Args&&... args);
    //! The hooks by which the windows call one another.
    void connectWindows();
    //! Shows the entry window after "Adresses"; empty until connected.
    std::function<void()> m_showEntryWindow;
    std::vector<std::string> m_order;
};

} // namespace korbal::shell
