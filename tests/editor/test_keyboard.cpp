// The editor by keyboard alone: key events sent to whatever holds the focus,
// as a keyboard user works. From the opened window to a saved change of the
// enterprise record and a fund record added in the dialog; the toolbar's
// keys; and Tab reaching every button of the fund and picture pages.
#include "EditorFixture.h"
#include "../faults/TypeText.h"

#include "formkit/DBEdit.h"
#include "formkit/ImageView.h"
#include "formkit/SpinEdit.h"

#include <QDialog>
#include <QImage>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using testsupport::EditorFixture;
using testsupport::onDatabase;

namespace {

// The named widget that holds the focus, or its nearest named ancestor.
QString focusName()
{
    QWidget *f = QApplication::focusWidget();
    for (QWidget *w = f; w; w = w->parentWidget())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            return w->objectName();
    return f ? QStringLiteral("<%1>").arg(QString::fromLatin1(f->metaObject()->className())) : QStringLiteral("<none>");
}

// One key, as the keyboard sends it: to the focused widget.
void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWidget *target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    ASSERT_NE(target, nullptr) << "no widget has the focus";
    QTest::keyClick(target, Qt::Key(key), mods);
}

// Text as a keyboard user enters it: ASCII as keys, Chinese through the
// input method.
void type(const QString &text)
{
    QWidget *target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr) << "no widget has the focus";
    faults::enterText(target, text);
}

// Presses Tab until the named control has the focus; fails after `limit`
// presses. Returns the names passed on the way.
QStringList tabTo(const QString &name, int limit = 40)
{
    QStringList path;
    for (int i = 0; i < limit && focusName() != name; ++i) {
        press(Qt::Key_Tab);
        path << focusName();
    }
    EXPECT_EQ(focusName(), name) << "Tab did not reach " << name.toStdString() << "; went "
                                 << path.join(" ").toStdString();
    return path;
}

QDialog *shownFundDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("frmConsignFund") && w->isVisible())
            return qobject_cast<QDialog *>(w);
    return nullptr;
}

class Keyboard : public EditorFixture
{
protected:
    void focusEditor()
    {
        main->activateWindow();
        QApplication::setActiveWindow(main.get());
        QApplication::processEvents();
    }
};

} // namespace

TEST_F(Keyboard, FromOpeningToASavedChangeAndAnAddedFundRecord)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    focusEditor();
    fk::testing::ScriptedMessages msgs; // any message box fails the walk

    // The window opens with the focus on its first field.
    EXPECT_EQ(focusName(), "DBEdit1");

    // A new name, typed over the old one, and the record saved with Ctrl+S.
    press(Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("广州市穗华物业服务有限公司"));
    EXPECT_TRUE(find<QToolButton>("btnSave")->isEnabled());
    // Enter moves on like Tab; the toolbar's key saves from any field.
    press(Qt::Key_Return);
    EXPECT_EQ(focusName(), "Edit1");
    press(Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(find<QToolButton>("btnSave")->isEnabled());
    EXPECT_EQ(committed("select CORPNAME from tbwycorpbasicinfo"),
              QStringList{QStringLiteral("广州市穗华物业服务有限公司")});

    // The page tabs come just before the first field: Shift+Tab reaches
    // them, Right goes to the fund page (Ctrl+Tab belongs to the host: it
    // goes from one document window to the next), and Tab runs from the
    // page's grid to its buttons.
    auto *pc = find<QTabWidget>("PC_CorpInfo");
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focusName(), "DBEdit1");
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), pc->tabBar());
    press(Qt::Key_Right);
    EXPECT_EQ(pc->currentIndex(), 1);
    const QStringList before = committed("select YEARNUM from TBConsignFundInfo order by YEARNUM");
    ASSERT_FALSE(before.contains("2031"));
    tabTo("dxDBGrid1");
    EXPECT_EQ(tabTo("btnConsignFundInsert", 2), QStringList{"btnConsignFundInsert"});

    // Space presses "添加"; the dialog is driven by keys from inside its loop.
    bool ran = false;
    QTimer::singleShot(0, [&] {
        ran = true;
        QDialog *dlg = shownFundDialog();
        if (!dlg) {
            ADD_FAILURE() << "the fund dialog is not shown";
            return;
        }
        QApplication::setActiveWindow(dlg);
        QApplication::processEvents();
        EXPECT_EQ(focusName(), "RxSpinEdit1");
        press(Qt::Key_A, Qt::ControlModifier);
        type("2031");
        EXPECT_EQ(dlg->findChild<fk::SpinEdit *>("RxSpinEdit1")->value(), 2031);
        press(Qt::Key_Tab);
        EXPECT_EQ(focusName(), "DBEdtConsignFund");
        type("12.5");
        press(Qt::Key_Tab);
        type("2");
        press(Qt::Key_Tab);
        type("10.5");
        press(Qt::Key_Tab);
        EXPECT_EQ(focusName(), "btnOK");
        press(Qt::Key_Space); // "添加": posted and committed, a new one begun
        EXPECT_EQ(focusName(), "RxSpinEdit1");
        // Back to the buttons; "关闭" (formerly "取消") closes the dialog.
        QStringList path;
        for (int i = 0; i < 6 && focusName() != "btnCancel"; ++i) {
            press(Qt::Key_Tab);
            path << focusName();
        }
        EXPECT_EQ(focusName(), "btnCancel") << path.join(" ").toStdString();
        EXPECT_EQ(dlg->findChild<QPushButton *>("btnCancel")->text(), "关闭");
        press(Qt::Key_Space);
        QApplication::processEvents();
        if (dlg->isVisible()) {
            ADD_FAILURE() << "the dialog is still open";
            dlg->done(0);
        }
    });
    press(Qt::Key_Space);
    QApplication::processEvents();
    EXPECT_TRUE(ran);
    EXPECT_EQ(shownFundDialog(), nullptr);
    EXPECT_EQ(committed("select YEARNUM, CONSIGNFUND, CONSIGNFUNDPAYOUT, CONSIGNFUNDBALANCE from TBConsignFundInfo "
                        "where YEARNUM = 2031"),
              QStringList{"2031|12.50|2.00|10.50"});
    EXPECT_TRUE(msgs.requests().empty());
}

// Each toolbar command has its key, shown in its tooltip, and the key acts
// exactly like a click: only while the button is enabled.
TEST_F(Keyboard, ToolbarKeysActAsTheirButtons)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    focusEditor();
    const struct
    {
        const char *button;
        QKeySequence key;
    } keys[] = {{"btnSave", QKeySequence(Qt::CTRL | Qt::Key_S)},
                {"BtnRefresh", QKeySequence(Qt::Key_F5)},
                {"btnCancel", QKeySequence(Qt::Key_F8)},
                {"BtnClose", QKeySequence(Qt::CTRL | Qt::Key_F4)}};
    for (const auto &k : keys) {
        SCOPED_TRACE(k.button);
        EXPECT_TRUE(find<QToolButton>(k.button)->toolTip().endsWith(
            QStringLiteral("(%1)").arg(k.key.toString(QKeySequence::NativeText))));
    }

    auto *name = find<fk::DBEdit>("DBEdit1");
    name->setFocus();
    // Browsing: save and cancel are disabled, so their keys do nothing.
    {
        fk::testing::ScriptedMessages msgs;
        press(Qt::Key_F8);
        press(Qt::Key_S, Qt::ControlModifier);
        EXPECT_TRUE(msgs.requests().empty());
    }
    // F5 reloads the record: a name committed meanwhile by someone else shows.
    onDatabase(db->path(), [](fbd::Query &q) {
        q.setSql("update tbwycorpbasicinfo set CORPNAME = '别处改过的名称'");
        q.execSql();
    });
    press(Qt::Key_F5);
    EXPECT_EQ(name->text(), "别处改过的名称");

    // Editing: F8 asks the cancel question (answered No: nothing changes),
    // Ctrl+F4 the close question (answered Cancel: the window stays).
    name->setFocus();
    press(Qt::Key_End);
    type("甲");
    ASSERT_TRUE(find<QToolButton>("btnCancel")->isEnabled());
    {
        fk::testing::ScriptedMessages msgs({fk::mrNo, fk::mrCancel});
        press(Qt::Key_F8);
        ASSERT_EQ(msgs.requests().size(), 1u);
        EXPECT_EQ(msgs.requests()[0].type, fk::mtConfirmation);
        EXPECT_EQ(name->text(), "别处改过的名称甲");
        press(Qt::Key_F4, Qt::ControlModifier);
        ASSERT_EQ(msgs.requests().size(), 2u);
        EXPECT_EQ(msgs.lastText(), "数据已经更改，是否保存？");
        EXPECT_NE(editor.data(), nullptr);
    }
    // F8 answered Yes cancels; Ctrl+F4 then closes without a question.
    {
        fk::testing::ScriptedMessages msgs({fk::mrYes});
        press(Qt::Key_F8);
        EXPECT_EQ(name->text(), "别处改过的名称");
        press(Qt::Key_F4, Qt::ControlModifier);
        QApplication::processEvents();
        EXPECT_EQ(msgs.requests().size(), 1u);
        EXPECT_EQ(editor.data(), nullptr) << "Ctrl+F4 did not close the window";
    }
}

// Tab reaches every button of the fund page and, on a picture page holding
// a picture, the picture, its five zoom buttons and its change button; the
// hidden statistics page is never entered.
TEST_F(Keyboard, TabReachesThePagesButtons)
{
    ASSERT_NO_FATAL_FAILURE(makeDatabase(demodb::Seed::Demo));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QByteArray jpeg = testsupport::encodedImage(picture, "JPG");
    ASSERT_FALSE(jpeg.isEmpty());
    storePicture(1, jpeg);
    ASSERT_NO_FATAL_FAILURE(launch());
    focusEditor();
    auto *pc = find<QTabWidget>("PC_CorpInfo");
    pc->setCurrentIndex(1);
    find<QWidget>("dxDBGrid1")->setFocus();
    QStringList path;
    for (int i = 0; i < 4; ++i) {
        press(Qt::Key_Tab);
        path << focusName();
    }
    EXPECT_EQ(path, (QStringList{"btnConsignFundInsert", "btnConsignFundEdit", "btnConsignFundDelete",
                                 "btnConsignFundRefresh"}));

    pc->setCurrentIndex(5);
    QApplication::processEvents();
    ASSERT_TRUE(find<QWidget>("ILMultiImageToolBar1")->isEnabled()) << "slot 1 has no picture";
    find<QWidget>("PMultiImage1")->setFocus();
    path.clear();
    for (int i = 0; i < 6; ++i) {
        press(Qt::Key_Tab);
        path << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(path, (QStringList{"zoomIn", "zoomOut", "bestFit", "centre", "reset", "SpeedButton1"}));
    // Space on a zoom button zooms.
    auto *view = find<fk::ImageView>("PMultiImage1");
    find<QWidget>("ILMultiImageToolBar1")->findChild<QWidget *>("zoomIn")->setFocus();
    const double zoom = view->zoom();
    press(Qt::Key_Space);
    EXPECT_GT(view->zoom(), zoom);

    // Tabbing around every page never lands in the statistics page.
    for (int page : {0, 1, 3, 4, 5, 6, 7, 8}) {
        pc->setCurrentIndex(page);
        QApplication::processEvents();
        for (int i = 0; i < 45; ++i) {
            press(Qt::Key_Tab);
            ASSERT_FALSE(find<QWidget>("TabSheet5")->isAncestorOf(QApplication::focusWidget())) << page;
        }
    }
    EXPECT_NE(pc->currentIndex(), 2);
}
