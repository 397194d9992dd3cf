#pragma once
#include <QString>

#include <vector>

namespace fbd::detail {

// A statement with its named parameters replaced by positional markers.
struct ParsedSql
{
    QString text;               // `:Name` replaced by `?`
    std::vector<QString> names; // parameter name at each position, as written
};

// Finds `:Name` parameters outside string literals, quoted identifiers and
// comments.
ParsedSql parseSql(const QString &sql);

} // namespace fbd::detail
