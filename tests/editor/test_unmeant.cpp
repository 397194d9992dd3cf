// Nothing changes the record unless the user means it: a wheel turned over
// a control that has not got the focus scrolls the page, the hidden
// statistics page cannot be reached by any path, choosing the entry a
// drop-down holds already changes nothing, and the drop-down lists scroll.
// Text fields keep out what the user could not have meant (control
// characters) and the name's key filter holds for input-method commits.
#include "RecordFormUtil.h"

#include "formkit/DBComboBox.h"
#include "formkit/DBDateEdit.h"
#include "formkit/DBEdit.h"
#include "formkit/TreeViewEdit.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QWheelEvent>

using testsupport::RecordFormFixture;

namespace {

// A wheel turn over w as the window system delivers it: spontaneous, so
// that Qt gives the focus by the widget's policy and hands an ignored event
// on to the parents.
void turnWheel(QWidget *w, int steps)
{
    const QPointF at = QPointF(w->rect().center());
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&e);
    qApp->notify(w, &e);
    QApplication::processEvents();
}

// What a control shows, whatever its kind.
QString shown(QWidget *w)
{
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentText();
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    return QString();
}

class Unmeant : public RecordFormFixture
{
protected:
    QTabWidget *pages() const { return find<QTabWidget>(QStringLiteral("PC_CorpInfo")); }
    QScrollBar *pageScroll() const
    {
        return find<QScrollArea>(QStringLiteral("ScrollBox1"))->verticalScrollBar();
    }
    bool editing() const { return record()->isEditing(); }
    void cancelRecord()
    {
        if (!editing())
            return;
        fk::testing::ScriptedMessages msgs({fk::mrYes});
        find<QToolButton>(QStringLiteral("btnCancel"))->click();
        QApplication::processEvents();
    }
    // The editor's client area at `size`, as a normal document window.
    void sizeEditor(QSize size)
    {
        main->resize(size + QSize(400, 300));
        auto *sub = qobject_cast<QMdiSubWindow *>(editor->parentWidget());
        ASSERT_NE(sub, nullptr);
        sub->showNormal();
        sub->resize(sub->size() - editor->size() + size);
        QApplication::processEvents();
        ASSERT_EQ(editor->size(), size);
    }
};

} // namespace

// ---------------------------------------------------------------------------
// The wheel: control x focused or not x page that scrolls or not.

TEST_F(Unmeant, WheelChangesAControlOnlyWhileItHasTheFocusOtherwiseThePageScrolls)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    activate();
    struct Size
    {
        const char *what;
        QSize size;
        bool scrolls;
    };
    // The record form fits its page at the designed 740 x 558; in a lower
    // window it is taller than its page, which then scrolls.
    const Size sizes[] = {{"low window, the page scrolls", QSize(740, 400), true},
                          {"tall window, nothing to scroll", QSize(1100, 1400), false}};
    struct Control
    {
        const char *name;
        bool changesWhenFocused; // combos step their entry; line edits have nothing to step
    };
    const Control controls[] = {
        {"RxDBLookupCombo1", true}, // province: would clear city and region
        {"RxDBLookupCombo7", true}, // enterprise type, where the page's wheel lands
        {"RxDBLookupCombo3", true}, // qualification level, in the lowest box
        {"DBComboBox1", true},
        {"DBDateEdit6", false},
        {"TrViwRegist_Type_Desc", false},
    };
    for (const Size &sz : sizes) {
        ASSERT_NO_FATAL_FAILURE(sizeEditor(sz.size));
        EXPECT_EQ(pageScroll()->maximum() > 0, sz.scrolls) << sz.what;
        for (const Control &c : controls) {
            for (bool focused : {false, true}) {
                SCOPED_TRACE(std::string(sz.what) + ", " + c.name + (focused ? ", focused" : ", not focused"));
                QWidget *w = find<QWidget>(QString::fromLatin1(c.name));
                QWidget *elsewhere = find<QWidget>(QStringLiteral("DBEdit1"));
                (focused ? w : elsewhere)->setFocus();
                QApplication::processEvents();
                ASSERT_EQ(w->hasFocus(), focused);
                pageScroll()->setValue(0);
                // Towards an entry that exists: down, unless the last is shown.
                auto *combo = qobject_cast<QComboBox *>(w);
                const int steps = combo && combo->currentIndex() == combo->count() - 1 ? 1 : -1;
                if (steps > 0)
                    pageScroll()->setValue(pageScroll()->maximum());
                const int scrollBefore = pageScroll()->value();
                const QString before = shown(w);
                const QString province = value(QStringLiteral("PROVINCENUM"));
                const QString city = value(QStringLiteral("CITYNUM"));

                turnWheel(w, steps);

                const bool changed = focused && c.changesWhenFocused;
                EXPECT_EQ(shown(w) != before, changed) << before.toStdString() << " -> " << shown(w).toStdString();
                EXPECT_EQ(editing(), changed);
                EXPECT_EQ(w->hasFocus(), focused) << "the wheel moved the focus";
                const bool pageMoves = sz.scrolls && !changed;
                EXPECT_EQ(pageScroll()->value() != scrollBefore, pageMoves);
                if (!changed) {
                    EXPECT_EQ(value(QStringLiteral("PROVINCENUM")), province);
                    EXPECT_EQ(value(QStringLiteral("CITYNUM")), city);
                }
                cancelRecord();
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The statistics page, by every path from the pages beside it.

TEST_F(Unmeant, HiddenStatisticsPageIsOutOfReachByEveryPath)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    activate();
    QTabWidget *pc = pages();
    QWidget *statistics = find<QWidget>(QStringLiteral("TabSheet5"));
    ASSERT_EQ(pc->indexOf(statistics), 2);
    EXPECT_FALSE(pc->isTabVisible(2));
    EXPECT_FALSE(pc->isTabEnabled(2));
    // No caption carries a mnemonic that Alt could reach it by.
    for (int i = 0; i < pc->count(); ++i)
        EXPECT_FALSE(pc->tabText(i).contains(QLatin1Char('&'))) << i;
    // No path of the user's shows it, not even for a moment; selecting it
    // by code turns back before anything is painted.
    struct ShowCounter : QObject
    {
        int shows = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            shows += e->type() == QEvent::Show;
            return false;
        }
    } counter;
    statistics->installEventFilter(&counter);
    QTabBar *bar = pc->tabBar();

    struct Path
    {
        const char *what;
        std::function<void(int from)> go;
        bool byUser;  // a user's path (false: code that selects by index)
        bool movesOn; // lands on the page beyond (false: stays where it was)
    };
    auto key = [](QWidget *w, Qt::Key k, Qt::KeyboardModifiers m = {}) { QTest::keyClick(w, k, m); };
    // Keys go where a keyboard sends them: to the focused control.
    auto keyToFocus = [](Qt::Key k, Qt::KeyboardModifiers m) { QTest::keyClick(QApplication::focusWidget(), k, m); };
    const Path paths[] = {
        {"wheel over the tab bar", [&](int from) { turnWheel(bar, from == 1 ? -1 : 1); }, true, true},
        {"arrow key on the focused tab bar",
         [&](int from) {
             bar->setFocus();
             keyToFocus(from == 1 ? Qt::Key_Right : Qt::Key_Left, {});
         },
         true, true},
        // The host's document area takes Ctrl+Tab to switch its windows.
        {"Ctrl+Tab on the page",
         [&](int from) {
             bar->setFocus();
             keyToFocus(Qt::Key_Tab, from == 1 ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier);
         },
         true, false},
        {"the page control's setCurrentIndex(2)", [&](int) { pc->setCurrentIndex(2); }, false, false},
        {"the page control's setCurrentWidget", [&](int) { pc->setCurrentWidget(statistics); }, false, false},
        {"the tab bar's setCurrentIndex(2)", [&](int) { bar->setCurrentIndex(2); }, false, false},
    };
    for (const Path &p : paths) {
        for (int from : {1, 3}) {
            SCOPED_TRACE(std::string(p.what) + " from page " + std::to_string(from));
            pc->setCurrentIndex(from);
            QApplication::processEvents();
            ASSERT_EQ(pc->currentIndex(), from);
            const int showsBefore = counter.shows;
            p.go(from);
            QApplication::processEvents();
            if (p.byUser)
                EXPECT_EQ(counter.shows, showsBefore);
            EXPECT_NE(pc->currentIndex(), 2);
            EXPECT_EQ(pc->currentIndex(), p.movesOn ? (from == 1 ? 3 : 1) : from);
            EXPECT_EQ(bar->currentIndex(), pc->currentIndex()) << "tab bar and pages out of step";
            EXPECT_FALSE(statistics->isVisible());
        }
    }
    EXPECT_FALSE(find<QWidget>(QStringLiteral("DBEdit7"))->hasFocus());
    EXPECT_FALSE(editing());
}

// ---------------------------------------------------------------------------
// Choosing what is stored already.

TEST_F(Unmeant, ChoosingTheStoredEntryAgainChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    activate();
    const QString province = value(QStringLiteral("PROVINCENUM"));
    const QString city = value(QStringLiteral("CITYNUM"));
    const QString region = value(QStringLiteral("REGIONNUM"));
    ASSERT_NE(city, "<null>");
    ASSERT_NE(region, "<null>");
    const QStringList cities = items(find<fk::DBLookupCombo>(QStringLiteral("RxDBLookupCombo2")));
    const QStringList regions = items(find<fk::DBLookupCombo>(QStringLiteral("RxDBLookupCombo4")));
    auto resting = [&] {
        EXPECT_FALSE(editing());
        EXPECT_EQ(value(QStringLiteral("PROVINCENUM")), province);
        EXPECT_EQ(value(QStringLiteral("CITYNUM")), city);
        EXPECT_EQ(value(QStringLiteral("REGIONNUM")), region);
        EXPECT_EQ(items(find<fk::DBLookupCombo>(QStringLiteral("RxDBLookupCombo2"))), cities);
        EXPECT_EQ(items(find<fk::DBLookupCombo>(QStringLiteral("RxDBLookupCombo4"))), regions);
        EXPECT_FALSE(find<QToolButton>(QStringLiteral("btnSave"))->isEnabled());
    };
    for (const char *name : {"RxDBLookupCombo1", "RxDBLookupCombo2", "RxDBLookupCombo4", "RxDBLookupCombo7",
                             "RxDBLookupCombo5", "RxDBLookupCombo3"}) {
        SCOPED_TRACE(name);
        auto *c = find<fk::DBLookupCombo>(QString::fromLatin1(name));
        ASSERT_GE(c->currentIndex(), 0) << "the demo record holds an entry of every list";
        const QString text = c->text();
        // As the list does it: the entry is activated.
        emit c->activated(c->currentIndex());
        QApplication::processEvents();
        EXPECT_EQ(c->text(), text);
        resting();
    }
    // The combo box with its fixed items.
    auto *check = find<fk::DBComboBox>(QStringLiteral("DBComboBox1"));
    const int stored = check->findText(check->text());
    ASSERT_GE(stored, 0);
    emit check->activated(stored);
    QApplication::processEvents();
    resting();
    // The registration-type tree: closing on the stored type, by Enter and
    // by a click outside.
    auto *tree = find<fk::TreeViewEdit>(QStringLiteral("TrViwRegist_Type_Desc"));
    const QString type = value(QStringLiteral("REGISTERTYPENUM"));
    for (bool accept : {true, false}) {
        tree->dropDown();
        tree->closeUp(accept);
        EXPECT_EQ(value(QStringLiteral("REGISTERTYPENUM")), type);
        resting();
    }
    // Another entry still changes the record and clears what depends on it.
    auto *provinces = find<fk::DBLookupCombo>(QStringLiteral("RxDBLookupCombo1"));
    provinces->choose(provinces->currentIndex() == 0 ? 1 : 0);
    EXPECT_TRUE(editing());
    EXPECT_EQ(value(QStringLiteral("CITYNUM")), "<null>");
}

TEST_F(Unmeant, DropDownListsShowTheirScrollBarWhenTheyHoldMoreThanTheyShow)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    activate();
    auto *provinces = find<fk::DBLookupCombo>(QStringLiteral("RxDBLookupCombo1"));
    ASSERT_GT(provinces->count(), 8);
    provinces->showPopup();
    QApplication::processEvents();
    QAbstractItemView *list = provinces->view();
    EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_TRUE(list->verticalScrollBar()->isVisible());
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
    QDir().mkpath(QStringLiteral(ORVA_SHOTS_DIR));
    list->window()->grab().save(QStringLiteral(ORVA_SHOTS_DIR "/province-list.png"));
    provinces->hidePopup();
    // A short list has none.
    auto *units = find<fk::DBLookupCombo>(QStringLiteral("RxDBLookupCombo5"));
    ASSERT_LE(units->count(), 8);
    units->showPopup();
    QApplication::processEvents();
    EXPECT_FALSE(units->view()->verticalScrollBar()->isVisible());
    units->hidePopup();
    EXPECT_FALSE(editing());
}

// ---------------------------------------------------------------------------
// Text.

TEST_F(Unmeant, InputMethodCommitsPassTheNameFilterAndOneLineFieldsKeepControlCharactersOut)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    activate();
    auto commit = [](QWidget *w, const QString &text) {
        QInputMethodEvent e;
        e.setCommitString(text);
        QApplication::sendEvent(w, &e);
    };
    auto *name = find<fk::DBEdit>(QStringLiteral("DBEdit1"));
    auto *address = find<fk::DBEdit>(QStringLiteral("DBEdit38"));
    struct Case
    {
        const char *what;
        fk::DBEdit *edit;
        std::function<void(fk::DBEdit *)> enter;
        QString expected;
    };
    const Case cases[] = {
        {"name: an input method commits file-name characters", name,
         [&](fk::DBEdit *e) { commit(e, QStringLiteral("物业/公司:*?\"<>|\\甲")); }, "物业公司甲"},
        {"name: typed file-name characters", name,
         [](fk::DBEdit *e) { testsupport::typeText(e, QStringLiteral("乙/丙")); }, "乙丙"},
        {"name: a commit with control characters", name,
         [&](fk::DBEdit *e) { commit(e, QStringLiteral("A\tB") + QChar(0) + QStringLiteral("C\aD")); }, "ABCD"},
        {"address: pasted control characters", address,
         [](fk::DBEdit *e) {
             QGuiApplication::clipboard()->setText(QStringLiteral("中山路") + QChar(0) +
                                                   QStringLiteral("1号\t2楼\r\n"));
             QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
         },
         "中山路1号2楼"},
        {"address: control characters typed as keys", address,
         [](fk::DBEdit *e) { testsupport::typeText(e, QStringLiteral("东\a") + QChar(0x1b) + QStringLiteral("区")); },
         "东区"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.edit->setFocus();
        c.edit->selectAll();
        QTest::keyClick(c.edit, Qt::Key_Delete);
        c.enter(c.edit);
        EXPECT_EQ(c.edit->text(), c.expected);
    }
    // What is written and saved holds none of them.
    fk::testing::ScriptedMessages msgs;
    find<QToolButton>(QStringLiteral("btnSave"))->click();
    QApplication::processEvents();
    EXPECT_FALSE(editing());
    EXPECT_EQ(committed(QStringLiteral("select CORPNAME, OFFICEADDRESS from tbwycorpbasicinfo")),
              QStringList({"ABCD|东区"}));

    // Text read from the field stays as it is when the user types beside it.
    db->exec({QStringLiteral("update tbwycorpbasicinfo set FAX = 'a' || ascii_char(9) || 'b'")});
    find<QToolButton>(QStringLiteral("BtnRefresh"))->click();
    auto *fax = find<fk::DBEdit>(QStringLiteral("DBEdit42"));
    ASSERT_EQ(fax->text(), QStringLiteral("a\tb"));
    fax->setFocus();
    fax->setCursorPosition(fax->text().size());
    testsupport::typeText(fax, QStringLiteral("c"));
    EXPECT_EQ(fax->text(), QStringLiteral("a\tbc"));
    cancelRecord();
}
