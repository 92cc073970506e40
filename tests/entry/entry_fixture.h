#pragma once

#include "entry/maj_commande.h"
#include "model/data_module.h"
#include "reference/compte_tiers.h"
#include "reference/postal_lookups.h"
#include "reference/tarifs_abonnement.h"
#include "storage/test_support.h"
#include "ui/ui_test_support.h"

#include <filesystem>
#include <memory>
#include <string>

namespace korbal::test {

//! One installation made as korbal-setup makes it (real postal tables, a
//! small demo dossier), shared by the whole test program. A few postal rows
//! of every kind (lieu-dit, office, marked) are added under the code 01995.
class DemoInstallation {
public:
    static DemoInstallation& get();
    const std::filesystem::path& root() const { return m_root; }
    //! A fresh copy of the demo dossier; empty tables only when `empty`.
    std::filesystem::path newDossier(bool empty = false);

private:
    DemoInstallation();
    TempDir m_dir;
    std::filesystem::path m_root;
    std::filesystem::path m_demo;
    int m_copies = 0;
};

//! The entry window, the look-ups and the data module on a fresh dossier,
//! shown and active, with a scripted dialog service; the account selected
//! is the first of the dossier (an empty dossier gets account 1).
struct EntryWindows {
    explicit EntryWindows(bool emptyDossier = false);
    ~EntryWindows();

    ScriptedScope dialogs;
    model::TBaseDeDonnes data;
    entry::TMajCommande window;
    reference::TCodePostaux codePostaux;
    reference::TTridis tridis;
    reference::TETRANGER etranger;
    reference::TTarifsAbonnement prices;
    reference::TCompteTiers payers;

    TDbfTable& subscribers() { return data.Table1; }
    std::string field(const char* name) { return data.Table1.FieldByName(name).AsString(); }
    //! Focuses an address field (its enter runs), types `text` over what it
    //! held, and leaves it with Tab (its exit runs).
    void typeInto(QWidget* edit, const QString& text);
    void leave(QWidget* edit);
};

} // namespace korbal::test
