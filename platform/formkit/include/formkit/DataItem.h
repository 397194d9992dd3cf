#pragma once
// The one interface every data-aware control implements, and the link that
// does the binding work for all of them.
//
// A control binds to a field of the dataset behind an fbd::DataSource
// (setDataSource, setDataField). The link
//   - shows the field's value whenever the dataset reports a change of that
//     field or of the record, position or state (dataChanged with a null
//     field), by calling dataToControl();
//   - puts the dataset into editing on the user's first change (startEdit:
//     DataSet::edit(), which on an empty dataset starts a new row);
//   - writes the control's pending value into the field when the control
//     is left and before the dataset posts (writeBack: controlToData()).
// Fields are looked up by name at each use: a dataset makes new fields at
// every open, so no field pointer is kept.
#include "formkit/Export.h"
#include "formkit/Guard.h"
#include "formkit/Look.h"

#include "fbdata/DataSet.h"
#include "fbdata/Field.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

class QFocusEvent;
class QWidget;

#include "fbdata/DataSource.h"

namespace fk {

class DataItem;

class FORMKIT_EXPORT DataLink : public QObject
{
    Q_OBJECT
public:
    DataLink(DataItem *item, QWidget *control);
    ~DataLink() override;

    void setDataSource(fbd::DataSource *source);
    fbd::DataSource *dataSource() const { return m_source; }
    void setDataField(const QString &name);
    QString dataField() const { return m_fieldName; }

    fbd::DataSet *dataSet() const;
    // The bound field of the open dataset, or null.
    fbd::Field *field() const;
    // True when a data source is set (the control is data-aware then even
    // while its dataset is closed).
    bool isBound() const { return !m_source.isNull(); }
    bool isEditing() const;

    void setReadOnly(bool on) { m_readOnly = on; }
    bool isReadOnly() const { return m_readOnly; }
    // The byte limit in force for a text control: `explicitBytes` when set,
    // else the declared width of a CHAR/VARCHAR field, else 0 (no limit).
    int byteLimit(int explicitBytes) const;

    // Writes a text control's text into the field: an empty text stores
    // null; clears the modified mark.
    void writeText(fbd::Field *f, const QString &text);

    // A field to write into exists and the control is not read-only.
    bool canModify() const;

    // The user's first change: puts the dataset into editing unless it is
    // editing already. False (after showing the error, if any) when the
    // change cannot be kept; the control should show the field again then.
    bool startEdit();

    // The control holds a value not yet written to the field.
    bool isModified() const { return m_modified; }
    void setModified(bool on) { m_modified = on; }

    // Shows the field's value now (clears the modified mark).
    void reload();
    // Writes the pending value (if any) into the field; throws what the
    // field throws (malformed number, no edit state, ...).
    void writeBack();
    // writeBack() through the default error display; false on failure. A
    // value the field refuses (a malformed or too large number) is told in
    // an information box instead, and the control takes the focus back.
    bool writeBackGuarded();

    // True while dataToControl() runs: change signals of the control that
    // fire then are not user changes.
    bool isLoading() const { return m_loading > 0; }

    // Focus changes that count as entering or leaving the control (not the
    // ones caused by a popup or by another window taking the focus).
    static bool isRealFocusChange(const QFocusEvent *e);

private:
    friend class DataItem;
    void onDataChanged(fbd::Field *f);
    void onAboutToPost();
    void connectSource();

    DataItem *m_item;
    QWidget *m_control;
    QPointer<fbd::DataSource> m_source;
    QString m_fieldName;
    QMetaObject::Connection m_changed, m_posting, m_destroyed;
    bool m_modified = false;
    bool m_readOnly = false;
    int m_loading = 0;
    int m_starting = 0;
};

class FORMKIT_EXPORT DataItem
{
public:
    virtual ~DataItem();

    void setDataSource(fbd::DataSource *source) { m_link->setDataSource(source); }
    fbd::DataSource *dataSource() const { return m_link->dataSource(); }
    void setDataField(const QString &name) { m_link->setDataField(name); }
    QString dataField() const { return m_link->dataField(); }
    fbd::DataSet *dataSet() const { return m_link->dataSet(); }
    fbd::Field *field() const { return m_link->field(); }

    DataLink *dataLink() const { return m_link; }

    // Shows the field's value in the control; field is null when there is
    // none to show (no source, dataset closed, no such field).
    virtual void dataToControl(fbd::Field *field) = 0;
    // Writes the control's value into the field (the dataset is editing).
    virtual void controlToData(fbd::Field *field) = 0;

protected:
    explicit DataItem(QWidget *self);

private:
    DataLink *m_link;
};

// Bytes a field holds that cannot be shown: the text shows what decodes and
// U+FFFD for the rest; the control's tooltip says so (in Chinese) while the
// field holds them unchanged. The control's own tooltip comes back after.
FORMKIT_EXPORT QString undecodedToolTip();
FORMKIT_EXPORT void markUndecoded(QWidget *control, bool undecoded);

// The label the user knows a control by (its accessible name, set from
// its label), for messages about it; `fallback` when it has none.
FORMKIT_EXPORT QString controlLabel(const QWidget *control, const QString &fallback = QString());

// Visits every row of a dataset (fetching all rows): fn runs with each row
// current in turn (row numbers from 0); afterwards the row that was current
// is current again. While it runs, the dataset's change notifications are
// ignored by every data link and bound control of this library (see
// isScanning). A dataset that is editing is not scanned (moving would post
// it): false then, true otherwise.
FORMKIT_EXPORT bool scanRows(fbd::DataSet *ds, const std::function<void(int row)> &fn);
FORMKIT_EXPORT bool isScanning(const fbd::DataSet *ds);
// Makes row (0-based) the current record by moving from the first row.
FORMKIT_EXPORT void moveToRow(fbd::DataSet *ds, int row);
// Runs fn with the dataset's change notifications ignored by every data
// link and bound control of this library, as while scanning; the caller's
// next step that notifies (a move, a close) brings them up to date.
FORMKIT_EXPORT void withControlsUnaware(fbd::DataSet *ds, const std::function<void()> &fn);

// The enter and exit events every bound control raises from its focus
// handlers: entering runs onEnter; leaving writes the pending value first
// (a value the field refuses is reported, the text stays for the user to
// correct, and onExit does not run), then runs onExit.
template <typename Control>
void reportEnter(Control *self, QFocusEvent *e, const std::function<void(Control *)> &onEnter)
{
    if (DataLink::isRealFocusChange(e))
        callGuarded(self, onEnter, self);
}
template <typename Control>
void reportExit(Control *self, QFocusEvent *e, const std::function<void(Control *)> &onExit)
{
    if (!DataLink::isRealFocusChange(e) || !self->dataLink()->writeBackGuarded())
        return;
    callGuarded(self, onExit, self);
}

} // namespace fk
