// The memo (CR LF line breaks, byte limits, large pastes) and the date edit
// (mask, empty text, partial dates, calendar).
#include "BoundFixture.h"

#include "formkit/DBDateEdit.h"
#include "formkit/DBEdit.h"
#include "formkit/DBMemo.h"
#include "formkit/Formats.h"

#include <QCalendarWidget>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using fk::DBDateEdit;
using fk::DBMemo;
using fktest::BoundFixture;
using fktest::pressKey;
using fktest::typeText;
using fbd::DataSetState;

// Checks what the memo and the date edit do between what the user types and what the field
// receives. Typing puts the record into editing at once, and the tests move the focus to the name
// edit before reading the field, so that the control has written its value. For the memo the rules
// concern CR LF line breaks and a limit counted in bytes. For the date edit they concern the mask:
// a full date is written, an empty one becomes null, and a partly typed one stays on screen but
// out of the record.
static auto *const kFailingDefaults = fk::testing::registerFailingDefaults();

namespace {

// The name edit mostly serves as a place for the focus to go, which makes the memo or date edit
// finish its input.
struct MemoDateForm : BoundFixture
{
    DBMemo *remark = new DBMemo(&w);
    DBMemo *intro = new DBMemo(&w);
    DBDateEdit *birthday = new DBDateEdit(&w);
    fk::DBEdit *name = new fk::DBEdit(&w);

    explicit MemoDateForm(const QStringList &rows) : BoundFixture(rows)
    {
        auto *l = new QVBoxLayout(&w);
        l->addWidget(remark);
        l->addWidget(intro);
        l->addWidget(birthday);
        l->addWidget(name);
        remark->setDataSource(&ds);
        remark->setDataField("REMARK");
        intro->setDataSource(&ds);
        intro->setDataField("INTRO");
        // An explicit limit for INTRO. REMARK gets none here and so falls back on the length of
        // its field.
        intro->setMaxLength(2000);
        birthday->setDataSource(&ds);
        birthday->setDataField("BIRTHDAY");
        name->setDataSource(&ds);
        name->setDataField("CORPNAME");
        w.showActive();
        q.open();
    }
};

// The line breaks are built with ascii_char so that the stored bytes are exactly CR LF. The text
// ends with a break, which makes the memo show a third, empty line.
const QString kRowWithLines =
    "insert into TCORP (ID, REMARK, INTRO, BIRTHDAY) values (1, '第一行' || ascii_char(13) || ascii_char(10)"
    " || '第二行' || ascii_char(13) || ascii_char(10), 'intro', date '2001-02-03')";

} // namespace

TEST(DBMemo, CrLfLineBreaksRoundTripExactly)
{
    MemoDateForm f({kRowWithLines});
    EXPECT_EQ(f.remark->blockCount(), 3);
    EXPECT_EQ(f.remark->toPlainText(), "第一行\n第二行\n");
    // toPlainText gives Qt's own form with single LF characters, while text() gives the CR LF form
    // that is stored.
    EXPECT_EQ(f.remark->text(), "第一行\r\n第二行\r\n");
    EXPECT_EQ(f.remark->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    // A user change writes the CR LF form back.
    f.remark->setFocus();
    QTextCursor c = f.remark->textCursor();
    // The cursor goes behind the last break, so the typed character must follow it and the break
    // must survive.
    c.movePosition(QTextCursor::End);
    f.remark->setTextCursor(c);
    typeText(f.remark, "尾");
    EXPECT_EQ(f.q.state(), DataSetState::Edit);
    f.name->setFocus();
    EXPECT_EQ(f.q.fieldByName("REMARK")->asString(), "第一行\r\n第二行\r\n尾");
    FBD_CHECK(f.q.post());
    EXPECT_EQ(f.stored("REMARK").toString(), "第一行\r\n第二行\r\n尾");
}

// Text stored with other line breaks (a lone LF inside, a lone CR at the
// end) reads back exactly as stored while the user has not changed it, so
// the save's trailing-line-break rule sees the real data.
TEST(DBMemo, UnchangedTextKeepsItsOwnLineBreaks)
{
    MemoDateForm f({"insert into TCORP (ID, REMARK) values (1, 'a' || ascii_char(10) || 'b' || ascii_char(13))"});
    EXPECT_EQ(f.remark->text(), "a\nb\r");
    f.remark->setFocus();
    QTextCursor c = f.remark->textCursor();
    c.movePosition(QTextCursor::Start);
    f.remark->setTextCursor(c);
    typeText(f.remark, "x");
    // One typed character ends the special treatment: the lone LF and the lone CR both become CR
    // LF.
    EXPECT_EQ(f.remark->text(), "xa\r\nb\r\n");
}

TEST(DBMemo, ByteLimitCountsLineBreaksAsTwoBytes)
{
    // REMARK is varchar(500); a tighter explicit limit shows the arithmetic.
    MemoDateForm f({"insert into TCORP (ID) values (1)"});
    // With no explicit limit set, the limit is the field's 500.
    EXPECT_EQ(f.remark->effectiveMaxLength(), 500);
    f.remark->setMaxLength(7);
    f.remark->setFocus();
    typeText(f.remark, "中文");                  // 4 bytes
    pressKey(f.remark, Qt::Key_Return, Qt::NoModifier, "\r"); // 6 bytes
    typeText(f.remark, "中a");                   // 中 does not fit, a does
    pressKey(f.remark, Qt::Key_Return, Qt::NoModifier, "\r"); // no room
    // 4 bytes of text, 2 for the break and 1 for the letter make 7. A second 中 would have needed
    // 8, and the last break 2 more than were left.
    EXPECT_EQ(f.remark->text(), "中文\r\na");
    EXPECT_EQ(f.remark->byteLength(), 7);

    // Input-method text is cut as well.
    f.remark->selectAll();
    QInputMethodEvent ime;
    ime.setCommitString("一二三四五");
    QApplication::sendEvent(f.remark, &ime);
    EXPECT_EQ(f.remark->text(), "一二三");
}

TEST(DBMemo, TenMegabytesPastedStayWithinTheLimit)
{
    MemoDateForm f({"insert into TCORP (ID) values (1)"});
    f.intro->setFocus();
    QString big;
    big.reserve(10 * 1024 * 1024);
    // The size is counted in UTF-16 units, twelve for each piece added, so the text ends slightly
    // above ten million.
    while (big.size() < 10 * 1024 * 1024)
        big += QStringLiteral("物业管理企业基本信息\r\n");
    QApplication::clipboard()->setText(big);
    // One piece takes 22 bytes, ten characters of 2 and a break of 2. Ninety pieces make 1980, and
    // the ten characters of the next one fill the 2000 exactly, leaving no room for its break.
    f.intro->paste();
    EXPECT_LE(f.intro->byteLength(), 2000);
    // The lower bound shows that the paste was cut to fit and not refused.
    EXPECT_GE(f.intro->byteLength(), 1998);
    EXPECT_TRUE(f.intro->text().startsWith("物业管理企业基本信息\r\n物业"));
    EXPECT_FALSE(f.intro->text().endsWith("\r")); // never half a line break
    f.name->setFocus();
    FBD_CHECK(f.q.post());
    EXPECT_EQ(f.stored("INTRO").toString(), f.intro->text());
}

TEST(DBMemo, EnterAndExitEvents)
{
    MemoDateForm f({kRowWithLines});
    // The focus is parked elsewhere before the handlers are attached, so the log starts with a
    // real entry into the memo.
    f.name->setFocus();
    QStringList log;
    f.remark->onEnter = [&](DBMemo *) { log << "enter"; };
    // Logs the field and not the memo's text, which proves that the new text has been written by
    // the time onExit runs.
    f.remark->onExit = [&](DBMemo *m) { log << "exit:" + m->field()->asString(); };
    f.remark->setFocus();
    f.remark->selectAll();
    typeText(f.remark, "新");
    f.name->setFocus();
    EXPECT_EQ(log, (QStringList{"enter", "exit:新"}));
}

TEST(DBDateEdit, EmptyEditShowsTheMaskBlanks)
{
    MemoDateForm f({"insert into TCORP (ID) values (1)"});
    EXPECT_EQ(f.birthday->text(), "    -  -  ");
    // The dashes of the mask stay after trimming, so an empty date never compares equal to an
    // empty string; isEmpty() gives the answer.
    EXPECT_EQ(f.birthday->text().trimmed(), "-  -");
    EXPECT_TRUE(f.birthday->isEmpty());
    EXPECT_FALSE(fk::parseDateTime(f.birthday->text()).isValid());
}

TEST(DBDateEdit, ShowsAndWritesDatesUnderTheProcessFormat)
{
    MemoDateForm f({kRowWithLines});
    EXPECT_EQ(f.birthday->text(), "2001-02-03");
    f.birthday->setFocus();
    f.birthday->setCursorPosition(0);
    // Eight digits are enough: the input steps over the dashes and replaces the old date from the
    // left.
    typeText(f.birthday, "20230105");
    EXPECT_EQ(f.birthday->text(), "2023-01-05");
    EXPECT_EQ(f.q.state(), DataSetState::Edit);
    f.name->setFocus();
    // The field holds a plain QDate with no time part.
    EXPECT_EQ(f.q.fieldByName("BIRTHDAY")->value(), QVariant(QDate(2023, 1, 5)));
    FBD_CHECK(f.q.post());
    EXPECT_EQ(f.stored("BIRTHDAY").toDate(), QDate(2023, 1, 5));
}

TEST(DBDateEdit, APartlyTypedDateStaysAsTypedAndIsNotWritten)
{
    MemoDateForm f({kRowWithLines});
    f.birthday->setFocus();
    f.birthday->selectAll();
    // Delete over the selection blanks the digits and leaves the dashes of the mask in place.
    pressKey(f.birthday, Qt::Key_Delete);
    f.birthday->setCursorPosition(0);
    typeText(f.birthday, "20231");
    // Five digits fill the year and the first place of the month; the rest stays blank.
    EXPECT_EQ(f.birthday->text(), "2023-1 -  ");
    f.name->setFocus();
    EXPECT_EQ(f.birthday->text(), "2023-1 -  "); // not erased
    EXPECT_EQ(f.q.fieldByName("BIRTHDAY")->asDate(), QDate(2001, 2, 3)); // not written
    EXPECT_FALSE(fk::parseDateTime(f.birthday->text()).isValid());
    // Other fields still work; a post keeps the old date.
    f.name->setFocus();
    typeText(f.name, "n");
    // The record is in editing because of the name, so the post goes through, and the unfinished
    // date must not slip in with it.
    FBD_CHECK(f.q.post());
    EXPECT_EQ(f.stored("BIRTHDAY").toDate(), QDate(2001, 2, 3));
}

TEST(DBDateEdit, EmptyingStoresNullAndTheCalendarPicksADate)
{
    MemoDateForm f({kRowWithLines});
    f.birthday->setFocus();
    f.birthday->selectAll();
    pressKey(f.birthday, Qt::Key_Delete);
    EXPECT_EQ(f.birthday->text(), "    -  -  ");
    f.name->setFocus();
    // Blanks alone count as a deliberate empty date and are stored as null, unlike the partly
    // typed date.
    EXPECT_TRUE(f.q.fieldByName("BIRTHDAY")->isNull());
    FBD_CHECK(f.q.post());

    f.birthday->showCalendar();
    EXPECT_TRUE(f.birthday->isCalendarShown());
    // Emitting the calendar's signal stands in for a mouse click on a day.
    emit f.birthday->calendar()->clicked(QDate(2020, 6, 30));
    EXPECT_FALSE(f.birthday->isCalendarShown());
    EXPECT_EQ(f.q.state(), DataSetState::Edit);
    EXPECT_EQ(f.birthday->text(), "2020-06-30");
    // A picked date reaches the field at once, without the edit losing the focus first.
    EXPECT_EQ(f.q.fieldByName("BIRTHDAY")->asDate(), QDate(2020, 6, 30));
}

TEST(DBDateEdit, FollowsAChangedProcessFormat)
{
    MemoDateForm f({kRowWithLines});
    // The formats are shared by the whole process, so they are copied here and put back below;
    // otherwise later tests would see the changed date order.
    const fk::DateTimeFormats saved = fk::processFormats();
    fk::processFormats().shortDateFormat = "dd/MM/yyyy";
    fk::processFormats().dateSeparator = '/';
    FBD_CHECK(f.q.close());
    // Reopening the query makes the edit show its date again, now under the new format: 3 February
    // as 03/02/2001.
    FBD_CHECK(f.q.open());
    EXPECT_EQ(f.birthday->text(), "03/02/2001");
    EXPECT_EQ(f.birthday->date(), QDate(2001, 2, 3));
    fk::processFormats() = saved;
    FBD_CHECK(f.q.close());
    FBD_CHECK(f.q.open());
    EXPECT_EQ(f.birthday->text(), "2001-02-03");
}

// Text the mask cannot hold, typed, pasted or committed by the input method
// over the selected date, is refused whole: the date stays shown and
// stored, and the record does not go into editing. Digits still go in.
TEST(DBDateEdit, LettersOverASelectedDateAreRefusedWithoutEmptyingIt)
{
    MemoDateForm f({kRowWithLines});
    f.birthday->setFocus();
    // Runs after each attempt. Leaving the edit would write any change, so the field is read after
    // the focus has moved away, and the focus then returns for the next attempt.
    auto refused = [&](const char *what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(f.birthday->text(), "2001-02-03");
        EXPECT_EQ(f.q.state(), DataSetState::Browse);
        f.name->setFocus();
        EXPECT_EQ(f.q.fieldByName("BIRTHDAY")->asDate(), QDate(2001, 2, 3));
        f.birthday->setFocus();
    };
    f.birthday->selectAll();
    typeText(f.birthday, "a");
    refused("a typed letter");
    f.birthday->selectAll();
    QApplication::clipboard()->setText("abcd-ef-gh");
    QTest::keySequence(f.birthday, QKeySequence::Paste);
    refused("pasted letters");
    f.birthday->selectAll();
    // Most of this text would fit the mask. It has to be refused as a whole, since taking just its
    // digits would leave a damaged date.
    QApplication::clipboard()->setText("2024-0x-1y");
    QTest::keySequence(f.birthday, QKeySequence::Paste);
    refused("a pasted date with letters");
    f.birthday->selectAll();
    QInputMethodEvent ime;
    ime.setCommitString(QStringLiteral("二〇二四"));
    QApplication::sendEvent(f.birthday, &ime);
    refused("text from the input method");

    // The counterpart: the same way of pasting, with text that fits the mask, does replace the
    // date.
    f.birthday->selectAll();
    QApplication::clipboard()->setText("2023-01-05");
    QTest::keySequence(f.birthday, QKeySequence::Paste);
    EXPECT_EQ(f.birthday->text(), "2023-01-05");
    f.name->setFocus();
    EXPECT_EQ(f.q.fieldByName("BIRTHDAY")->asDate(), QDate(2023, 1, 5));
}
