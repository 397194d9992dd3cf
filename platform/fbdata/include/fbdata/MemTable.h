#pragma once
// A dataset without a database: declared fields, rows kept in memory.
#include "fbdata/DataSet.h"

namespace fbd {

class FBDATA_EXPORT MemTable : public DataSet
{
    Q_OBJECT
public:
    explicit MemTable(QObject *parent = nullptr) : DataSet(parent) {}

    // Declares a field; takes effect at the next open.
    void addField(const QString &name, FieldKind kind, int size = 0, int scale = 0);

protected:
    void doOpen(std::vector<FieldDef> &defs) override;
    bool doFetch(Row &row) override;
    void doClose() override;
    void doPost(Row &row, bool inserting) override;

private:
    std::vector<FieldDef> m_defs;
};

} // namespace fbd
