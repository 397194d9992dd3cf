#include "formkit/DBLookupCombo.h"

#include "formkit/Guard.h"
#include "formkit/WheelPolicy.h"

#include "fbdata/DataSet.h"
#include "fbdata/DataSource.h"
#include "fbdata/Field.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QListView>

namespace fk {

namespace {

constexpr int KeyRole = Qt::UserRole;
constexpr int KeyTextRole = Qt::UserRole + 1;

// Codes compare as the database compares CHAR and VARCHAR: trailing blanks
// do not count.
QString keyText(const QString &s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == QLatin1Char(' '))
        --n;
    return s.left(n);
}

} // namespace

DBLookupCombo::DBLookupCombo(QWidget *parent) : QComboBox(parent), DataItem(this)
{
    setEditable(false);
    setMaxVisibleItems(8);
    setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    applyWheelPolicy(this);
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int i) { choose(i); });
}

DBLookupCombo::~DBLookupCombo()
{
    disconnect(m_listConn);
}

void DBLookupCombo::setListSource(fbd::DataSource *source)
{
    if (m_listSource == source)
        return;
    disconnect(m_listConn);
    m_listSource = source;
    if (source)
        m_listConn = connect(source, &fbd::DataSource::dataChanged, this, &DBLookupCombo::onListChanged);
    reloadList();
}

void DBLookupCombo::setKeyField(const QString &name)
{
    m_keyField = name;
    reloadList();
}

void DBLookupCombo::setDisplayField(const QString &name)
{
    m_displayField = name;
    reloadList();
}

void DBLookupCombo::setDropDownWidth(int px)
{
    // Applied to the list as it opens.
    m_dropDownWidth = std::max(0, px);
}

void DBLookupCombo::setReadOnly(bool on)
{
    m_readOnly = on;
    dataLink()->setReadOnly(on);
    applyReadOnlyLook(this, on);
}

QVariant DBLookupCombo::keyValue() const
{
    return currentIndex() >= 0 ? itemData(currentIndex(), KeyRole) : QVariant();
}

void DBLookupCombo::onListChanged(fbd::Field *f)
{
    if (f)
        return; // a field of the list's current row: the list stays
    fbd::DataSet *ds = m_listSource ? m_listSource->dataSet() : nullptr;
    if (ds && isScanning(ds))
        return;
    if (ds && ds->isEditing())
        return;
    guarded(this, [this] { reloadList(); });
}

void DBLookupCombo::reloadList()
{
    if (m_filling)
        return;
    m_filling = true;
    struct Reset
    {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{m_filling};

    const QSignalBlocker block(this);
    clear();
    fbd::DataSet *ds = m_listSource ? m_listSource->dataSet() : nullptr;
    if (ds && ds->active() && !m_keyField.isEmpty()) {
        fbd::Field *key = ds->findField(m_keyField);
        fbd::Field *shown = ds->findField(m_displayField.isEmpty() ? m_keyField : m_displayField);
        if (key && shown) {
            scanRows(ds, [&](int) {
                addItem(shown->asString());
                const int i = count() - 1;
                setItemData(i, key->value(), KeyRole);
                setItemData(i, keyText(key->asString()), KeyTextRole);
                if (shown->hasUndecodedBytes())
                    setItemData(i, undecodedToolTip(), Qt::ToolTipRole);
            });
        }
    }
    showCode();
}

void DBLookupCombo::showCode()
{
    const QSignalBlocker block(this);
    fbd::Field *f = field();
    int index = -1;
    if (f && !f->isNull()) {
        const QString code = keyText(f->asString());
        index = findData(code, KeyTextRole, Qt::MatchExactly);
    }
    setCurrentIndex(index);
    markUndecoded(this, index >= 0 && itemData(index, Qt::ToolTipRole).toString() == undecodedToolTip());
}

void DBLookupCombo::dataToControl(fbd::Field *)
{
    showCode();
}

void DBLookupCombo::controlToData(fbd::Field *f)
{
    // The key is stored when an entry is chosen; nothing is pending here.
    (void)f;
    dataLink()->setModified(false);
}

void DBLookupCombo::choose(int index)
{
    if (index < 0 || index >= count() || m_readOnly)
        return;
    DataLink *link = dataLink();
    if (!link->isBound())
        return;
    const QVariant key = itemData(index, KeyRole);
    // The entry the record holds already: choosing it again changes nothing
    // (no editing, and nothing that depends on the field is cleared).
    if (const fbd::Field *f = link->field();
        f && !f->isNull() && keyText(f->asString()) == itemData(index, KeyTextRole).toString()) {
        showCode();
        return;
    }
    const bool ok = link->startEdit() && guarded(this, [link, key] {
        if (fbd::Field *f = link->field())
            f->setValue(key);
    });
    // Show what the record holds now: the chosen name, or the old one when
    // the record refused the change.
    showCode();
    if (ok)
        callGuarded(this, onChange, this);
}

void DBLookupCombo::keyPressEvent(QKeyEvent *e)
{
    callGuarded(this, onKeyDown, e->key(), e->modifiers());
    if (m_readOnly) {
        if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab)
            QComboBox::keyPressEvent(e);
        else
            e->ignore();
        return;
    }
    QComboBox::keyPressEvent(e);
}

void DBLookupCombo::showPopup()
{
    if (m_readOnly)
        return;
    ensureListView();
    view()->setMinimumWidth(std::max(m_dropDownWidth, width()));
    // A style that opens a menu turns the list's scroll bar off when the
    // view is set; as a list it scrolls, and shows it.
    view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QComboBox::showPopup();
}

// A list view popup that honours maxVisibleItems in every style (some
// styles otherwise open a menu as tall as the whole list). It is made when
// the list first opens: a window opens with many combos, and most of them
// are never dropped down.
void DBLookupCombo::ensureListView()
{
    if (m_listView)
        return;
    m_listView = true;
    setView(new QListView(this));
    followFont();
}

// The drop-down is a window of its own: it lists in the combo's font.
void DBLookupCombo::followFont()
{
    if (!m_listView)
        return;
    view()->window()->setFont(font());
    view()->setFont(font());
}

void DBLookupCombo::changeEvent(QEvent *e)
{
    QComboBox::changeEvent(e);
    if (e->type() == QEvent::FontChange)
        followFont();
}

void DBLookupCombo::wheelEvent(QWheelEvent *e)
{
    if (!wheelMayChange(this, e))
        return;
    if (m_readOnly) {
        e->ignore();
        return;
    }
    QComboBox::wheelEvent(e);
}

void DBLookupCombo::focusInEvent(QFocusEvent *e)
{
    QComboBox::focusInEvent(e);
    reportEnter(this, e, onEnter);
}

void DBLookupCombo::focusOutEvent(QFocusEvent *e)
{
    QComboBox::focusOutEvent(e);
    if (DataLink::isRealFocusChange(e))
        callGuarded(this, onExit, this);
}

} // namespace fk
