#include "ui/db_grid.h"

#include <QStyle>

#include "storage/dbf_table.h"
#include "storage/name_text.h"
#include "ui/application.h"
#include "ui/dialogs.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <filesystem>

namespace korbal::ui {

//! The rows the grid holds, as a table model for the view.
class DataSetWindowModel : public QAbstractTableModel {
public:
    explicit DataSetWindowModel(DBGrid& grid) : QAbstractTableModel(&grid), m_grid(grid) {}

    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : int(m_grid.m_rows.size());
    }
    int columnCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : int(m_grid.m_shownColumns.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::TextAlignmentRole)
            return m_grid.numericColumn(index.column()) ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
        if (role == Qt::EditRole)
            return m_grid.cellEditText(index.row(), index.column());
        if (role != Qt::DisplayRole)
            return {};
        return m_grid.cellText(index.row(), index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        const GridColumn& c = m_grid.m_shownColumns.at(std::size_t(section));
        return c.title.isEmpty() ? QString::fromStdString(c.fieldName) : c.title;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (!m_grid.m_readOnly && !m_grid.m_shownColumns.at(std::size_t(index.column())).readOnly)
            f |= Qt::ItemIsEditable;
        return f;
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (role != Qt::EditRole)
            return false;
        return guardedBool([&] { return m_grid.setCell(index.row(), index.column(), value.toString()); }, false);
    }
    void resetAll()
    {
        beginResetModel();
        endResetModel();
    }
    void changedAll()
    {
        if (rowCount({}) > 0 && columnCount({}) > 0)
            emit dataChanged(index(0, 0), index(rowCount({}) - 1, columnCount({}) - 1));
    }

private:
    DBGrid& m_grid;
};

namespace {

//! Key expression of the controlling index of a table data set, empty in
//! natural order or for other data sets.
std::string currentIndexExpression(DataSet* ds)
{
    auto* table = dynamic_cast<TDbfTable*>(ds);
    if (!table || !table->Active() || table->IndexName().empty())
        return {};
    const auto& files = table->IndexFiles();
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string base = std::filesystem::path(files[i]).stem().string();
        if (names::sameName(base, table->IndexName()))
            return table->IndexExpression(int(i) + 1);
    }
    return {};
}

} // namespace

DBGrid::DBGrid(QWidget* parent) : QTableView(parent)
{
    m_model = new DataSetWindowModel(*this);
    setModel(m_model);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTabKeyNavigation(false);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::AnyKeyPressed);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->hide();
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    m_bar = new QScrollBar(Qt::Vertical, this);
    m_bar->setObjectName(QStringLiteral("RecordScrollBar"));
    connect(m_bar, &QScrollBar::actionTriggered, this, [this](int action) {
        guarded([&] { scrollBarAction(action); });
    });
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (m_titleButtons && OnTitleBtnClick && section >= 0 && section < int(m_shownColumns.size()))
            guarded([&] { OnTitleBtnClick(section, m_shownColumns[std::size_t(section)].fieldName); });
    });
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (OnCellClick)
            guarded([&] { OnCellClick(index.column()); });
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (OnDblClick)
            guarded([&] { OnDblClick(index.column()); });
    });
    m_link.onChange = [this](DataEvent event) { guarded([&] { dataChanged(event); }); };
}

DBGrid::~DBGrid() = default;

void DBGrid::setDataSource(DataSource* source)
{
    m_link.setDataSource(source);
}

void DBGrid::setColumns(std::vector<GridColumn> columns)
{
    m_columns = std::move(columns);
    rebuildColumns();
    readRows();
    fitColumns();
}

void DBGrid::setGridReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
}

void DBGrid::setTitleButtons(bool on)
{
    m_titleButtons = on;
    horizontalHeader()->setSectionsClickable(on);
    updateSortMarker();
}

int DBGrid::rowsShown() const
{
    return int(m_rows.size());
}

int DBGrid::rowCapacity() const
{
    const int rowHeight = std::max(1, verticalHeader()->defaultSectionSize());
    return std::max(1, viewport()->height() / rowHeight);
}

QString DBGrid::cellText(int row, int column) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return {};
    const QStringList& cells = m_rows[std::size_t(row)].cells;
    return column >= 0 && column < cells.size() ? cells[column] : QString();
}

void DBGrid::refreshRows()
{
    readRows();
}

void DBGrid::dataChanged(DataEvent event)
{
    if (m_inRelease) {
        m_changePending = true;
        m_setChangePending = m_setChangePending || event == DataEvent::deDataSetChange;
        return;
    }
    DataSet* ds = dataSet();
    if (event == DataEvent::deDataSetChange && ds && ds->Active() && m_columns.empty())
        rebuildColumns();
    if (event == DataEvent::deUpdateState && ds && ds->State() != DataSetState::dsInsert)
        m_inserting = false;
    readRows();
    // Opened, closed or filtered anew: the columns fit what is shown now.
    if (event == DataEvent::deDataSetChange)
        fitColumns();
}

void DBGrid::rebuildColumns()
{
    DataSet* ds = dataSet();
    m_shownColumns = m_columns;
    if (m_shownColumns.empty() && ds && ds->Active())
        for (const auto& f : ds->Fields())
            m_shownColumns.push_back({f->FieldName(), {}, 0, false});
    m_rows.clear();
    m_model->resetAll();
    fitColumns();
}

// Each column takes at least its given width, its title and the widest of
// the texts it shows; together they fill the grid's width. Room left over
// goes to the columns in proportion to their fields' widths (the longer
// texts to come); too little room is taken from what the columns show
// beyond their titles, in proportion to it.
void DBGrid::fitColumns()
{
    const int count = int(m_shownColumns.size());
    if (count == 0)
        return;
    DataSet* ds = dataSet();
    const QFontMetrics cellMetrics(font());
    const QFontMetrics titleMetrics(horizontalHeader()->font());
    // Room around a cell's text and a title's (with the sort marker).
    const int cellPadding = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 8;
    const int titlePadding = 24;
    const std::size_t n = std::size_t(count);
    std::vector<int> least(n), natural(n), weight(n);
    for (int i = 0; i < count; ++i) {
        const GridColumn& c = m_shownColumns[std::size_t(i)];
        const QString title = m_model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
        const std::size_t k = std::size_t(i);
        least[k] = std::max(c.width, titleMetrics.horizontalAdvance(title) + titlePadding);
        int content = 0;
        for (const Row& row : m_rows)
            if (i < row.cells.size())
                content = std::max(content, cellMetrics.horizontalAdvance(row.cells[i]) + cellPadding);
        natural[k] = std::max(least[k], content);
        Field* f = ds && ds->Active() ? ds->FindField(c.fieldName) : nullptr;
        weight[k] = std::clamp(f && f->Size() > 0 ? int(f->Size()) : 10, 1, 80);
    }
    std::vector<int> widths = natural;
    const int room = viewport()->width();
    int total = 0;
    for (int w : natural)
        total += w;
    if (total < room) {
        int weights = 0;
        for (int w : weight)
            weights += w;
        const int extra = room - total;
        int given = 0;
        for (std::size_t k = 0; k < widths.size(); ++k) {
            const int share = k + 1 == widths.size() ? extra - given : extra * weight[k] / weights;
            widths[k] += share;
            given += share;
        }
    } else if (total > room) {
        int beyondTitles = 0;
        for (std::size_t k = 0; k < widths.size(); ++k)
            beyondTitles += natural[k] - least[k];
        const int cut = std::min(total - room, beyondTitles);
        if (beyondTitles > 0)
            for (std::size_t k = 0; k < widths.size(); ++k)
                widths[k] -= int(std::int64_t(natural[k] - least[k]) * cut / beyondTitles);
    }
    for (int i = 0; i < count; ++i)
        setColumnWidth(i, widths[std::size_t(i)]);
}

QStringList DBGrid::currentCells() const
{
    QStringList cells;
    DataSet* ds = dataSet();
    for (const GridColumn& c : m_shownColumns) {
        Field* f = ds->FindField(c.fieldName);
        cells << (f ? QString::fromStdString(f->DisplayText()) : QString());
    }
    return cells;
}

// The rows shown are read around the current record: as many before it as
// the row the current record should stand on, the rest after it; when the
// records after it run out, more are read before it so that the grid stays
// full.
void DBGrid::readRows()
{
    DataSet* ds = dataSet();
    const std::size_t rowsBefore = m_rows.size();
    if (!ds || !ds->Active() || !m_link.dataSource()->Enabled()
        || (ds->IsEmpty() && ds->State() == DataSetState::dsBrowse)) {
        m_rows.clear();
        m_active = 0;
        m_atFirst = m_atLast = true;
    } else if (ds->State() == DataSetState::dsBrowse) {
        const int cap = rowCapacity();
        int wanted = m_wanted;
        if (wanted < 0) {
            wanted = m_active;
            const DataSet::Bookmark here = ds->GetBookmark();
            for (std::size_t i = 0; i < m_rows.size(); ++i)
                if (m_rows[i].bookmark == here)
                    wanted = int(i);
        }
        wanted = std::clamp(wanted, 0, cap - 1);
        // One record more is read at each side, to know whether the rows
        // shown reach the ends.
        std::vector<Row> rows;
        auto collect = [&](DataSet::Bookmark bookmark) { rows.push_back({bookmark, currentCells()}); };
        auto visit = [&](int before, int after) {
            rows.clear();
            int back = ds->VisitAround(before + 1, after + 1, collect);
            m_atFirst = back <= before;
            if (!m_atFirst) {
                rows.erase(rows.begin());
                --back;
            }
            m_atLast = int(rows.size()) - 1 - back <= after;
            if (!m_atLast)
                rows.pop_back();
            return back;
        };
        int back = visit(wanted, cap - 1 - wanted);
        if (int(rows.size()) < cap && m_atLast && !m_atFirst)
            back = visit(wanted + cap - int(rows.size()), cap);
        m_rows = std::move(rows);
        m_active = back;
    } else {
        // Editing or inserting: the other rows stay as they were read; the
        // current one shows the record being typed.
        if (ds->State() == DataSetState::dsInsert && !m_inserting) {
            m_inserting = true;
            m_active = std::clamp(m_active, 0, int(m_rows.size()));
            m_rows.insert(m_rows.begin() + m_active, Row{});
            if (int(m_rows.size()) > rowCapacity())
                m_rows.pop_back();
        }
        if (m_rows.empty())
            m_rows.push_back({});
        m_active = std::clamp(m_active, 0, int(m_rows.size()) - 1);
        m_rows[std::size_t(m_active)].cells = currentCells();
    }
    if (m_rows.size() != rowsBefore)
        m_model->resetAll();
    else
        m_model->changedAll();
    if (!m_rows.empty()) {
        const int column = std::max(0, currentIndex().column());
        QSignalBlocker block(selectionModel());
        selectionModel()->setCurrentIndex(m_model->index(m_active, column),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        viewport()->update();
    }
    updateScrollBar();
    updateSortMarker();
}

void DBGrid::moveBy(int distance)
{
    DataSet* ds = dataSet();
    if (!ds || !ds->Active())
        return;
    m_wanted = std::clamp(m_active + distance, 0, rowCapacity() - 1);
    try {
        ds->MoveBy(distance);
    } catch (...) {
        m_wanted = -1;
        throw;
    }
    m_wanted = -1;
}

void DBGrid::updateScrollBar()
{
    DataSet* ds = dataSet();
    QSignalBlocker block(m_bar);
    auto* table = dynamic_cast<TDbfTable*>(ds);
    if (!ds || !ds->Active() || m_rows.empty()) {
        m_bar->setRange(0, 0);
        return;
    }
    if (table && table->IsSequenced() && ds->State() == DataSetState::dsBrowse) {
        m_bar->setRange(0, std::max(0, table->RecordCount() - 1));
        m_bar->setPageStep(rowCapacity());
        m_bar->setValue(table->RecNo() - 1);
        return;
    }
    m_bar->setRange(0, 2);
    m_bar->setPageStep(1);
    const bool first = m_atFirst && m_active == 0;
    const bool last = m_atLast && m_active == int(m_rows.size()) - 1;
    m_bar->setValue(first ? 0 : last ? 2 : 1);
}

void DBGrid::scrollBarAction(int action)
{
    DataSet* ds = dataSet();
    if (!ds || !ds->Active())
        return;
    const int cap = rowCapacity();
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: moveBy(1); break;
    case QAbstractSlider::SliderSingleStepSub: moveBy(-1); break;
    case QAbstractSlider::SliderPageStepAdd: moveBy(cap); break;
    case QAbstractSlider::SliderPageStepSub: moveBy(-cap); break;
    case QAbstractSlider::SliderToMinimum: m_wanted = 0; ds->First(); m_wanted = -1; break;
    case QAbstractSlider::SliderToMaximum: m_wanted = cap - 1; ds->Last(); m_wanted = -1; break;
    case QAbstractSlider::SliderMove: {
        auto* table = dynamic_cast<TDbfTable*>(ds);
        const int value = m_bar->sliderPosition();
        if (table && table->IsSequenced()) {
            ds->GotoBookmark(value + 1);
            if (table->IsDeleted() && !table->UseDeleted())
                ds->Next();
        } else if (value == 0) {
            m_wanted = 0;
            ds->First();
            m_wanted = -1;
        } else if (value == 2) {
            m_wanted = cap - 1;
            ds->Last();
            m_wanted = -1;
        }
        break;
    }
    default: break;
    }
    updateScrollBar();
}

void DBGrid::updateSortMarker()
{
    m_sortColumn = -1;
    if (m_titleButtons) {
        const std::string expression = currentIndexExpression(dataSet());
        for (std::size_t i = 0; i < m_shownColumns.size(); ++i)
            if (!expression.empty() && names::sameName(m_shownColumns[i].fieldName, expression))
                m_sortColumn = int(i);
    }
    horizontalHeader()->setSortIndicatorShown(m_sortColumn >= 0);
    if (m_sortColumn >= 0)
        horizontalHeader()->setSortIndicator(m_sortColumn, Qt::AscendingOrder);
}

void DBGrid::deleteRecord()
{
    DataSet* ds = dataSet();
    if (!ds || !ds->Active() || ds->IsEmpty())
        return;
    if (ConfirmDelete && dialogs().confirm(QString::fromUtf8(DeleteRecordQuestion)) != Answer::Yes)
        return;
    ds->Delete();
}

// A cell is typed in as its value stands, not as it is shown ("1234.5",
// not "1 234,50 €"): only the current row can be edited.
QString DBGrid::cellEditText(int row, int column) const
{
    DataSet* ds = dataSet();
    if (ds && ds->Active() && row == m_active)
        if (Field* f = ds->FindField(m_shownColumns.at(std::size_t(column)).fieldName))
            return QString::fromStdString(f->AsString());
    return cellText(row, column);
}

bool DBGrid::numericColumn(int column) const
{
    DataSet* ds = dataSet();
    Field* f = ds ? ds->FindField(m_shownColumns.at(std::size_t(column)).fieldName) : nullptr;
    return f && !f->DisplayFormat.empty() && f->DataType() != FieldType::ftDate;
}

bool DBGrid::setCell(int row, int column, const QString& text)
{
    DataSet* ds = dataSet();
    if (!ds || !ds->Active() || row != m_active)
        return false;
    Field& f = ds->FieldByName(m_shownColumns.at(std::size_t(column)).fieldName);
    if (QString::fromStdString(f.AsString()) == text)
        return true;
    if (ds->State() == DataSetState::dsBrowse)
        ds->Edit();
    f.SetAsString(text.toStdString());
    return true;
}

void DBGrid::keyPressEvent(QKeyEvent* event)
{
    DataSet* ds = dataSet();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    bool handled = true;
    guarded([&] {
        switch (event->key()) {
        case Qt::Key_Up: moveBy(-1); break;
        case Qt::Key_Down: moveBy(1); break;
        case Qt::Key_PageUp: moveBy(-rowCapacity()); break;
        case Qt::Key_PageDown: moveBy(rowCapacity()); break;
        case Qt::Key_Home:
        case Qt::Key_End:
            if (!ctrl || !ds || !ds->Active()) {
                handled = false;
            } else if (event->key() == Qt::Key_Home) {
                m_wanted = 0;
                ds->First();
                m_wanted = -1;
            } else {
                m_wanted = rowCapacity() - 1;
                ds->Last();
                m_wanted = -1;
            }
            break;
        case Qt::Key_Delete:
            if (ctrl && !m_readOnly)
                deleteRecord();
            else
                handled = false;
            break;
        case Qt::Key_Insert:
            if (!m_readOnly && ds && ds->Active())
                ds->Insert();
            break;
        case Qt::Key_Escape:
            if (ds && (ds->State() == DataSetState::dsEdit || ds->State() == DataSetState::dsInsert))
                ds->Cancel();
            else
                handled = false;
            break;
        default: handled = false;
        }
    });
    m_wanted = -1;
    if (!handled)
        QTableView::keyPressEvent(event);
}

void DBGrid::mousePressEvent(QMouseEvent* event)
{
    const int row = rowAt(int(event->position().y()));
    if (row >= 0 && row != m_active)
        guarded([&] { moveBy(row - m_active); });
    QTableView::mousePressEvent(event);
}

void DBGrid::mouseReleaseEvent(QMouseEvent* event)
{
    m_inRelease = true;
    QTableView::mouseReleaseEvent(event);
    m_inRelease = false;
    if (m_changePending) {
        const DataEvent change = m_setChangePending ? DataEvent::deDataSetChange : DataEvent::deRecordChange;
        m_changePending = m_setChangePending = false;
        guarded([&] { dataChanged(change); });
    }
}

void DBGrid::wheelEvent(QWheelEvent* event)
{
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0)
        guarded([&] { moveBy(-3 * steps); });
    event->accept();
}

void DBGrid::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    const int width = m_bar->sizeHint().width();
    const QRect r = contentsRect();
    m_bar->setGeometry(r.right() - width + 1, r.top(), width, r.height());
    QMargins margins = viewportMargins();
    if (margins.right() != width) {
        margins.setRight(width);
        setViewportMargins(margins);
    }
    if (int(m_rows.size()) != rowCapacity())
        guarded([&] { readRows(); });
    fitColumns();
}

} // namespace korbal::ui
