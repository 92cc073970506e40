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
    create(BaseDeDonnes, "TBaseDeDonnes");
    create(ETRANGER, "TETRANGER");
    // The entry window reaches the data module and the look-ups created
    // after it.
    MajCommande->Connect(*BaseDeDonnes, *CodePostaux, *Tridis, *ETRANGER);
}

// Destroyed in the reverse order of creation: windows before the data
// module whose tables their controls show.
Windows::~Windows()
{
    MenuGeneral.reset();
    MajCommande.reset();
    CodePostaux.reset();
    Tridis.reset();
    ETRANGER.reset();
    BaseDeDonnes.reset();
}

} // namespace korbal::shell
