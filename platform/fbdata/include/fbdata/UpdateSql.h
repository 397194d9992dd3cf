#pragma once
// The statements that write a query's edited rows back: insert and modify at
// post, delete at delete. `:NAME` takes the field's current value and
// `:OLD_NAME` its value as read.
#include "fbdata/Export.h"

#include <QObject>
#include <QString>

namespace fbd {

class FBDATA_EXPORT UpdateSql : public QObject
{
    Q_OBJECT
public:
    explicit UpdateSql(QObject *parent = nullptr) : QObject(parent) {}

    QString refreshSql;
    QString modifySql;
    QString insertSql;
    QString deleteSql;
};

} // namespace fbd
