/*
 * Ties a control to one field of a data source's dataset, and moves through datasets without the
 * bound controls following every step. A DataLink listens to its source: dataChanged leads through
 * reload to the control's dataToControl, and aboutToPost leads through writeBack to controlToData.
 * A control calls startEdit before it keeps a user's change. Datasets being scanned are held in
 * one shared set, which onDataChanged consults to ignore their moves. The remaining functions
 * handle tool tips, labels and colours of controls.
 */
#include "formkit/DataItem.h"

#include "formkit/Accessibility.h"
#include "formkit/Guard.h"
#include "formkit/MessageDlg.h"

#include "fbdata/Error.h"

#include "fbdata/DataSet.h"
#include "fbdata/DataSource.h"
#include "fbdata/Field.h"

#include <QApplication>
#include <QFocusEvent>
#include <QSet>
#include <QWidget>

namespace fk {

// ---------------------------------------------------------------- scanning

namespace {

// One set for the whole program, holding addresses without owning them. It has no lock, so scans
// and the checks against it belong on one thread.
QSet<const fbd::DataSet *> &scanning()
{
    static QSet<const fbd::DataSet *> s;
    return s;
}

// Marks a dataset as scanned for the guard's lifetime, also when a callback throws. Only the guard
// that added the entry removes it, so an inner scan of the same dataset does not end the outer
// one's silence.
class ScanGuard
{
public:
    explicit ScanGuard(fbd::DataSet *ds) : m_ds(ds), m_added(!scanning().contains(ds))
    {
        if (m_added)
            scanning().insert(ds);
    }
    ~ScanGuard()
    {
        if (m_added)
            scanning().remove(m_ds);
    }

private:
    const fbd::DataSet *m_ds;
    bool m_added;
};

} // namespace

bool isScanning(const fbd::DataSet *ds)
{
    return ds && scanning().contains(ds);
}

// Rows count from 0. From row 2 to row 5, the steps to 3 and 4 are silent and the last next() runs
// after the guard has gone, so the controls load once.
void moveToRow(fbd::DataSet *ds, int row)
{
    if (!ds || !ds->active())
        return;
    if (ds->recNo() == row)
        return;
    if (row <= 0) {
        ds->first();
        return;
    }
    {
        // Only the last step is reported to the bound controls.
        ScanGuard guard(ds);
        // The last step is a next(), so the target is approached from below: from row 6 to row 3,
        // 2 < 6 restarts at first() and walks to row 2.
        if (row - 1 < ds->recNo()) {
            ds->first();
        }
        while (ds->recNo() < row - 1 && !ds->eof())
            ds->next();
    }
    ds->next();
}

// No refresh follows, so fn has to leave the dataset on the row where it found it, or the controls
// go on showing the earlier row.
void withControlsUnaware(fbd::DataSet *ds, const std::function<void()> &fn)
{
    ScanGuard guard(ds);
    fn();
}

// Calls fn with each row current, then returns to the starting row. False means no scan took
// place, because the dataset is closed or being edited; an empty one gives true.
bool scanRows(fbd::DataSet *ds, const std::function<void(int row)> &fn)
{
    if (!ds || !ds->active() || ds->isEditing())
        return false;
    ScanGuard guard(ds);
    const int current = ds->recNo();
    const int count = ds->recordCount();
    if (count <= 0)
        return true;
    ds->first();
    for (int i = 0; i < count; ++i) {
        fn(i);
        if (i + 1 < count)
            ds->next();
    }
    // Back to the row that was current.
    if (current >= 0 && current < count && ds->recNo() != current) {
        // Takes the shorter way back. From row 9 to row 2, 2 < 7, so first() and two next() calls;
        // to row 7, 7 < 2 fails, so two prior() calls.
        if (current < ds->recNo() - current)
            ds->first();
        while (ds->recNo() > current)
            ds->prior();
        while (ds->recNo() < current && !ds->eof())
            ds->next();
    }
    return true;
}

// ---------------------------------------------------------------- DataLink

DataLink::DataLink(DataItem *item, QWidget *control)
    : QObject(control), m_item(item), m_control(control)
{
}

DataLink::~DataLink() = default;

// Empty text is stored as null. The mark is cleared last, so a text the field rejects with an
// exception stays pending.
void DataLink::writeText(fbd::Field *f, const QString &text)
{
    if (text.isEmpty())
        f->clear();
    else
        f->setString(text);
    m_modified = false;
}

// A positive explicit limit wins over the size of a string field; 0 means no limit, as for other
// kinds of field.
int DataLink::byteLimit(int explicitBytes) const
{
    if (explicitBytes > 0)
        return explicitBytes;
    fbd::Field *f = field();
    if (f && f->kind() == fbd::FieldKind::String)
        return f->size();
    return 0;
}

void DataLink::connectSource()
{
    disconnect(m_changed);
    disconnect(m_posting);
    disconnect(m_destroyed);
    if (!m_source)
        return;
    m_changed = connect(m_source, &fbd::DataSource::dataChanged, this, &DataLink::onDataChanged);
    m_posting = connect(m_source, &fbd::DataSource::aboutToPost, this, &DataLink::onAboutToPost);
    // The pointer is cleared before reload(), which then finds no field and hands the control a
    // null one.
    m_destroyed = connect(m_source, &QObject::destroyed, this, [this] {
        m_source = nullptr;
        reload();
    });
}

void DataLink::setDataSource(fbd::DataSource *source)
{
    if (m_source == source)
        return;
    m_source = source;
    connectSource();
    reload();
}

void DataLink::setDataField(const QString &name)
{
    if (m_fieldName == name)
        return;
    m_fieldName = name;
    reload();
}

fbd::DataSet *DataLink::dataSet() const
{
    return m_source ? m_source->dataSet() : nullptr;
}

// Looked up on each call instead of being kept, so no field pointer outlives a dataset that is
// closed or replaced. Callers must expect null.
fbd::Field *DataLink::field() const
{
    fbd::DataSet *ds = dataSet();
    if (!ds || !ds->active() || m_fieldName.isEmpty())
        return nullptr;
    return ds->findField(m_fieldName);
}

bool DataLink::isEditing() const
{
    fbd::DataSet *ds = dataSet();
    return ds && ds->isEditing();
}

bool DataLink::canModify() const
{
    return !m_readOnly && field() != nullptr;
}

bool DataLink::startEdit()
{
    if (m_readOnly)
        return false;
    fbd::Field *f = field();
    if (!f)
        return false;
    fbd::DataSet *ds = f->dataSet();
    if (ds->isEditing())
        return true;
    // The dataset reports its new state to every bound control; this one
    // keeps the user's change instead of showing the field again.
    ++m_starting;
    const bool ok = guarded(m_control, [ds] { ds->edit(); });
    --m_starting;
    return ok && ds->isEditing();
}

// Shows the field again and discards pending text. While m_loading is above zero, a control can
// tell this change from the user's typing.
void DataLink::reload()
{
    if (!m_item)
        return;
    ++m_loading;
    m_modified = false;
    try {
        m_item->dataToControl(field());
    } catch (...) {
        // Without this the count would stay raised after an exception, and later typing would pass
        // for loading.
        --m_loading;
        throw;
    }
    --m_loading;
}

void DataLink::writeBack()
{
    if (!m_modified || m_readOnly || !m_item)
        return;
    fbd::Field *f = field();
    if (!f)
        return;
    if (!f->dataSet()->isEditing())
        return;
    // The control has to clear the modified mark itself, as writeText does; otherwise the same
    // text is written again next time.
    m_item->controlToData(f);
}

// A bad value is caught inside guarded, shown as a plain message, and the focus returns to the
// control. Other errors are rethrown for guarded to deal with. False means the value was not
// written.
bool DataLink::writeBackGuarded()
{
    bool refused = false;
    QString message;
    const bool ok = guarded(m_control, [&] {
        try {
            writeBack();
        } catch (const fbd::Error &e) {
            if (!e.isBadValue())
                throw;
            refused = true;
            message = e.message();
        }
    });
    if (refused) {
        MessageDlg(message, mtInformation, {mbOK}, 0);
        if (m_control)
            m_control->setFocus(Qt::OtherFocusReason);
        return false;
    }
    return ok;
}

void DataLink::onDataChanged(fbd::Field *f)
{
    if (m_starting > 0)
        return;
    fbd::DataSet *ds = dataSet();
    if (ds && isScanning(ds))
        return;
    // A null f stands for a change of the whole record, which always reloads.
    if (f) {
        // Another field of the record: nothing to show here.
        if (f != field())
            return;
    }
    guarded(m_control, [this] { reload(); });
}

void DataLink::onAboutToPost()
{
    // Inside post(): an exception here stops the post, as it must when the
    // pending text cannot go into the field.
    writeBack();
}

// Opening a popup or switching windows also moves the focus, but the user has not left the control
// for another one.
bool DataLink::isRealFocusChange(const QFocusEvent *e)
{
    return e->reason() != Qt::PopupFocusReason && e->reason() != Qt::ActiveWindowFocusReason;
}

// ---------------------------------------------------------------- DataItem

DataItem::DataItem(QWidget *self) : m_link(new DataLink(this, self)) {}

DataItem::~DataItem()
{
    // The control is going: its link (a child destroyed later with the
    // widget) must not call into it any more.
    m_link->m_item = nullptr;
    m_link->disconnect(m_link->m_changed);
    m_link->disconnect(m_link->m_posting);
    m_link->disconnect(m_link->m_destroyed);
}

// ---------------------------------------------------------------- texts

QString undecodedToolTip()
{
    return QStringLiteral("此项含有不能显示的字符（显示为“\uFFFD”）。"
                          "不修改此项，这些字符就按原样保留。");
}

void markUndecoded(QWidget *control, bool undecoded)
{
    if (!control)
        return;
    static const char *const kOwn = "fkOwnToolTip";
    const bool marked = control->property(kOwn).isValid();
    if (undecoded) {
        // The control's own tool tip is saved only on the first call; a second one would save the
        // warning in its place.
        if (!marked)
            control->setProperty(kOwn, control->toolTip());
        control->setToolTip(undecodedToolTip());
    } else if (marked) {
        // A tool tip set by other code in the meantime is kept.
        if (control->toolTip() == undecodedToolTip())
            control->setToolTip(control->property(kOwn).toString());
        // An invalid QVariant removes the dynamic property, so the control counts as unmarked
        // again.
        control->setProperty(kOwn, QVariant());
    }
}

QString controlLabel(const QWidget *control, const QString &fallback)
{
    QString label = control ? control->accessibleName().trimmed() : QString();
    // Drops ASCII and full-width colons. A name made up of colons alone ends up empty and gives
    // the fallback.
    while (label.endsWith(QLatin1Char(':')) || label.endsWith(QChar(0xFF1A)))
        label.chop(1);
    return label.isEmpty() ? fallback : label;
}

// ---------------------------------------------------------------- look

void applyReadOnlyLook(QWidget *w, bool readOnly)
{
    if (!w)
        return;
    QPalette pal = w->palette();
    // Colours come from the application's palette, not the widget's current one, so turning
    // read-only off brings back the normal base colour.
    const QPalette app = QApplication::palette(w);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(g, QPalette::Base,
                     readOnly ? app.color(g, QPalette::Button) : app.color(g, QPalette::Base));
    }
    w->setPalette(pal);
    describeReadOnly(w, readOnly);
}

void applyButtonFace(QWidget *w)
{
    if (!w)
        return;
    QPalette pal = w->palette();
    const QPalette app = QApplication::palette(w);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(g, QPalette::Window, app.color(g, QPalette::Button));
    w->setPalette(pal);
    // A plain widget paints its Window colour only when this is on.
    w->setAutoFillBackground(true);
}

} // namespace fk
