#pragma once

#include "query/query_form.h"
#include "query/query_thread.h"
#include "query/saved_queries.h"
#include "ui/form.h"

#include <QPointer>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace korbal::report_windows {
class TSelectionReportFichier;
}

namespace korbal::query {

class SqlHighlighter;
class TQueryForm;
class TSaveQueryAs;

//! "Extraction de fichier": the saved queries of the installation
//! (BKQUERY.INI), the SQL text of the one being edited, and its execution
//! into a new result window each time. Shown, not modal, by Show() from
//! the main menu or any other window.
class TAdhocForm : public ui::Form {
public:
    //! `iniFile`: the saved queries file (the installation's BKQUERY.INI
    //! when empty).
    explicit TAdhocForm(std::filesystem::path iniFile = {});
    ~TAdhocForm() override;

    QPlainTextEdit* QueryEdit;
    QComboBox* SavedQueryCombo;
    QPushButton* ExecuteBtn;
    QPushButton* NewBtn;
    QPushButton* SaveBtn;
    QPushButton* SaveAsBtn;
    QPushButton* DeleteBtn;
    QPushButton* CloseBtn;
    //! The dossier's tables and their fields, beside the memo: a
    //! double-click writes the name into the memo at the cursor.
    QTreeWidget* TablesTree;

    TIniFile SavedQueries;
    std::string QueryName;
    bool Unnamed = false;

    //! What an execution needs from the rest of the program: the dossier's
    //! folder, the name dialog and the account for the exports.
    std::function<std::string()> RepWork;
    TSaveQueryAs* SaveQueryAs = nullptr;
    ExportContext Exports;

    void SavedQueryComboChange();
    void NewBtnClick();
    //! false when the query was not saved (name dialog cancelled, error).
    bool SaveBtnClick();
    bool SaveAsBtnClick();
    void DeleteBtnClick();
    void ExecuteBtnClick();
    bool FormCloseQuery();
    void TablesTreeDblClick(QTreeWidgetItem* item);

    //! The unsaved-changes check: true to go on.
    bool CheckSaved();
    //! The result windows still open, oldest first.
    std::vector<TQueryForm*> ResultWindows() const;

private:
    void fillList();
    void loadSelected();
    void selectName(const std::string& name);
    std::string memoText() const;

    std::vector<QPointer<TQueryForm>> m_results;
    SqlHighlighter* m_highlighter;
};

namespace adhoctext {
inline constexpr std::string_view Modified = "Query %s modified, save?";
inline constexpr std::string_view NewName = "Query%d";
} // namespace adhoctext

} // namespace korbal::query
