#pragma once
// A real database with an enterprise-like record table and a dictionary,
// a query with update statements on it, and a shown window for the
// controls.
#include "FormkitTestUtil.h"

#include "TestSupport.h"

#include "fbdata/DataSource.h"
#include "fbdata/Query.h"
#include "fbdata/Transaction.h"
#include "fbdata/UpdateSql.h"

#include <memory>

namespace fktest {

inline const QStringList kRecordDdl = {
    "create table TCORP (ID integer not null primary key, CORPNAME varchar(10), ADDR varchar(40),"
    " REMARK varchar(500), INTRO blob sub_type text, BIRTHDAY date, MONEY numeric(15,2),"
    " AREA double precision, PROVINCENUM char(6), YEARLYCHECK varchar(10), FLAG integer)",
    "create table TBPROVINCEDIC (PROVINCENUM char(6) not null primary key, PROVINCENAME varchar(40),"
    " REGION integer)",
    "insert into TBPROVINCEDIC values ('110000', '北京市', 1)",
    "insert into TBPROVINCEDIC values ('120000', '天津市', 1)",
    "insert into TBPROVINCEDIC values ('310000', '上海市', 2)",
    "insert into TBPROVINCEDIC values ('440000', '广东省', 3)",
};

struct BoundFixture
{
    testsupport::TempDatabase db;
    std::unique_ptr<fbd::Connection> conn;
    fbd::Transaction tr;
    fbd::UpdateSql upd;
    fbd::Query q;
    fbd::DataSource ds;
    ActiveWindow w;

    explicit BoundFixture(const QStringList &rows = {})
        : db(kRecordDdl + rows), conn(db.connect())
    {
        tr.setDefaultDatabase(conn.get());
        tr.setParams({"read_committed", "rec_version", "nowait"});
        tr.start();
        const QString cols = "ID, CORPNAME, ADDR, REMARK, INTRO, BIRTHDAY, MONEY, AREA, PROVINCENUM, "
                             "YEARLYCHECK, FLAG";
        upd.insertSql = "insert into TCORP (" + cols
                        + ") values (:ID, :CORPNAME, :ADDR, :REMARK, :INTRO, :BIRTHDAY, :MONEY, :AREA,"
                          " :PROVINCENUM, :YEARLYCHECK, :FLAG)";
        upd.modifySql = "update TCORP set CORPNAME = :CORPNAME, ADDR = :ADDR, REMARK = :REMARK,"
                        " INTRO = :INTRO, BIRTHDAY = :BIRTHDAY, MONEY = :MONEY, AREA = :AREA,"
                        " PROVINCENUM = :PROVINCENUM, YEARLYCHECK = :YEARLYCHECK, FLAG = :FLAG"
                        " where ID = :OLD_ID";
        q.setObjectName("IBQ_CorpInfo");
        q.setDatabase(conn.get());
        q.setTransaction(&tr);
        q.setUpdateObject(&upd);
        q.setSql("select * from TCORP");
        // A new record gets its key as the editor's table has it: one row.
        q.afterInsert = [](fbd::DataSet *d) { d->fieldByName("ID")->setInteger(1); };
        ds.setDataSet(&q);
        w.resize(700, 500);
    }

    // A dictionary query on the same transaction.
    std::unique_ptr<fbd::Query> dictionary(const QString &sql)
    {
        auto d = std::make_unique<fbd::Query>();
        d->setDatabase(conn.get());
        d->setTransaction(&tr);
        d->setSql(sql);
        return d;
    }

    // A column of the one committed or uncommitted row, as this
    // transaction sees it in the database.
    QVariant stored(const QString &column)
    {
        fbd::Query r;
        r.setDatabase(conn.get());
        r.setTransaction(&tr);
        r.setSql("select " + column + " from TCORP where ID = 1");
        r.open();
        const QVariant v = r.isEmpty() ? QVariant() : r.fields().front()->value();
        r.close();
        return v;
    }
};

} // namespace fktest
