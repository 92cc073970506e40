#include "shell/startup.h"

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
    // The data module comes later in the order: the selection window reaches
    // it when it is first shown.
    create(SystSelDossier, "TSystSelDossier", WorkFolder,
           [this]() -> model::TBaseDeDonnes& { return *BaseDeDonnes; });
    create(BaseDeDonnes, "TBaseDeDonnes", WorkFolder);
    connectWindows();
}

void Windows::connectWindows()
{
    // "Sélection d'un dossier": the selection, modal; its result enables the
    // data menus. The dossier's name goes to the status bar as soon as it is
    // read.
    MenuGeneral->SelectionDossier = [this] { return SystSelDossier->ShowModal(); };
    SystSelDossier->OnDossierName = [this](const std::string& name) {
        MenuGeneral->setAccountName(QString::fromStdString(name));
    };
}

// Destroyed in the reverse order of creation: windows before the data
// module whose tables their controls show.
Windows::~Windows()
{
    MenuGeneral.reset();
    SystSelDossier.reset();
    BaseDeDonnes.reset();
}

} // namespace korbal::shell
