#pragma once
// A data-aware grid over the dataset behind an fbd::DataSource: every
// record loaded, whole-row selection, sorting by a header click (in the
// view: the dataset keeps its order), hidden columns that the user cannot
// show, tick-box columns, and the dataset's current record and the
// selected row kept in step both ways.
#include "formkit/DataItem.h"

#include <QObject>
#include <QPointer>
#include <QTableView>

#include <functional>

class QSortFilterProxyModel;

namespace fk {

class DBGrid;
class DataSetTableModel;

class FORMKIT_EXPORT DBGridColumn : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    Q_PROPERTY(QString fieldName READ fieldName WRITE setFieldName)
    Q_PROPERTY(int width READ width WRITE setWidth)
    Q_PROPERTY(bool visible READ isVisible WRITE setVisible)
public:
    enum Kind { Text, CheckBox };
    Q_ENUM(Kind)

    QString caption() const { return m_caption; }
    void setCaption(const QString &c);
    QString fieldName() const { return m_fieldName; }
    void setFieldName(const QString &f);
    int width() const { return m_width; }
    void setWidth(int w);
    // A hidden column stays hidden: the grid offers no way to show it.
    bool isVisible() const { return m_visible; }
    void setVisible(bool on);
    Kind kind() const { return m_kind; }
    void setKind(Kind k);

    // Tick-box columns: the value that ticks the box (numbers compare by
    // value) and the texts beside the box; anything else, null too, shows
    // unticked.
    QString checkedValue() const { return m_checkedValue; }
    void setCheckedValue(const QString &v);
    QString checkedText() const { return m_checkedText; }
    void setCheckedText(const QString &t);
    QString uncheckedText() const { return m_uncheckedText; }
    void setUncheckedText(const QString &t);

    int index() const { return m_index; }
    DBGrid *grid() const { return m_grid; }

private:
    friend class DBGrid;
    DBGridColumn(DBGrid *grid, int index);
    void changed();

    DBGrid *m_grid;
    int m_index;
    QString m_caption;
    QString m_fieldName;
    int m_width = 64;
    bool m_visible = true;
    Kind m_kind = Text;
    QString m_checkedValue = QStringLiteral("1");
    QString m_checkedText = QStringLiteral("已建立");
    QString m_uncheckedText = QStringLiteral("未建立");
};

class FORMKIT_EXPORT DBGrid : public QTableView
{
    Q_OBJECT
public:
    explicit DBGrid(QWidget *parent = nullptr);
    ~DBGrid() override;

    void setDataSource(fbd::DataSource *source);
    fbd::DataSource *dataSource() const { return m_source; }
    fbd::DataSet *dataSet() const;

    // Columns, in display order. objectName is the column's own name.
    DBGridColumn *addColumn(const QString &objectName, const QString &caption,
                            const QString &fieldName, int width, bool visible = true);
    DBGridColumn *addCheckColumn(const QString &objectName, const QString &caption,
                                 const QString &fieldName, int width, bool visible = true,
                                 const QString &checkedText = QStringLiteral("已建立"),
                                 const QString &uncheckedText = QStringLiteral("未建立"));
    QList<DBGridColumn *> columns() const { return m_columns; }
    DBGridColumn *column(const QString &objectName) const;

    // Rows as shown (after sorting).
    int rowCount() const;
    QString cellText(int row, int column) const;
    Qt::CheckState cellCheckState(int row, int column) const;
    // The shown row of the dataset's current record, -1 when none.
    int currentRow() const;
    // Selects a shown row; the dataset moves to its record.
    void selectShownRow(int row);
    // Sorts the view by a column (-1: the dataset's own order).
    void sortBy(int column, Qt::SortOrder order = Qt::AscendingOrder);

    // Re-reads every record.
    void reload();

    std::function<void(DBGrid *)> onDoubleClick;
    std::function<void(int key, Qt::KeyboardModifiers mods)> onKeyDown;

protected:
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    friend class DBGridColumn;
    void columnChanged(DBGridColumn *c);
    void applyColumnLayout();
    void onDataChanged(fbd::Field *f);
    void followRecord();
    void onCurrentRowChanged(const QModelIndex &current, const QModelIndex &previous);

    QPointer<fbd::DataSource> m_source;
    QMetaObject::Connection m_conn;
    QList<DBGridColumn *> m_columns;
    DataSetTableModel *m_model;
    QSortFilterProxyModel *m_proxy;
    bool m_syncing = false;
};

} // namespace fk
