#pragma once
// A data-aware lookup combo: bound to a code field of the record, it lists
// the display names of a dictionary dataset (setListSource, setKeyField,
// setDisplayField) and shows the name whose key equals the stored code.
// Choosing an entry puts the record into editing and stores the entry's
// key at once. The list follows every data change of the dictionary (a
// narrowed list re-opened) and the shown name every change of the record.
// A stored code that the list does not hold shows as the empty text; the
// code itself stays in the field. Choosing the entry the field holds
// already changes nothing. The wheel changes the entry only while the combo
// has the focus (WheelPolicy.h).
#include "formkit/DataItem.h"

#include <QComboBox>
#include <QPointer>

#include <functional>

namespace fk {

class FORMKIT_EXPORT DBLookupCombo : public QComboBox, public DataItem
{
    Q_OBJECT
    Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly)
    Q_PROPERTY(int dropDownWidth READ dropDownWidth WRITE setDropDownWidth)
public:
    explicit DBLookupCombo(QWidget *parent = nullptr);
    ~DBLookupCombo() override;

    void setListSource(fbd::DataSource *source);
    fbd::DataSource *listSource() const { return m_listSource; }
    void setKeyField(const QString &name);
    QString keyField() const { return m_keyField; }
    void setDisplayField(const QString &name);
    QString displayField() const { return m_displayField; }

    // Width of the drop-down list in pixels (0: the combo's width); the
    // list is never narrower than the combo.
    int dropDownWidth() const { return m_dropDownWidth; }
    void setDropDownWidth(int px);

    // The shown name: "" when the code is null or not in the list.
    QString text() const { return currentIndex() >= 0 ? currentText() : QString(); }
    // The code of the shown entry (invalid when none is shown).
    QVariant keyValue() const;
    // Number of entries in the list.
    int listCount() const { return count(); }

    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool on);

    // Chooses entry i as the user does (record into editing, key stored).
    void choose(int index);

    // Key-down, run before the combo's own handling; the key is passed on.
    std::function<void(int key, Qt::KeyboardModifiers mods)> onKeyDown;
    // An entry was chosen (after its key was stored).
    std::function<void(DBLookupCombo *)> onChange;
    std::function<void(DBLookupCombo *)> onEnter;
    std::function<void(DBLookupCombo *)> onExit;

    // Opens the list (not while read-only).
    void showPopup() override;

    void dataToControl(fbd::Field *field) override;
    void controlToData(fbd::Field *field) override;

    // Re-reads the list from the dictionary dataset.
    void reloadList();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void showCode();
    void onListChanged(fbd::Field *f);
    // The drop-down's list view, made when the list first opens.
    void ensureListView();
    void followFont();

    QPointer<fbd::DataSource> m_listSource;
    QMetaObject::Connection m_listConn;
    QString m_keyField;
    QString m_displayField;
    int m_dropDownWidth = 0;
    bool m_readOnly = false;
    bool m_filling = false;
    bool m_listView = false;
};

} // namespace fk
