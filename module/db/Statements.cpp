/*
 * Builds the SQL text for the enterprise record, the funds, staff, pictures and statistics, and
 * executes none of it. The enterprise update and insert are generated from one column list, while
 * the fund statements are written out by hand, so a new fund column must be added to both its
 * update and its insert. Row numbers, years and codes are spliced into the text; record values
 * stay named parameters such as :CORPPIC for the caller to bind. The locking variants are useful
 * only inside a transaction that stays open until the write is done.
 */
#include "Statements.h"

namespace orva::db {

// Built on the first call and kept for the life of the program, so the reference stays valid. Each
// name serves as both column and parameter name, so an entry added here also needs a bound value.
const QStringList &corpInfoColumns()
{
    static const QStringList columns = {
        "CERTIFICATENUM", "CORPINTRO", "CORPTYPENUM", "PRINCIPALUNITNUM", "CORPLEVEL",
        "REGISTERTYPENUM", "REGIONNUM", "CORPNAME", "PROVINCENUM", "CORPCODE",
        "CITYNUM", "OFFICEADDRESS", "BUSINESSREGISTERDATE", "REPRESENTATIVEOFCORP", "BUSINESSLICENSENUM",
        "REGISTERMONEY", "CERTIFICATEISSUEORGNAME", "POSTCODE", "MAILINGADDRESS", "TEL",
        "CERTIFICATEISSUEDATE", "FAX", "WEBSITE", "EMAIL", "BUSINESSENDDATE",
        "YEARLYCHECK", "CERTIFICATEDECLAREDATE", "CERTIFICATEEXPIRATIONDATE", "BUSINESSSCOPE", "FULLCORPCODE",
        "TOTALAREA", "NUMOFDIRECTOR", "NUMOFINTERMEIDATE", "NUMOFSTAFF", "GENERALMANAGER",
        "REMARK", "NUMOFREBUILTOLDCOMMUNITY", "NUMOFCOMMUNITYAREAOVER5", "OTHERBUILDING", "INDUSTRIALBUILDING",
        "BUSINESSBUILDING", "OFFICEBUILDING", "APARTMENTVILLA", "HIGHSTOREIESHOUSE", "MULTISTOREIESHOUSE",
        "PUBEQUIPFIXFUNDSYSTEM", "CONSIGNFUND", "LASTYEARFROFITLOSS", "MANAGERSUM", "CERTIFICATEMANAGERSUM",
        "CORPBIRTHDAY", "CONSIGNFUNDPAYOUT", "LASTYEARTAXAFFIX", "BusinessScorpAssistant", "CorpOwnWord",
        "BUSINESS_STATUS_CODE",
    };
    return columns;
}

QString corpInfoRefreshSql()
{
    return QStringLiteral("Select *\nfrom tbwycorpbasicinfo ");
}

// Writes one "  NAME = :NAME," line per column and leaves the comma off the last,
// BUSINESS_STATUS_CODE. There is no where clause: the statement relies on the table holding a
// single enterprise record.
QString corpInfoModifySql()
{
    QStringList lines{QStringLiteral("update tbwycorpbasicinfo"), QStringLiteral("set")};
    const QStringList &cols = corpInfoColumns();
    for (qsizetype i = 0; i < cols.size(); ++i)
        lines << QStringLiteral("  %1 = :%1%2").arg(cols[i], i + 1 < cols.size() ? QStringLiteral(",") : QString());
    return lines.join(QLatin1Char('\n'));
}

// Both lists come from corpInfoColumns() in the same order, which keeps column n paired with
// parameter n.
QString corpInfoInsertSql()
{
    QStringList params;
    for (const QString &c : corpInfoColumns())
        params << QLatin1Char(':') + c;
    return QStringLiteral("insert into tbwycorpbasicinfo\n  (%1)\nvalues\n  (%2)")
        .arg(corpInfoColumns().join(QStringLiteral(", ")), params.join(QStringLiteral(", ")));
}

QString corpInfoDeleteSql()
{
    return QStringLiteral("delete from tbwycorpbasicinfo\nwhere\n  FULLCORPCODE = :OLD_FULLCORPCODE");
}

// Matches on :YEARNUM, not :OLD_YEARNUM as the update and delete do, so with the new values bound
// it finds a row whose year has just been changed.
QString fundRefreshSql()
{
    return QStringLiteral("Select * \nfrom TBConsignFundInfo \nwhere\n  YEARNUM = :YEARNUM");
}

QString fundModifySql()
{
    return QStringLiteral("update TBConsignFundInfo\nset\n  YEARNUM = :YEARNUM,\n  CONSIGNFUND = :CONSIGNFUND,\n"
                          "  CONSIGNFUNDPAYOUT = :CONSIGNFUNDPAYOUT,\n  CONSIGNFUNDAREA = :CONSIGNFUNDAREA,\n"
                          "  CONSIGNFUNDBALANCE = :CONSIGNFUNDBALANCE,\n"
                          "  PUBEQUIPFIXFUNDSYSTEM = :PUBEQUIPFIXFUNDSYSTEM\nwhere\n  YEARNUM = :OLD_YEARNUM");
}

QString fundInsertSql()
{
    return QStringLiteral("insert into TBConsignFundInfo\n  (YEARNUM, CONSIGNFUND, CONSIGNFUNDPAYOUT, CONSIGNFUNDAREA, "
                          "CONSIGNFUNDBALANCE, PUBEQUIPFIXFUNDSYSTEM)\nvalues\n  (:YEARNUM, :CONSIGNFUND, "
                          ":CONSIGNFUNDPAYOUT, :CONSIGNFUNDAREA, :CONSIGNFUNDBALANCE, :PUBEQUIPFIXFUNDSYSTEM)");
}

QString fundDeleteSql()
{
    return QStringLiteral("delete from TBConsignFundInfo\nwhere\n  YEARNUM = :OLD_YEARNUM");
}

QString selectAllFrom(const QString &table)
{
    return QStringLiteral("select * from ") + table;
}

// Table and column names cannot be parameters, so they are spliced in and must be fixed names; the
// code sought is bound as :TargetFieldName.
QString selectByCode(const QString &table, const QString &keyColumn)
{
    return QStringLiteral("Select * from ") + table + QStringLiteral(" where ") + keyColumn +
           QStringLiteral(" =:TargetFieldName");
}

QString staffNameSql(qint64 staffSeq)
{
    return QStringLiteral("select name from tbWYManagementStaff where StaffSeq=") + QString::number(staffSeq);
}

// Any code other than "006" takes the second text. The code is quoted without escaping, so pass
// the module's fixed role codes, not typed text.
QString staffWithRoleSql(const QString &roleCode)
{
    // The two statements differ in their spacing only; both are kept as
    // the host's other modules write them.
    const QString head = roleCode == kRoleLegalRepresentative
                             ? QStringLiteral("select t1.Name,t1.StaffSeq  from tbWYManagementStaff t1 join "
                                              "tbWyEmployeeRole t2  on (t1.StaffSeq=t2.StaffSeq and t2.RoleID=")
                             : QStringLiteral("select t1.Name,t1.StaffSeq from tbWYManagementStaff t1 join "
                                              "tbWyEmployeeRole t2  on (t1.StaffSeq=t2.StaffSeq and t2.RoleID=");
    return head + QLatin1Char('\'') + roleCode + QStringLiteral("')");
}

QString pictureRowSql(int slot)
{
    return QStringLiteral("select * from tbwypicture where CORPPICNUM=") + QString::number(slot);
}

// Names no columns, so the values go in by position: the slot number, then a null picture. The row
// must exist before pictureUpdateSql can store anything, as an update that matches no row changes
// nothing.
QString pictureInsertSql(int slot)
{
    return QStringLiteral("insert into tbwypicture values(") + QString::number(slot) + QStringLiteral(",null) ");
}

QString pictureUpdateSql(int slot)
{
    return QStringLiteral("update TBWYPICTURE set CORPPIC=:CORPPIC where CORPPICNUM=") + QString::number(slot);
}

QString pictureLockedSql(int slot)
{
    return QStringLiteral("select * from tbwypicture where CORPPICNUM=") + QString::number(slot)
           + QStringLiteral(" with lock");
}

QString pictureReloadSql(int slot)
{
    return QStringLiteral("select * from tbwypicture where corppicnum=") + QString::number(slot);
}

QString fundYearSql(int year)
{
    return QStringLiteral("select * from TBConsignFundInfo Where YearNum=") + QString::number(year);
}

// Extends fundYearSql so that both selects return the same columns for the same year.
QString fundYearLockedSql(int year)
{
    return fundYearSql(year) + QStringLiteral(" with lock");
}

// A count yields one row even when nothing matches, with icount 0.
QString manageSystemCountSql(const QString &typeCode)
{
    return QStringLiteral("select count(*) as icount from TBCORPMANAGESYSTEMINFO where MANAGESYSTEMTYPENUM='") +
           typeCode + QLatin1Char('\'');
}

namespace {
// Ends in "where ", so a condition must follow. The aliases name the results, and their order must
// match columns::areaSums, which describes them by position.
const QString kAreaSelect = QStringLiteral(
    "select sum(MULTISTOREIESHOUSE) as MULTISTOREIESHOUSE,sum(HIGHSTOREIESHOUSE) as HIGHSTOREIESHOUSE,"
    "sum(ApartmentVilla) as ApartmentVilla, sum(OfficeBuilding) as OfficeBuilding,sum(BusinessBuidling) as "
    "BusinessBuilding,sum(IndustrialBuiding) as IndustrialBuilding,sum(OtherBuilding) as OtherBuilding from "
    "TBWYPROJECTS where ");
} // namespace

// A null or blank reason counts as managed: "  " trims to '' and matches here, while "01" falls to
// lostAreaSql. With no matching project the sums are null, not 0.
QString managedAreaSql()
{
    return kAreaSelect + QStringLiteral("(PRJLOSEREASONNUM is null ) or (rtrim(ltrim(PRJLOSEREASONNUM))='')");
}

// The exact complement of the managedAreaSql condition, so a project is counted in one of the two;
// change them together.
QString lostAreaSql()
{
    return kAreaSelect + QStringLiteral("(PRJLOSEREASONNUM is not null ) and (rtrim(ltrim(PRJLOSEREASONNUM))<>'')");
}

} // namespace orva::db
