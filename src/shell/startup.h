#pragma once

#include "entry/maj_commande.h"
#include "model/data_module.h"
#include "reference/postal_lookups.h"
#include "shell/menu_general.h"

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

    // In creation order. The main window comes first: it is the
    // application's main window, whose closing ends the program.
    std::unique_ptr<TMenuGeneral> MenuGeneral;
    std::unique_ptr<entry::TMajCommande> MajCommande;
    std::unique_ptr<reference::TCodePostaux> CodePostaux;
    std::unique_ptr<reference::TTridis> Tridis;
    std::unique_ptr<model::TBaseDeDonnes> BaseDeDonnes;
    std::unique_ptr<reference::TETRANGER> ETRANGER;

    //! Names of the windows and modules created, in creation order.
    const std::vector<std::string>& creationOrder() const { return m_order; }

private:
    template <typename T>
    void create(std::unique_ptr<T>& slot, const char* name);
    std::vector<std::string> m_order;
};

} // namespace korbal::shell
