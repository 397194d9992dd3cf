#pragma once
// A cached, navigable set of records with edit/insert/post/cancel/delete and
// the notifications that data-aware controls follow. Queries fetch from the
// database; in-memory tables hold rows of their own.
#include "fbdata/Export.h"
#include "fbdata/Field.h"
#include "fbdata/Types.h"

#include <QObject>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace fbd {

struct Row
{
    std::vector<QVariant> values;  // current values
    std::vector<QVariant> old;     // values as read (empty for a new row)
    // The bytes as read of text columns whose bytes do not decode (their
    // text shows U+FFFD for them); empty entries, or no entries at all,
    // for every other column. A column still holding its value as read is
    // written back with these bytes.
    std::vector<QByteArray> raw;
    // The engine's identifiers of binary blob columns whose bytes were not
    // read (Query::setReadsBinaryBlobs(false)), for the caller to read them
    // later in the same transaction; empty entries for other columns, or no
    // entries at all.
    std::vector<QByteArray> blobIds;
};

class FBDATA_EXPORT DataSet : public QObject
{
    Q_OBJECT
public:
    using Event = std::function<void(DataSet *)>;

    explicit DataSet(QObject *parent = nullptr);
    ~DataSet() override;

    void open();
    void close();
    bool active() const { return m_state != DataSetState::Inactive; }
    void setActive(bool on) { on ? open() : close(); }

    DataSetState state() const { return m_state; }
    bool isEditing() const { return m_state == DataSetState::Edit || m_state == DataSetState::Insert; }
    bool modified() const { return m_modified; }

    // Navigation over the cached rows; rows are fetched as they are reached.
    void first();
    void last();
    void next();
    void prior();
    bool bof() const { return m_bof; }
    bool eof() const { return m_eof; }
    bool isEmpty();
    int recordCount();           // fetches every row
    int recNo() const { return m_current; } // 0-based, -1 when empty
    bool locate(const QString &fieldName, const QVariant &value,
                LocateOption option = LocateOption::None);
    // Like locate, but searching forward from the row after the current one.
    bool locateNext(const QString &fieldName, const QVariant &value,
                    LocateOption option = LocateOption::None);

    // Fields, rebuilt at every open. Names match without regard to case.
    const std::vector<std::unique_ptr<Field>> &fields() const { return m_fields; }
    int fieldCount() const { return int(m_fields.size()); }
    Field *findField(const QString &name) const;
    Field *fieldByName(const QString &name) const; // throws Error when missing

    // Editing. edit() on an empty dataset starts an insert.
    void edit();
    void insert();
    void append();
    void post();
    void cancel();
    void deleteRecord();

    // Name of the first text field of the current record that the user
    // changed and that GBK cannot hold, or an empty string. A field still
    // holding its value as read is written back with its bytes as read and
    // is not checked.
    QString firstUnencodableField() const;

    // The values as read of the current record (editing) become those of
    // `now`, a row of the same columns read again from the database
    // (fields matched by name): afterwards a field counts as changed when
    // it differs from the value in `now`. Fields that were not changed
    // take the value in `now` as well; changed fields keep theirs.
    // Cancelling the edit afterwards shows the row of `now`.
    void rebaseCurrentRecord(const DataSet &now);
    // The record being edited no longer exists in the database: it becomes
    // a new record with every current value, so that the next post
    // inserts it.
    void turnEditIntoInsert();
    // The new record being inserted meets a row stored meanwhile (another
    // user inserted it): it becomes an edit of that row, so that the next
    // post modifies it. Its values and values as read stay (a merge against
    // `now` follows); cancelling it afterwards shows the row of `now`.
    void turnInsertIntoEdit(const DataSet &now);
    // Sets a field of the record being edited to a value in its stored
    // form, without running its change handler (bound controls follow).
    void setCurrentValueQuietly(int index, const QVariant &stored);
    // The values as read of the current record, with their bytes as read,
    // to give back to it when a write that posted them was undone.
    struct ValuesAsRead
    {
        std::vector<QVariant> old;
        std::vector<QByteArray> raw;
    };
    ValuesAsRead valuesAsRead() const;
    void restoreValuesAsRead(const ValuesAsRead &read); // editing only

    // Events, run after the operation has completed.
    Event afterOpen;
    Event afterInsert;
    Event afterPost;
    Event afterDelete;
    Event afterCancel;

    // Used by Field.
    QVariant currentValue(int index) const;
    QVariant currentOldValue(int index) const;
    QByteArray currentRawBytes(int index) const;  // empty unless undecodable
    QByteArray currentBlobId(int index) const;    // empty unless a blob left unread
    bool currentChanged(int index) const;
    // Precision (total digits) of a NUMERIC/DECIMAL field; 0 when unknown.
    virtual int declaredPrecision(const Field &field);
    void storeValue(Field *field, const QVariant &converted);

signals:
    // A field's value changed (field set), or the record, position or state
    // changed (field null). Data-aware controls and data sources follow it.
    void dataChanged(fbd::Field *field);
    // Emitted first thing in post(): bound controls write pending text.
    void aboutToPost();
    // Emitted before the dataset closes or scrolls away from the record.
    void aboutToLeaveRecord();

protected:
    // Subclass hooks.
    virtual void doOpen(std::vector<FieldDef> &defs) = 0; // prepare, describe
    virtual bool doFetch(Row &row) = 0;  // next row from the source, false at end
    virtual void doClose() {}
    virtual void doPost(Row &row, bool inserting) { (void)row; (void)inserting; }
    virtual void doDelete(Row &row) { (void)row; }

    void notify(Field *field = nullptr);
    void setStateAndNotify(DataSetState s);
    // The source can deliver no more rows (its cursor is gone): the rows
    // already fetched, and any edit in progress, stay.
    void stopFetching() { m_allFetched = true; }

private:
    bool fetchOne();
    void fetchAll();
    Row *currentRow();
    const Row *currentRow() const;
    void checkActive() const;
    void checkBrowse();
    void startInsert(bool atEnd);
    bool locateFrom(int start, const QString &fieldName, const QVariant &value, LocateOption option);

    std::vector<std::unique_ptr<Field>> m_fields;
    std::vector<Row> m_rows;
    bool m_allFetched = false;
    int m_current = -1;
    bool m_bof = true;
    bool m_eof = true;
    DataSetState m_state = DataSetState::Inactive;
    bool m_modified = false;
    // Editing: the row as it was before edit(), restored by cancel().
    Row m_saved;
    int m_insertedAt = -1;
};

} // namespace fbd
