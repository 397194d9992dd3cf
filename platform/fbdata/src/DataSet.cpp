/*
 * Presents a query's rows as a scrollable, editable list in memory. Derived classes supply the
 * data through doOpen, doFetch, doPost, doDelete and doClose; rows are fetched one at a time, when
 * a move or search needs them, and stay in m_rows. Each row holds its current values beside those
 * as read, indexed by field, and the difference between the two tells what the user changed.
 * Editing moves the state from Browse to Edit or Insert; post() writes the row and makes its
 * values the new baseline, while cancel() brings back m_saved or removes the inserted row. Moves
 * settle a pending edit first.
 */
#include "fbdata/DataSet.h"

#include "fbdata/Error.h"
#include "fbdata/Gbk.h"

namespace fbd {

DataSet::DataSet(QObject *parent) : QObject(parent) {}

DataSet::~DataSet() = default;

void DataSet::checkActive() const
{
    if (m_state == DataSetState::Inactive)
        throw Error(QStringLiteral("数据集未打开 (dataset %1 is closed)").arg(objectName()));
}

// A null field means that the record, the position or the state changed as a whole; otherwise only
// that field did.
void DataSet::notify(Field *field)
{
    emit dataChanged(field);
}

void DataSet::setStateAndNotify(DataSetState s)
{
    m_state = s;
    notify(nullptr);
}

// The pointer goes into the m_rows vector, so any fetch, insert or erase may invalidate it. Null
// when there is no current row.
Row *DataSet::currentRow()
{
    if (m_current < 0 || m_current >= int(m_rows.size()))
        return nullptr;
    return &m_rows[size_t(m_current)];
}

const Row *DataSet::currentRow() const
{
    if (m_current < 0 || m_current >= int(m_rows.size()))
        return nullptr;
    return &m_rows[size_t(m_current)];
}

QVariant DataSet::currentValue(int index) const
{
    const Row *r = currentRow();
    if (!r || index < 0 || index >= int(r->values.size()))
        return QVariant();
    return r->values[size_t(index)];
}

// A row begun by startInsert() has no values as read, so every index gives an invalid QVariant
// there.
QVariant DataSet::currentOldValue(int index) const
{
    const Row *r = currentRow();
    if (!r || index < 0 || index >= int(r->old.size()))
        return QVariant();
    return r->old[size_t(index)];
}

QByteArray DataSet::currentRawBytes(int index) const
{
    const Row *r = currentRow();
    if (!r || index < 0 || index >= int(r->raw.size()))
        return QByteArray();
    return r->raw[size_t(index)];
}

QByteArray DataSet::currentBlobId(int index) const
{
    const Row *r = currentRow();
    if (!r || index < 0 || index >= int(r->blobIds.size()))
        return QByteArray();
    return r->blobIds[size_t(index)];
}

// Invalid and null count as the same: null to null is unchanged, 5 to null is changed. Where the
// row has no value as read, as in a new record, any non-null entry counts as a change.
bool DataSet::currentChanged(int index) const
{
    const Row *r = currentRow();
    if (!r || index < 0 || index >= int(r->values.size()))
        return false;
    const QVariant &v = r->values[size_t(index)];
    if (index >= int(r->old.size()))
        return v.isValid() && !v.isNull();
    const QVariant &o = r->old[size_t(index)];
    const bool vNull = !v.isValid() || v.isNull();
    const bool oNull = !o.isValid() || o.isNull();
    if (vNull || oNull)
        return vNull != oNull;
    return v != o;
}

int DataSet::declaredPrecision(const Field &)
{
    return 0;
}

// Moves the edit onto the row as `now` holds it, matching fields by name. With 5 as read and 7
// stored now, an untouched field becomes 7, while one the user set to 6 stays 6; in both cases the
// value as read becomes 7.
void DataSet::rebaseCurrentRecord(const DataSet &now)
{
    if (!isEditing())
        throw Error(QStringLiteral("数据集不在编辑状态 (dataset %1 is not in edit or insert mode)").arg(objectName()));
    Row *r = currentRow();
    const Row *n = now.currentRow();
    if (!r || !n)
        return;
    // Collected aside and moved into the row after the loop, because currentChanged() below still
    // has to compare with the original values as read.
    std::vector<QVariant> old(m_fields.size());
    std::vector<QByteArray> raw(m_fields.size());
    bool anyRaw = false;
    for (const auto &f : m_fields) {
        const Field *src = now.findField(f->name());
        if (!src)
            continue;
        const size_t i = size_t(f->index());
        const size_t j = size_t(src->index());
        QVariant v = j < n->values.size() ? n->values[j] : QVariant();
        QByteArray b = j < n->raw.size() ? n->raw[j] : QByteArray();
        // A field the user did not change takes the stored value; one the
        // user changed keeps the entry (its bytes as read no longer apply).
        if (!currentChanged(f->index()))
            r->values[i] = v;
        old[i] = v;
        raw[i] = b;
        anyRaw = anyRaw || !b.isEmpty();
    }
    // Cancelling the edit from now on shows the row as it is stored now.
    if (m_state == DataSetState::Edit) {
        m_saved.values = old;
        m_saved.old = old;
        m_saved.raw = anyRaw ? raw : std::vector<QByteArray>();
    }
    r->old = std::move(old);
    if (anyRaw)
        r->raw = std::move(raw);
    else
        r->raw.clear();
    notify(nullptr);
}

DataSet::ValuesAsRead DataSet::valuesAsRead() const
{
    const Row *r = currentRow();
    return r ? ValuesAsRead{r->old, r->raw} : ValuesAsRead{};
}

// Puts back what valuesAsRead() returned, for instance to undo the new baseline of a rebase. The
// entered values are not touched.
void DataSet::restoreValuesAsRead(const ValuesAsRead &read)
{
    if (!isEditing())
        throw Error(QStringLiteral("数据集不在编辑状态 (dataset %1 is not in edit or insert mode)").arg(objectName()));
    if (Row *r = currentRow()) {
        r->old = read.old;
        r->raw = read.raw;
    }
}

// Makes the next post() write the edited row as a new record. Does nothing outside Edit.
void DataSet::turnEditIntoInsert()
{
    if (m_state != DataSetState::Edit)
        return;
    if (!currentRow())
        return;
    // The row is new from now on. Its values as read stay beside it, so
    // that what the user did not change is still told apart (and text
    // bytes as read are written as read).
    m_insertedAt = m_current;
    // There is nothing to restore any more: cancel() now removes the row at m_insertedAt.
    m_saved = Row();
    // Marked even if the user typed nothing, because checkBrowse() would otherwise cancel the new
    // record, and so drop the row, on the next move.
    m_modified = true;
    setStateAndNotify(DataSetState::Insert);
}

// The reverse step: the next post() updates the record that `now` stands on. The entered values
// stay in the row; only what cancel() restores is taken from `now`.
void DataSet::turnInsertIntoEdit(const DataSet &now)
{
    if (m_state != DataSetState::Insert)
        return;
    const Row *n = now.currentRow();
    if (!currentRow() || !n)
        return;
    // Restored by cancel: the row as it is stored now, matched by name.
    Row saved;
    saved.values.assign(m_fields.size(), QVariant());
    saved.raw.assign(m_fields.size(), QByteArray());
    bool anyRaw = false;
    for (const auto &f : m_fields) {
        const Field *src = now.findField(f->name());
        if (!src)
            continue;
        const size_t i = size_t(f->index());
        const size_t j = size_t(src->index());
        saved.values[i] = j < n->values.size() ? n->values[j] : QVariant();
        saved.raw[i] = j < n->raw.size() ? n->raw[j] : QByteArray();
        anyRaw = anyRaw || !saved.raw[i].isEmpty();
    }
    if (!anyRaw)
        saved.raw.clear();
    saved.old = saved.values;
    m_saved = std::move(saved);
    // The row is an existing record from here on, so no insert position may remain.
    m_insertedAt = -1;
    m_modified = true;
    setStateAndNotify(DataSetState::Edit);
}

// Stores the value as given, without conversion and without running the field's change handler.
// Listeners are still told and the row counts as modified.
void DataSet::setCurrentValueQuietly(int index, const QVariant &stored)
{
    if (!isEditing())
        throw Error(QStringLiteral("数据集不在编辑状态 (dataset %1 is not in edit or insert mode)").arg(objectName()));
    Row *r = currentRow();
    if (!r || index < 0 || index >= int(r->values.size()))
        return;
    r->values[size_t(index)] = stored;
    m_modified = true;
    emit dataChanged(m_fields[size_t(index)].get());
}

// Expects a value already converted to the field's type.
void DataSet::storeValue(Field *field, const QVariant &converted)
{
    if (!isEditing())
        throw Error(QStringLiteral("数据集不在编辑状态 (dataset %1 is not in edit or insert mode)").arg(objectName()));
    Row *r = currentRow();
    r->values[size_t(field->index())] = converted;
    m_modified = true;
    // The change handler runs inside the assignment, before it returns.
    emit dataChanged(field);
    field->runChangeHandler();
}

void DataSet::open()
{
    if (active())
        return;
    std::vector<FieldDef> defs;
    doOpen(defs);
    // Fields survive close() and are rebuilt only here, so Field pointers from an earlier opening
    // become invalid now.
    m_fields.clear();
    m_fields.reserve(defs.size());
    for (size_t i = 0; i < defs.size(); ++i)
        m_fields.push_back(std::make_unique<Field>(this, int(i), defs[i]));
    m_rows.clear();
    m_allFetched = false;
    m_modified = false;
    m_state = DataSetState::Browse;
    try {
        // Only the first row is read at opening. If that fails, the cursor is closed and the
        // dataset is inactive again before the error goes on.
        fetchOne();
    } catch (...) {
        m_state = DataSetState::Inactive;
        m_rows.clear();
        doClose();
        throw;
    }
    m_current = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
    notify(nullptr);
    if (afterOpen)
        afterOpen(this);
}

// An edit in progress is dropped, not posted.
void DataSet::close()
{
    if (!active())
        return;
    // Emitted while the state and the rows are still in place, so listeners can read the record
    // being left.
    emit aboutToLeaveRecord();
    m_state = DataSetState::Inactive;
    m_modified = false;
    m_rows.clear();
    m_current = -1;
    m_bof = m_eof = true;
    m_allFetched = false;
    doClose();
    notify(nullptr);
}

bool DataSet::fetchOne()
{
    // Once the end has been seen, doFetch() is not called again until the next open().
    if (m_allFetched)
        return false;
    Row r;
    if (!doFetch(r)) {
        m_allFetched = true;
        return false;
    }
    // This copy is the baseline that currentChanged() compares with.
    r.old = r.values;
    m_rows.push_back(std::move(r));
    return true;
}

void DataSet::fetchAll()
{
    while (fetchOne()) {
    }
}

// A modified row is posted, and if that throws, the caller's move does not happen. An unmodified
// one is cancelled, which also removes a new row that nobody filled in.
void DataSet::checkBrowse()
{
    checkActive();
    if (isEditing()) {
        if (m_modified)
            post();
        else
            cancel();
    }
}

void DataSet::first()
{
    checkBrowse();
    emit aboutToLeaveRecord();
    m_current = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
    notify(nullptr);
}

void DataSet::last()
{
    checkBrowse();
    emit aboutToLeaveRecord();
    // Reads all remaining rows into memory, as the last one is not known before that.
    fetchAll();
    m_current = int(m_rows.size()) - 1;
    m_eof = true;
    m_bof = m_rows.empty();
    notify(nullptr);
}

// The end is flagged only by a step beyond the last row, and the position stays on that row. With
// three rows, two calls reach index 2 with m_eof false; the third sets m_eof, so a loop until the
// end visits each row.
void DataSet::next()
{
    checkBrowse();
    if (m_current + 1 < int(m_rows.size()) || fetchOne()) {
        emit aboutToLeaveRecord();
        ++m_current;
        m_bof = false;
        m_eof = false;
    } else {
        m_eof = true;
    }
    notify(nullptr);
}

void DataSet::prior()
{
    checkBrowse();
    if (m_current > 0) {
        emit aboutToLeaveRecord();
        --m_current;
        m_eof = false;
        m_bof = false;
    } else {
        m_bof = true;
    }
    notify(nullptr);
}

// May fetch: having no rows in memory does not yet mean that the result has none.
bool DataSet::isEmpty()
{
    if (!active())
        return true;
    if (m_rows.empty())
        fetchOne();
    return m_rows.empty();
}

// Exact, at the price of fetching every remaining row.
int DataSet::recordCount()
{
    if (!active())
        return 0;
    fetchAll();
    return int(m_rows.size());
}

// Searches the rows in memory from start, then fetches further ones until a match or the end. If
// nothing matches, the position stays, though a pending edit has been settled and the fetched rows
// are kept.
bool DataSet::locateFrom(int start, const QString &fieldName, const QVariant &value, LocateOption option)
{
    checkBrowse();
    Field *f = fieldByName(fieldName);
    const bool wantNull = !value.isValid() || value.isNull();
    QString want;
    if (!wantNull) {
        // The sought value takes the same path as the field's own, convert then format, and the
        // resulting texts are compared. A value that the field cannot convert matches no row, so
        // it means "not found" and not an error.
        QVariant conv;
        try {
            conv = f->convert(value);
        } catch (const Error &) {
            return false;
        }
        want = f->format(conv);
    }
    const Qt::CaseSensitivity cs = option == LocateOption::CaseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (int i = start;; ++i) {
        if (i >= int(m_rows.size()) && !fetchOne())
            return false;
        const QVariant &v = m_rows[size_t(i)].values[size_t(f->index())];
        const bool isNull = !v.isValid() || v.isNull();
        // A null value sought matches only null fields, and a null field matches nothing else.
        const bool match = wantNull ? isNull : (!isNull && f->format(v).compare(want, cs) == 0);
        if (match) {
            if (i != m_current)
                emit aboutToLeaveRecord();
            m_current = i;
            m_bof = m_eof = false;
            notify(nullptr);
            return true;
        }
    }
}

bool DataSet::locate(const QString &fieldName, const QVariant &value, LocateOption option)
{
    return locateFrom(0, fieldName, value, option);
}

// Starts after the current row; without a current row (-1) that is index 0.
bool DataSet::locateNext(const QString &fieldName, const QVariant &value, LocateOption option)
{
    return locateFrom(m_current + 1, fieldName, value, option);
}

Field *DataSet::findField(const QString &name) const
{
    for (const auto &f : m_fields)
        if (f->name().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

Field *DataSet::fieldByName(const QString &name) const
{
    Field *f = findField(name);
    if (!f)
        throw Error(QStringLiteral("找不到字段“%1” (field not found in %2)").arg(name, objectName()));
    return f;
}

void DataSet::edit()
{
    checkActive();
    if (isEditing())
        return;
    // With no row to edit, editing begins a new record instead.
    if (isEmpty()) {
        insert();
        return;
    }
    // A full copy of the row, which cancel() puts back.
    m_saved = *currentRow();
    m_modified = false;
    setStateAndNotify(DataSetState::Edit);
}

void DataSet::startInsert(bool atEnd)
{
    checkBrowse();
    // Without this, rows fetched later would land behind the appended one and it would not be the
    // last.
    if (atEnd)
        fetchAll();
    Row r;
    // Only the values are filled; `old` stays empty, which makes each non-null entry count as
    // changed.
    r.values.assign(m_fields.size(), QVariant());
    // insert() puts the row before the current one; in an empty dataset m_current is -1 and the
    // position becomes 0.
    int pos = atEnd ? int(m_rows.size()) : qMax(0, m_current);
    if (pos > int(m_rows.size()))
        pos = int(m_rows.size());
    emit aboutToLeaveRecord();
    m_rows.insert(m_rows.begin() + pos, std::move(r));
    m_insertedAt = pos;
    m_current = pos;
    m_bof = m_eof = false;
    m_modified = false;
    setStateAndNotify(DataSetState::Insert);
    // Runs in Insert state, so the handler can already assign starting values.
    if (afterInsert)
        afterInsert(this);
}

void DataSet::insert()
{
    startInsert(false);
}

void DataSet::append()
{
    startInsert(true);
}

void DataSet::post()
{
    checkActive();
    if (!isEditing())
        return;
    emit aboutToPost();
    const bool inserting = m_state == DataSetState::Insert;
    Row &r = *currentRow();
    doPost(r, inserting); // throws: state and entered values stay
    // Bytes as read stay only beside values that were written back as read.
    bool anyRaw = false;
    // Has to run before r.old is overwritten below: after that, no field would count as changed
    // and outdated bytes would stay.
    for (size_t i = 0; i < r.raw.size(); ++i) {
        if (!r.raw[i].isEmpty() && currentChanged(int(i)))
            r.raw[i].clear();
        anyRaw = anyRaw || !r.raw[i].isEmpty();
    }
    if (!anyRaw)
        r.raw.clear();
    r.old = r.values;
    m_modified = false;
    m_saved = Row();
    m_insertedAt = -1;
    setStateAndNotify(DataSetState::Browse);
    if (afterPost)
        afterPost(this);
}

void DataSet::cancel()
{
    if (!isEditing())
        return;
    if (m_state == DataSetState::Insert) {
        // The following row slides into the freed place. Cancelling an append at index 3 leaves
        // three rows, so m_current goes from 3 to 2; with no rows left it becomes -1.
        if (m_insertedAt >= 0 && m_insertedAt < int(m_rows.size()))
            m_rows.erase(m_rows.begin() + m_insertedAt);
        if (m_current >= int(m_rows.size()))
            m_current = int(m_rows.size()) - 1;
        m_insertedAt = -1;
    } else if (Row *r = currentRow()) {
        *r = m_saved;
    }
    m_saved = Row();
    m_modified = false;
    m_bof = m_current <= 0;
    m_eof = m_rows.empty();
    setStateAndNotify(DataSetState::Browse);
    if (afterCancel)
        afterCancel(this);
}

void DataSet::deleteRecord()
{
    checkActive();
    // A new record is not in the database yet, so removing it is just a cancel.
    if (m_state == DataSetState::Insert) {
        cancel();
        return;
    }
    // Cancelled first, so that doDelete() gets the row without the pending entries.
    if (m_state == DataSetState::Edit)
        cancel();
    if (isEmpty())
        throw Error(QStringLiteral("没有可删除的记录 (dataset %1 is empty)").arg(objectName()));
    doDelete(*currentRow()); // throws: nothing removed
    m_rows.erase(m_rows.begin() + m_current);
    // True when the deleted row was the last in memory. With five rows and m_current 4, four
    // remain; a fetched row takes index 4 and becomes current, otherwise m_current drops to 3, or
    // to -1 once nothing is left.
    if (m_current >= int(m_rows.size())) {
        // Stay on the last row, fetching the next if there is one.
        if (!fetchOne())
            m_current = int(m_rows.size()) - 1;
    }
    m_bof = m_current <= 0;
    m_eof = m_rows.empty();
    notify(nullptr);
    if (afterDelete)
        afterDelete(this);
}

// Names the first changed text field whose value GBK cannot represent; an empty result means there
// is none or no current row. Unchanged fields are skipped, as text the user did not touch is
// written back with its bytes as read.
QString DataSet::firstUnencodableField() const
{
    const Row *r = currentRow();
    if (!r)
        return QString();
    for (const auto &f : m_fields) {
        if (!f->isText() || !currentChanged(f->index()))
            continue;
        const QVariant &v = r->values[size_t(f->index())];
        if (v.isValid() && !gbk::canEncode(v.toString()))
            return f->name();
    }
    return QString();
}

} // namespace fbd
