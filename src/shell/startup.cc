#include "shell/startup.h"

#include <initializer_list>
#include <utility>

namespace korbal::shell {

template <typename T, typename... Args>
void Windows::create(std::unique_ptr<T>& slot, const char* name, Args&&... args)
{
    slot = std::make_unique<T>(std::forward<Args>(args)...);
    m_order.push_back(name);
}

// The creation order of the whole program. The windows not written yet keep
// their place here as comments, so that each joins the list where it
// belongs: TMenuGeneral, TMajCommande, TCodePostaux, TTridis, TSelectClient,
// TSystSelDossier, TMajProduits, TRapportCheques, TRapportChequesHP,
// TRapportCommandes, TRapportCommandesDetail, TRapportEtiquettes,
// TAdhocForm, TQueryForm, TSaveQueryAs, TBaseDeDonnes,
// TReportFactureDueTiers, TReportFacturePayeeTiers, TETRANGER,
// TTarifsAbonnement, TLISTING, TCompteTiers, TIndexReportQuery,
// TSelectionReportOrigine, TSelectionReportQuery, TListingReexpedition,
// TListingOrigine, TRemboursementQuery, TArchivage, TEtudeDesRelances,
// TSelectionReportFichier, TMainForm, TQueryRepl, THelp, TListeChq,
// TEtudeDesHorsSeries, TReportRemboursement, TReportCourrier, TCtlAboncpl,
// TSauvegarde, TMajGTrans, TForm41.
Windows::Windows()
{
    create(MenuGeneral, "TMenuGeneral");
    create(MajCommande, "TMajCommande");
    create(CodePostaux, "TCodePostaux");
    create(Tridis, "TTridis");
    create(SelectClient, "TSelectClient");
    // The data module comes later in the order: the selection window reaches
    // it when it is first shown.
    create(SystSelDossier, "TSystSelDossier", WorkFolder,
           [this]() -> model::TBaseDeDonnes& { return *BaseDeDonnes; });
    create(MajProduits, "TMajProduits");
    create(RapportCheques, "TRapportCheques");
    create(RapportChequesHP, "TRapportChequesHP");
    create(RapportCommandes, "TRapportCommandes");
    create(RapportCommandesDetail, "TRapportCommandesDetail");
    create(RapportEtiquettes, "TRapportEtiquettes");
    create(AdhocForm, "TAdhocForm");
    create(SaveQueryAs, "TSaveQueryAs");
    create(BaseDeDonnes, "TBaseDeDonnes", WorkFolder);
    create(ReportFactureDueTiers, "TReportFactureDueTiers");
    create(ReportFacturePayeeTiers, "TReportFacturePayeeTiers");
    create(ETRANGER, "TETRANGER");
    create(TarifsAbonnement, "TTarifsAbonnement");
    create(Listing, "TLISTING");
    create(CompteTiers, "TCompteTiers");
    create(IndexReportQuery, "TIndexReportQuery");
    create(SelectionReportOrigine, "TSelectionReportOrigine");
    create(SelectionReportQuery, "TSelectionReportQuery");
    create(ListingReexpedition, "TListingReexpedition");
    create(ListingOrigine, "TListingOrigine");
    create(RemboursementQuery, "TRemboursementQuery");
    create(Archivage, "TArchivage");
    create(EtudeDesRelances, "TEtudeDesRelances");
    create(SelectionReportFichier, "TSelectionReportFichier");
    create(MainForm, "TMainForm", &WorkFolder);
    create(QueryRepl, "TQueryRepl");
    create(ListeChq, "TListeChq");
    create(EtudeDesHorsSeries, "TEtudeDesHorsSeries");
    create(ReportRemboursement, "TReportRemboursement");
    create(ReportCourrier, "TReportCourrier");
    create(CtlAboncpl, "TCtlAboncpl");
    create(Sauvegarde, "TSauvegarde");
    create(MajGTrans, "TMajGTrans");
    connectWindows();
}

void Windows::connectWindows()
{
    // The windows created before the data module are given its tables and
    // the look-ups created after them now.
    MajCommande->Connect(*BaseDeDonnes, *CodePostaux, *Tridis, *ETRANGER, &Dossier);
    MajCommande->SetSubscriptionWindows(*TarifsAbonnement, *CompteTiers);
    SelectClient->SetDataModule(*BaseDeDonnes);
    SelectClient->RegisterWith(WorkFolder);
    SelectClient->SetPublishedState(*MajCommande, Dossier);
    MenuGeneral->Adresses = [this] { Adresses(); };
    MenuGeneral->ComptesClients = [this] { ComptesClients(); };

    // The payers, products and price codes: their lists work in the dossier
    // folder and are rebuilt by a dossier opening through the data module.
    CompteTiers->SetDataModule(*BaseDeDonnes);
    CompteTiers->SetEntryState(*MajCommande);
    CompteTiers->RegisterWith(WorkFolder);
    MajProduits->SetDataModule(*BaseDeDonnes);
    MajProduits->SetEntryState(*MajCommande);
    MajProduits->SetAccountWindow(*SelectClient);
    MajProduits->RegisterWith(WorkFolder);
    MajCommande->ConnectOrderWindows(*CompteTiers, *MajProduits);
    TarifsAbonnement->SetDataModule(*BaseDeDonnes);
    TarifsAbonnement->RegisterWith(WorkFolder);
    MenuGeneral->ComptesTiers = [this] { ComptesTiers(); };
    MenuGeneral->TarifsAbonnement = [this] { TarifsAbonnementMaintenance(); };
    MenuGeneral->CommandeProduits = [this] { CommandeProduits(); };
    ConnectEntryWindow(MajCommande.get());
    // "Outils": the reminder study and the special issues work through
    // their queries in the dossier folder; the issue close and the
    // complement check end by asking for a new dossier selection.
    EtudeDesRelances->SetDataModule(*BaseDeDonnes);
    EtudeDesRelances->RegisterWith(WorkFolder);
    EtudeDesHorsSeries->SetDataModule(*BaseDeDonnes);
    EtudeDesHorsSeries->RegisterWith(WorkFolder);
    Archivage->SetDataModule(*BaseDeDonnes);
    Archivage->RegisterWith(WorkFolder);
    Archivage->DisableDataMenus = [this] { MenuGeneral->DisableDataMenus(); };
    CtlAboncpl->SetDataModule(*BaseDeDonnes);
    CtlAboncpl->RegisterWith(WorkFolder);
    CtlAboncpl->DisableDataMenus = [this] { MenuGeneral->DisableDataMenus(); };
    MenuGeneral->EtudeDesRelances = [this] { OpenTreatment(*EtudeDesRelances); };
    MenuGeneral->HorsSerie = [this] { OpenTreatment(*EtudeDesHorsSeries); };
    MenuGeneral->Archivage = [this] { OpenTreatment(*Archivage); };
    MenuGeneral->MajAboncpl = [this] { OpenTreatment(*CtlAboncpl); };
    // The origin and forwarding listings of the entry window: modal, once
    // the entry in progress is saved, as their closing moves the printed
    // codes of the complements.
    ListingOrigine->SetRangeDialog(*SelectionReportOrigine);
    ListingOrigine->SetDataModule(*BaseDeDonnes);
    ListingOrigine->RegisterWith(WorkFolder);
    ListingReexpedition->SetDataModule(*BaseDeDonnes);
    ListingReexpedition->RegisterWith(WorkFolder);
    MajCommande->Menu->setAction("TListingOrigine", [this] { OpenTreatment(*ListingOrigine); });
    MajCommande->Menu->setAction("TListingReexpedition", [this] { OpenTreatment(*ListingReexpedition); });
    // "Query": the saved queries, not modal; their results run in the open
    // dossier and export with the selected account's values.
    SelectionReportFichier->DossierName = [this] { return Dossier.SysDossier; };
    AdhocForm->RepWork = [this] { return WorkFolder.RepWork(); };
    AdhocForm->SaveQueryAs = SaveQueryAs.get();
    AdhocForm->Exports.fileDialog = SelectionReportFichier.get();
    AdhocForm->Exports.account = [this] { return SelectedAccount(); };
    QueryRepl->RepWork = [this] { return WorkFolder.RepWork(); };
    MenuGeneral->Query = [this] { AdhocForm->Show(); };
    // "Sauvegarde": the mail parameters, modal; the backup, not modal.
    MenuGeneral->Parametrage = [this] { MajGTrans->ShowModal(); };
    MenuGeneral->SauvegardeDossier = [this] { Sauvegarde->Show(); };
    // "Aide Dossier" of the entry window: the dossier's notes, not modal.
    MajCommande->Menu->setAction("TMainForm", [this] { MainForm->Show(); });
    MajCommande->Menu->setAction("TQueryRepl", [this] { QueryRepl->Show(); });
    MajCommande->Menu->setAction("TAdhocForm", [this] { AdhocForm->Show(); });
    // The order labels (not modal) and the cheque list (modal) read the
    // orders: the one being entered is saved first.
    RapportEtiquettes->RegisterWith(WorkFolder);
    RapportEtiquettes->SetEntryState(*MajCommande);
    RapportEtiquettes->SetFileDialog(*SelectionReportFichier);
    RapportEtiquettes->SetDataModule(*BaseDeDonnes);
    ListeChq->RegisterWith(WorkFolder);
    MajCommande->Menu->setAction("TRapportEtiquettes", [this] { if (MajCommande->finishPendingEntry()) RapportEtiquettes->Show(); });
    MajCommande->Menu->setAction("TListeChq", [this] { if (MajCommande->finishPendingEntry()) ListeChq->ShowModal(); });
    // "Editions": the listings of the open dossier, not modal.
    Listing->SetDataModule(*BaseDeDonnes);
    Listing->SetDialogs(*IndexReportQuery, *SelectionReportOrigine, *SelectionReportQuery, *SelectionReportFichier);
    Listing->RegisterWith(WorkFolder);
    MajCommande->Menu->setAction("TLISTING", [this] { Listing->Show(); });
    // The deposit slips, order reports, invoices, refund title and letters.
    for (report_windows::ReportWindow* w :
         std::initializer_list<report_windows::ReportWindow*>{
             RapportCheques.get(), RapportChequesHP.get(), RapportCommandes.get(), RapportCommandesDetail.get(),
             ReportFactureDueTiers.get(), ReportFacturePayeeTiers.get(), RemboursementQuery.get(),
             ReportRemboursement.get(), ReportCourrier.get()})
        ConnectReportWindow(*w);
    // "Comptes", "Selection de Compte": the accounts in selection mode,
    // modal, once the entry in progress is saved (the account gives the
    // issue and deposit of what is entered). An account window open on its
    // own is taken over.
    MajCommande->Menu->setAction("TSelectClient", [this] {
        if (!MajCommande->finishPendingEntry())
            return;
        if (SelectClient->isVisible() && !SelectClient->isShowingModal())
            SelectClient->hide();
        SelectClient->PrepareSelection();
        SelectClient->ShowModal();
    });

    // "Sélection d'un dossier": the selection, modal; its result enables the
    // data menus. The dossier's name goes to the status bar as soon as it is
    // read.
    // The selection closes the dossier's tables: the entry in progress is
    // saved first, and the selection does not open when it cannot be.
    // The selection rebuilds the registry's index: the backup window, which
    // lists the registry on that index, is closed first (its menu stays
    // disabled once a dossier is chosen).
    MenuGeneral->SelectionDossier = [this] {
        if (!MajCommande->finishPendingEntry())
            return int(ui::mrCancel);
        if (Sauvegarde->isVisible())
            Sauvegarde->close();
        return SystSelDossier->ShowModal();
    };
    // Likewise before the program ends, once the operator confirmed it.
    // The query being edited is not dropped either: its window asks first.
    MenuGeneral->OnCloseQuery = [this, confirm = MenuGeneral->OnCloseQuery] {
        return (!confirm || confirm()) && MajCommande->finishPendingEntry() && AdhocForm->CheckSaved();
    };
    SystSelDossier->OnDossierName = [this](const std::string& name) {
        Dossier.RepWork = SystSelDossier->RepWork();
        Dossier.SysDossier = name;
        MenuGeneral->setAccountName(QString::fromStdString(name));
    };
}

void Windows::ConnectEntryWindow(ui::Form* entryWindow)
{
    SelectClient->SetStatusWindows(MenuGeneral.get(), entryWindow);
    m_showEntryWindow = [entryWindow] {
        if (entryWindow)
            entryWindow->Show();
    };
}

query::AccountValues Windows::SelectedAccount()
{
    query::AccountValues values;
    TDbfTable& accounts = BaseDeDonnes->Table5;
    if (!accounts.Active() || accounts.IsEmpty())
        return values;
    values.NOREV = accounts.FieldByName("NOREV").AsString();
    values.SOCIETEE = accounts.FieldByName("SOCIETEE").AsString();
    values.POIDS = accounts.FieldByName("POIDS").AsString();
    return values;
}

void Windows::Adresses()
{
    SelectClient->PrepareSelection();
    SelectClient->ShowModal();
    if (m_showEntryWindow)
        m_showEntryWindow();
}

void Windows::ComptesClients()
{
    SelectClient->PrepareMaintenance();
    SelectClient->Show();
}

void Windows::ComptesTiers()
{
    CompteTiers->PrepareMaintenance();
    CompteTiers->Show();
}

void Windows::TarifsAbonnementMaintenance()
{
    TarifsAbonnement->PrepareMaintenance();
    TarifsAbonnement->Show();
}

void Windows::OpenTreatment(ui::Form& window)
{
    if (!MajCommande->finishPendingEntry())
        return;
    window.ShowModal();
}

void Windows::ConnectReportWindow(report_windows::ReportWindow& window)
{
    window.SetEntryState(*MajCommande);
    window.RegisterWith(WorkFolder);
    MajCommande->Menu->setAction(window.objectName().toStdString(), [&window] { window.Show(); });
}

void Windows::CommandeProduits()
{
    MajProduits->PrepareMaintenance();
    MajProduits->Show();
}

// Destroyed in the reverse order of creation: windows before the data
// module whose tables their controls show.
Windows::~Windows()
{
    MajGTrans.reset();
    Sauvegarde.reset();
    CtlAboncpl.reset();
    ReportCourrier.reset();
    ReportRemboursement.reset();
    EtudeDesHorsSeries.reset();
    ListeChq.reset();
    QueryRepl.reset();
    MainForm.reset();
    SelectionReportFichier.reset();
    EtudeDesRelances.reset();
    Archivage.reset();
    RemboursementQuery.reset();
    ListingOrigine.reset();
    ListingReexpedition.reset();
    SelectionReportQuery.reset();
    SelectionReportOrigine.reset();
    IndexReportQuery.reset();
    CompteTiers.reset();
    Listing.reset();
    TarifsAbonnement.reset();
    ETRANGER.reset();
    ReportFacturePayeeTiers.reset();
    ReportFactureDueTiers.reset();
    SaveQueryAs.reset();
    AdhocForm.reset();
    RapportEtiquettes.reset();
    RapportCommandesDetail.reset();
    RapportCommandes.reset();
    RapportChequesHP.reset();
    RapportCheques.reset();
    MajProduits.reset();
    SystSelDossier.reset();
    SelectClient.reset();
    Tridis.reset();
    CodePostaux.reset();
    MajCommande.reset();
    MenuGeneral.reset();
    BaseDeDonnes.reset();
}

} // namespace korbal::shell
