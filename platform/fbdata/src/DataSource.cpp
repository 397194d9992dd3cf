/*
 * Relays the signals of one attached DataSet at a time, running the onDataChange callback before
 * emitting dataChanged; old connections are dropped before new ones are made.
 */
#include "fbdata/DataSource.h"

namespace fbd {

void DataSource::setDataSet(DataSet *ds)
{
    if (m_dataSet == ds)
        return;
    disconnect(m_c1);
    disconnect(m_c2);
    m_dataSet = ds;
    if (ds) {
        m_c1 = connect(ds, &DataSet::dataChanged, this, [this](Field *f) {
            if (onDataChange)
                onDataChange(this, f);
            emit dataChanged(f);
        });
        m_c2 = connect(ds, &DataSet::aboutToPost, this, &DataSource::aboutToPost);
    }
    emit dataChanged(nullptr);
}

} // namespace fbd
