// The editor window's layout: every named component is there, the pages in
// order with the statistics page unreachable, the toolbar captions and the
// resting button states; and the reachable pages rendered to PNG for a look.
#include "EditorFixture.h"

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QToolButton>

using testsupport::EditorFixture;

namespace {
class Layout : public EditorFixture
{
};
} // namespace

TEST_F(Layout, PagesToolbarAndNamedComponents)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    EXPECT_EQ(editor->windowTitle(), "物业管理企业基本信息");
    auto *pc = find<QTabWidget>("PC_CorpInfo");
    ASSERT_NE(pc, nullptr);
    const QStringList captions = {"企业基本情况", "专业维修资金代管情况", "管理物业建筑面积", "企业简介",
                                  "企业申报自述", "图片一", "图片二", "营业执照", "验资证明"};
    const QStringList sheets = {"TabSheet1", "TabSheet6", "TabSheet5", "TabSheet2", "TabSheet9",
                                "TabSheet3", "TabSheet4", "TabSheet7", "TabSheet8"};
    ASSERT_EQ(pc->count(), 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(pc->tabText(i), captions[i]);
        EXPECT_EQ(pc->widget(i)->objectName(), sheets[i]);
        EXPECT_EQ(pc->isTabVisible(i), i != 2) << i;
    }
    EXPECT_EQ(pc->currentIndex(), 0);

    const QList<std::pair<QString, QString>> buttons = {
        {"btnSave", "  保 存  "}, {"BtnRefresh", "  刷 新  "}, {"btnCancel", "  取 消  "}, {"BtnClose", "  关 闭  "}};
    for (const auto &[name, text] : buttons)
        EXPECT_EQ(find<QToolButton>(name)->text(), text);
    EXPECT_FALSE(find<QToolButton>("btnSave")->isEnabled());
    EXPECT_FALSE(find<QToolButton>("btnCancel")->isEnabled());
    EXPECT_TRUE(find<QToolButton>("BtnRefresh")->isEnabled());

    for (const char *name :
         {"GroupBox3", "GroupBox7", "GroupBox4", "GroupBox1", "GroupBox2", "GroupBox8", "DBEdit1", "Edit1", "Edit2",
          "DBEdt_CorpCode", "RxDBLookupCombo1", "RxDBLookupCombo2", "RxDBLookupCombo4", "DBDateEdit6", "DBEdit10",
          "TrViwRegist_Type_Desc", "DBDateEdit2", "DBDateEdit1", "RxDBLookupCombo7", "DBEdit11", "RxDBLookupCombo5",
          "DBEdit40", "DBMemo2", "DBMemo4", "DBMemo3", "DBEdit39", "DBEdit38", "DBEdit44", "DBEdit41", "DBEdit43",
          "DBEdit42", "DBEdit45", "DBEdit46", "RxDBLookupCombo3", "DBEdit12", "DBComboBox1", "DBDateEdit5",
          "DBEdit13", "DBDateEdit3", "DBDateEdit4", "DBEdit7", "DBEdit8", "DBEdit26", "DBEdit16", "DBEdit17",
          "DBEdit18", "DBEdit20", "DBEdit21", "DBEdit22", "DBEdit19", "DBEdit37", "DBEdit2", "DBEdit29", "DBEdit30",
          "DBEdit34", "DBEdit35", "DBEdit36", "DBEdit33", "DBMemo1", "DBMemo5", "dxDBGrid1",
          "btnConsignFundInsert", "btnConsignFundEdit", "btnConsignFundDelete", "btnConsignFundRefresh",
          "PMultiImage1", "PMultiImage4", "ILMultiImageToolBar1", "ILMultiImageToolBar4", "SpeedButton1",
          "SpeedButton4", "IBTransaction1", "IBQ_CorpInfo", "IBUpdateSQL1", "DS_CorpInfo", "IBQ_ProvinceDic",
          "IBQ_CityDic", "IBQ_Region", "IBQ_CorpTypeDic", "IBQ_CorpLevelDic", "IBQ_PRINCIPALUNITDIC",
          "IBQ_Register", "IBQ_Picture", "IBQ_Temp", "IBQ_ConsignFundInfo", "IBU_ConsignFundInfo",
          "DS_ConsignFundInfo", "dxM_AreaCurrent", "dxM_AreaLost", "dxM_ManageSystem", "DosMove1",
          "FormatDBEdit1", "OD"})
        EXPECT_NE(editor->findChild<QObject *>(QString::fromLatin1(name)), nullptr) << name;

    // Hidden controls exist but are never shown.
    EXPECT_FALSE(find<QWidget>("DBEdit39")->isVisible());
    EXPECT_FALSE(find<QWidget>("DBDateEdit3")->isVisible());
    EXPECT_FALSE(find<QWidget>("DBDateEdit4")->isVisible());
    EXPECT_TRUE(find<QWidget>("DBEdit1")->isVisible());
    // Required fields carry a red asterisk.
    for (const char *name : {"DBEdit1", "RxDBLookupCombo1", "RxDBLookupCombo2", "RxDBLookupCombo4",
                             "TrViwRegist_Type_Desc", "RxDBLookupCombo7", "DBEdit11", "RxDBLookupCombo3"})
        EXPECT_NE(editor->findChild<QLabel *>(QStringLiteral("star_") + name), nullptr) << name;
}

// Renders every reachable page to PNG under the build folder's shots/ for a
// person to look at (not compared automatically).
TEST_F(Layout, RenderReachablePages)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    main->resize(1024, 720);
    main->area->subWindowList().first()->showMaximized();
    auto *pc = find<QTabWidget>("PC_CorpInfo");
    const QString dir = QStringLiteral(ORVA_SHOTS_DIR);
    QDir().mkpath(dir);
    const QString dpi = qEnvironmentVariable("QT_SCALE_FACTOR", "1") == "2" ? "192" : "96";
    for (int i = 0; i < pc->count(); ++i) {
        if (!pc->isTabVisible(i))
            continue;
        pc->setCurrentIndex(i);
        QApplication::processEvents();
        const QImage shot = main->grab().toImage();
        EXPECT_FALSE(shot.isNull());
        shot.save(QStringLiteral("%1/editor-%2dpi-page%3.png").arg(dir, dpi).arg(i));
    }
}
