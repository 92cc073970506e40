#pragma once

#include "shell/dossier_messages.h"
#include "shell/dossier_opening.h"
#include "shell/dossier_registry.h"
#include "storage/data_set.h"
#include "ui/db_controls.h"
#include "ui/db_grid.h"
#include "ui/form.h"

#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

namespace korbal::model {
class TBaseDeDonnes;
class WorkFolder;
} // namespace korbal::model

namespace korbal::shell {

//! What the dossier services tell the operator, shown in the application's
//! boxes.
class DialogDossierMessages : public DossierMessages {
public:
    void Inform(std::string_view text) override;
    void ShowError(std::string_view text) override;
};

//! The dossier selection: the registry in a grid the operator maintains in
//! place, and the opening of the chosen dossier. Shown modally from the main
//! menu; it closes with mrOk only once a dossier is open. RepWork and
//! SysDossier keep the values of the last opening for every other window.
//!
//! The data module is created after this window, so it is reached through
//! `dataModule` when the window is first shown, never before.
class TSystSelDossier : public ui::Form {
public:
    using DataModule = std::function<model::TBaseDeDonnes&()>;

    TSystSelDossier(model::WorkFolder& workFolder, DataModule dataModule);
    ~TSystSelDossier() override;

    // Controls.
    ui::DBGrid* RxDBGrid1;
    ui::DBNavigator* DBNavigator1;
    QPushButton* BitBtn2; //!< OK
    QPushButton* BitBtn1; //!< Cancel
    //! The progress of an opening that lasts, with the step under way.
    QProgressBar* ProgressBar1;
    QLabel* LabelEtape;

    //! The registry and its data source for the grid and the navigator.
    DossierRegistry Registry;
    DataSource DataSource1{&Registry.Registry};

    //! Called with SysDossier once a dossier is open, before the dialog
    //! closes: the main window shows it in its status bar.
    std::function<void(const std::string& name)> OnDossierName;
    //! How long an opening runs before its progress is shown (ms).
    int ProgressDelay = 500;

    //! The dossier folder, drive and name of the last opening.
    const std::string& RepWork() const;
    std::string DriveLetter() const;
    std::string SysDossier() const;
    //! The opening service (with the window's Query1); created at the first
    //! showing, when the data module exists.
    DossierOpening& Opening();

    // Handlers.
    void FormShow();
    void FormActivate();
    void BitBtn2Click();
    void BitBtn1Click();
    void RxDBGrid1CellClick(int column);
    void RxDBGrid1TitleBtnClick(int column, const std::string& fieldName);

    //! Puts the registry on the row of the dossier named `name`; false when
    //! there is none.
    bool Locate(const std::string& name);

private:
    void openCurrent();
    void showProgress(std::string_view step, int done, int total);
    void hideProgress();

    model::WorkFolder& m_workFolder;
    DataModule m_dataModule;
    DialogDossierMessages m_messages;
    std::unique_ptr<DossierOpening> m_opening;
    QElapsedTimer m_openingClock;
    bool m_inOpening = false;
};

} // namespace korbal::shell
