// The editor window's life as the host and the user see it: announced to
// the host when created, the transaction started and page 0 shown when
// shown, the question before closing with unsaved changes and what each
// answer does, and the host told and released when the window goes.
#include "RecordFormUtil.h"

#include "fbdata/Trace.h"
#include "fbdata/Transaction.h"
#include "formkit/DBEdit.h"
#include "formkit/FileDialog.h"

#include <QImage>
#include <QTabWidget>
#include <QToolButton>

#include <functional>
#include <optional>

using testsupport::RecordFormFixture;
using testsupport::typeText;

namespace {

// The wording is compared in full by expectTheQuestion, so a change to the editor's text has to be
// made here too.
const QString kQuestion = QStringLiteral("数据已经更改，是否保存？");

// The ways a window is asked to close.
enum class CloseBy { Button, CloseBox, HostClosesAll };
// The order matters: NoClosesAndWritesNothing takes the first entry as the sign that no editor has
// been opened yet.
const CloseBy kCloseWays[] = {CloseBy::Button, CloseBy::CloseBox, CloseBy::HostClosesAll};
const char *nameOf(CloseBy by)
{
    // There is no default branch, so a compiler can warn when a new way to close is added without
    // a name.
    switch (by) {
    case CloseBy::Button:
        return "toolbar button";
    case CloseBy::CloseBox:
        return "close box";
    case CloseBy::HostClosesAll:
        return "host closes all windows";
    }
    return "";
}

class Lifecycle : public RecordFormFixture
{
protected:
    // Reads the editor's parent, so it may only be called while the editor exists; it gives null
    // if the parent is not an MDI subwindow.
    QMdiSubWindow *frame() const { return qobject_cast<QMdiSubWindow *>(editor->parentWidget()); }

    // Asks for the close and then lets Qt finish it, so that on return the editor pointer is null
    // if the window really went. Any question comes up during the call, so its scripted answers
    // must be in place beforehand.
    void closeBy(CloseBy by)
    {
        switch (by) {
        case CloseBy::Button:
            find<QToolButton>("BtnClose")->click();
            break;
        case CloseBy::CloseBox:
            frame()->close();
            break;
        case CloseBy::HostClosesAll:
            main->area->closeAllSubWindows();
            break;
        }
        QApplication::processEvents();
        // processEvents does not deliver deferred deletions by itself. Without this line a window
        // released through deleteLater would still exist, and the isNull checks after closeBy
        // would fail.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }

    // Changes the enterprise name as the user does.
    void changeName(const QString &added = QStringLiteral("有限"))
    {
        // A widget gets the keyboard focus only once its window is active, so this comes before
        // setFocus.
        activate();
        auto *name = find<fk::DBEdit>("DBEdit1");
        name->setFocus();
        // Puts the cursor at the end with nothing selected, so the typed text is appended: a name
        // ending in 公司 then ends in 公司有限. In a new record the added text is the whole name.
        name->end(false);
        typeText(name, added);
        // Holds for a changed record and for a new one. A failed ASSERT leaves only this helper,
        // which is why tests wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(record()->isEditing());
    }

    static void expectTheQuestion(const fk::MessageRequest &r)
    {
        EXPECT_EQ(r.text, kQuestion);
        EXPECT_EQ(r.type, fk::mtConfirmation);
        EXPECT_EQ(r.buttons, (fk::MsgDlgButtons{fk::mbYes, fk::mbNo, fk::mbCancel}));
        EXPECT_EQ(r.helpCtx, 0);
    }
};

} // namespace

TEST_F(Lifecycle, CreatedAndShown)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    // Exactly one announcement is expected; the check must stop the test on failure, because
    // first() needs a list that is not empty.
    ASSERT_EQ(host.captions.size(), 1);
    EXPECT_EQ(host.captions.first(), "物业管理企业基本信息");
    EXPECT_EQ(host.forms.first(), editor.data());
    EXPECT_TRUE(find<fbd::Transaction>("IBTransaction1")->inTransaction());
    EXPECT_EQ(find<QTabWidget>("PC_CorpInfo")->currentIndex(), 0);
    EXPECT_TRUE(frame()->isMaximized());
}

// Opening, refreshing and cancelling read the database with the wait
// cursor up; the ordinary cursor is back when they are done.
TEST_F(Lifecycle, OpeningRefreshingAndCancellingShowTheWaitCursor)
{
    // The database is made apart from launching the editor, so that the trace handler is already
    // listening when the first step opens the window.
    ASSERT_NO_FATAL_FAILURE(makeDatabase(demodb::Seed::Demo));
    int statements = 0;
    QStringList withoutWait;
    // Collects the SQL of each traced statement that runs without the wait cursor. The handler
    // refers to local variables, so the previous one must be put back before the test returns.
    const fbd::TraceHandler previous = fbd::setTraceHandler([&](const fbd::TraceEvent &e) {
        if (e.kind == fbd::TraceEvent::Closed)
            return;
        ++statements;
        // overrideCursor gives null when no override is set, so that case is tested before the
        // shape is read.
        const QCursor *c = QApplication::overrideCursor();
        if (!c || c->shape() != Qt::WaitCursor)
            withoutWait << e.sql;
    });
    struct Step
    {
        const char *name;
        std::function<void()> run;
    };
    // The steps share one window and build on each other: refresh and cancel need the editor that
    // the first step opens.
    const Step steps[] = {
        {"open", [&] { launch(); }},
        {"refresh", [&] { find<QToolButton>("BtnRefresh")->click(); }},
        {"cancel", [&] {
             changeName();
             // Starts the count again after the typing, so that the later check proves cancelling
             // itself ran statements.
             statements = 0;
             fk::testing::ScriptedMessages sure({fk::mrYes});
             find<QToolButton>("btnCancel")->click();
             EXPECT_EQ(sure.requests().size(), 1u);
         }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        statements = 0;
        withoutWait.clear();
        step.run();
        // Without this, a step that ran no statement at all would pass the wait cursor check
        // below.
        EXPECT_GT(statements, 0);
        EXPECT_TRUE(withoutWait.isEmpty()) << withoutWait.join(QStringLiteral("\n")).toStdString();
        // Override cursors form a stack, so null here means that each one set was also restored.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor is left up";
    }
    fbd::setTraceHandler(previous);
}

TEST_F(Lifecycle, UnchangedWindowClosesWithoutAsking)
{
    bool first = true;
    for (CloseBy by : kCloseWays) {
        SCOPED_TRACE(nameOf(by));
        if (first)
            ASSERT_NO_FATAL_FAILURE(openEditor());
        else
            ASSERT_NO_FATAL_FAILURE(reopenEditor(demodb::Seed::Demo));
        first = false;
        // Kept for comparison only: once the window is closed, editor is null and this address
        // must not be dereferenced.
        QWidget *form = editor.data();
        fk::testing::ScriptedMessages msgs; // any question fails the test
        closeBy(by);
        EXPECT_TRUE(msgs.requests().empty());
        EXPECT_TRUE(editor.isNull());
        EXPECT_TRUE(main->area->subWindowList().isEmpty());
        // The host was told and every reference it gave is released.
        EXPECT_EQ(host.calls.last(), "RemoveChildForm");
        EXPECT_EQ(host.removed, QList<QWidget *>{form});
        EXPECT_EQ(host.refs, 1u);
        // The same host serves all three rounds, and the comparison above expects just the one
        // form of the current round.
        host.calls.clear();
        host.removed.clear();
    }
}

TEST_F(Lifecycle, CancelKeepsTheWindowAndItsChanges)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    ASSERT_NO_FATAL_FAILURE(changeName());
    const QString typed = find<fk::DBEdit>("DBEdit1")->text();
    // One window goes through all three ways, so each round also shows that the earlier Cancel
    // left it able to ask again.
    for (CloseBy by : kCloseWays) {
        SCOPED_TRACE(nameOf(by));
        fk::testing::ScriptedMessages msgs({fk::mrCancel});
        closeBy(by);
        ASSERT_EQ(msgs.requests().size(), 1u);
        expectTheQuestion(msgs.requests().front());
        ASSERT_FALSE(editor.isNull());
        EXPECT_EQ(main->area->subWindowList().size(), 1);
        EXPECT_FALSE(frame()->isMinimized());
        EXPECT_EQ(record()->state(), fbd::DataSetState::Edit);
        EXPECT_EQ(find<fk::DBEdit>("DBEdit1")->text(), typed);
        EXPECT_TRUE(find<QToolButton>("btnSave")->isEnabled());
        EXPECT_TRUE(host.removed.isEmpty());
    }
}

TEST_F(Lifecycle, NoClosesAndWritesNothing)
{
    for (CloseBy by : kCloseWays) {
        SCOPED_TRACE(nameOf(by));
        if (by == kCloseWays[0])
            ASSERT_NO_FATAL_FAILURE(openEditor());
        else
            ASSERT_NO_FATAL_FAILURE(reopenEditor(demodb::Seed::Demo));
        ASSERT_NO_FATAL_FAILURE(changeName());
        fk::testing::ScriptedMessages msgs({fk::mrNo});
        closeBy(by);
        ASSERT_EQ(msgs.requests().size(), 1u);
        expectTheQuestion(msgs.requests().front());
        EXPECT_TRUE(editor.isNull());
        // The stored name still ends in 公司, without the 有限 that changeName appended.
        EXPECT_EQ(committed("select CORPNAME from tbwycorpbasicinfo"), QStringList{"广州市穗华物业管理有限公司"});
    }
}

// A new record started on an empty table is dropped as well.
TEST_F(Lifecycle, NoDropsANewRecord)
{
    // This seed leaves the enterprise table empty, so the typing leads to an Insert state instead
    // of Edit.
    ASSERT_NO_FATAL_FAILURE(openEditor(demodb::Seed::Dictionaries));
    ASSERT_NO_FATAL_FAILURE(changeName(QStringLiteral("新企业")));
    EXPECT_EQ(record()->state(), fbd::DataSetState::Insert);
    fk::testing::ScriptedMessages msgs({fk::mrNo});
    closeBy(CloseBy::Button);
    EXPECT_EQ(msgs.requests().size(), 1u);
    EXPECT_TRUE(editor.isNull());
    EXPECT_EQ(committed("select count(*) from tbwycorpbasicinfo"), QStringList{"0"});
}

// Asked while another document window of the host is active, the editor is
// brought to the front before the question.
TEST_F(Lifecycle, TheQuestionComesWithTheWindowInFront)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    ASSERT_NO_FATAL_FAILURE(changeName());
    QMdiSubWindow *editorFrame = frame();
    auto *other = new QWidget;
    other->setObjectName("OtherDocument");
    QMdiSubWindow *otherFrame = main->area->addSubWindow(other);
    otherFrame->show();
    main->area->setActiveSubWindow(otherFrame);
    QApplication::processEvents();
    // If the other window were not active at this point, the checks below would prove nothing.
    ASSERT_EQ(main->area->activeSubWindow(), otherFrame);

    QMdiSubWindow *activeWhenAsked = nullptr;
    QMdiSubWindow *topWhenAsked = nullptr;
    // A handler of its own is used because the window order has to be read at the very moment the
    // question is asked, not after close returns.
    auto previous = fk::setMessageDlgHandler([&](const fk::MessageRequest &r) {
        expectTheQuestion(r);
        activeWhenAsked = main->area->activeSubWindow();
        const QList<QMdiSubWindow *> stacked = main->area->subWindowList(QMdiArea::StackingOrder);
        // The stacking order runs from the bottom to the top, so the last window is the front one.
        topWhenAsked = stacked.isEmpty() ? nullptr : stacked.last();
        return int(fk::mrCancel);
    });
    editorFrame->close();
    fk::setMessageDlgHandler(std::move(previous));
    EXPECT_EQ(activeWhenAsked, editorFrame);
    EXPECT_EQ(topWhenAsked, editorFrame);
    EXPECT_FALSE(editor.isNull());

    // Out of the way for the tear-down, which frees the editor directly.
    delete otherFrame;
}

// Yes saves first: a failed check keeps the window open on page 0 with the
// focus on the offending control, a good save closes it.
TEST_F(Lifecycle, YesSavesAndClosesOnlyWhenTheSaveWorks)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    activate();
    auto *name = find<fk::DBEdit>("DBEdit1");
    name->setFocus();
    name->selectAll();
    QTest::keyClick(name, Qt::Key_Delete);
    ASSERT_EQ(record()->state(), fbd::DataSetState::Edit);
    auto *pages = find<QTabWidget>("PC_CorpInfo");
    // Leaves page 0 and the name field, so that finding both current again later can only come
    // from the failed save.
    pages->setCurrentIndex(3);
    find<QWidget>("DBMemo1")->setFocus();
    {
        // Yes answers the question and starts the save; Ok then dismisses the message about the
        // empty name.
        fk::testing::ScriptedMessages msgs({fk::mrYes, fk::mrOk});
        closeBy(CloseBy::Button);
        ASSERT_EQ(msgs.requests().size(), 2u);
        expectTheQuestion(msgs.requests()[0]);
        EXPECT_EQ(msgs.requests()[1].text, "企业名称不能为空，请输入企业名称!");
        EXPECT_EQ(msgs.requests()[1].type, fk::mtInformation);
    }
    ASSERT_FALSE(editor.isNull());
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_EQ(QApplication::focusWidget(), name);
    EXPECT_EQ(record()->state(), fbd::DataSetState::Edit);
    EXPECT_EQ(committed("select CORPNAME from tbwycorpbasicinfo"), QStringList{"广州市穗华物业管理有限公司"});

    // The field was emptied above, so these characters become the whole name and the next save
    // passes the check.
    typeText(name, "穗华物业");
    {
        fk::testing::ScriptedMessages msgs({fk::mrYes});
        closeBy(CloseBy::CloseBox);
        EXPECT_EQ(msgs.requests().size(), 1u);
    }
    EXPECT_TRUE(editor.isNull());
    EXPECT_EQ(committed("select CORPNAME from tbwycorpbasicinfo"), QStringList{"穗华物业"});
}

// A picture imported, or the registration type cleared, is an unsaved
// change like any other: closing asks, and No writes nothing.
TEST_F(Lifecycle, APictureOrTheRegistrationTypeAloneStillAsks)
{
    testsupport::TempDir files;
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(30, 120, 200));
    const QString file = files.file("logo.png");
    ASSERT_TRUE(picture.save(file, "PNG"));
    // Takes the place of the file dialog and returns the picture just written.
    auto previous = fk::setOpenFileHandler([&](const fk::OpenFileRequest &) { return std::optional<QString>(file); });

    for (const char *change : {"picture", "registration type"}) {
        SCOPED_TRACE(change);
        // The first letter selects the change, and 'p' also marks the first round, so "picture"
        // must stay first in the list.
        if (change[0] == 'p')
            ASSERT_NO_FATAL_FAILURE(openEditor());
        else
            ASSERT_NO_FATAL_FAILURE(reopenEditor(demodb::Seed::Demo));
        activate();
        if (change[0] == 'p') {
            find<QToolButton>("SpeedButton1")->click();
        } else {
            QWidget *tree = find<QWidget>("TrViwRegist_Type_Desc");
            tree->setFocus();
            QTest::keyClick(tree, Qt::Key_Delete);
        }
        QApplication::processEvents();
        ASSERT_EQ(record()->state(), fbd::DataSetState::Edit);
        {
            // The answers are used in order: Cancel keeps the window at the first attempt, No lets
            // the second one close it.
            fk::testing::ScriptedMessages msgs({fk::mrCancel, fk::mrNo});
            closeBy(CloseBy::Button);
            // Must stop the test on failure, since the next closeBy reaches the window frame
            // through the editor.
            ASSERT_FALSE(editor.isNull());
            closeBy(CloseBy::CloseBox);
            ASSERT_EQ(msgs.requests().size(), 2u);
            expectTheQuestion(msgs.requests()[0]);
            expectTheQuestion(msgs.requests()[1]);
        }
        EXPECT_TRUE(editor.isNull());
        EXPECT_EQ(committed("select count(*) from tbwypicture where CORPPIC is not null"), QStringList{"0"});
        EXPECT_EQ(committed("select REGISTERTYPENUM from tbwycorpbasicinfo"), QStringList{"159"});
    }
    fk::setOpenFileHandler(std::move(previous));
}
