#pragma once
// Connects data-aware controls to a dataset and reports its data changes.
#include "fbdata/DataSet.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace fbd {

class FBDATA_EXPORT DataSource : public QObject
{
    Q_OBJECT
public:
    using DataChangeHandler = std::function<void(DataSource *, Field *)>;

    explicit DataSource(QObject *parent = nullptr) : QObject(parent) {}

    void setDataSet(DataSet *ds);
    DataSet *dataSet() const { return m_dataSet; }
    DataSetState state() const { return m_dataSet ? m_dataSet->state() : DataSetState::Inactive; }

    // Runs on every data change of the dataset: opened, closed, scrolled,
    // a field changed, the record put into editing or inserting, posted,
    // cancelled or deleted.
    DataChangeHandler onDataChange;

signals:
    void dataChanged(fbd::Field *field);
    void aboutToPost();

private:
    QPointer<DataSet> m_dataSet;
    QMetaObject::Connection m_c1, m_c2;
};

} // namespace fbd
