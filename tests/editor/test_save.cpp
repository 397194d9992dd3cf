// Saving the enterprise record: the checks before anything is written, the
// fields the save derives, the new-record conflict, failures of the
// database work (and that a failure after the post keeps the entries), the
// identity copied into the settings store, and the cancel and refresh
// buttons.
#include "EditorFixture.h"
#include "SettingsPeer.h"

#include "fbdata/Field.h"
#include "fbdata/Trace.h"
#include "formkit/DBDateEdit.h"
#include "formkit/DBEdit.h"
#include "formkit/DBLookupCombo.h"
#include "formkit/DBMemo.h"
#include "formkit/DataItem.h"
#include "formkit/ImageView.h"
#include "formkit/TreeViewEdit.h"

#include <QApplication>
#include <QFileInfo>
#include <QBuffer>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <optional>

#include <ostream>

// GoogleTest finds this overload through argument-dependent lookup. QString lives in the global
// namespace, so the function must stay outside the anonymous one below. Without it a failed
// comparison would print the string as a container of characters instead of readable text.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

using testsupport::EditorFixture;

namespace {

// The company name that the demo seed stores. After a refused or failed save the tests compare the
// committed row with it to show that the database was left alone, so it has to match the seed
// exactly.
const QString kStoredName = QStringLiteral("广州市穗华物业管理有限公司");

// Key presses carrying the characters, one at a time, as a keyboard or an
// input method delivers them.
void typeText(QWidget *w, const QString &text)
{
    // The loop walks UTF-16 code units, not characters. A character outside the basic plane would
    // be split into two key presses carrying half a surrogate pair each, which is why such text
    // goes through commitText instead.
    for (QChar c : text) {
        // Qt's key codes for ASCII letters and digits equal the upper-case character, so 'a'
        // becomes 0x41, Qt::Key_A, and '2' becomes 0x32. Anything else, such as a Chinese
        // character or a blank, gets Key_unknown. The text an edit inserts comes from the event's
        // string, not from the key code.
        const int key = c.unicode() < 128 && c.isLetterOrNumber() ? int(c.toUpper().unicode()) : int(Qt::Key_unknown);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        // sendEvent delivers at once and does not take ownership, so an event on the stack is fine
        // here. With postEvent the event would have to live on the heap, and the next key could be
        // built before this one was handled.
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

// Text committed by an input method in one piece (how characters outside
// the basic plane, such as emoji, arrive).
void commitText(QWidget *w, const QString &text)
{
    // An emoji is two UTF-16 units. Committing them in a single event keeps the surrogate pair
    // together, so the edit never holds half a character.
    QInputMethodEvent e;
    e.setCommitString(text);
    QApplication::sendEvent(w, &e);
}

// A small JPEG file's bytes.
QByteArray jpegBytes()
{
    // A new QImage has uninitialised pixels, hence the fill before encoding. The format must be
    // named in the save call, because a buffer has no file name whose suffix could decide it.
    QImage img(16, 12, QImage::Format_RGB32);
    img.fill(QColor(30, 120, 200));
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG");
    return bytes;
}

// A failure the tests switch on and off from outside the editor: the
// row of test_switch says whether the trigger refuses.
QStringList failureSwitch(const QString &trigger)
{
    // The order matters: the trigger text passed in refers to both test_switch and e_refused, so
    // the table and the exception have to exist before the trigger is created. The row starts with
    // fail = 1, so the failure is on from the beginning until switchOff is called.
    return {QStringLiteral("create table test_switch (fail integer)"),
            QStringLiteral("insert into test_switch values (1)"),
            QStringLiteral("create exception e_refused 'refused by the test'"), trigger};
}
// It fires on updates of a picture row, not on inserts. A case using it therefore needs a stored
// picture that the user then changes, which is what removesPicture arranges. With fail = 0 the
// condition is false and the same update passes.
const QString kPictureTrigger = QStringLiteral(
    "create trigger test_refuse_picture for tbwypicture before update as begin "
    "if (exists(select 1 from test_switch where fail = 1)) then exception e_refused; end");
// Commits of a transaction that holds the marked name fail.
const QString kCommitTrigger = QStringLiteral(
    "create trigger test_refuse_commit on transaction commit as begin "
    "if (exists(select 1 from test_switch where fail = 1) and "
    "exists(select 1 from tbwycorpbasicinfo where corpname containing '待保存')) then exception e_refused; end");

// Helpers shared by the suites below. Entries are made through the controls, not by setting field
// values, so that the tests also cover how the text and the choices reach the record. Results are
// then read in two places: the record's own buffer through value(), and the committed row through
// committedOne().
class SaveFixture : public EditorFixture
{
protected:
    void activate()
    {
        // QApplication::focusWidget() reports a widget only while the application has an active
        // window. Without this step setFocus would merely remember the widget inside its window
        // and the focus checks would fail. Processing events lets the activation arrive before the
        // caller goes on.
        main->activateWindow();
        QApplication::setActiveWindow(main.get());
        QApplication::processEvents();
    }

    fbd::Query *record() { return query(QStringLiteral("IBQ_CorpInfo")); }
    // Reads the editor's current record, including entries that have not been committed. NULL
    // comes back as "<null>", so a test can tell it from an empty string, which asString alone
    // might not show.
    QString value(const QString &field)
    {
        fbd::Field *f = record()->fieldByName(field);
        return f->isNull() ? QStringLiteral("<null>") : f->asString();
    }
    // The first row of the result, or an empty string when there is none, so a missing row fails
    // the comparison instead of stopping the test. Columns joined with || in SQL give NULL as soon
    // as one of them is NULL, so nullable columns need coalesce in the statement.
    QString committedOne(const QString &sql) { return committed(sql).value(0); }

    template <typename T = QWidget>
    T *w(const char *name)
    {
        return find<T>(QString::fromLatin1(name));
    }
    QToolButton *button(const char *name) { return w<QToolButton>(name); }
    QTabWidget *pages() { return w<QTabWidget>("PC_CorpInfo"); }
    fk::TreeViewEdit *tree() { return w<fk::TreeViewEdit>("TrViwRegist_Type_Desc"); }

    // Replaces the text of a line edit as the user does.
    void retype(QLineEdit *e, const QString &text)
    {
        // The window must be active and the edit focused before keys are sent. Delete on the whole
        // selection empties a plain edit and leaves only the mask in a masked one; the cursor then
        // goes back to 0 so that typing starts at the first mask position. The focus stays in the
        // edit, so a save right afterwards meets text the user has not yet left.
        activate();
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        e->setCursorPosition(0);
        typeText(e, text);
    }
    void chooseEntry(fk::DBLookupCombo *c, const QString &text)
    {
        // findText gives -1 when there is no such entry. The assertion returns from this helper
        // only, not from the test, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop
        // there as well.
        const int i = c->findText(text);
        ASSERT_GE(i, 0) << "no entry " << text.toStdString();
        c->choose(i);
    }
    void chooseType(const QString &text)
    {
        // Keeps the first node whose text matches: once node is set, later matches are passed
        // over. The walk itself still visits the remaining nodes.
        fk::TreeNode *node = nullptr;
        tree()->forEachNode([&](fk::TreeNode *n) {
            if (!node && n->text() == text)
                node = n;
        });
        ASSERT_NE(node, nullptr) << text.toStdString();
        // The choice is made inside an open drop-down that is then closed with true, as when the
        // user picks an entry. Setting the node on a closed tree would skip the step in which the
        // control takes the choice over.
        tree()->dropDown();
        tree()->setSelectedNode(node);
        tree()->closeUp(true);
    }
    // Everything a new record needs, entered through the controls.
    void fillNewRecord(const QString &name)
    {
        // Typing the name is what starts the new record: the dataset is expected in Insert
        // directly after the first edit. Later helpers rely on that state.
        retype(w<QLineEdit>("DBEdit1"), name);
        ASSERT_EQ(record()->state(), fbd::DataSetState::Insert);
        // Province, city and region must be chosen from the top down, because choosing another
        // province clears the city below it. The three choices end up as 440000, 440100 and 440106
        // in the saved row.
        ASSERT_NO_FATAL_FAILURE(chooseEntry(w<fk::DBLookupCombo>("RxDBLookupCombo1"), "广东省"));
        ASSERT_NO_FATAL_FAILURE(chooseEntry(w<fk::DBLookupCombo>("RxDBLookupCombo2"), "广州市"));
        ASSERT_NO_FATAL_FAILURE(chooseEntry(w<fk::DBLookupCombo>("RxDBLookupCombo4"), "天河区"));
        ASSERT_NO_FATAL_FAILURE(chooseType("国有企业"));
        ASSERT_NO_FATAL_FAILURE(chooseEntry(w<fk::DBLookupCombo>("RxDBLookupCombo3"), "一级"));
        ASSERT_NO_FATAL_FAILURE(chooseEntry(w<fk::DBLookupCombo>("RxDBLookupCombo7"), "私营"));
        retype(w<QLineEdit>("DBEdit11"), "300");
        ASSERT_NO_FATAL_FAILURE(chooseEntry(w<fk::DBLookupCombo>("RxDBLookupCombo5"), "人民币"));
    }
    // A click on a disabled button does nothing. If the editor has no pending change, this call
    // therefore has no effect, and a test sees the state unchanged rather than an error.
    void save() { button("btnSave")->click(); }
    // Closes through the toolbar; true when the window went.
    bool closeWindow()
    {
        // The guarded pointer turns null when the widget is destroyed, so it can be asked after
        // the window is gone. processEvents does not by itself carry out a deleteLater issued at
        // this level, so the DeferredDelete events are sent explicitly. Without that, a closed
        // window would still look open.
        QPointer<QWidget> e = editor;
        button("BtnClose")->click();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        return e.isNull();
    }
    // Works only on a database built with the statements of failureSwitch, since it needs the
    // test_switch table. It changes the row from outside the editor, so the editor's next save
    // runs the same triggers and passes.
    void switchOff() { db->exec({QStringLiteral("update test_switch set fail = 0")}); }
};

// An empty class like this one gives a group of tests its own suite name for reports and filters.
// It holds no state, and each test still gets a fresh fixture.
class SaveChecks : public SaveFixture
{
};
class SaveDerived : public SaveFixture
{
};
class SaveNewRecord : public SaveFixture
{
};
class SaveFailure : public SaveFixture
{
};
class SaveCancelRefresh : public SaveFixture
{
};

} // namespace

// ---------------------------------------------------------------------------
// Checks before anything is written.

TEST_F(SaveChecks, RequiredFieldsReportOnlyTheFirstEmptyOneInOrder)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    struct Required
    {
        const char *control;
        QString message;
    };
    // The array order is the order in which the save is expected to check the fields. The loop
    // below depends on it, and its indices 0 and 7 are treated specially because those two entries
    // are line edits.
    const Required required[] = {
        {"DBEdit1", "企业名称不能为空，请输入企业名称!"},
        {"RxDBLookupCombo1", "所在省(自治区、直辖市)不能为空，请输入所在省(自治区、直辖市)!"},
        {"RxDBLookupCombo2", "所在城市不能为空，请输入所在城市!"},
        {"RxDBLookupCombo4", "所在地区不能为空，请输入所在地区!"},
        {"TrViwRegist_Type_Desc", "登记注册类型不能为空，请输入登记注册类型!"},
        {"RxDBLookupCombo3", "资质等级不能为空，请输入资质等级!"},
        {"RxDBLookupCombo7", "企业体制类型不能为空，请输入企业体制类型!"},
        {"DBEdit11", "注册资本不能为空，请输入注册资本!"},
        {"RxDBLookupCombo5", "注册资本单位不能为空，请输入注册资本单位!"},
    };
    // Emptied from the last to the first, so that every save finds all
    // fields after the reported one empty as well.
    for (int k = 8; k >= 0; --k) {
        // Example: when k is 4 the tree has just been emptied, while entries 5 to 8 were emptied
        // in earlier rounds. Five fields are empty, yet a single message about the registration
        // type is expected.
        SCOPED_TRACE(required[k].control);
        QWidget *control = w(required[k].control);
        activate();
        if (k == 0) {
            retype(w<QLineEdit>("DBEdit1"), "   "); // blanks count as empty
        } else if (k == 7) {
            retype(w<QLineEdit>("DBEdit11"), "");
        } else {
            QTest::keyClick(control, Qt::Key_Delete); // the combos' and the tree's Delete
        }
        // Moves to another page first, so that the return to page 0 and the focus on the control
        // can only come from the refused save.
        pages()->setCurrentIndex(3);
        fk::testing::ScriptedMessages msgs({fk::mrOk});
        save();
        // Exactly one message is expected, although several fields may be empty. The script holds
        // a single answer, matching the one notice the user has to dismiss.
        ASSERT_EQ(msgs.requests().size(), 1u);
        EXPECT_EQ(msgs.lastText(), required[k].message);
        EXPECT_EQ(msgs.requests()[0].type, fk::mtInformation);
        EXPECT_EQ(pages()->currentIndex(), 0);
        EXPECT_EQ(QApplication::focusWidget(), control);
        EXPECT_EQ(record()->state(), fbd::DataSetState::Edit);
    }
    // Nine refused saves later the committed row still has its old name, province and type, so
    // none of them wrote part of the record.
    EXPECT_EQ(committedOne("select CORPNAME || '|' || PROVINCENUM || '|' || REGISTERTYPENUM from tbwycorpbasicinfo"),
              kStoredName + "|440000|159");
}

TEST_F(SaveChecks, DatesMaskOnlyPassesOtherwiseTheTypedTextIsReported)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    const QString suffix = QStringLiteral("不是有效的日期，请检查日期的输入!");
    auto *endDate = w<fk::DBDateEdit>("DBDateEdit1");  // checked first
    auto *regDate = w<fk::DBDateEdit>("DBDateEdit2");
    auto *founded = w<fk::DBDateEdit>("DBDateEdit6");  // checked last
    auto *hidden = w<fk::DBDateEdit>("DBDateEdit3");   // not in the layout
    // An emptied masked edit does not hold an empty string: its text is four blanks, a dash, two
    // blanks, a dash and two blanks. The check has to treat this as no date, or leaving a date out
    // would be impossible.
    retype(regDate, "");
    ASSERT_EQ(regDate->text(), "    -  -  ");
    // Five digits fill the year and half of the month, which gives an incomplete date. The end
    // date below has the opposite problem: the mask is full, but month 13 and day 45 do not exist.
    // Both have to be refused.
    retype(founded, "19981");
    ASSERT_EQ(founded->text(), "1998-1 -  ");
    retype(endDate, "20281345");
    ASSERT_EQ(endDate->text(), "2028-13-45");

    struct Step
    {
        fk::DBDateEdit *reported;
        std::function<void()> fixAfterwards;
    };
    // Each step names the edit that the save should report next and then mends it. At the first
    // save both the end date and the founding date are wrong, and the end date wins because it is
    // checked first. Mending the founding date also puts "2019" into the hidden edit, which sets
    // up the third refusal.
    const Step steps[] = {
        {endDate, [&] { retype(endDate, "20280617"); }},
        {founded, [&] {
             retype(founded, "");
             hidden->setText(QStringLiteral("2019"));
         }},
        {hidden, [&] { hidden->setText(QString()); }},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.reported->objectName().toStdString());
        pages()->setCurrentIndex(4);
        fk::testing::ScriptedMessages msgs({fk::mrOk});
        save();
        ASSERT_EQ(msgs.requests().size(), 1u);
        // The edit's text as shown, then the notice, nothing between.
        EXPECT_EQ(msgs.lastText(), s.reported->text() + suffix);
        EXPECT_TRUE(msgs.lastText().startsWith(s.reported->text()));
        EXPECT_EQ(pages()->currentIndex(), 0);
        // A widget outside the layout cannot take the focus, so for the hidden edit only the
        // message, the page and the state are checked.
        if (s.reported->isVisible())
            EXPECT_EQ(QApplication::focusWidget(), s.reported);
        EXPECT_EQ(record()->state(), fbd::DataSetState::Edit);
        s.fixAfterwards();
    }

    // Every date edit now shows a date or only its mask: the save goes on.
    save();
    // The end date is stored as retyped, 2028-06-17. The two edits left with just their mask are
    // stored as NULL, which coalesce turns into text because a NULL would wipe out the whole
    // joined string.
    EXPECT_EQ(record()->state(), fbd::DataSetState::Browse);
    EXPECT_EQ(committedOne("select BUSINESSENDDATE || '|' || coalesce(BUSINESSREGISTERDATE, 'null') || '|' || "
                           "coalesce(CORPBIRTHDAY, 'null') || '|' || CERTIFICATEISSUEDATE from tbwycorpbasicinfo"),
              "2028-06-17|null|null|2019-03-20");
}

TEST_F(SaveChecks, TextGbkCannotHoldIsRefusedBeforeAnythingIsWritten)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    // The character is written as its UTF-8 bytes and becomes two QChars. GBK has no code for it,
    // so it serves as text the database character set cannot hold.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // U+1F600
    auto *name = w<QLineEdit>("DBEdit1");
    auto *selfStatement = w<fk::DBMemo>("DBMemo5");

    // Still being typed: the text has not left the edit when save is hit.
    retype(name, "新名称");
    // Only the visible edit holds the emoji at this point. The check must look at what is in the
    // control, not just at what the record has already received.
    commitText(name, emoji);
    ASSERT_EQ(name->text(), "新名称" + emoji);
    pages()->setCurrentIndex(5);
    {
        fk::testing::ScriptedMessages msgs({fk::mrOk});
        save();
        ASSERT_EQ(msgs.requests().size(), 1u);
        // The message quotes the label of the field and the offending character alone, not the
        // whole text, so the user can find it in a long entry. The entry itself stays in the edit
        // to be corrected.
        EXPECT_EQ(msgs.lastText(), "企业名称含有不能保存的字符“" + emoji + "”，请修改!");
        EXPECT_EQ(msgs.requests()[0].type, fk::mtInformation);
    }
    EXPECT_EQ(pages()->currentIndex(), 0);
    EXPECT_EQ(QApplication::focusWidget(), name);
    EXPECT_EQ(record()->state(), fbd::DataSetState::Edit);
    EXPECT_EQ(name->text(), "新名称" + emoji);

    // A memo on its own page is reported by the page's caption and shown.
    retype(name, "新名称");
    pages()->setCurrentIndex(4);
    selfStatement->setFocus();
    typeText(selfStatement, "自述");
    commitText(selfStatement, emoji);
    // Leaves the memo's page before saving. The refusal then has to switch to page 4 by itself, as
    // the page check below shows.
    pages()->setCurrentIndex(0);
    {
        fk::testing::ScriptedMessages msgs({fk::mrOk});
        save();
        ASSERT_EQ(msgs.requests().size(), 1u);
        EXPECT_EQ(msgs.lastText(), "企业申报自述含有不能保存的字符“" + emoji + "”，请修改!");
    }
    EXPECT_EQ(pages()->currentIndex(), 4);
    EXPECT_EQ(QApplication::focusWidget(), selfStatement);
    EXPECT_EQ(record()->state(), fbd::DataSetState::Edit);
    EXPECT_EQ(committedOne("select CORPNAME from tbwycorpbasicinfo"), kStoredName) << "nothing written";

    // Mended, the same record saves.
    selfStatement->selectAll();
    // With everything selected, the first typed character replaces the old content, emoji
    // included, so the memo ends up holding just these two characters.
    typeText(selfStatement, "自述");
    save();
    EXPECT_EQ(record()->state(), fbd::DataSetState::Browse);
    EXPECT_EQ(committedOne("select CORPNAME || '|' || CORPOWNWORD from tbwycorpbasicinfo"), "新名称|自述");
}

// ---------------------------------------------------------------------------
// Fields the save derives.

TEST_F(SaveDerived, StaffRolesNoLegalRepresentativeAndTwoGeneralManagers)
{
    // The texts are compared for equality with the traced statements, so spacing counts: the
    // double blanks before "from" and "on" belong to the expected SQL. Tidying them here would
    // make the comparison fail.
    const QString role006 = QStringLiteral(
        "select t1.Name,t1.StaffSeq  from tbWYManagementStaff t1 join tbWyEmployeeRole t2  on "
        "(t1.StaffSeq=t2.StaffSeq and t2.RoleID='006')");
    const QString role001 = QStringLiteral(
        "select t1.Name,t1.StaffSeq from tbWYManagementStaff t1 join tbWyEmployeeRole t2  on "
        "(t1.StaffSeq=t2.StaffSeq and t2.RoleID='001')");
    // Sets up both edge cases at once. With role 006 deleted nobody is legal representative, while
    // the extra row gives role 001 to staff member 5, so two people are general manager.
    // GENERALMANAGER is cleared so that the name box starts empty and a later name must come from
    // the save.
    ASSERT_NO_FATAL_FAILURE(openEditor(demodb::Seed::Demo,
                                       {QStringLiteral("delete from tbWyEmployeeRole where RoleID = '006'"),
                                        QStringLiteral("insert into tbWyEmployeeRole values (5, '001')"),
                                        QStringLiteral("update tbwycorpbasicinfo set GENERALMANAGER = null")}));
    EXPECT_EQ(w<QLineEdit>("Edit1")->text(), "陈国华") << "the stored representative's name";
    EXPECT_EQ(w<QLineEdit>("Edit2")->text(), "");
    // The general manager is the first row this statement returns.
    const QStringList managers = committed(role001);
    // The statement has no ORDER BY, so the order of the two managers is not fixed by SQL. The
    // test asks the database for the order instead of assuming one, and takes the name and the
    // staff number from the first row.
    ASSERT_EQ(managers.size(), 2);
    const QString firstName = managers[0].section('|', 0, 0), firstSeq = managers[0].section('|', 1, 1);

    QStringList statements;
    // The handler is global and captures the local list by reference, so the previous one is kept
    // and has to be put back before this test returns. Closed events are left out, so that closing
    // a statement does not add its SQL a second time.
    fbd::TraceHandler previous = fbd::setTraceHandler([&](const fbd::TraceEvent &e) {
        if (e.kind != fbd::TraceEvent::Closed)
            statements << e.sql;
    });
    retype(w<QLineEdit>("DBEdit1"), "新名称");
    save();
    // Restored before the assertion below. A failing ASSERT returns at once, and the handler would
    // then stay installed with a reference to a list that no longer exists.
    fbd::setTraceHandler(previous);
    ASSERT_EQ(record()->state(), fbd::DataSetState::Browse);

    // The statements as the host's other modules write them, in order.
    const QStringList wanted = {role006, role001, "select * from tbsysinfo "};
    // Other statements run during the save too. Filtering keeps the check on these three texts and
    // on their relative order, so further SQL in between does not break the test.
    QStringList seen;
    for (const QString &s : statements)
        if (wanted.contains(s))
            seen << s;
    // The two role queries run first, then the system information is read twice. A change that
    // drops or merges one of those reads shows up here.
    EXPECT_EQ(seen, (QStringList{role006, role001, "select * from tbsysinfo ", "select * from tbsysinfo "}));

    EXPECT_EQ(w<QLineEdit>("Edit1")->text(), "");
    EXPECT_EQ(w<QLineEdit>("Edit2")->text(), firstName);
    // Without a person in role 006 the save writes NULL over the stored representative, and the
    // box is emptied to match. The general manager is stored as a staff number, although the box
    // shows a name.
    EXPECT_EQ(committedOne("select coalesce(REPRESENTATIVEOFCORP, '<null>') || '|' || GENERALMANAGER "
                           "from tbwycorpbasicinfo"),
              "<null>|" + firstSeq);
}

// Only what the user entered is cleaned: the memos he typed into lose
// their trailing line breaks, the others go back exactly as stored.
TEST_F(SaveDerived, LongTextsLoseTrailingLineBreaksOnly)
{
    // CORPINTRO: two trailing breaks; BUSINESSSCOPE: a leading one;
    // BusinessScorpAssistant: breaks only; CorpOwnWord: a break inside and
    // one at the end; REMARK: a blank after the last break.
    const QString crlf = QStringLiteral("ascii_char(13) || ascii_char(10)");
    ASSERT_NO_FATAL_FAILURE(openEditor(demodb::Seed::Demo,
                                       {QStringLiteral("update tbwycorpbasicinfo set CORPINTRO = 'a' || %1 || %1, "
                                                       "BUSINESSSCOPE = %1 || 'b', BusinessScorpAssistant = %1 || %1, "
                                                       "CorpOwnWord = 'c' || %1 || 'd' || %1, REMARK = 'e' || %1 || ' '")
                                            .arg(crlf)}));
    activate();
    retype(w<QLineEdit>("DBEdit1"), "新名称");
    // Typed at the end: CORPINTRO "x" and two breaks, the assistant scope
    // one more break; the other three memos are not touched.
    const struct
    {
        const char *memo;
        const char *typed;
    } typing[] = {{"DBMemo1", "x\n\n"}, {"DBMemo4", "\n"}};
    for (const auto &t : typing) {
        auto *memo = w<QWidget>(t.memo);
        memo->setFocus();
        // Ctrl+End puts the cursor behind the last stored line break, so the typing is added after
        // the existing breaks. Starting at the beginning would test something else.
        QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
        for (const QChar c : QString::fromUtf8(t.typed)) {
            // A line break is sent as the Return key, since that is how a user makes one. The
            // remaining characters go in as ordinary clicks.
            if (c == QLatin1Char('\n'))
                QTest::keyClick(memo, Qt::Key_Return);
            else
                QTest::keyClicks(memo, QString(c));
        }
    }
    w<QLineEdit>("DBEdit1")->setFocus();
    QApplication::processEvents();
    save();
    ASSERT_EQ(record()->state(), fbd::DataSetState::Browse);
    const QStringList row = committed("select CORPINTRO, BUSINESSSCOPE, BusinessScorpAssistant, CorpOwnWord, REMARK "
                                      "from tbwycorpbasicinfo")
                                .value(0)
                                .split('|');
    // CORPINTRO becomes a, two breaks, x, two breaks; the last two are cut and the inner ones
    // stay. The assistant scope holds nothing but breaks, so nothing remains and NULL is stored.
    // CorpOwnWord keeps its final break because nobody typed into it. Splitting at '|' works as
    // none of the values contains that character.
    EXPECT_EQ(row, (QStringList{"a\r\n\r\nx", "\r\nb", "<null>", "c\r\nd\r\n", "e\r\n "}));

    // Reads the row with a separate program. Line breaks are turned into the visible texts \r and
    // \n, and the angle brackets mark the ends, so the trailing blank of REMARK can be seen in the
    // output.
    const QString out = isql(QStringLiteral(
        "select '<' || replace(replace(coalesce(CORPINTRO, 'NULL') || '|' || BUSINESSSCOPE || '|' || "
        "coalesce(BusinessScorpAssistant, 'NULL') || '|' || CorpOwnWord || '|' || REMARK, "
        "ascii_char(13), '\\r'), ascii_char(10), '\\n') || '>' from tbwycorpbasicinfo"));
    EXPECT_TRUE(out.contains("<a\\r\\n\\r\\nx|\\r\\nb|NULL|c\\r\\nd\\r\\n|e\\r\\n >")) << out.toStdString();
}

// The codes come from the system information as it is at save time, and
// the identity the host reads is copied from the database afterwards.
struct IdentityCase
{
    const char *name;
    QStringList sql;
    QString fullCorpCode, corpCode; // stored in the record ("" : from the data)
    bool identityRow;               // the join finds the saved record
};

// Without this overload GoogleTest would print a failing parameter as raw bytes. The case name is
// enough to find the row.
void PrintTo(const IdentityCase &c, std::ostream *os)
{
    *os << c.name;
}

class SaveIdentity : public SaveFixture, public ::testing::WithParamInterface<IdentityCase>
{
};

TEST_P(SaveIdentity, CodesFromTheSystemInformationAndTheStoreFromTheDatabase)
{
    const IdentityCase &c = GetParam();
    // The store starts with outdated values, so a copy that never happened cannot pass unnoticed.
    // The name is stored under "CorpName" on purpose, as the save writes "corpname" and the two
    // spellings must not end up side by side.
    home.store({{"FullCorpCode", "old full"}, {"CorpCode", "old code"}, {"DBVERSION", "9"}, {"CorpName", "旧名称"}});
    ASSERT_NO_FATAL_FAILURE(openEditor(demodb::Seed::Demo, c.sql));
    retype(w<QLineEdit>("DBEdit1"), "新名称");
    save();
    ASSERT_EQ(record()->state(), fbd::DataSetState::Browse);

    // With several system rows, the first one the database returns.
    const QString sys = committedOne("select coalesce(FullCorpCode, '<null>') || '|' || coalesce(CorpCode, '<null>') "
                                     "from tbsysinfo");
    // An empty expectation means that the code has to be taken from the data. That is used for the
    // case with two system rows, where which row comes first is left to the database.
    const QString full = c.fullCorpCode.isEmpty() ? sys.section('|', 0, 0) : c.fullCorpCode;
    const QString corp = c.corpCode.isEmpty() ? sys.section('|', 1, 1) : c.corpCode;
    EXPECT_EQ(committedOne("select FULLCORPCODE || '|' || coalesce(CORPCODE, '<null>') from tbwycorpbasicinfo"),
              full + "|" + corp);
    EXPECT_EQ(w<QLineEdit>("DBEdt_CorpCode")->text(), corp == "<null>" ? QString() : corp);

    if (c.identityRow) {
        // The identity is expected to equal the first row of this join, which links system
        // information and record by the full code just saved. The name therefore comes from the
        // database, not from the old store.
        const QStringList join = committed("select a.CORPCODE, a.FullCorpCode, a.DBVERSION, b.corpname "
                                           "from tbsysinfo a join tbWYCorpBasicInfo b "
                                           "on a.fullcorpcode = b.fullcorpcode");
        ASSERT_FALSE(join.isEmpty());
        const QStringList first = join[0].split('|');
        auto orEmpty = [](const QString &s) { return s == "<null>" ? QString() : s; };
        EXPECT_EQ(home.stored("CorpCode").toString(), orEmpty(first[0]));
        EXPECT_EQ(home.stored("FullCorpCode").toString(), orEmpty(first[1]));
        EXPECT_EQ(home.stored("DBVERSION").toString(), orEmpty(first[2]));
        EXPECT_EQ(home.stored("corpname").toString(), "新名称") << "the name just saved";
        // The filter ignores case, so a leftover "CorpName" beside the new key would make the list
        // longer and fail the comparison.
        EXPECT_EQ(home.storedKeys().filter("corpname", Qt::CaseInsensitive), QStringList{"corpname"});
        EXPECT_TRUE(hostTransaction.inTransaction()) << "read on the connection's default transaction";
    } else {
        // When the join finds nothing, the two codes and the name read back as empty, so the host
        // does not go on with an old identity. The version is not touched and keeps its 9.
        EXPECT_EQ(home.stored("FullCorpCode").toString(), "");
        EXPECT_EQ(home.stored("CorpCode").toString(), "");
        EXPECT_EQ(home.stored("CorpName").toString(), "");
        EXPECT_EQ(home.stored("DBVERSION").toString(), "9") << "kept as stored";
    }
}

// A full code of blanks counts as none: the record gets 0000000000P, while the short code ' 12 '
// is copied with its blanks. The join then compares '   ' with 0000000000P and finds no row, hence
// false. In the first case the join succeeds, so the NULL version replaces the stored 9 with an
// empty text. The names are used in test names and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Save, SaveIdentity,
    ::testing::Values(
        IdentityCase{"ChangedCodesNullVersion",
                     {"update tbsysinfo set FullCorpCode = '4401069999P', CorpCode = 'NEW-CODE', DBVERSION = null"},
                     "4401069999P", "NEW-CODE", true},
        IdentityCase{"NoSystemRow", {"delete from tbsysinfo"}, "0000000000P", "<null>", false},
        IdentityCase{"BlankFullCode", {"update tbsysinfo set FullCorpCode = '   ', CorpCode = ' 12 '"}, "0000000000P",
                     " 12 ", false},
        IdentityCase{"SeveralSystemRows",
                     {"insert into tbsysinfo values ('4401060001P', 'SECOND', '3.0')"}, "", "", true}),
    [](const ::testing::TestParamInfo<IdentityCase> &i) { return std::string(i.param.name); });

// The identity copy cannot land: the record is saved all the same, and the
// user is told that the host may still show the old name, and why.
struct FailedCopyCase
{
    const char *what;
    // Prepares the obstacle. The store and the peer are passed in by reference because they belong
    // to the loop round and must outlive this call, for instance while the lock is being held.
    std::function<void(testsupport::ConfigHome &, testsupport::SettingsPeer &)> make;
    QString cause; // part of the message's detail
};

TEST_F(SaveFixture, AnIdentityCopyThatDidNotLandIsToldAndTheSaveStaysDone)
{
    const std::vector<FailedCopyCase> cases = {
        {"the store malformed",
         [](testsupport::ConfigHome &h, testsupport::SettingsPeer &) { h.writeRaw("[General\nCorpName=旧名称\n"); },
         QStringLiteral("格式有误")},
        {"the store not UTF-8",
         [](testsupport::ConfigHome &h, testsupport::SettingsPeer &) { h.writeRaw("CorpName=\xBE\xC9\n"); },
         QStringLiteral("不是 UTF-8")},
        {"the store a directory",
         [](testsupport::ConfigHome &h, testsupport::SettingsPeer &) { QDir().mkpath(h.settingsFile()); },
         QStringLiteral("是一个文件夹")},
        {"its folder a file",
         [](testsupport::ConfigHome &h, testsupport::SettingsPeer &) {
             // A plain file takes the name the settings folder needs, so the folder cannot be
             // created.
             QFile f(h.path() + QStringLiteral("/VRAX"));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         QStringLiteral("是一个文件，不是文件夹")},
        {"a dangling symbolic link",
         [](testsupport::ConfigHome &h, testsupport::SettingsPeer &) {
             // The parent folder has to exist before a link can be placed in it. The link's target
             // is never created, which leaves it dangling.
             QDir().mkpath(QFileInfo(h.settingsFile()).absolutePath());
             ASSERT_TRUE(QFile::link(h.path() + QStringLiteral("/gone.conf"), h.settingsFile()));
         },
         QStringLiteral("符号链接")},
        {"the lock held by another process",
         [](testsupport::ConfigHome &h, testsupport::SettingsPeer &peer) {
             // The store is written before the other process takes the lock, so the lock alone
             // stands in the way of the copy.
             h.store({{"CorpName", "旧名称"}});
             ASSERT_TRUE(peer.holdLock(h.settingsFile()));
         },
         QStringLiteral("正由另一个程序写入")},
    };
    ASSERT_NO_FATAL_FAILURE(openEditor(demodb::Seed::Demo));
    int round = 0;
    // One editor stays open for all rounds, while the store and the peer are new each time. A
    // failed copy must therefore leave the editor able to save again in the next round.
    for (const FailedCopyCase &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ConfigHome store;
        testsupport::SettingsPeer peer;
        ASSERT_NO_FATAL_FAILURE(c.make(store, peer));
        // Taken after the obstacle is in place, so the later comparison is with the damaged or
        // locked store as the save found it.
        const QByteArray before = store.bytes();
        // The number changes the name in each round: 新名称1, then 新名称2. The record is then really
        // modified, which the save needs, and the committed name shows which round wrote it.
        const QString name = QStringLiteral("新名称%1").arg(++round);
        retype(w<QLineEdit>("DBEdit1"), name);
        {
            fk::testing::ScriptedMessages msgs({fk::mrOk});
            save();
            ASSERT_EQ(msgs.requests().size(), 1u);
            const QString text = msgs.requests()[0].text;
            EXPECT_TRUE(text.startsWith(QStringLiteral("企业基本信息已经保存，但未能把企业标识写入本机设置"))) << text.toStdString();
            EXPECT_TRUE(text.contains(c.cause)) << text.toStdString();
        }
        EXPECT_EQ(record()->state(), fbd::DataSetState::Browse) << "the save is done";
        // The record was committed before the copy was tried. A failed copy must not undo it,
        // which is why the message tells the user that the data is saved.
        EXPECT_EQ(committedOne("select CORPNAME from tbwycorpbasicinfo"), name);
        EXPECT_EQ(store.bytes(), before) << "the store is left as it was";
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        peer.release();
    }
}

#if defined(Q_OS_WIN)
// The same with the store in the registry: its key shut to the user, or the
// writer's lock held by another copy of the module.
TEST_F(SaveFixture, AnIdentityCopyThatDidNotLandInTheRegistryIsToldAndTheSaveStaysDone)
{
    const std::vector<std::pair<const char *, QString>> cases = {
        {"the store's key shut", QStringLiteral("无法打开本机设置 HKEY_CURRENT_USER\\SOFTWARE\\VRAX\\ORVAISSYS")},
        {"the lock held by another copy of the module", QStringLiteral("正被另一个程序写入")},
    };
    ASSERT_NO_FATAL_FAILURE(openEditor(demodb::Seed::Demo));
    int round = 0;
    for (const auto &[what, cause] : cases) {
        SCOPED_TRACE(what);
        testsupport::ConfigHome store;
        store.store({{"CorpName", "旧名称"}});
        testsupport::SettingsPeer peer;
        std::optional<testsupport::userstore::KeyShutOut> shut;
        // The order of the cases is tied to this test: round 0 shuts the key and the other one
        // holds the lock. The counter is raised only afterwards, when the name is built, so moving
        // that line up would swap the causes.
        if (round == 0)
            shut.emplace(QStringLiteral("Software\\VRAX\\ORVAISSYS"));
        else
            ASSERT_TRUE(peer.holdStoreLock());
        const QString name = QStringLiteral("新名称%1").arg(++round);
        retype(w<QLineEdit>("DBEdit1"), name);
        {
            fk::testing::ScriptedMessages msgs({fk::mrOk});
            save();
            ASSERT_EQ(msgs.requests().size(), 1u);
            const QString text = msgs.requests()[0].text;
            EXPECT_TRUE(text.startsWith(QStringLiteral("企业基本信息已经保存，但未能把企业标识写入本机设置"))) << text.toStdString();
            EXPECT_TRUE(text.contains(cause)) << text.toStdString();
        }
        EXPECT_EQ(record()->state(), fbd::DataSetState::Browse) << "the save is done";
        EXPECT_EQ(committedOne("select CORPNAME from tbwycorpbasicinfo"), name);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // The key has to be opened again before the store can be read back below. The lock is
        // released as well, so that nothing is carried over into the next round.
        shut.reset();
        peer.release();
        // The store is left as it was (read by reg.exe).
        EXPECT_EQ(store.storedKeys(), QStringList{QStringLiteral("CorpName")});
        EXPECT_EQ(store.stored(QStringLiteral("CorpName")).toString(), QStringLiteral("旧名称"));
    }
}
#endif

// ---------------------------------------------------------------------------
// A new record.

TEST_F(SaveNewRecord, InsertsOneRowWithThePlaceholderCode)
{
    ASSERT_NO_FATAL_FAILURE(openEditor(demodb::Seed::Dictionaries));
    ASSERT_TRUE(record()->isEmpty());
    ASSERT_NO_FATAL_FAILURE(fillNewRecord("新企业"));
    save();
    EXPECT_EQ(record()->state(), fbd::DataSetState::Browse);
    EXPECT_FALSE(button("btnSave")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Expected row: the amount typed as 300 comes back as 300.00, and fields that were never
    // filled are NULL, not zero or empty text. The full code is the placeholder that the save uses
    // when the system information supplies none.
    EXPECT_EQ(committed("select FULLCORPCODE, CORPNAME, PROVINCENUM, CITYNUM, REGIONNUM, REGISTERTYPENUM, "
                        "REGISTERMONEY, REPRESENTATIVEOFCORP, TOTALAREA, CONSIGNFUND from tbwycorpbasicinfo"),
              QStringList{"0000000000P|新企业|440000|440100|440106|110|300.00|<null>|<null>|<null>"});
    const QString out = isql("select count(*) || '|' || max(FULLCORPCODE) from tbwycorpbasicinfo");
    EXPECT_TRUE(out.contains("1|0000000000P")) << out.toStdString();
}

TEST_F(SaveNewRecord, ConflictWithTheRegisteredIdentityDiscardsItAndLetsTheWindowClose)
{
    // The system information already holds a registered code while there is still no company
    // record. A record entered now would collide with that identity, and this is the situation the
    // save has to detect.
    ASSERT_NO_FATAL_FAILURE(openEditor(demodb::Seed::Dictionaries,
                                       {"insert into tbsysinfo values ('4401060001P', '73456789-1', '2.0')"}));
    const QString conflict =
        QStringLiteral("您已经在注册模块修改了基本信息，不能保存现在的修改数据，需要先刷新数据。");
    // Only the name is entered, yet the single message is about the conflict and not about the
    // empty province. The conflict is thus checked before the required fields.
    retype(w<QLineEdit>("DBEdit1"), "新企业");
    ASSERT_EQ(record()->state(), fbd::DataSetState::Insert);
    {
        fk::testing::ScriptedMessages msgs({fk::mrOk});
        save();
        ASSERT_EQ(msgs.requests().size(), 1u);
        EXPECT_EQ(msgs.lastText(), conflict);
    }
    // Discarded and read again: still no record.
    EXPECT_EQ(record()->state(), fbd::DataSetState::Browse);
    EXPECT_TRUE(record()->isEmpty());
    EXPECT_EQ(w<QLineEdit>("DBEdit1")->text(), "");
    EXPECT_TRUE(button("BtnRefresh")->isEnabled());

    // From the close question the result lets the window close.
    retype(w<QLineEdit>("DBEdit1"), "新企业");
    {
        // Two answers are scripted: yes to the close question, then OK to the conflict notice. The
        // entry is discarded and no change is left, so closing goes on although nothing was saved.
        fk::testing::ScriptedMessages msgs({fk::mrYes, fk::mrOk});
        EXPECT_TRUE(closeWindow());
        ASSERT_EQ(msgs.requests().size(), 2u);
        EXPECT_EQ(msgs.requests()[0].text, "数据已经更改，是否保存？");
        EXPECT_EQ(msgs.requests()[1].text, conflict);
    }
    EXPECT_EQ(committed("select count(*) from tbwycorpbasicinfo"), QStringList{"0"});
}

TEST_F(SaveNewRecord, FailingConflictReadReachesTheErrorDisplayAndRestoresTheCursor)
{
    // Dropping the table makes the conflict check itself fail, before anything is written. This
    // error goes to the general error display and not to the save's own message box.
    ASSERT_NO_FATAL_FAILURE(openEditor(demodb::Seed::Dictionaries, {"drop table tbsysinfo"}));
    retype(w<QLineEdit>("DBEdit1"), "新企业");
    fk::testing::CapturedErrors errors;
    save();
    EXPECT_EQ(errors.messages().size(), 1u);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The record stays in Insert with its entry, so the user can try again. The wait cursor has to
    // be gone on this path too, or the application would look busy for good.
    EXPECT_EQ(record()->state(), fbd::DataSetState::Insert);
    EXPECT_EQ(w<QLineEdit>("DBEdit1")->text(), "新企业");
}

// ---------------------------------------------------------------------------
// Failures of the database work.

struct FailingStep
{
    const char *name;
    QStringList sql;
    // With the default empty text the search in expectOneFailureMessage succeeds on any message,
    // so a case without a detail checks just the fixed headline.
    const char *detail = ""; // part of the engine's message shown as detail
    bool removesPicture = false; // the user also removes a stored picture
};

void PrintTo(const FailingStep &s, std::ostream *os)
{
    *os << s.name;
}

class SaveFailingStep : public SaveFixture, public ::testing::WithParamInterface<FailingStep>
{
};

// One information box says why the save failed: a short headline, the
// engine's message below it.
void expectOneFailureMessage(const fk::testing::ScriptedMessages &msgs, const QString &detailPart)
{
    // As a fatal assertion in a helper, this returns from the helper and not from the test. It is
    // needed because the next lines read the first request, which does not exist in an empty list.
    ASSERT_EQ(msgs.requests().size(), 1u);
    EXPECT_EQ(msgs.requests()[0].type, fk::mtInformation);
    const QString text = msgs.requests()[0].text;
    EXPECT_TRUE(text.startsWith("保存数据失败，您输入的内容都还保留着。\n\n详细信息：")) << text.toStdString();
    EXPECT_TRUE(text.contains(detailPart)) << text.toStdString();
}

// Up to the post: the user is told why, the record stays in editing.
TEST_P(SaveFailingStep, UndoesEverythingAndTellsWhy)
{
    ASSERT_NO_FATAL_FAILURE(openEditor(demodb::Seed::Demo, GetParam().sql));
    retype(w<QLineEdit>("DBEdit1"), "新名称");
    // Both collectors are active during the save: one message box is expected, and the error
    // display must stay empty. Otherwise the user would be told about the same failure twice.
    fk::testing::ScriptedMessages msgs({fk::mrOk});
    fk::testing::CapturedErrors errors;
    save();
    expectOneFailureMessage(msgs, GetParam().detail);
    EXPECT_TRUE(errors.messages().empty());
    EXPECT_EQ(record()->state(), fbd::DataSetState::Edit);
    EXPECT_EQ(w<QLineEdit>("DBEdit1")->text(), "新名称");
    EXPECT_TRUE(button("btnSave")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Rolling back while retaining undoes the work but keeps the transaction open, so the datasets
    // on it stay usable. A plain rollback would end it and this check would fail.
    EXPECT_TRUE(query("IBQ_Temp")->transaction()->inTransaction()) << "rolled back, retaining";
    EXPECT_EQ(committedOne("select CORPNAME from tbwycorpbasicinfo"), kStoredName);
}

// The first case breaks the staff role query, the second the update of the record, so the save
// fails at two different places before the commit. The engine reports unquoted table names in
// upper case, hence the spelling of the first detail.
INSTANTIATE_TEST_SUITE_P(
    Save, SaveFailingStep,
    ::testing::Values(FailingStep{"StaffQuery", {"drop table tbWyEmployeeRole"}, "TBWYEMPLOYEEROLE"},
                      FailingStep{"Post",
                                  {"create exception e_refused 'refused by the test'",
                                   "create trigger test_refuse_update for tbwycorpbasicinfo before update as "
                                   "begin exception e_refused; end"},
                                  "refused by the test"}),
    [](const ::testing::TestParamInfo<FailingStep> &i) { return std::string(i.param.name); });

// After the post (the pictures, the commit): the record goes back to
// editing with the entries, closing still asks, and the next save writes
// them.
class SaveAfterPostFailure : public SaveFixture, public ::testing::WithParamInterface<FailingStep>
{
protected:
    // The database with the failing step in place; where the step is the
    // picture's write, slot 1 holds a picture that the user removes (a
    // save writes only the pictures the user changed).
    void openFor(demodb::Seed seed)
    {
        // The picture is stored before the failing step is installed, because the trigger starts
        // switched on and could refuse it. The editor is launched last, so that it loads a
        // finished database.
        makeDatabase(seed);
        if (GetParam().removesPicture)
            storePicture(1, jpegBytes());
        db->exec(GetParam().sql);
        ASSERT_NO_FATAL_FAILURE(launch());
        if (GetParam().removesPicture) {
            // Removing a picture asks for confirmation, and this scripted answer stands in for the
            // user's click.
            fk::testing::ScriptedMessages confirm({fk::mrOk});
            QTest::keyClick(w<QWidget>("PMultiImage1"), Qt::Key_Delete);
        }
    }
};

TEST_P(SaveAfterPostFailure, KeepsTheEntriesAndTheNextSaveWritesThem)
{
    ASSERT_NO_FATAL_FAILURE(openFor(demodb::Seed::Demo));
    retype(w<QLineEdit>("DBEdit38"), "新办公地址");
    ASSERT_NO_FATAL_FAILURE(chooseEntry(w<fk::DBLookupCombo>("RxDBLookupCombo4"), "越秀区"));
    ASSERT_NO_FATAL_FAILURE(chooseType("国有企业"));
    // The name has to contain 待保存, because the commit trigger looks for that text and lets other
    // names pass. It is typed last, so the save must also collect text that is still in a focused
    // edit.
    retype(w<QLineEdit>("DBEdit1"), "待保存的名称"); // still in the edit
    {
        fk::testing::ScriptedMessages msgs({fk::mrOk});
        fk::testing::CapturedErrors errors;
        save();
        expectOneFailureMessage(msgs, "");
        EXPECT_TRUE(errors.messages().empty());
    }
    // The post has already succeeded when the failure comes, which would normally leave the
    // dataset in Browse. It has to be brought back to Edit, or the entries would look saved.
    EXPECT_EQ(record()->state(), fbd::DataSetState::Edit);
    EXPECT_EQ(w<QLineEdit>("DBEdit1")->text(), "待保存的名称");
    EXPECT_EQ(value("CORPNAME"), "待保存的名称");
    EXPECT_EQ(value("OFFICEADDRESS"), "新办公地址");
    // The three codes are joined into one string: 440000, 440100 and 440104. The last one is the
    // newly chosen region; the committed row below still has 440106.
    EXPECT_EQ(value("PROVINCENUM") + value("CITYNUM") + value("REGIONNUM"), "440000440100440104");
    EXPECT_EQ(w<fk::DBLookupCombo>("RxDBLookupCombo4")->text(), "越秀区");
    EXPECT_EQ(w<fk::DBLookupCombo>("RxDBLookupCombo2")->text(), "广州市");
    EXPECT_EQ(value("REGISTERTYPENUM"), "110");
    EXPECT_EQ(tree()->text(), "国有企业");
    EXPECT_TRUE(button("btnSave")->isEnabled());
    EXPECT_EQ(committedOne("select CORPNAME || '|' || REGIONNUM || '|' || REGISTERTYPENUM from tbwycorpbasicinfo"),
              kStoredName + "|440106|159");

    // The window knows the entries are unsaved.
    {
        // Answering with cancel keeps the window open, so the test can go on. That the question
        // appears at all shows that the editor still counts the record as changed.
        fk::testing::ScriptedMessages msgs({fk::mrCancel});
        ASSERT_FALSE(closeWindow());
        EXPECT_EQ(msgs.lastText(), "数据已经更改，是否保存？");
    }

    // With the obstacle gone the same entries are saved again without being retyped. The values
    // must come from the record that was kept, including the region and type chosen before the
    // failure.
    switchOff();
    save();
    EXPECT_EQ(record()->state(), fbd::DataSetState::Browse);
    EXPECT_EQ(committedOne("select CORPNAME || '|' || OFFICEADDRESS || '|' || REGIONNUM || '|' || REGISTERTYPENUM "
                           "from tbwycorpbasicinfo"),
              "待保存的名称|新办公地址|440104|110");
    const QString out = isql("select '<' || CORPNAME || '|' || REGIONNUM || '>' from tbwycorpbasicinfo");
    EXPECT_TRUE(out.contains("<待保存的名称|440104>")) << out.toStdString();
}

TEST_P(SaveAfterPostFailure, CancelThenShowsTheStoredRecord)
{
    ASSERT_NO_FATAL_FAILURE(openFor(demodb::Seed::Demo));
    retype(w<QLineEdit>("DBEdit1"), "待保存的名称");
    {
        fk::testing::ScriptedMessages failed({fk::mrOk});
        save();
    }
    ASSERT_EQ(record()->state(), fbd::DataSetState::Edit);
    // Cancelling has to bring back what is stored, not the entries restored after the failure. The
    // region shows 天河区 again, as the rolled-back post must leave no trace.
    fk::testing::ScriptedMessages msgs({fk::mrYes});
    button("btnCancel")->click();
    EXPECT_EQ(record()->state(), fbd::DataSetState::Browse);
    EXPECT_EQ(w<QLineEdit>("DBEdit1")->text(), kStoredName);
    EXPECT_EQ(w<fk::DBLookupCombo>("RxDBLookupCombo4")->text(), "天河区");
}

TEST_P(SaveAfterPostFailure, NewRecordIsInsertedAgainAndOnlyOnce)
{
    ASSERT_NO_FATAL_FAILURE(openFor(demodb::Seed::Dictionaries));
    ASSERT_NO_FATAL_FAILURE(fillNewRecord("待保存的企业"));
    {
        fk::testing::ScriptedMessages failed({fk::mrOk});
        save();
    }
    // It must be Insert and not Edit. The inserted row was rolled back, so an update in the next
    // save would find no row to change.
    EXPECT_EQ(record()->state(), fbd::DataSetState::Insert);
    EXPECT_EQ(value("CORPNAME"), "待保存的企业");
    EXPECT_EQ(value("REGIONNUM"), "440106");
    EXPECT_EQ(value("REGISTERMONEY"), "300.00");
    EXPECT_EQ(w<fk::DBLookupCombo>("RxDBLookupCombo4")->text(), "天河区");
    EXPECT_EQ(committed("select count(*) from tbwycorpbasicinfo"), QStringList{"0"});

    switchOff();
    save();
    EXPECT_EQ(record()->state(), fbd::DataSetState::Browse);
    // The list holds exactly one row, which shows that the second attempt did not add a duplicate.
    EXPECT_EQ(committed("select CORPNAME, REGIONNUM, REGISTERMONEY from tbwycorpbasicinfo"),
              QStringList{"待保存的企业|440106|300.00"});
}

// The picture case needs a stored picture that is removed, because otherwise the save writes no
// picture and the trigger never fires. The commit case needs nothing more than the marked name.
INSTANTIATE_TEST_SUITE_P(Save, SaveAfterPostFailure,
                         ::testing::Values(FailingStep{"PictureUpdate", failureSwitch(kPictureTrigger), "", true},
                                           FailingStep{"Commit", failureSwitch(kCommitTrigger)}),
                         [](const ::testing::TestParamInfo<FailingStep> &i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Closing, cancelling and refreshing.

TEST_F(SaveCancelRefresh, CloseQuestionYesSavesOrKeepsTheWindowOpen)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    retype(w<QLineEdit>("DBEdit1"), " ");
    {
        // Yes starts a save, which is refused because the name is blank, and OK closes that
        // notice. The window has to stay open, or the entry would be lost.
        fk::testing::ScriptedMessages msgs({fk::mrYes, fk::mrOk});
        ASSERT_FALSE(closeWindow());
        EXPECT_EQ(msgs.lastText(), "企业名称不能为空，请输入企业名称!");
    }
    EXPECT_EQ(QApplication::focusWidget(), w("DBEdit1"));
    retype(w<QLineEdit>("DBEdit1"), "新名称");
    {
        fk::testing::ScriptedMessages msgs({fk::mrYes});
        EXPECT_TRUE(closeWindow());
    }
    EXPECT_EQ(committedOne("select CORPNAME from tbwycorpbasicinfo"), "新名称");
}

TEST_F(SaveCancelRefresh, CancelNoChangesNothingYesRestoresRecordTreeAndPictures)
{
    // Database, picture, editor, in this order: the editor must find the picture when it opens, as
    // a refresh does not load pictures later.
    ASSERT_NO_FATAL_FAILURE(makeDatabase(demodb::Seed::Demo));
    storePicture(1, jpegBytes());
    ASSERT_NO_FATAL_FAILURE(launch());
    auto *picture = w<fk::ImageView>("PMultiImage1");
    ASSERT_TRUE(picture->hasImage());

    retype(w<QLineEdit>("DBEdit1"), "新名称");
    ASSERT_NO_FATAL_FAILURE(chooseEntry(w<fk::DBLookupCombo>("RxDBLookupCombo1"), "北京市"));
    // Choosing another province empties the city at once. This makes the restore harder: going
    // back to the old province must not trigger the same clearing again.
    ASSERT_EQ(value("CITYNUM"), "<null>");
    ASSERT_NO_FATAL_FAILURE(chooseType("国有企业"));
    {
        fk::testing::ScriptedMessages msgs({fk::mrOk});
        QTest::keyClick(picture, Qt::Key_Delete);
    }
    ASSERT_FALSE(picture->hasImage());

    {
        // First the answer no: the name, province, tree and removed picture must stay exactly as
        // the user left them, and the record stays in editing.
        fk::testing::ScriptedMessages msgs({fk::mrNo});
        button("btnCancel")->click();
        EXPECT_EQ(msgs.lastText(), "您确定要取消吗?");
        EXPECT_EQ(msgs.requests()[0].type, fk::mtConfirmation);
    }
    EXPECT_EQ(record()->state(), fbd::DataSetState::Edit);
    EXPECT_EQ(w<QLineEdit>("DBEdit1")->text(), "新名称");
    EXPECT_EQ(w<fk::DBLookupCombo>("RxDBLookupCombo1")->text(), "北京市");
    EXPECT_EQ(tree()->text(), "国有企业");
    EXPECT_FALSE(picture->hasImage());

    {
        fk::testing::ScriptedMessages msgs({fk::mrYes});
        button("btnCancel")->click();
    }
    EXPECT_EQ(record()->state(), fbd::DataSetState::Browse);
    EXPECT_EQ(w<QLineEdit>("DBEdit1")->text(), kStoredName);
    // Restoring the province cleared nothing below it.
    EXPECT_EQ(w<fk::DBLookupCombo>("RxDBLookupCombo1")->text(), "广东省");
    EXPECT_EQ(w<fk::DBLookupCombo>("RxDBLookupCombo2")->text(), "广州市");
    EXPECT_EQ(w<fk::DBLookupCombo>("RxDBLookupCombo4")->text(), "天河区");
    EXPECT_EQ(tree()->text(), "其他有限责任公司");
    // The removal was only pending in the control, so the picture can be shown again after
    // cancelling.
    EXPECT_TRUE(picture->hasImage());
    EXPECT_FALSE(button("btnSave")->isEnabled());
    EXPECT_EQ(committedOne("select CORPNAME || '|' || PROVINCENUM from tbwycorpbasicinfo"), kStoredName + "|440000");
}

TEST_F(SaveCancelRefresh, RefreshReloadsRecordAndStatisticsButKeepsPicturesAndTreeText)
{
    ASSERT_NO_FATAL_FAILURE(makeDatabase(demodb::Seed::Demo));
    storePicture(1, jpegBytes());
    ASSERT_NO_FATAL_FAILURE(launch());
    auto *picture = w<fk::ImageView>("PMultiImage1");
    ASSERT_TRUE(picture->hasImage());
    const QString financeCount = w<QLineEdit>("DBEdit40")->text();
    ASSERT_EQ(financeCount, "2");

    // These changes come from outside the editor, as if made by another user. One new row of type
    // '002' should raise the shown count from 2 to 3.
    db->exec({"update tbwycorpbasicinfo set CORPNAME = '别处改的名称', REGISTERTYPENUM = '110'",
              "update tbwypicture set CORPPIC = null where CORPPICNUM = 1",
              "insert into TBCORPMANAGESYSTEMINFO (MANAGESYSTEMSEQ, MANAGESYSTEMTYPENUM, MANAGESYSTEMNAME) "
              "values (6, '002', '新制度')"});
    button("BtnRefresh")->click();
    EXPECT_EQ(w<QLineEdit>("DBEdit1")->text(), "别处改的名称");
    // The field already has the new code 110 while the tree still shows the old type's text. The
    // two differ after a refresh, and both checks pin down that behaviour.
    EXPECT_EQ(value("REGISTERTYPENUM"), "110");
    EXPECT_EQ(w<QLineEdit>("DBEdit40")->text(), "3");
    EXPECT_EQ(tree()->text(), "其他有限责任公司") << "the tree text is not reloaded";
    EXPECT_TRUE(picture->hasImage()) << "pictures are not reloaded";
    EXPECT_EQ(record()->state(), fbd::DataSetState::Browse);
}

// ---------------------------------------------------------------------------
// Bytes the codec cannot read, and numbers the columns cannot hold.

namespace {

class SaveBytes : public SaveFixture
{
protected:
    // FAX (shown), BUSINESS_STATUS_CODE (carried) and REMARK (a memo) in
    // character set NONE, holding what older programs left there: a lead
    // byte before a blank and 0xFF; a cut double-byte character at the end;
    // text, a GB18030 four-byte character and the UTF-8 bytes of "中".
    void openOnOldBytes()
    {
        // Each column is dropped and added again, because that gives it the new character set
        // without converting old content. The text before the first blank is the column name for
        // the drop. The values are filled in afterwards, since the new columns start out empty.
        QStringList ddl;
        for (const char *col : {"FAX varchar(50)", "BUSINESS_STATUS_CODE varchar(10)", "REMARK varchar(500)"}) {
            const QString c = QString::fromLatin1(col);
            ddl << "alter table tbwycorpbasicinfo drop " + c.section(' ', 0, 0)
                << "alter table tbwycorpbasicinfo add " + c + " character set none";
        }
        makeDatabase(demodb::Seed::Demo, ddl);
        db->exec({"update tbwycorpbasicinfo set FAX = x'8120FF', BUSINESS_STATUS_CODE = x'8120B0', "
                  "REMARK = x'C4E3BAC381308130E4B8AD'"});
        ASSERT_NO_FATAL_FAILURE(launch());
    }
    // The bytes of a column as a second connection reads them, in hex.
    QString bytesOf(const char *column)
    {
        // The cast to octets stops the database from converting the bytes to the connection's
        // character set. Each byte then arrives as one character from 0 to 255, and toLatin1 turns
        // it back into the same byte, so three stored bytes give six hex digits.
        return committedOne(QStringLiteral("select cast(%1 as varchar(500) character set octets) from tbwycorpbasicinfo")
                                .arg(QString::fromLatin1(column)))
            .toLatin1()
            .toHex()
            .toUpper();
    }
};

} // namespace

TEST_F(SaveBytes, UntouchedFieldsKeepTheirBytesAndAnEditedOneStoresGbk)
{
    ASSERT_NO_FATAL_FAILURE(openOnOldBytes());
    auto *fax = w<QLineEdit>("DBEdit42");
    auto *remark = w<fk::DBMemo>("DBMemo3");
    // What decodes is shown, the rest marked; the tooltip says why.
    const QChar mark(0xFFFD);
    // The stored bytes are 81 20 FF. The lead byte has no valid second byte and becomes a mark,
    // the blank survives, and FF becomes another mark. The blank must not be swallowed together
    // with the lead byte.
    EXPECT_EQ(fax->text(), QString(mark) + " " + mark);
    EXPECT_EQ(fax->toolTip(), fk::undecodedToolTip());
    EXPECT_TRUE(fk::undecodedToolTip().contains("不能显示的字符")) << fk::undecodedToolTip().toStdString();
    EXPECT_TRUE(remark->toPlainText().startsWith("你好")) << remark->toPlainText().toStdString();
    EXPECT_EQ(remark->toolTip(), fk::undecodedToolTip());
    {
        // How the marks look, for a person to check.
        main->area->subWindowList().first()->showMaximized();
        // Lets the maximised window finish its layout before the picture is taken. The result of
        // saving the image is not checked, so it has no influence on the test.
        QApplication::processEvents();
        QDir().mkpath(QStringLiteral(ORVA_SHOTS_DIR));
        main->area->subWindowList().first()->grab().toImage().save(
            QStringLiteral(ORVA_SHOTS_DIR "/editor-undecoded-bytes.png"));
    }

    // Another field changed: the save goes through, the bytes stay.
    retype(w<QLineEdit>("DBEdit1"), "只改了名称");
    {
        // No answers are scripted, because this save is expected to ask and report nothing.
        fk::testing::ScriptedMessages none;
        save();
    }
    EXPECT_EQ(record()->state(), fbd::DataSetState::Browse);
    // The name has changed, yet these columns keep their exact bytes. Writing back the shown text
    // would have replaced them with the marks, and the old content would be lost.
    EXPECT_EQ(bytesOf("FAX"), "8120FF");
    EXPECT_EQ(bytesOf("BUSINESS_STATUS_CODE"), "8120B0");
    EXPECT_EQ(bytesOf("REMARK"), "C4E3BAC381308130E4B8AD");

    // The fax edited but a mark left in it: refused as text GBK cannot hold.
    fax->setFocus();
    // The cursor goes to the end so that the typed digit is added and both marks stay in the text.
    // As soon as the field is edited its old bytes can no longer be kept, so it has to pass the
    // GBK check.
    fax->setCursorPosition(fax->text().size());
    typeText(fax, "1");
    {
        fk::testing::ScriptedMessages msgs({fk::mrOk});
        save();
        EXPECT_EQ(msgs.lastText(), QString("传真含有不能保存的字符“") + mark + "”，请修改!");
    }
    EXPECT_EQ(QApplication::focusWidget(), fax);
    // Retyped whole: stored as GBK text; the tooltip goes.
    retype(fax, "020-12345678");
    EXPECT_NE(fax->toolTip(), fk::undecodedToolTip());
    {
        fk::testing::ScriptedMessages none;
        save();
    }
    EXPECT_EQ(record()->state(), fbd::DataSetState::Browse);

    // An independent reader: isql-fb shows the bytes in hex.
    const QString out = isql("select cast(FAX as varchar(50) character set octets), "
                             "cast(BUSINESS_STATUS_CODE as varchar(10) character set octets), "
                             "cast(REMARK as varchar(500) character set octets), CORPNAME from tbwycorpbasicinfo");
    // The expected hex is computed from the ASCII text, which has the same bytes in GBK. The other
    // two columns must still have their old bytes after a second save.
    EXPECT_TRUE(out.contains(QString::fromLatin1(QByteArray("020-12345678").toHex().toUpper()))) << out.toStdString();
    EXPECT_TRUE(out.contains("8120B0")) << out.toStdString();
    EXPECT_TRUE(out.contains("C4E3BAC381308130E4B8AD")) << out.toStdString();
    EXPECT_TRUE(out.contains("只改了名称")) << out.toStdString();
}

TEST_F(SaveChecks, AnInvisibleCharacterIsNamedByItsCodePoint)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    auto *name = w<QLineEdit>("DBEdit1");
    retype(name, "新名称");
    // A zero-width space cannot be seen between the quotation marks, so the message must add its
    // code point. Without that the user would be shown an apparently empty pair of quotes.
    commitText(name, QString(QChar(0x200B)));
    fk::testing::ScriptedMessages msgs({fk::mrOk});
    save();
    EXPECT_EQ(msgs.lastText(), QString("企业名称含有不能保存的字符“") + QChar(0x200B) + "”（U+200B，看不见的字符），请修改!");
    EXPECT_EQ(record()->state(), fbd::DataSetState::Edit);
}

// A number the column cannot hold is refused by the field's label, the
// focus back on it and nothing stored; the largest that fits is stored
// exactly and shown from its digits.
TEST_F(SaveChecks, ANumberBeyondTheColumnIsRefusedByItsLabel)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    auto *capital = w<QLineEdit>("DBEdit11");
    // Twenty digits fit into the edit, which does not limit the number while it is typed. The
    // range is therefore checked at save time.
    retype(capital, "99999999999999999999");
    ASSERT_EQ(capital->text(), "99999999999999999999");
    {
        fk::testing::ScriptedMessages msgs({fk::mrOk});
        save();
        ASSERT_EQ(msgs.requests().size(), 1u);
        EXPECT_TRUE(msgs.lastText().startsWith(capital->accessibleName() + "的数值“99999999999999999999”超出了允许的范围"))
            << msgs.lastText().toStdString();
        // Takes just the part before the detail heading. The user should read the field's label
        // there, while the database column name may appear further down.
        EXPECT_FALSE(msgs.lastText().section("详细信息", 0, 0).contains("REGISTERMONEY"))
            << "the column is named only in the detail";
    }
    EXPECT_EQ(QApplication::focusWidget(), capital);
    EXPECT_EQ(capital->text(), "99999999999999999999");
    EXPECT_NE(committedOne("select REGISTERMONEY from tbwycorpbasicinfo"), "99999999999999999999");
    // Fifteen digits, two of them after the point. Comparing text on both sides shows that no
    // digit was rounded on the way to the column or back into the edit.
    retype(capital, "9999999999999.99");
    {
        fk::testing::ScriptedMessages none;
        save();
    }
    EXPECT_EQ(record()->state(), fbd::DataSetState::Browse);
    EXPECT_EQ(capital->text(), "9999999999999.99");
    EXPECT_EQ(committedOne("select cast(REGISTERMONEY as varchar(30)) from tbwycorpbasicinfo"), "9999999999999.99");
}
