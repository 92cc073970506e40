#pragma once

#include "query/exports.h"
#include "query/query_thread.h"
#include "query/result_rows.h"
#include "ui/form.h"

#include <QAbstractTableModel>

#include <functional>
#include <memory>

class QLabel;
class QTableView;

namespace korbal::report_windows {
class TSelectionReportFichier;
}

namespace korbal::query {

//! The rows of a result for a grid: it shows the rows as they come.
class ResultModel : public QAbstractTableModel {
public:
    explicit ResultModel(std::shared_ptr<const ResultRows> rows, QObject* parent = nullptr);

    //! Takes the columns once the statement is open.
    void ShowColumns();
    //! Takes the rows added since the last call.
    void ShowNewRows();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::shared_ptr<const ResultRows> m_rows;
    std::vector<std::string> m_columns;
    int m_shown = 0;
};

//! What the exports of a result window need from the rest of the program.
struct ExportContext {
    report_windows::TSelectionReportFichier* fileDialog = nullptr;
    //! The selected account's values (empty texts when none is selected).
    std::function<AccountValues()> account;
};

//! The window of one execution of a query: the SQL text, a grid on the
//! result, the row count and a status line. The query runs on a thread of
//! its own; the grid shows the first rows as soon as they come and the
//! others as they follow. "Arrêter" interrupts it; closing the window
//! interrupts it too, and the window is then destroyed. The exports of the
//! menu work on the whole result, once every row is there.
class TQueryForm : public ui::Form {
public:
    TQueryForm(const QString& queryName, QuerySetup setup, ExportContext exports);
    ~TQueryForm() override;

    QLabel* QueryLabel;
    QTableView* DBGrid1;
    QLabel* Label1;     //!< the row count
    QLabel* StatusLine;

    //! Starts the thread (once).
    void Execute();
    //! Interrupts the query.
    void Stop();
    bool Running() const { return m_running; }
    //! Every row is in the result.
    bool Complete() const { return m_complete; }
    const ResultRows& Rows() const { return *m_rows; }
    ResultModel& Model() { return *m_model; }

    //! Called once the query ended (complete, failed or stopped).
    std::function<void()> OnQueryEnd;

    // The exports.
    void Sauvegarde1Click();
    void FichierSerieText1Click();
    void FichierSerieExcel1Click();
    void TexteSeparateur1Click();

private:
    void opened();
    void rowsAdded();
    void finished();
    void failed(const std::string& message);
    void ended();
    void setExportsEnabled(bool enabled);
    AccountValues account() const;

    QuerySetup m_setup;
    ExportContext m_exports;
    std::shared_ptr<ResultRows> m_rows;
    ResultModel* m_model;
    std::unique_ptr<TQueryThread> m_thread;
    bool m_running = false;
    bool m_complete = false;
};

namespace querytext {
inline constexpr std::string_view Opening = "Opening...";
inline constexpr std::string_view Opened = "Query openned";
} // namespace querytext

} // namespace korbal::query
