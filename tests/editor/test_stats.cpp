// Figures the editor derives from the host's tables: the managed and lost
// building area by category, summed over the projects, and the counts of
// management systems; shown read-only, refreshed when the record is opened,
// never written back.
#include "RecordFormUtil.h"

#include "fbdata/MemTable.h"
#include "formkit/DBEdit.h"
#include "formkit/ImageView.h"
#include "formkit/TreeViewEdit.h"

#include <QAbstractButton>
#include <QImage>

using testsupport::RecordFormFixture;

namespace {

const QStringList kAreaFields = {"TotalArea",      "MultiStoreiesHouse", "HighStoreiesHouse", "ApartmentVilla",
                                 "OfficeBuilding", "BusinessBuilding",   "IndustrialBuilding", "OtherBuilding"};
// The edits of each group in the field order above.
const QStringList kCurrentEdits = {"DBEdit26", "DBEdit16", "DBEdit17", "DBEdit18",
                                   "DBEdit20", "DBEdit21", "DBEdit22", "DBEdit19"};
const QStringList kLostEdits = {"DBEdit37", "DBEdit2", "DBEdit29", "DBEdit30",
                                "DBEdit34", "DBEdit35", "DBEdit36", "DBEdit33"};

QString project(const char *num, const char *areas, const char *reason)
{
    return QStringLiteral("insert into TBWYPROJECTS (PRJNUM, MULTISTOREIESHOUSE, HIGHSTOREIESHOUSE, ApartmentVilla, "
                          "OfficeBuilding, BusinessBuidling, IndustrialBuiding, OtherBuilding, PRJLOSEREASONNUM) "
                          "values ('%1', %2, %3)")
        .arg(QString::fromLatin1(num), QString::fromLatin1(areas), QString::fromLatin1(reason));
}

QString system(int seq, const char *type)
{
    return QStringLiteral("insert into TBCORPMANAGESYSTEMINFO (MANAGESYSTEMSEQ, MANAGESYSTEMTYPENUM) values (%1, '%2')")
        .arg(seq)
        .arg(QString::fromLatin1(type));
}

class Statistics : public RecordFormFixture
{
protected:
    fbd::MemTable *table(const char *name) const { return find<fbd::MemTable>(QString::fromLatin1(name)); }
    // The eight figures of a table in field order, each null or a number.
    std::vector<QVariant> figures(const char *name) const
    {
        std::vector<QVariant> out;
        fbd::MemTable *t = table(name);
        for (const QString &f : kAreaFields)
            out.push_back(t->fieldByName(f)->value());
        return out;
    }
    static void expectFigures(const std::vector<QVariant> &got, const std::vector<double> &want)
    {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_TRUE(got[i].isValid()) << kAreaFields[qsizetype(i)].toStdString() << " is null";
            EXPECT_NEAR(got[i].toDouble(), want[i], 1e-9) << kAreaFields[qsizetype(i)].toStdString();
        }
    }
    // Types "有限" at the end of the enterprise name and saves, as a user
    // does; the record is stored and browsing again.
    void appendToNameAndSave()
    {
        activate();
        auto *name = find<fk::DBEdit>("DBEdit1");
        name->setFocus();
        name->end(false);
        testsupport::typeText(name, "有限");
        qobject_cast<QAbstractButton *>(find<QWidget>("btnSave"))->click();
        ASSERT_EQ(record()->state(), fbd::DataSetState::Browse);
        EXPECT_EQ(committed("select CORPNAME from tbwycorpbasicinfo"), QStringList{"广州市穗华物业管理有限公司有限"});
    }
    // The texts of the edits bound to a group's table.
    QStringList shown(const QStringList &edits) const
    {
        QStringList out;
        for (const QString &e : edits)
            out << find<fk::DBEdit>(e)->text();
        return out;
    }
};

} // namespace

// Blank or space-only loss reasons count as managed; a category null in
// every matching project is 0 and adds nothing; the total is the sum of the
// seven categories; other system types are not counted.
TEST_F(Statistics, AreasAndCountsFromTheHostTables)
{
    ASSERT_NO_FATAL_FAILURE(openEditor(
        demodb::Seed::Dictionaries,
        {
            // managed: no reason, empty, blanks
            project("M1", "1.25, 2.00, null, 0.50, null, null, null", "null"),
            project("M2", "3.00, null, null, null, 0.10, null, null", "''"),
            project("M3", "0.75, 1.50, null, null, null, null, 2.00", "'   '"),
            // lost: any reason, also padded with blanks
            project("L1", "10.00, null, 4.00, null, null, 6.50, null", "'01'"),
            project("L2", "null, null, 1.00, null, null, null, 0.25", "' 02 '"),
            system(1, "001"), system(2, "001"), system(3, "002"), system(4, "003"),
        }));
    // TotalArea, multi, high, apartments, offices, business, industry, other
    expectFigures(figures("dxM_AreaCurrent"), {11.1, 5.00, 3.50, 0, 0.50, 0.10, 0, 2.00});
    expectFigures(figures("dxM_AreaLost"), {21.75, 10.00, 0, 5.00, 0, 0, 6.50, 0.25});
    // The hidden page's edits show the figures all the same.
    EXPECT_EQ(shown(kCurrentEdits), (QStringList{"11.1", "5", "3.5", "0", "0.5", "0.1", "0", "2"}));
    EXPECT_EQ(shown(kLostEdits), (QStringList{"21.75", "10", "0", "5", "0", "0", "6.5", "0.25"}));
    for (const QString &e : kCurrentEdits + kLostEdits)
        EXPECT_TRUE(find<fk::DBEdit>(e)->isReadOnly()) << e.toStdString();

    fbd::MemTable *systems = table("dxM_ManageSystem");
    EXPECT_EQ(systems->fieldByName("CorpManageCount")->asInteger(), 2);
    EXPECT_EQ(systems->fieldByName("FinanceManageCount")->asInteger(), 1);
    EXPECT_EQ(find<fk::DBEdit>("DBEdit40")->text(), "1");
    EXPECT_EQ(find<fk::DBEdit>("DBEdit39")->text(), "2");
    EXPECT_TRUE(find<fk::DBEdit>("DBEdit40")->isReadOnly());
    for (const char *name : {"dxM_AreaCurrent", "dxM_AreaLost", "dxM_ManageSystem"})
        EXPECT_EQ(table(name)->recordCount(), 1) << name;
}

TEST_F(Statistics, NoProjectsAndNoSystemsGiveZeros)
{
    ASSERT_NO_FATAL_FAILURE(openEditor(demodb::Seed::Dictionaries));
    expectFigures(figures("dxM_AreaCurrent"), std::vector<double>(8, 0.0));
    expectFigures(figures("dxM_AreaLost"), std::vector<double>(8, 0.0));
    EXPECT_EQ(shown(kCurrentEdits), QStringList(8, "0"));
    EXPECT_EQ(shown(kLostEdits), QStringList(8, "0"));
    EXPECT_EQ(table("dxM_ManageSystem")->fieldByName("CorpManageCount")->asInteger(), 0);
    EXPECT_EQ(table("dxM_ManageSystem")->fieldByName("FinanceManageCount")->asInteger(), 0);
    EXPECT_EQ(find<fk::DBEdit>("DBEdit40")->text(), "0");
}

// The figures are those of the last opening of the record: later project
// changes show after the record is opened again, and editing the record
// leaves them alone.
TEST_F(Statistics, RecomputedWhenTheRecordIsOpenedAgain)
{
    ASSERT_NO_FATAL_FAILURE(openEditor(demodb::Seed::Dictionaries,
                                       {project("M1", "1.00, null, null, null, null, null, null", "null")}));
    expectFigures(figures("dxM_AreaCurrent"), {1, 1, 0, 0, 0, 0, 0, 0});
    db->exec({project("M2", "null, 2.00, null, null, null, null, null", "null"),
              project("L1", "null, null, null, 3.00, null, null, null", "'09'"), system(1, "002")});
    activate();
    auto *name = find<fk::DBEdit>("DBEdit1");
    name->setFocus();
    testsupport::typeText(name, "穗华");
    EXPECT_EQ(record()->state(), fbd::DataSetState::Insert);
    expectFigures(figures("dxM_AreaCurrent"), {1, 1, 0, 0, 0, 0, 0, 0});
    record()->cancel();

    record()->close();
    record()->open();
    expectFigures(figures("dxM_AreaCurrent"), {3, 1, 2, 0, 0, 0, 0, 0});
    expectFigures(figures("dxM_AreaLost"), {3, 0, 0, 0, 3, 0, 0, 0});
    EXPECT_EQ(find<fk::DBEdit>("DBEdit40")->text(), "1");
}

// The figures are shown, never stored: a save writes back the record's own
// area columns as they were read.
TEST_F(Statistics, SavingLeavesTheRecordsAreaColumnsAlone)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    const QString columns = "select TOTALAREA, MULTISTOREIESHOUSE, HIGHSTOREIESHOUSE, APARTMENTVILLA, OFFICEBUILDING, "
                            "BUSINESSBUILDING, INDUSTRIALBUILDING, OTHERBUILDING from tbwycorpbasicinfo";
    const QStringList before = committed(columns);
    ASSERT_EQ(before.size(), 1);
    const std::vector<QVariant> current = figures("dxM_AreaCurrent");
    EXPECT_NE(current.front().toDouble(), before.front().section('|', 0, 0).toDouble()); // they differ in the demo

    ASSERT_NO_FATAL_FAILURE(appendToNameAndSave());
    EXPECT_EQ(committed(columns), before);
    EXPECT_EQ(figures("dxM_AreaCurrent"), current);
}

// A host database that declares ltrim/rtrim the classic way, as external
// functions of the engine's old function library, which Debian's Firebird 3
// may not load (UdfAccess = None): the sums cannot run. The window still
// makes every show step (pictures, the registration-type tree), leaves the
// area figures empty, says once why and what to run, and saves.
TEST_F(Statistics, WithoutUsableTrimFunctionsTheWindowOpensAndSaves)
{
    ASSERT_NO_FATAL_FAILURE(makeDatabase(demodb::Seed::Demo));
    const QString isqlOut = isql(
        "DROP FUNCTION LTRIM; DROP FUNCTION RTRIM; "
        "DECLARE EXTERNAL FUNCTION LTRIM CSTRING(255) RETURNS CSTRING(255) FREE_IT "
        "ENTRY_POINT 'IB_UDF_ltrim' MODULE_NAME 'ib_udf'; "
        "DECLARE EXTERNAL FUNCTION RTRIM CSTRING(255) RETURNS CSTRING(255) FREE_IT "
        "ENTRY_POINT 'IB_UDF_rtrim' MODULE_NAME 'ib_udf'; COMMIT");
    ASSERT_EQ(isqlOut.trimmed(), "") << isqlOut.toStdString();
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QByteArray jpeg = testsupport::encodedImage(picture, "JPG");
    ASSERT_FALSE(jpeg.isEmpty());
    storePicture(1, jpeg);

    fk::testing::ScriptedMessages messages({fk::mrOk});
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_EQ(messages.requests().size(), 1u);
    const fk::MessageRequest box = messages.requests().front();
    EXPECT_EQ(box.type, fk::mtInformation);
    EXPECT_TRUE(box.text.contains("LTRIM、RTRIM 函数在这里不能使用")) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains("orvais-dbcheck --prepare " + db->path())) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains("技术信息：")) << box.text.toStdString();

    // No figures, not zeros: nothing was summed.
    EXPECT_EQ(table("dxM_AreaCurrent")->recordCount(), 0);
    EXPECT_EQ(table("dxM_AreaLost")->recordCount(), 0);
    EXPECT_EQ(shown(kCurrentEdits + kLostEdits), QStringList(16, ""));
    // Everything else of the show steps ran.
    EXPECT_EQ(table("dxM_ManageSystem")->recordCount(), 1);
    EXPECT_TRUE(find<fk::ImageView>("PMultiImage1")->hasImage());
    EXPECT_FALSE(find<fk::TreeViewEdit>("TrViwRegist_Type_Desc")->text().isEmpty());
    EXPECT_FALSE(find<QWidget>("btnSave")->isEnabled());

    ASSERT_NO_FATAL_FAILURE(appendToNameAndSave());

    // Refreshing computes again, quietly: the box came once.
    qobject_cast<QAbstractButton *>(find<QWidget>("BtnRefresh"))->click();
    EXPECT_EQ(messages.requests().size(), 1u);
    EXPECT_EQ(table("dxM_AreaCurrent")->recordCount(), 0);
}
