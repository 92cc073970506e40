#pragma once

#include "model/work_folder.h"
#include "ui/form.h"

#include <functional>
#include <string>

class QLabel;
class QPushButton;

namespace korbal::model {
class TBaseDeDonnes;
}

namespace korbal::tools {

struct ComplementCounters;

namespace ctlaboncpltext {
inline const char* const Title = "VERIFICATION DU FICHIER ABONCPL";
inline const char* const Current = "Elément en cours";
inline const char* const NotFound = "Nb Non trouvés";
inline const char* const Restored = "Récupéré des Archives";
inline const char* const Created = "Eléments créés";
inline const char* const Orphans = "Eléments  Orphelins";
inline const char* const Quit = "Quitte";
} // namespace ctlaboncpltext

//! The complement check window: the check runs as soon as the window
//! opens, over the closed shared tables, its five counters shown as they
//! change; "Quitte" then closes the window and disables the data menus, so
//! that the dossier is selected again.
class TCtlAboncpl : public ui::Form {
public:
    TCtlAboncpl();
    ~TCtlAboncpl() override;

    //! The shared tables, closed before the check (it holds ABONCPL alone).
    void SetDataModule(model::TBaseDeDonnes& module) { m_data = &module; }
    void RegisterWith(model::WorkFolder& folder);
    //! Disables "Mise à Jours" and "Outils" of the main window.
    std::function<void()> DisableDataMenus;

    // Controls.
    QLabel* Label1; //!< the title
    QLabel* Edit1;  //!< "Elément en cours"
    QLabel* Edit2;  //!< "Nb Non trouvés"
    QLabel* Edit3;  //!< "Récupéré des Archives"
    QLabel* Edit4;  //!< "Eléments créés"
    QLabel* Edit5;  //!< "Eléments  Orphelins"
    QPushButton* BitBtn1; //!< "Quitte"

    void FormShow();
    void BitBtn1Click();

private:
    void showCounters(const ComplementCounters& counters);

    model::TBaseDeDonnes* m_data = nullptr;
    model::WorkFolder::Registration m_registration;
    std::string m_folder;
    bool m_running = false;
};

} // namespace korbal::tools
