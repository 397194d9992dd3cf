// The six lookup combos of the record form: dictionaries loaded once, the
// province -> city -> region cascade, the Delete key, the staff names shown
// after the record opens, and the record buttons following its state.
#include "RecordFormUtil.h"

#include <QLineEdit>
#include <QToolButton>

using testsupport::RecordFormFixture;
using testsupport::StatementRecorder;

namespace {

// The statements the window runs, as the database sees them.
const QString kCorpTypeSelect = "select * from tbCorpTypeDic order by CORPTYPERANGE";
const QString kProvinceSelect = "select * from tbProvinceDic";
const QString kPrincipalUnitSelect = "select * from TBPRINCIPALUNITDIC";
const QString kCorpLevelSelect = "select *  from tbcorpleveldic";
const QString kCorpInfoSelect = "select * from tbwycorpbasicinfo";
const QString kCityDesignSelect = "select * from tbcitydic";
const QString kRegionDesignSelect = "select * from TBREGIONDIC";
const QString kCitiesOfProvince = "Select * from TBCITYDIC where (ProvinceNum =:ProvinceNum) or (CityNum='000000')";
const QString kCitiesNoProvince = "Select * from TBCITYDIC where (ProvinceNum =:ProvinceNum) ";
const QString kRegionsOfCity =
    "select * from TBREGIONDIC where (ProvinceNum =:ProvinceNum and CITYNUM=:CITYNUM) or (REGIONNUM='000000')";
const QString kRegionsNoCity = "select * from TBREGIONDIC where (ProvinceNum =:ProvinceNum and CITYNUM=:CITYNUM) ";
QString staffNameSql(int seq)
{
    return QStringLiteral("select name from tbWYManagementStaff where StaffSeq=%1").arg(seq);
}
QString countSql(const char *type)
{
    return QStringLiteral("select count(*) as icount from TBCORPMANAGESYSTEMINFO where MANAGESYSTEMTYPENUM='%1'")
        .arg(QString::fromLatin1(type));
}
const QString kAreaSelect =
    "select sum(MULTISTOREIESHOUSE) as MULTISTOREIESHOUSE,sum(HIGHSTOREIESHOUSE) as HIGHSTOREIESHOUSE,"
    "sum(ApartmentVilla) as ApartmentVilla, sum(OfficeBuilding) as OfficeBuilding,sum(BusinessBuidling) as "
    "BusinessBuilding,sum(IndustrialBuiding) as IndustrialBuilding,sum(OtherBuilding) as OtherBuilding from "
    "TBWYPROJECTS where ";
const QString kManagedAreaSql = kAreaSelect + "(PRJLOSEREASONNUM is null ) or (rtrim(ltrim(PRJLOSEREASONNUM))='')";
const QString kLostAreaSql =
    kAreaSelect + "(PRJLOSEREASONNUM is not null ) and (rtrim(ltrim(PRJLOSEREASONNUM))<>'')";

class Lookup : public RecordFormFixture
{
protected:
    fk::DBLookupCombo *combo(const char *name) const { return find<fk::DBLookupCombo>(QString::fromLatin1(name)); }
    fk::DBLookupCombo *province() const { return combo("RxDBLookupCombo1"); }
    fk::DBLookupCombo *city() const { return combo("RxDBLookupCombo2"); }
    fk::DBLookupCombo *region() const { return combo("RxDBLookupCombo4"); }

    // Save and cancel enabled, refresh disabled: "SCr"; the resting state
    // "scR".
    QString buttons() const
    {
        QString s;
        s += find<QToolButton>("btnSave")->isEnabled() ? 'S' : 's';
        s += find<QToolButton>("btnCancel")->isEnabled() ? 'C' : 'c';
        s += find<QToolButton>("BtnRefresh")->isEnabled() ? 'R' : 'r';
        return s;
    }

    // The names a city list must hold for a province: its cities and the
    // catch-all city.
    QStringList citiesOf(const QString &province) const
    {
        return sortedColumn(QStringLiteral("select CITYNAME from TBCITYDIC where ProvinceNum='%1' or CITYNUM='000000'")
                                .arg(province));
    }
    QStringList regionsOf(const QString &province, const QString &city) const
    {
        return sortedColumn(QStringLiteral("select REGIONNAME from TBREGIONDIC where (ProvinceNum='%1' and "
                                           "CITYNUM='%2') or REGIONNUM='000000'")
                                .arg(province, city));
    }
};

} // namespace

TEST_F(Lookup, StoredLocationShowsNamesAndNothingIsCleared)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    EXPECT_EQ(record()->state(), fbd::DataSetState::Browse);
    EXPECT_EQ(value("PROVINCENUM"), "440000");
    EXPECT_EQ(value("CITYNUM"), "440100");
    EXPECT_EQ(value("REGIONNUM"), "440106");
    EXPECT_EQ(province()->text(), "广东省");
    EXPECT_EQ(city()->text(), "广州市");
    EXPECT_EQ(region()->text(), "天河区");
    EXPECT_EQ(sorted(items(city())), citiesOf("440000"));
    EXPECT_TRUE(items(city()).contains("其他")); // the catch-all city
    EXPECT_EQ(sorted(items(region())), regionsOf("440000", "440100"));
    EXPECT_TRUE(items(region()).contains("其他"));
    EXPECT_EQ(buttons(), "scR");

    // The fixed dictionaries list every entry, the system types in their
    // range order.
    EXPECT_EQ(items(province()).size(), committed("select PROVINCENUM from tbProvinceDic").size());
    EXPECT_EQ(items(combo("RxDBLookupCombo7")),
              committed("select CORPTYPENAME from tbCorpTypeDic order by CORPTYPERANGE"));
    EXPECT_EQ(sorted(items(combo("RxDBLookupCombo3"))), sortedColumn("select CORPLEVELNAME from tbcorpleveldic"));
    EXPECT_EQ(sorted(items(combo("RxDBLookupCombo5"))),
              sortedColumn("select PRINCIPALUNITNAME from TBPRINCIPALUNITDIC"));
}

// A city stored under another province stays: opening never clears.
TEST_F(Lookup, OpeningKeepsACityOfAnotherProvince)
{
    ASSERT_NO_FATAL_FAILURE(openEditor(demodb::Seed::Demo, {"update tbwycorpbasicinfo set CITYNUM='430100'"}));
    EXPECT_EQ(value("CITYNUM"), "430100");
    EXPECT_EQ(value("REGIONNUM"), "440106");
    EXPECT_EQ(record()->state(), fbd::DataSetState::Browse);
    EXPECT_EQ(sorted(items(city())), citiesOf("440000"));
    EXPECT_EQ(city()->text(), ""); // not in the narrowed list
    EXPECT_EQ(sorted(items(region())), regionsOf("440000", "430100"));
}

TEST_F(Lookup, ChoosingAnotherProvinceEmptiesCityAndRegion)
{
    // A region filed under the province without a city shows what the
    // region list holds while no city is chosen.
    ASSERT_NO_FATAL_FAILURE(openEditor(
        demodb::Seed::Demo,
        {"insert into TBREGIONDIC (REGIONNUM, REGIONNAME, ProvinceNum, CITYNUM) values ('439999', '无城市地区', "
         "'430000', '')"}));
    StatementRecorder trace;
    choose(province(), "湖南省");

    EXPECT_EQ(record()->state(), fbd::DataSetState::Edit);
    EXPECT_EQ(value("PROVINCENUM"), "430000");
    EXPECT_EQ(value("CITYNUM"), "<null>");
    EXPECT_EQ(value("REGIONNUM"), "<null>");
    EXPECT_EQ(city()->text(), "");
    EXPECT_EQ(region()->text(), "");
    EXPECT_EQ(sorted(items(city())), citiesOf("430000"));
    EXPECT_EQ(items(region()), QStringList{"无城市地区"}); // no catch-all without a city
    EXPECT_EQ(buttons(), "SCr");

    // The city's change handler re-reads the regions first, then the cities
    // are re-read and the regions once more.
    EXPECT_EQ(trace.among({kCitiesOfProvince, kCitiesNoProvince, kRegionsOfCity,
                           kRegionsNoCity}),
              (QStringList{kRegionsNoCity + " [430000, ]", kCitiesOfProvince + " [430000]",
                           kRegionsNoCity + " [430000, ]"}));
}

TEST_F(Lookup, ChoosingACityNarrowsTheRegions)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    StatementRecorder trace;
    choose(city(), "深圳市");

    EXPECT_EQ(record()->state(), fbd::DataSetState::Edit);
    EXPECT_EQ(value("PROVINCENUM"), "440000");
    EXPECT_EQ(value("CITYNUM"), "440300");
    EXPECT_EQ(value("REGIONNUM"), "<null>");
    EXPECT_EQ(province()->text(), "广东省");
    EXPECT_EQ(region()->text(), "");
    EXPECT_EQ(sorted(items(region())), regionsOf("440000", "440300"));
    EXPECT_TRUE(items(region()).contains("其他"));
    EXPECT_TRUE(items(region()).contains("福田区"));
    EXPECT_FALSE(items(region()).contains("天河区"));
    EXPECT_EQ(trace.among({kCitiesOfProvince, kRegionsOfCity}),
              QStringList{kRegionsOfCity + " [440000, 440300]"});
    EXPECT_EQ(buttons(), "SCr");
}

// Delete clears the field of the combo it is pressed in, and what depends
// on it, and puts the record into editing.
TEST_F(Lookup, DeleteKeyClearsTheComboField)
{
    struct Case
    {
        const char *combo;
        QStringList cleared;
        const char *extraSql; // makes the field empty beforehand, or ""
    };
    const QStringList columns = {"PROVINCENUM", "CITYNUM", "REGIONNUM", "CORPTYPENUM", "CORPLEVEL",
                                 "PRINCIPALUNITNUM"};
    const std::vector<Case> cases = {
        {"RxDBLookupCombo4", {"REGIONNUM"}, ""},
        {"RxDBLookupCombo5", {"PRINCIPALUNITNUM"}, ""},
        {"RxDBLookupCombo7", {"CORPTYPENUM"}, ""},
        {"RxDBLookupCombo3", {"CORPLEVEL"}, ""},
        {"RxDBLookupCombo2", {"CITYNUM", "REGIONNUM"}, ""},
        {"RxDBLookupCombo1", {"PROVINCENUM", "CITYNUM", "REGIONNUM"}, ""},
        // Already empty: the record goes into editing all the same.
        {"RxDBLookupCombo3", {"CORPLEVEL"}, "update tbwycorpbasicinfo set CORPLEVEL=null"},
    };
    bool first = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.combo) + " " + c.extraSql);
        const QStringList sql = *c.extraSql ? QStringList{QString::fromLatin1(c.extraSql)} : QStringList{};
        if (first)
            ASSERT_NO_FATAL_FAILURE(openEditor(demodb::Seed::Demo, sql));
        else
            ASSERT_NO_FATAL_FAILURE(reopenEditor(demodb::Seed::Demo, sql));
        first = false;
        activate();
        QMap<QString, QString> before;
        for (const QString &col : columns)
            before[col] = value(col);
        ASSERT_EQ(record()->state(), fbd::DataSetState::Browse);

        fk::DBLookupCombo *w = combo(c.combo);
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Delete);

        EXPECT_EQ(record()->state(), fbd::DataSetState::Edit);
        for (const QString &col : columns)
            EXPECT_EQ(value(col), c.cleared.contains(col) ? QStringLiteral("<null>") : before[col]) << col.toStdString();
        EXPECT_EQ(w->text(), "");
        EXPECT_EQ(buttons(), "SCr");
        if (c.cleared.contains("PROVINCENUM")) {
            // No province: both lists are without entries.
            EXPECT_EQ(city()->listCount(), 0);
            EXPECT_EQ(region()->listCount(), 0);
        }
    }
}

TEST_F(Lookup, OtherKeysInAComboChangeNothing)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    activate();
    region()->setFocus();
    QTest::keyClick(region(), Qt::Key_Backspace);
    QTest::keyClick(region(), Qt::Key_Escape);
    EXPECT_EQ(record()->state(), fbd::DataSetState::Browse);
    EXPECT_EQ(value("REGIONNUM"), "440106");
    EXPECT_EQ(buttons(), "scR");
}

// No enterprise row yet: the lists are narrowed for the empty province and
// city, and the first choice starts the new record.
TEST_F(Lookup, EmptyEnterpriseTable)
{
    // A city filed under the empty province code shows what the city list
    // holds while no province is chosen.
    ASSERT_NO_FATAL_FAILURE(openEditor(
        demodb::Seed::Dictionaries,
        {"insert into TBCITYDIC (CITYNUM, CITYNAME, ProvinceNum) values ('999999', '无省城市', '')"}));
    EXPECT_EQ(record()->state(), fbd::DataSetState::Browse);
    EXPECT_TRUE(record()->isEmpty());
    EXPECT_EQ(items(city()), QStringList{"无省城市"});
    EXPECT_EQ(region()->listCount(), 0);
    EXPECT_EQ(find<QLineEdit>("Edit1")->text(), "");
    EXPECT_EQ(find<QLineEdit>("Edit2")->text(), "");
    EXPECT_EQ(buttons(), "scR");

    choose(province(), "广东省");
    EXPECT_EQ(record()->state(), fbd::DataSetState::Insert);
    EXPECT_EQ(value("PROVINCENUM"), "440000");
    EXPECT_EQ(sorted(items(city())), citiesOf("440000"));
    EXPECT_EQ(region()->listCount(), 0);
    EXPECT_EQ(buttons(), "SCr");

    choose(city(), "广州市");
    EXPECT_EQ(record()->state(), fbd::DataSetState::Insert);
    EXPECT_EQ(sorted(items(region())), regionsOf("440000", "440100"));
}

TEST_F(Lookup, DeleteOnAnEmptyTableStartsTheNewRecord)
{
    ASSERT_NO_FATAL_FAILURE(openEditor(demodb::Seed::Dictionaries));
    activate();
    combo("RxDBLookupCombo5")->setFocus();
    QTest::keyClick(combo("RxDBLookupCombo5"), Qt::Key_Delete);
    EXPECT_EQ(record()->state(), fbd::DataSetState::Insert);
    EXPECT_EQ(value("PRINCIPALUNITNUM"), "<null>");
    EXPECT_EQ(buttons(), "SCr");
}

// The two name boxes show the names of the stored staff numbers after every
// opening of the record; an unknown number shows nothing, a number that is
// not an integer leaves the box as it was.
TEST_F(Lookup, StaffNamesFollowTheStoredNumbers)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    auto *edit1 = find<QLineEdit>("Edit1");
    auto *edit2 = find<QLineEdit>("Edit2");
    EXPECT_TRUE(edit1->isReadOnly());
    EXPECT_TRUE(edit2->isReadOnly());
    EXPECT_EQ(edit1->text(), "陈国华");
    EXPECT_EQ(edit2->text(), "李秀英");

    struct Case
    {
        const char *representative, *manager; // SQL literals
        const char *name1, *name2;
    };
    const Case cases[] = {
        {"'99'", "'3'", "", "王建平"},            // no such staff member
        {"'2'", "'x7'", "李秀英", "王建平"},      // not an integer: kept
        {"'1.5'", "'  '", "李秀英", ""},          // not an integer: kept; blank: empty
        {"null", "'4'", "", "张丽"},
        {"'5'", "'2147483648'", "刘志强", "张丽"}, // beyond an integer: kept
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.representative) + " " + c.manager);
        db->exec({QStringLiteral("update tbwycorpbasicinfo set REPRESENTATIVEOFCORP=%1, GENERALMANAGER=%2")
                      .arg(QString::fromUtf8(c.representative), QString::fromUtf8(c.manager))});
        // Opened again (as the refresh does), the record is re-read.
        record()->close();
        record()->open();
        EXPECT_EQ(edit1->text(), QString::fromUtf8(c.name1));
        EXPECT_EQ(edit2->text(), QString::fromUtf8(c.name2));
    }
}

// Showing the window reads each dictionary once and each narrowed list once,
// never the unnarrowed design statements, and looks up each name and count
// once.
TEST_F(Lookup, ShowingTheWindowReadsEachListOnce)
{
    StatementRecorder trace;
    ASSERT_NO_FATAL_FAILURE(openEditor());
    for (const QString &sql : {kCorpTypeSelect, kProvinceSelect, kPrincipalUnitSelect, kCorpLevelSelect,
                               kCorpInfoSelect, kCitiesOfProvince, kRegionsOfCity, staffNameSql(1), staffNameSql(2),
                               countSql("001"), countSql("002"), kManagedAreaSql, kLostAreaSql})
        EXPECT_EQ(trace.count(sql), 1) << sql.toStdString();
    for (const QString &sql : {kCityDesignSelect, kRegionDesignSelect, kCitiesNoProvince, kRegionsNoCity})
        EXPECT_EQ(trace.count(sql), 0) << sql.toStdString();
    // The dictionaries first, then the record, whose opening narrows the
    // lists.
    EXPECT_EQ(trace.among({kCorpTypeSelect, kProvinceSelect, kPrincipalUnitSelect, kCorpLevelSelect, kCorpInfoSelect,
                           kCitiesOfProvince, kRegionsOfCity}),
              (QStringList{kCorpTypeSelect + " []", kProvinceSelect + " []", kPrincipalUnitSelect + " []",
                           kCorpLevelSelect + " []", kCorpInfoSelect + " []", kCitiesOfProvince + " [440000]",
                           kRegionsOfCity + " [440000, 440100]"}));

    // Every list was read to its end right after it was opened.
    const QList<std::pair<QString, QString>> lists = {
        {kCorpTypeSelect, "select count(*) from tbCorpTypeDic"},
        {kProvinceSelect, "select count(*) from tbProvinceDic"},
        {kPrincipalUnitSelect, "select count(*) from TBPRINCIPALUNITDIC"},
        {kCorpLevelSelect, "select count(*) from tbcorpleveldic"},
        {kCitiesOfProvince, "select count(*) from TBCITYDIC where ProvinceNum='440000' or CITYNUM='000000'"},
        {kRegionsOfCity, "select count(*) from TBREGIONDIC where (ProvinceNum='440000' and CITYNUM='440100') or "
                         "REGIONNUM='000000'"},
    };
    for (const auto &[sql, count] : lists)
        EXPECT_EQ(trace.fetched(sql), QList<int>{committed(count).value(0).toInt()}) << sql.toStdString();
}
