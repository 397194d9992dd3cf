#pragma once
// The result columns of the module's one-row selects, as its tables declare
// them. Only selects that name their columns, or whose columns are all of
// different kinds, are described here: the engine fills the columns by
// position, and a "select *" of a table that orders its columns otherwise
// must not put one column's value under another's name. Other selects of
// all columns take the description of an open dataset of the same table
// (`sameAs`). A select run with its columns described is answered in one request
// over a network (fbd::Query::setSingletonColumns); a database whose table
// differs from the description is read the prepared way, with the same
// result. Header only: its users link the data layer.
#include "fbdata/DataSet.h"
#include "fbdata/Field.h"

#include <QString>

#include <vector>

namespace orva::db::columns {

// Text of the connection's character set, GBK.
inline fbd::FieldDef text(const char *name, int chars)
{
    fbd::FieldDef d;
    d.name = QString::fromLatin1(name);
    d.kind = fbd::FieldKind::String;
    d.size = chars;
    d.charSet = 67;
    return d;
}

inline fbd::FieldDef of(const char *name, fbd::FieldKind kind)
{
    fbd::FieldDef d;
    d.name = QString::fromLatin1(name);
    d.kind = kind;
    return d;
}

// The columns of an open dataset, as its prepare described them: the
// description of another select of the same columns ("... with lock", a
// select of one row by its key). Empty when the dataset is not open.
inline std::vector<fbd::FieldDef> sameAs(const fbd::DataSet &open)
{
    std::vector<fbd::FieldDef> out;
    if (!open.active())
        return out;
    for (const auto &f : open.fields())
        out.push_back(f->def());
    return out;
}

// select name from tbWYManagementStaff where StaffSeq=n
inline std::vector<fbd::FieldDef> staffName()
{
    return {text("NAME", 50)};
}

// The staff holding a role: t1.Name, t1.StaffSeq.
inline std::vector<fbd::FieldDef> staffWithRole()
{
    return {text("NAME", 50), of("STAFFSEQ", fbd::FieldKind::Integer)};
}

// count(*) as icount / count(*)
inline std::vector<fbd::FieldDef> count(const char *name)
{
    return {of(name, fbd::FieldKind::BigInt)};
}

// The seven area sums. Double precision holds the sum of any numeric
// column the projects table may declare; the window reads them as such.
inline std::vector<fbd::FieldDef> areaSums()
{
    std::vector<fbd::FieldDef> out;
    for (const char *name : {"MULTISTOREIESHOUSE", "HIGHSTOREIESHOUSE", "APARTMENTVILLA", "OFFICEBUILDING",
                             "BUSINESSBUILDING", "INDUSTRIALBUILDING", "OTHERBUILDING"})
        out.push_back(of(name, fbd::FieldKind::Double));
    return out;
}

// select * from tbwypicture where CORPPICNUM=n
inline std::vector<fbd::FieldDef> pictureRow()
{
    return {of("CORPPICNUM", fbd::FieldKind::Integer), of("CORPPIC", fbd::FieldKind::Blob)};
}

// select CORPPICNUM from tbwypicture where CORPPICNUM=1 with lock
inline std::vector<fbd::FieldDef> pictureSlot()
{
    return {of("CORPPICNUM", fbd::FieldKind::Integer)};
}

} // namespace orva::db::columns
