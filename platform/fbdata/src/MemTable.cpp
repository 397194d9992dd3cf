#include "fbdata/MemTable.h"

namespace fbd {

void MemTable::addField(const QString &name, FieldKind kind, int size, int scale)
{
    FieldDef d;
    d.name = name;
    d.kind = kind;
    d.size = size;
    d.scale = scale;
    m_defs.push_back(d);
}

void MemTable::doOpen(std::vector<FieldDef> &defs)
{
    defs = m_defs;
}

bool MemTable::doFetch(Row &)
{
    // Rows live in the dataset's cache only; an opened table starts empty.
    return false;
}

void MemTable::doClose() {}

void MemTable::doPost(Row &, bool) {}

} // namespace fbd
