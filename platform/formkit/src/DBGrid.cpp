/*
 * Shows a dataset as a read-only, sortable table and keeps the selected row and the dataset's
 * current record in step. DataSetTableModel caches the cells, with source row numbers matching
 * recNo(), and a proxy sorts them, so shown rows need mapping in both directions. Dataset changes
 * arrive in onDataChanged(), update the cache through follow() and place the selection through
 * followRecord(); a row picked by the user goes the other way through onCurrentRowChanged().
 * m_syncing is raised while the grid itself changes the view, which stops the two directions from
 * triggering each other.
 */
#include "formkit/DBGrid.h"

#include "formkit/DBCheckBox.h"
#include "formkit/DataItem.h"
#include "formkit/Guard.h"

#include "fbdata/DataSet.h"
#include "fbdata/DataSource.h"
#include "fbdata/Field.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSortFilterProxyModel>

namespace fk {

// ---------------------------------------------------------------- model

// The rows of a dataset for the grid's columns: raw values (for sorting)
// and shown texts, read once when the dataset opens or changes shape and
// kept in step with the current record's field changes.
class DataSetTableModel : public QAbstractTableModel
{
public:
    explicit DataSetTableModel(DBGrid *grid) : QAbstractTableModel(grid), m_grid(grid) {}

    // One cached cell. A column whose field is missing keeps these defaults, with an invalid
    // `raw`.
    struct Cell
    {
        QVariant raw;
        QString text;
        Qt::CheckState check = Qt::Unchecked;
        bool undecoded = false; // the text shows U+FFFD for bytes it cannot show
    };

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_grid->columns().size());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(m_rows.size()))
            return QVariant();
        const auto &row = m_rows[size_t(index.row())];
        // A new column is in the grid's list before reload() has rebuilt the rows, so a cached row
        // can be shorter than the column count.
        if (index.column() >= int(row.size()))
            return QVariant();
        const Cell &c = row[size_t(index.column())];
        const DBGridColumn *col = m_grid->columns().at(index.column());
        switch (role) {
        case Qt::DisplayRole:
            return c.text;
        case Qt::CheckStateRole:
            return col->kind() == DBGridColumn::CheckBox ? QVariant(int(c.check)) : QVariant();
        case Qt::UserRole:
            // The proxy sorts by this role, so numbers compare as numbers: 9 comes before 10,
            // where their texts would sort the other way round.
            return c.raw;
        case Qt::ToolTipRole:
            return c.undecoded ? QVariant(undecodedToolTip()) : QVariant();
        case Qt::TextAlignmentRole:
            // Tested before the value type, or a check column on a numeric field would be aligned
            // right.
            if (col->kind() == DBGridColumn::CheckBox)
                return int(Qt::AlignLeft | Qt::AlignVCenter);
            if (c.raw.typeId() == QMetaType::Double || c.raw.typeId() == QMetaType::LongLong
                || c.raw.typeId() == QMetaType::Int)
                return int(Qt::AlignRight | Qt::AlignVCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        default:
            return QVariant();
        }
    }

    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0
            && section < m_grid->columns().size())
            return m_grid->columns().at(section)->caption();
        return QVariant();
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        // Without Qt::ItemIsUserCheckable the check marks are display only: a click selects the
        // row and does not toggle the box.
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    // The cell of a column for the dataset's current row.
    Cell makeCell(const DBGridColumn *col, fbd::Field *f) const
    {
        Cell c;
        // A missing field leaves the cell blank, without even the column's unchecked text.
        if (!f)
            return c;
        c.raw = f->value();
        c.undecoded = f->hasUndecodedBytes();
        const QString text = f->asString();
        if (col->kind() == DBGridColumn::CheckBox) {
            // A null field is never checked, whatever the column's checked value is; it shows the
            // unchecked text.
            const bool on = !f->isNull() && DBCheckBox::matches(col->checkedValue(), text, f->isNumeric());
            c.check = on ? Qt::Checked : Qt::Unchecked;
            c.text = on ? col->checkedText() : col->uncheckedText();
        } else {
            c.text = text;
        }
        return c;
    }

    // Field of each column in the open dataset (null when missing).
    std::vector<fbd::Field *> columnFields(fbd::DataSet *ds) const
    {
        std::vector<fbd::Field *> out;
        // One entry per column, in column order, null entries included, because currentRowCells()
        // pairs fields and columns by position.
        for (DBGridColumn *col : m_grid->columns())
            out.push_back(ds && ds->active() ? ds->findField(col->fieldName()) : nullptr);
        return out;
    }

    std::vector<Cell> currentRowCells(const std::vector<fbd::Field *> &fields) const
    {
        std::vector<Cell> cells;
        cells.reserve(fields.size());
        for (int i = 0; i < int(fields.size()); ++i)
            cells.push_back(makeCell(m_grid->columns().at(i), fields[size_t(i)]));
        return cells;
    }

    void reload(fbd::DataSet *ds)
    {
        beginResetModel();
        m_rows.clear();
        // follow() compares against this state. If the dataset is being edited now, the return to
        // Browse will look like a change and re-read all rows, replacing the single row taken
        // below.
        m_state = ds ? ds->state() : fbd::DataSetState::Inactive;
        if (ds && ds->active()) {
            const auto fields = columnFields(ds);
            if (ds->isEditing()) {
                // Not scanned while editing (moving would post): show the
                // current row.
                m_rows.push_back(currentRowCells(fields));
            } else {
                // The fields are looked up once: the same Field objects give the values of
                // whichever row the dataset stands on.
                scanRows(ds, [&](int) { m_rows.push_back(currentRowCells(fields)); });
            }
        }
        endResetModel();
    }

    // The dataset reported a change; returns true when the rows were
    // re-read (the selection must be placed again).
    bool follow(fbd::DataSet *ds, fbd::Field *f)
    {
        if (!ds || !ds->active()) {
            // Rows left from an open dataset are dropped once; further reports from a closed one
            // find nothing to do.
            if (!m_rows.empty() || m_state != fbd::DataSetState::Inactive)
                reload(ds);
            return true;
        }
        const int rec = ds->recNo();
        if (f) {
            // One field of the current record.
            if (rec < 0 || rec >= int(m_rows.size()))
                return false;
            const auto fields = columnFields(ds);
            auto &row = m_rows[size_t(rec)];
            for (int i = 0; i < int(fields.size()); ++i) {
                // The loop goes on after a match, since several columns may show the same field.
                if (fields[size_t(i)] == f) {
                    row[size_t(i)] = makeCell(m_grid->columns().at(i), f);
                    emit dataChanged(index(rec, i), index(rec, i));
                }
            }
            return false;
        }
        // The kind of change is told from the step between the old state and the new one, so the
        // old state is kept before m_state is overwritten.
        const fbd::DataSetState was = m_state;
        m_state = ds->state();
        if (m_state == fbd::DataSetState::Insert && was != fbd::DataSetState::Insert) {
            // The new row stands at the current position.
            const int at = std::clamp(rec, 0, int(m_rows.size()));
            beginInsertRows(QModelIndex(), at, at);
            m_rows.insert(m_rows.begin() + at, currentRowCells(columnFields(ds)));
            endInsertRows();
            return false;
        }
        if (m_state == fbd::DataSetState::Edit && was == fbd::DataSetState::Browse) {
            if (rec >= 0 && rec < int(m_rows.size())) {
                // The whole row is read afresh as the edit begins; later changes arrive field by
                // field in the branch above.
                m_rows[size_t(rec)] = currentRowCells(columnFields(ds));
                emit dataChanged(index(rec, 0), index(rec, columnCount() - 1));
            }
            return false;
        }
        if (ds->isEditing())
            return false;
        // Browsing: re-read after a post, cancel, delete, open or any change
        // of the row count; a plain move only moves the selection.
        if (was != fbd::DataSetState::Browse || ds->recordCount() != int(m_rows.size())) {
            reload(ds);
            return true;
        }
        return false;
    }

private:
    DBGrid *m_grid;
    // The outer index is the dataset's record number after a full read, the inner one the column's
    // index.
    std::vector<std::vector<Cell>> m_rows;
    fbd::DataSetState m_state = fbd::DataSetState::Inactive;
};

// ---------------------------------------------------------------- column

DBGridColumn::DBGridColumn(DBGrid *grid, int index) : QObject(grid), m_grid(grid), m_index(index) {}

void DBGridColumn::changed()
{
    // Each setter ends here, and the grid answers with a full reload() that reads the rows again,
    // even when the value is the same as before.
    m_grid->columnChanged(this);
}

void DBGridColumn::setCaption(const QString &c)
{
    m_caption = c;
    changed();
}
void DBGridColumn::setFieldName(const QString &f)
{
    m_fieldName = f;
    changed();
}
void DBGridColumn::setWidth(int w)
{
    m_width = w;
    changed();
}
void DBGridColumn::setVisible(bool on)
{
    m_visible = on;
    changed();
}
void DBGridColumn::setKind(Kind k)
{
    m_kind = k;
    changed();
}
void DBGridColumn::setCheckedValue(const QString &v)
{
    m_checkedValue = v;
    changed();
}
void DBGridColumn::setCheckedText(const QString &t)
{
    m_checkedText = t;
    changed();
}
void DBGridColumn::setUncheckedText(const QString &t)
{
    m_uncheckedText = t;
    changed();
}

// ---------------------------------------------------------------- grid

DBGrid::DBGrid(QWidget *parent)
    : QTableView(parent), m_model(new DataSetTableModel(this)), m_proxy(new QSortFilterProxyModel(this))
{
    m_proxy->setSourceModel(m_model);
    m_proxy->setSortRole(Qt::UserRole);
    // A changed cell in the sort column moves its row at once, so a shown row number may go stale
    // after an edit.
    m_proxy->setDynamicSortFilter(true);
    setModel(m_proxy);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(false);
    setWordWrap(false);
    verticalHeader()->setVisible(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    QHeaderView *h = horizontalHeader();
    h->setSectionsClickable(true);
    h->setSectionsMovable(false);
    h->setHighlightSections(false);
    // No header menu: nothing can bring a hidden column back.
    h->setContextMenuPolicy(Qt::PreventContextMenu);
    setContextMenuPolicy(Qt::NoContextMenu);
    // Enabling sorting sorts at once by the indicator's column. Setting it to -1 first keeps the
    // dataset's own order until a header is clicked.
    h->setSortIndicator(-1, Qt::AscendingOrder);
    setSortingEnabled(true);
    // This must follow setModel(), which gives the view a new selection model.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &DBGrid::onCurrentRowChanged);
    // Sorting moves the current record to another shown row, so the selection is placed and
    // scrolled to again.
    connect(m_proxy, &QAbstractItemModel::layoutChanged, this, [this] { followRecord(); });
}

DBGrid::~DBGrid()
{
    disconnect(m_conn);
}

void DBGrid::setDataSource(fbd::DataSource *source)
{
    if (m_source == source)
        return;
    disconnect(m_conn);
    m_source = source;
    if (source)
        m_conn = connect(source, &fbd::DataSource::dataChanged, this, &DBGrid::onDataChanged);
    reload();
}

fbd::DataSet *DBGrid::dataSet() const
{
    return m_source ? m_source->dataSet() : nullptr;
}

DBGridColumn *DBGrid::addColumn(const QString &objectName, const QString &caption,
                                const QString &fieldName, int width, bool visible)
{
    auto *c = new DBGridColumn(this, int(m_columns.size()));
    c->setObjectName(objectName);
    // The members are set directly rather than through the setters, so a new column costs one
    // reload() instead of one for each property.
    c->m_caption = caption;
    c->m_fieldName = fieldName;
    c->m_width = width;
    c->m_visible = visible;
    m_columns.append(c);
    reload();
    return c;
}

DBGridColumn *DBGrid::addCheckColumn(const QString &objectName, const QString &caption,
                                     const QString &fieldName, int width, bool visible,
                                     const QString &checkedText, const QString &uncheckedText)
{
    auto *c = new DBGridColumn(this, int(m_columns.size()));
    // As in addColumn(), the members are filled first and the rows are read once at the end.
    c->setObjectName(objectName);
    c->m_caption = caption;
    c->m_fieldName = fieldName;
    c->m_width = width;
    c->m_visible = visible;
    c->m_kind = DBGridColumn::CheckBox;
    c->m_checkedText = checkedText;
    c->m_uncheckedText = uncheckedText;
    m_columns.append(c);
    reload();
    return c;
}

DBGridColumn *DBGrid::column(const QString &objectName) const
{
    // The search goes by object name, not by caption or field name; the first match wins, and null
    // means there is none.
    for (DBGridColumn *c : m_columns)
        if (c->objectName() == objectName)
            return c;
    return nullptr;
}

void DBGrid::columnChanged(DBGridColumn *)
{
    reload();
}

void DBGrid::applyColumnLayout()
{
    for (DBGridColumn *c : m_columns) {
        // The column's index serves as the view's section number. Hidden columns stay in the
        // model, so column numbers do not shift when one is hidden.
        setColumnHidden(c->index(), !c->isVisible());
        if (c->isVisible())
            setColumnWidth(c->index(), c->width());
    }
}

void DBGrid::reload()
{
    guarded(this, [this] {
        m_syncing = true;
        m_model->reload(dataSet());
        m_syncing = false;
    });
    // The order matters: rows first, then widths and visibility, and last the selection, which
    // needs the new rows to map the record.
    applyColumnLayout();
    followRecord();
}

int DBGrid::rowCount() const
{
    return m_proxy->rowCount();
}

QString DBGrid::cellText(int row, int column) const
{
    // The row counts as shown, after sorting, and the column counts hidden ones too. An index out
    // of range gives an empty string.
    return m_proxy->index(row, column).data(Qt::DisplayRole).toString();
}

Qt::CheckState DBGrid::cellCheckState(int row, int column) const
{
    const QVariant v = m_proxy->index(row, column).data(Qt::CheckStateRole);
    // A text column has no check state, which reads as unchecked.
    return v.isValid() ? Qt::CheckState(v.toInt()) : Qt::Unchecked;
}

int DBGrid::currentRow() const
{
    fbd::DataSet *ds = dataSet();
    if (!ds || !ds->active() || ds->recNo() < 0)
        return -1;
    // The record number is a source row and is mapped to the shown one. With the values 30, 10, 20
    // sorted upwards, record 0 is shown in row 2. Without a current record the result is -1.
    const QModelIndex src = m_model->index(ds->recNo(), 0);
    return src.isValid() ? m_proxy->mapFromSource(src).row() : -1;
}

void DBGrid::selectShownRow(int row)
{
    const QModelIndex idx = m_proxy->index(row, 0);
    if (!idx.isValid())
        return;
    // m_syncing is not raised here, so the change passes through onCurrentRowChanged() and moves
    // the dataset as a click would.
    selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void DBGrid::sortBy(int column, Qt::SortOrder order)
{
    horizontalHeader()->setSortIndicator(column, order); // sorts through the view
    followRecord();
}

void DBGrid::onDataChanged(fbd::Field *f)
{
    fbd::DataSet *ds = dataSet();
    // A scan moves the dataset through its rows. Following those moves would drag the selection
    // along and could start another read in the middle of the first.
    if (ds && isScanning(ds))
        return;
    bool reread = false;
    guarded(this, [&] {
        m_syncing = true;
        reread = m_model->follow(ds, f);
        m_syncing = false;
    });
    // Repeated outside the lambda because an exception from follow() skips the reset inside it.
    // With the flag left on, followRecord() below would return at once.
    m_syncing = false;
    if (reread)
        applyColumnLayout();
    // A change of a single field does not move the record, so the selection and the scroll
    // position are left alone.
    if (!f)
        followRecord();
}

void DBGrid::followRecord()
{
    if (m_syncing)
        return;
    const int row = currentRow();
    // Raised so that the selection changes below do not come back through onCurrentRowChanged() as
    // if the user had picked a row.
    m_syncing = true;
    if (row < 0) {
        selectionModel()->clearSelection();
        // Clearing the selection alone would leave a current index behind, so it is reset as well.
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    } else {
        const QModelIndex idx = m_proxy->index(row, 0);
        // The selection is set only when it differs, while the scrolling below happens either way
        // and brings the record into view.
        if (selectionModel()->currentIndex().row() != row || !selectionModel()->isRowSelected(row, QModelIndex()))
            selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(idx);
    }
    m_syncing = false;
}

void DBGrid::onCurrentRowChanged(const QModelIndex &current, const QModelIndex &)
{
    if (m_syncing || !current.isValid())
        return;
    fbd::DataSet *ds = dataSet();
    if (!ds || !ds->active())
        return;
    const int src = m_proxy->mapToSource(current).row();
    // The dataset is on this record already, so there is nothing to move.
    if (src == ds->recNo())
        return;
    if (ds->isEditing()) {
        // The record being edited stays current until it is posted or
        // cancelled.
        followRecord();
        return;
    }
    guarded(this, [ds, src] { moveToRow(ds, src); });
    // The selection is placed by where the dataset really stands: if the move did not succeed, it
    // goes back to the record that is still current.
    followRecord();
}

void DBGrid::mouseDoubleClickEvent(QMouseEvent *e)
{
    QTableView::mouseDoubleClickEvent(e);
    callGuarded(this, onDoubleClick, this);
}

void DBGrid::keyPressEvent(QKeyEvent *e)
{
    // The handler runs before the view acts on the key, so during an arrow key it still sees the
    // old current row.
    callGuarded(this, onKeyDown, e->key(), e->modifiers());
    QTableView::keyPressEvent(e);
}

} // namespace fk
