#pragma once
// Every table and statement text the module reads and writes. Texts are the
// database's own spellings; built statements splice only integers and the
// module's fixed codes, user values travel as parameters.
#include <QString>
#include <QStringList>

namespace orva::db {

// The enterprise record's 56 columns in the order the modify and insert
// statements list them.
const QStringList &corpInfoColumns();

// Update statements of the enterprise record (IBUpdateSQL1).
QString corpInfoRefreshSql();
QString corpInfoModifySql();
QString corpInfoInsertSql();
QString corpInfoDeleteSql();

// Update statements of the fund records (IBU_ConsignFundInfo).
QString fundRefreshSql();
QString fundModifySql();
QString fundInsertSql();
QString fundDeleteSql();

// Queries opened from the window's design.
inline const QString kCorpInfoSelect = QStringLiteral("select * from tbwycorpbasicinfo");
// The save reads the row as it stands now, in its own transaction, and
// locks it until the save ends: no other user's change can come between
// this read and the write.
inline const QString kCorpInfoSelectLocked = QStringLiteral("select * from tbwycorpbasicinfo with lock");
// How many enterprise records the table holds (one is all there may be).
inline const QString kCorpInfoCount = QStringLiteral("select count(*) from tbwycorpbasicinfo");
// Taken by a save that inserts the enterprise record: of two new records
// saved at the same moment only one is stored, the other save is told that
// another user is saving (and then meets the stored one). Reads the slot
// number only, never the picture.
inline const QString kNewRecordLock = QStringLiteral("select CORPPICNUM from tbwypicture where CORPPICNUM=1 with lock");
inline const QString kFundSelect = QStringLiteral("select * from TBConsignFundInfo");
inline const QString kPictureSelect = QStringLiteral("select * from tbwypicture order by corppicnum");
// Beside the picture select, in its transaction: per row what proves its
// stored picture the one read before (the row, the version of it the
// engine made last, the blob's identifier, length and hash, and when the
// database itself was made: a database replaced under the same name was
// made at another moment), so that an unchanged picture is not read again.
// Reads no blob bytes.
inline const QString kPictureMarks =
    QStringLiteral("select CORPPICNUM, RDB$DB_KEY, RDB$RECORD_VERSION, CORPPIC, octet_length(CORPPIC), "
                   "hash(CORPPIC), (select cast(MON$CREATION_DATE as varchar(24)) from MON$DATABASE) "
                   "from tbwypicture order by corppicnum");
inline const QString kProvinceSelect = QStringLiteral("select * from tbProvinceDic");
inline const QString kCorpTypeSelect = QStringLiteral("select * from tbCorpTypeDic order by CORPTYPERANGE");
inline const QString kCorpLevelSelect = QStringLiteral("select *  from tbcorpleveldic");
inline const QString kPrincipalUnitSelect = QStringLiteral("select * from TBPRINCIPALUNITDIC");
inline const QString kCityDesignSelect = QStringLiteral("select * from tbcitydic");
inline const QString kRegionDesignSelect = QStringLiteral("select * from TBREGIONDIC");
inline const QString kRegisterDesignSelect = QStringLiteral("select * from tbRegisterTypeDic");

// Location narrowing.
inline const QString kCitiesOfProvince =
    QStringLiteral("Select * from TBCITYDIC where (ProvinceNum =:ProvinceNum) or (CityNum='000000')");
inline const QString kCitiesNoProvince = QStringLiteral("Select * from TBCITYDIC where (ProvinceNum =:ProvinceNum) ");
inline const QString kRegionsOfCity = QStringLiteral(
    "select * from TBREGIONDIC where (ProvinceNum =:ProvinceNum and CITYNUM=:CITYNUM) or (REGIONNUM='000000')");
inline const QString kRegionsNoCity =
    QStringLiteral("select * from TBREGIONDIC where (ProvinceNum =:ProvinceNum and CITYNUM=:CITYNUM) ");

// Registration-type dictionary: the table and its five columns.
inline const QString kRegisterTable = QStringLiteral("tbRegisterTypeDic");
inline const QString kRegisterCode = QStringLiteral("RegisterTypeNum");
inline const QString kRegisterName = QStringLiteral("RegisterTypeName");
inline const QString kRegisterParent = QStringLiteral("Parentcode");
inline const QString kRegisterHasChild = QStringLiteral("HasChild");
inline const QString kRegisterSelected = QStringLiteral("SELECTED");
// "select * from " + table.
QString selectAllFrom(const QString &table);
// "Select * from " + table + " where " + keyColumn + " =:TargetFieldName".
QString selectByCode(const QString &table, const QString &keyColumn);

// Staff.
QString staffNameSql(qint64 staffSeq);
QString staffWithRoleSql(const QString &roleCode); // "006" and "001" have their own spacing
inline const QString kRoleLegalRepresentative = QStringLiteral("006");
inline const QString kRoleGeneralManager = QStringLiteral("001");

// System information.
inline const QString kSysInfoSelect = QStringLiteral("select * from tbsysinfo ");
inline const QString kIdentityJoin = QStringLiteral(
    "select a.CORPCODE, a.FullCorpCode, a.DBVERSION, b.corpname from tbsysinfo a "
    "join tbWYCorpBasicInfo b on a.fullcorpcode = b.fullcorpcode");
inline const QString kPlaceholderFullCorpCode = QStringLiteral("0000000000P");

// Pictures.
QString pictureRowSql(int slot);     // row check
QString pictureInsertSql(int slot);  // missing row
QString pictureUpdateSql(int slot);  // save, parameter CORPPIC
QString pictureReloadSql(int slot);  // reload one slot
QString pictureLockedSql(int slot);  // the stored picture of a slot the save writes, locked

// Funds.
QString fundYearSql(int year);
// The same row, locked until the dialog's save ends (its merge).
QString fundYearLockedSql(int year);

// Statistics.
inline const QString kEnterpriseSystemType = QStringLiteral("001");
inline const QString kFinanceSystemType = QStringLiteral("002");
QString manageSystemCountSql(const QString &typeCode);
QString managedAreaSql();
QString lostAreaSql();

} // namespace orva::db
