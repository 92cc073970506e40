#include "shell/startup.h"

namespace korbal::shell {

template <typename T>
void Windows::create(std::unique_ptr<T>& slot, const char* name)
{
    slot = std::make_unique<T>();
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
    create(BaseDeDonnes, "TBaseDeDonnes");
    create(ETRANGER, "TETRANGER");

    // The windows created before the data module are given its tables and
    // the look-ups created after them now.
    MajCommande->Connect(*BaseDeDonnes, *CodePostaux, *Tridis, *ETRANGER);
    SelectClient->SetDataModule(*BaseDeDonnes);
    SelectClient->SetAccountState(AccountState);
    MenuGeneral->Adresses = [this] { Adresses(); };
    MenuGeneral->ComptesClients = [this] { ComptesClients(); };
    ConnectEntryWindow(MajCommande.get());
}

void Windows::ConnectEntryWindow(ui::Form* entryWindow)
{
    SelectClient->SetStatusWindows(MenuGeneral.get(), entryWindow);
    m_showEntryWindow = [entryWindow] {
        if (entryWindow)
            entryWindow->Show();
    };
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

// Destroyed in the reverse order of creation: windows before the data
// module whose tables their controls show.
Windows::~Windows()
{
    SelectClient.reset();
    MenuGeneral.reset();
    MajCommande.reset();
    CodePostaux.reset();
    Tridis.reset();
    ETRANGER.reset();
    BaseDeDonnes.reset();
}

} // namespace korbal::shell
