#pragma once

#include "storage/data_set.h"
#include "ui/db_controls.h"

#include <QStringList>
#include <QTableView>

#include <functional>
#include <string>
#include <vector>

class QScrollBar;

namespace korbal::ui {

class DataSetWindowModel;

//! A column of a grid: the field it shows and its title.
struct GridColumn {
    std::string fieldName;
    QString title; //!< the field name when empty
    int width = 0; //!< the least width in pixels; the column grows to its title and texts
    bool readOnly = false;
};

//! A grid over a data set. It holds only the rows it shows: the current
//! record and its neighbours, read around it without moving it, so that a
//! table of a million records shows as fast as one of ten. The grid's
//! current row is the data set's current record both ways: moving in the
//! grid moves the data set (and its details), and a move made by code moves
//! the grid. The vertical scroll bar follows record numbers when the data
//! set is in natural order, else it shows top, middle or bottom.
class DBGrid : public QTableView {
public:
    explicit DBGrid(QWidget* parent = nullptr);
    ~DBGrid() override;

    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return m_link.dataSource(); }
    //! The columns shown; none: every field of the data set.
    void setColumns(std::vector<GridColumn> columns);
    const std::vector<GridColumn>& columns() const { return m_columns; }
    //! Read-only grids never edit in place.
    void setGridReadOnly(bool readOnly);
    bool gridReadOnly() const { return m_readOnly; }
    //! Whether the column titles are buttons (they then also show the
    //! sort marker).
    void setTitleButtons(bool on);
    //! Column titles pressed (column index, field name).
    std::function<void(int column, const std::string& fieldName)> OnTitleBtnClick;
    //! A cell was clicked (after the data set moved to its row).
    std::function<void(int column)> OnCellClick;
    std::function<void(int column)> OnDblClick;
    //! The grid's own delete (Ctrl+Delete) asks "Supprimer l'enregistrement ?".
    bool ConfirmDelete = true;

    //! The column showing the sort marker: the one whose field is the
    //! current index's key expression (case ignored); -1 when none.
    int sortMarkerColumn() const { return m_sortColumn; }
    //! The row of the current record among the rows shown.
    int currentRow() const { return m_active; }
    int rowsShown() const;
    //! Rows the grid has room for.
    int rowCapacity() const;
    //! The text of a cell among the rows shown.
    QString cellText(int row, int column) const;
    QString cellEditText(int row, int column) const;
    //! Whether the column shows a formatted number (aligned right).
    bool numericColumn(int column) const;
    QScrollBar* recordScrollBar() const { return m_bar; }

    //! Reads the shown rows again around the current record.
    void refreshRows();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class DataSetWindowModel;
    struct Row {
        DataSet::Bookmark bookmark = 0;
        QStringList cells;
    };
    void dataChanged(DataEvent event);
    //! Moves the data set by `distance` records, keeping the current row
    //! `distance` rows further (within the grid).
    void moveBy(int distance);
    void rebuildColumns();
    //! Sizes the columns to their titles and the texts shown, within the
    //! grid's width.
    void fitColumns();
    void readRows();
    QStringList currentCells() const;
    void updateSortMarker();
    void updateScrollBar();
    void scrollBarAction(int action);
    void deleteRecord();
    bool setCell(int row, int column, const QString& text);
    DataSet* dataSet() const { return m_link.dataSet(); }

    FieldDataLink m_link;
    DataSetWindowModel* m_model = nullptr;
    QScrollBar* m_bar = nullptr;
    std::vector<GridColumn> m_columns;
    std::vector<GridColumn> m_shownColumns;
    std::vector<Row> m_rows;
    int m_active = 0;
    int m_wanted = -1; //!< row asked for by the grid's own move, -1: none
    bool m_atFirst = true;
    bool m_atLast = true;
    bool m_readOnly = false;
    bool m_titleButtons = false;
    bool m_inserting = false;
    int m_sortColumn = -1;
    //! Inside the view's own release handler, where a click is reported: a
    //! change of the data set made by the click's handler (a window closing
    //! its table) is shown once the handler is done, as resetting the view's
    //! model under its own mouse handling leaves the view's state behind.
    bool m_inRelease = false;
    bool m_changePending = false;
    bool m_setChangePending = false;
};

} // namespace korbal::ui
