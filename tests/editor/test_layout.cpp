// The editor window's layout: every named component is there, the pages in
// order with the statistics page unreachable, the toolbar captions and the
// resting button states; and the reachable pages rendered to PNG for a look.
#include "EditorFixture.h"

#include "formkit/Accessibility.h"
#include "formkit/DBMemo.h"
#include "formkit/Fonts.h"

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolButton>

#include <algorithm>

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
    // Captions under 20 x 20 images (growing with the screen).
    for (const auto &[name, text] : buttons) {
        EXPECT_EQ(find<QToolButton>(name)->text(), text);
        EXPECT_EQ(find<QToolButton>(name)->iconSize(), QSize(fk::dp(20, editor), fk::dp(20, editor))) << name.toStdString();
    }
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
    // Required fields carry a red asterisk in their label, which sits beside
    // its control (the same parent, for screen readers); their description
    // says they are required. The other labels have no asterisk.
    const QStringList required = {"DBEdit1", "RxDBLookupCombo1", "RxDBLookupCombo2", "RxDBLookupCombo4",
                                  "TrViwRegist_Type_Desc", "RxDBLookupCombo7", "DBEdit11", "RxDBLookupCombo3"};
    for (QLabel *label : find<QWidget>("TabSheet1")->findChildren<QLabel *>()) {
        if (!label->objectName().startsWith("lbl_"))
            continue;
        const QString name = label->objectName().mid(4);
        SCOPED_TRACE(name.toStdString());
        QWidget *control = find<QWidget>(name);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(label->buddy(), control);
        EXPECT_EQ(label->parentWidget(), control->parentWidget());
        const QString shown = QTextDocumentFragment::fromHtml(label->text()).toPlainText();
        EXPECT_EQ(shown.startsWith('*'), required.contains(name)) << shown.toStdString();
        EXPECT_EQ(label->text().contains("<span style=\"color:#ff0000;\">*</span>"), required.contains(name));
        EXPECT_EQ(control->accessibleName(), fk::accessibleLabelText(shown));
        EXPECT_EQ(control->accessibleDescription().contains("必填项"), required.contains(name));
    }
    for (const char *name : {"Edit1", "Edit2", "DBEdt_CorpCode", "DBEdit40"})
        EXPECT_EQ(find<QWidget>(name)->accessibleDescription(), "只读") << name;
}

// Tab runs row by row through the three boxes of page 0, left to right,
// skipping the hidden controls; Shift+Tab runs back.
TEST_F(Layout, TabOrderOfTheRecordForm)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    main->activateWindow();
    QApplication::setActiveWindow(main.get());
    QApplication::processEvents();
    const QStringList order = {
        // 基本信息
        "DBEdit1", "Edit1", "Edit2", "DBEdt_CorpCode", "RxDBLookupCombo1", "RxDBLookupCombo2", "RxDBLookupCombo4",
        "DBDateEdit6", "DBEdit10", "TrViwRegist_Type_Desc", "DBDateEdit2", "DBDateEdit1", "RxDBLookupCombo7",
        "DBEdit11", "RxDBLookupCombo5", "DBEdit40", "DBMemo2", "DBMemo4", "DBMemo3",
        // 联系方式
        "DBEdit38", "DBEdit44", "DBEdit41", "DBEdit43", "DBEdit42", "DBEdit45", "DBEdit46",
        // 资质情况
        "RxDBLookupCombo3", "DBEdit12", "DBComboBox1", "DBDateEdit5", "DBEdit13"};
    // The named control that holds the focus (an inner part of a compound
    // control counts as the control).
    auto focused = [&]() -> QString {
        for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
            if (order.contains(w->objectName()))
                return w->objectName();
        QWidget *w = QApplication::focusWidget();
        return w ? QStringLiteral("<%1 %2>").arg(w->metaObject()->className(), w->objectName()) : "<none>";
    };
    find<QWidget>("DBEdit1")->setFocus();
    QStringList forward{focused()};
    for (qsizetype i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forward << focused();
    }
    EXPECT_EQ(forward, order);
    QStringList backward{focused()};
    for (qsizetype i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        backward << focused();
    }
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, order);
}

// Each label ends right where its control begins, required ones with a red
// star just before the text, and the three control columns line up in the
// three boxes, maximised and at the designed size.
TEST_F(Layout, LabelsAgainstTheirControlsInThreeAlignedColumns)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    main->resize(1024, 720);
    QMdiSubWindow *sub = main->area->subWindowList().first();
    const QList<QStringList> columns = {
        {"DBEdit1", "DBEdt_CorpCode", "RxDBLookupCombo4", "TrViwRegist_Type_Desc", "RxDBLookupCombo7", "DBMemo2",
         "DBEdit38", "DBEdit43", "DBEdit46", "RxDBLookupCombo3", "DBDateEdit5"},
        {"Edit1", "RxDBLookupCombo1", "DBDateEdit6", "DBDateEdit2", "DBEdit11", "DBMemo4", "DBEdit44", "DBEdit42",
         "DBEdit12", "DBEdit13"},
        {"Edit2", "RxDBLookupCombo2", "DBEdit10", "DBDateEdit1", "DBEdit40", "DBMemo3", "DBEdit41", "DBEdit45",
         "DBComboBox1"},
    };
    for (bool maximised : {true, false}) {
        SCOPED_TRACE(maximised ? "maximised" : "designed size");
        if (maximised) {
            sub->showMaximized();
        } else {
            sub->showNormal();
            sub->resize(fk::dp(740, editor), fk::dp(558, editor));
        }
        QApplication::processEvents();
        QWidget *content = find<QScrollArea>("ScrollBox1")->widget();
        int previousLeft = -1;
        for (qsizetype k = 0; k < columns.size(); ++k) {
            const QStringList &column = columns[k];
            const int left = find<QWidget>(column.first())->mapTo(content, QPoint(0, 0)).x();
            EXPECT_GT(left, previousLeft);
            previousLeft = left;
            for (const QString &name : column) {
                SCOPED_TRACE(name.toStdString());
                QWidget *control = find<QWidget>(name);
                EXPECT_EQ(control->mapTo(content, QPoint(0, 0)).x(), left);
                auto *label = editor->findChild<QLabel *>("lbl_" + name);
                ASSERT_NE(label, nullptr);
                EXPECT_EQ(label->buddy(), control);
                // The label's text ends at most a few pixels before its
                // control, and the control of the pair to its left ends
                // before the label's text begins.
                const QRect text = label->contentsRect();
                const int textRight = label->mapTo(content, QPoint(text.right(), 0)).x();
                int textWidth = 0;
                const QString shown = QTextDocumentFragment::fromHtml(label->text()).toPlainText();
                for (const QString &line : QString(shown).replace(QChar::LineSeparator, '\n').split('\n'))
                    textWidth = std::max(textWidth, label->fontMetrics().horizontalAdvance(line));
                EXPECT_LE(textRight, left);
                EXPECT_GE(textRight, left - fk::dp(6, editor));
                EXPECT_GE(textWidth, 1);
                EXPECT_LE(textWidth, text.width()) << "clipped";
                // A gap separates the text from the control of the pair to
                // its left in the same row.
                const int textLeft = textRight - textWidth;
                const QRect own(control->mapTo(content, QPoint(0, 0)), control->size());
                for (qsizetype j = 0; k > 0 && j < columns[k - 1].size(); ++j) {
                    QWidget *left = find<QWidget>(columns[k - 1][j]);
                    const QRect r(left->mapTo(content, QPoint(0, 0)), left->size());
                    if (r.top() < own.bottom() && own.top() < r.bottom())
                        EXPECT_GE(textLeft - r.right(), fk::dp(4, editor)) << columns[k - 1][j].toStdString();
                }
                // A required field's red star is the first character of
                // its label, right before the text.
                if (shown.startsWith('*'))
                    EXPECT_TRUE(label->text().contains("<span style=\"color:#ff0000;\">*</span>"));
            }
        }
    }
}

// The memos take at most their column's bytes; the two long texts tell
// their limit in their hints.
TEST_F(Layout, MemoLimitsAndHints)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    struct Memo
    {
        const char *name;
        int limit;
        const char *hint;
    };
    for (const Memo &m : {Memo{"DBMemo1", 2000, "企业简介最多可输入1000 汉字！"},
                          Memo{"DBMemo5", 1000, "企业申报自述最多可输入500汉字！"}, Memo{"DBMemo2", 500, ""},
                          Memo{"DBMemo4", 500, ""}, Memo{"DBMemo3", 500, ""}}) {
        SCOPED_TRACE(m.name);
        auto *memo = find<fk::DBMemo>(QString::fromLatin1(m.name));
        ASSERT_NE(memo, nullptr);
        EXPECT_EQ(memo->maxLength(), m.limit);
        EXPECT_EQ(memo->toolTip(), QString::fromUtf8(m.hint));
        EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }
    EXPECT_EQ(find<QWidget>("DBMemo2")->height(), fk::dp(101, editor));
}

namespace {
// The resolution the renders are made at, for their file names: 192 with
// QT_SCALE_FACTOR=2, the font dpi with QT_FONT_DPI alone, else 96.
QString shotDpi()
{
    if (qEnvironmentVariable("QT_SCALE_FACTOR", "1") == "2")
        return QStringLiteral("192");
    const QString fontDpi = qEnvironmentVariable("QT_FONT_DPI");
    if (!fontDpi.isEmpty() && fontDpi != "96")
        return QStringLiteral("font%1").arg(fontDpi);
    return QStringLiteral("96");
}
} // namespace

// Renders every reachable page to PNG under the build folder's shots/ for a
// person to look at (not compared automatically), and the statistics page,
// whose tab is hidden, grabbed directly at the size of a shown page.
TEST_F(Layout, RenderReachablePages)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    main->resize(1024, 720);
    main->area->subWindowList().first()->showMaximized();
    auto *pc = find<QTabWidget>("PC_CorpInfo");
    const QString dir = QStringLiteral(ORVA_SHOTS_DIR);
    QDir().mkpath(dir);
    const QString dpi = shotDpi();
    for (int i = 0; i < pc->count(); ++i) {
        if (!pc->isTabVisible(i))
            continue;
        pc->setCurrentIndex(i);
        QApplication::processEvents();
        const QImage shot = main->grab().toImage();
        EXPECT_FALSE(shot.isNull());
        shot.save(QStringLiteral("%1/editor-%2dpi-page%3.png").arg(dir, dpi).arg(i));
    }
    pc->setCurrentIndex(0);
    QApplication::processEvents();
    QWidget *statistics = find<QWidget>("TabSheet5");
    ASSERT_NE(statistics, nullptr);
    EXPECT_FALSE(statistics->isVisible());
    statistics->resize(pc->currentWidget()->size());
    statistics->layout()->activate();
    const QImage shot = statistics->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    shot.save(QStringLiteral("%1/editor-%2dpi-page2.png").arg(dir, dpi));
}

// At the designed outer size (740 x 558 at 96 dpi) the record form does not
// fit: the scroll box scrolls instead of squeezing or clipping its boxes.
TEST_F(Layout, RecordFormScrollsAtTheDesignedSize)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    main->resize(900, 700);
    QMdiSubWindow *sub = main->area->subWindowList().first();
    sub->showNormal();
    sub->resize(fk::dp(740, editor), fk::dp(558, editor));
    QApplication::processEvents();
    auto *scroll = find<QScrollArea>("ScrollBox1");
    ASSERT_NE(scroll, nullptr);
    QWidget *content = scroll->widget();
    // The boxes have their designed heights (233, 79 and 60 pixels at 96
    // dpi, growing with the screen), and their rows fit in them.
    const std::pair<const char *, int> heights[] = {{"GroupBox3", 233}, {"GroupBox7", 79}, {"GroupBox4", 60}};
    for (const auto &[name, height] : heights) {
        auto *box = find<QGroupBox>(name);
        EXPECT_EQ(box->height(), fk::dp(height, editor)) << name;
        EXPECT_LE(box->layout()->totalMinimumSize().height(), box->height()) << name;
        EXPECT_GE(box->width(), box->minimumSizeHint().width()) << name;
        // Nothing of the box's controls is cut off at its bottom.
        for (QWidget *child : box->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (child->isVisibleTo(box))
                EXPECT_LE(child->geometry().bottom(), box->contentsRect().bottom()) << name << " "
                                                                                     << child->objectName().toStdString();
        }
    }
    EXPECT_GE(content->height(), content->minimumSizeHint().height());
    if (content->height() > scroll->viewport()->height())
        EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    if (content->width() > scroll->viewport()->width())
        EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible());
    const QString dir = QStringLiteral(ORVA_SHOTS_DIR);
    QDir().mkpath(dir);
    sub->grab().toImage().save(QStringLiteral("%1/editor-%2dpi-design-page0.png").arg(dir, shotDpi()));
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QApplication::processEvents();
    sub->grab().toImage().save(QStringLiteral("%1/editor-%2dpi-design-page0-end.png").arg(dir, shotDpi()));
}
