// The data edit: auto-edit and auto-insert on the first change, write on
// leave and before post, byte limits, events, read-only look.
#include "BoundFixture.h"

#include "formkit/DBEdit.h"
#include "formkit/MessageDlg.h"
#include "formkit/testing/ScriptedMessages.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QVBoxLayout>

using fk::DBEdit;
using fktest::BoundFixture;
using fktest::typeText;
using fbd::DataSetState;

// Runs the data edit against a real dataset and checks when typed text reaches the field and when
// it reaches the table. The first change moves the dataset from Browse to Edit, or to Insert when
// there is no row; the text then waits in the edit until the focus leaves or a post collects it.
// Limits and number filters act while text comes in, whereas a complete number is judged only at
// the write. A refused write keeps the text and the old field value. Each test builds its own
// form, so focus and dataset state do not carry over.
static auto *const kFailingDefaults = fk::testing::registerFailingDefaults();

namespace {

const QString kOneRow = "insert into TCORP (ID, CORPNAME, ADDR, MONEY, AREA) values (1, '物业公司', '北京', 12.5, 3.25)";

struct EditForm : BoundFixture
{
    DBEdit *name = new DBEdit(&w);
    DBEdit *addr = new DBEdit(&w);
    DBEdit *money = new DBEdit(&w);

    // The edits are bound while the dataset is still closed, so opening it is what fills them.
    // Passing an empty list gives a table without rows; leaving the argument out gives the one row
    // above.
    explicit EditForm(const QStringList &rows = {kOneRow}) : BoundFixture(rows)
    {
        auto *l = new QVBoxLayout(&w);
        // Only the first element names std::pair. The list's type is deduced from it, and the bare
        // braces after it are converted to that type.
        for (auto [e, field] : {std::pair{name, "CORPNAME"}, {addr, "ADDR"}, {money, "MONEY"}}) {
            l->addWidget(e);
            e->setDataSource(&ds);
            e->setDataField(field);
        }
        w.showActive();
        q.open();
    }
};

} // namespace

TEST(DBEdit, ShowsTheFieldAndFollowsTheRecord)
{
    EditForm f;
    EXPECT_EQ(f.name->text(), "物业公司");
    EXPECT_EQ(f.money->text(), "12.50");
    FBD_CHECK(f.q.edit());
    // A value set by the program shows in the edit at once, and cancel brings back the record's
    // value, so the edit follows the field in both directions.
    FBD_CHECK(f.q.fieldByName("CORPNAME")->setString("新名称"));
    EXPECT_EQ(f.name->text(), "新名称");
    FBD_CHECK(f.q.cancel());
    EXPECT_EQ(f.name->text(), "物业公司");
    f.q.close();
    EXPECT_EQ(f.name->text(), "");
}

TEST(DBEdit, FirstChangeEditsAndLeavingWritesTheField)
{
    EditForm f;
    f.name->setFocus();
    f.name->setCursorPosition(f.name->text().size());
    ASSERT_EQ(f.q.state(), DataSetState::Browse);
    typeText(f.name, "甲");
    // Entering Edit makes the bound controls show the record again. The edit that caused the
    // change must not reload, or the character just typed would be lost.
    EXPECT_EQ(f.q.state(), DataSetState::Edit);
    EXPECT_EQ(f.name->text(), "物业公司甲");           // the change survives the state change
    EXPECT_EQ(f.q.fieldByName("CORPNAME")->asString(), "物业公司"); // not written yet
    EXPECT_EQ(f.addr->text(), "北京");                 // the other controls show the record

    f.addr->setFocus(); // leaving writes
    EXPECT_EQ(f.q.fieldByName("CORPNAME")->asString(), "物业公司甲");
    FBD_CHECK(f.q.post());
    EXPECT_EQ(f.stored("CORPNAME").toString(), "物业公司甲");
}

TEST(DBEdit, PendingTextIsWrittenBeforePost)
{
    EditForm f;
    f.addr->setFocus();
    f.addr->selectAll();
    typeText(f.addr, "上海");
    EXPECT_EQ(f.q.state(), DataSetState::Edit);
    // No focus change has written the text yet, so post itself has to fetch it from the edit
    // before storing the row.
    FBD_CHECK(f.q.post()); // the edit still has the focus
    EXPECT_EQ(f.q.state(), DataSetState::Browse);
    EXPECT_EQ(f.stored("ADDR").toString(), "上海");
    EXPECT_EQ(f.addr->text(), "上海");
}

TEST(DBEdit, FirstChangeOnAnEmptyTableStartsANewRow)
{
    EditForm f(QStringList{});
    ASSERT_TRUE(f.q.isEmpty());
    f.name->setFocus();
    typeText(f.name, "新公司");
    // With no record to edit, the first change inserts one. Below, the name is written by leaving
    // its edit and the address by the post, so both ways of writing meet in one new row.
    EXPECT_EQ(f.q.state(), DataSetState::Insert);
    EXPECT_EQ(f.name->text(), "新公司");
    f.addr->setFocus();
    typeText(f.addr, "x");
    FBD_CHECK(f.q.post());
    EXPECT_EQ(f.stored("CORPNAME").toString(), "新公司");
    EXPECT_EQ(f.stored("ADDR").toString(), "x");
}

TEST(DBEdit, ClearingTheTextStoresNull)
{
    EditForm f;
    f.addr->setFocus();
    f.addr->selectAll();
    fktest::pressKey(f.addr, Qt::Key_Delete);
    EXPECT_EQ(f.addr->text(), "");
    f.name->setFocus();
    // An emptied edit writes null and not an empty string, and does so only once the focus has
    // left.
    EXPECT_TRUE(f.q.fieldByName("ADDR")->isNull());
}

TEST(DBEdit, ByteLimitsCountGbkBytes)
{
    // CORPNAME is varchar(10): ten bytes, five Chinese characters.
    struct Case
    {
        const char *what;
        int explicitLimit;
        QString before;
        int cursor;
        QString typed;
        QString expected;
    };
    // A limit of 0 means the field's own size. In "mixed", ab (2) + 中文 (4) + cd (2) + 中 (2) makes
    // 10 bytes, so x is refused. Nine letters leave one byte, too few for 中. Inserting into eight
    // letters leaves room for 中 but not 文, and the letters after the cursor are kept.
    const Case cases[] = {
        {"six Chinese into ten bytes", 0, "", 0, "中文中文中文", "中文中文中"},
        {"twelve ASCII into ten bytes", 0, "", 0, "abcdefghijkl", "abcdefghij"},
        {"a Chinese character never split", 0, "abcdefghi", 9, "中", "abcdefghi"},
        {"mixed", 0, "", 0, "ab中文cd中x", "ab中文cd中"},
        {"explicit limit wins", 4, "", 0, "中文中", "中文"},
        {"insertion in the middle keeps the rest", 0, "abcdefgh", 2, "中文", "ab中cdefgh"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EditForm f({"insert into TCORP (ID, CORPNAME) values (1, '" + c.before + "')"});
        f.name->setMaxLength(c.explicitLimit);
        EXPECT_EQ(f.name->effectiveMaxLength(), c.explicitLimit ? c.explicitLimit : 10);
        f.name->setFocus();
        f.name->setCursorPosition(c.cursor);
        typeText(f.name, c.typed);
        EXPECT_EQ(f.name->text(), c.expected);
    }
}

TEST(DBEdit, PastedTextIsCutAtTheLimitAndNotFiltered)
{
    EditForm f({"insert into TCORP (ID, CORPNAME) values (1, null)"});
    QStringList keys;
    // Setting the character to QChar(0) drops the key press. The handler sees typed characters
    // only, which is why the slash in the paste below gets through.
    f.name->onKeyPress = [&](QChar &ch) {
        if (QStringLiteral("\"*/:<>?\\|").contains(ch))
            ch = QChar(0);
    };
    f.name->setFocus();
    typeText(f.name, "a/b");
    EXPECT_EQ(f.name->text(), "ab"); // typed: filtered
    // Over ten million characters, of which only a few fit: "ab" and "c/" take 4 of the 10 bytes,
    // leaving 6 for three two-byte characters.
    QApplication::clipboard()->setText(QString("c/") + QString(10 * 1024 * 1024, QChar(0x4E2D)));
    f.name->paste();
    EXPECT_EQ(f.name->text(), "abc/中中中"); // pasted: not filtered, cut at 10 bytes
    EXPECT_EQ(f.q.state(), DataSetState::Edit);
}

TEST(DBEdit, KeyPressCanReplaceTheCharacter)
{
    EditForm f;
    // The character is passed by reference, so assigning to it changes what is inserted; X is left
    // alone and goes in as typed.
    f.addr->onKeyPress = [](QChar &ch) {
        if (ch == 'a')
            ch = 'b';
    };
    f.addr->setFocus();
    f.addr->setText(QString());
    typeText(f.addr, "aXa");
    EXPECT_EQ(f.addr->text(), "bXb");
}

TEST(DBEdit, ChangeAndExitEvents)
{
    EditForm f;
    QStringList log;
    f.name->onChange = [&](DBEdit *e) { e->setToolTip(e->text()); log << "change:" + e->text(); };
    // Reading the field here, not the edit, shows that the text is written before the exit handler
    // runs.
    f.name->onExit = [&](DBEdit *e) {
        log << "exit:" + e->field()->asString(); // the field already holds the text
    };
    // The fixture opened the dataset before the handlers were set, so it is closed and opened
    // again to make them run. Closing empties the edit and accounts for the first, empty "change:"
    // entry.
    FBD_CHECK(f.q.close());
    FBD_CHECK(f.q.open()); // data shown: the change event runs, so the tooltip follows
    EXPECT_EQ(f.name->toolTip(), "物业公司");
    f.name->setFocus();
    f.name->setCursorPosition(4);
    typeText(f.name, "乙");
    f.addr->setFocus();
    EXPECT_EQ(log, (QStringList{"change:", "change:物业公司", "change:物业公司乙", "exit:物业公司乙"}));
    EXPECT_EQ(f.name->toolTip(), "物业公司乙");

    // Replaced at run time.
    int other = 0;
    // Assigning replaces the former handler. The text is not touched this time, so the exit event
    // depends on the focus leaving and not on a change.
    f.name->onExit = [&](DBEdit *) { ++other; };
    f.name->setFocus();
    f.addr->setFocus();
    EXPECT_EQ(other, 1);
}

TEST(DBEdit, ARefusedNumberIsReportedAndKept)
{
    EditForm f;
    fk::testing::CapturedErrors errors;
    fk::testing::ScriptedMessages boxes{fk::mrOk};
    f.money->setAccessibleName("注册资本");
    int exits = 0;
    f.money->onExit = [&](DBEdit *) { ++exits; };
    f.money->setFocus();
    f.money->selectAll();
    // A lone sign can begin a number, so it may be typed; that it is not a number shows only when
    // the edit is left.
    typeText(f.money, "-");
    f.name->setFocus();
    // One information box naming the field by its label, the column only
    // in the detail; the text stays, the focus goes back, nothing stored.
    ASSERT_EQ(boxes.requests().size(), 1u);
    EXPECT_EQ(boxes.requests()[0].type, fk::mtInformation);
    EXPECT_TRUE(boxes.lastText().startsWith("注册资本只能输入数字")) << boxes.lastText().toStdString();
    EXPECT_TRUE(boxes.lastText().contains("详细信息：field MONEY")) << boxes.lastText().toStdString();
    // The refusal is told in the message box alone; the general error display must not report it a
    // second time.
    EXPECT_EQ(errors.messages(), std::vector<QString>());
    EXPECT_EQ(f.money->text(), "-"); // nothing lost
    EXPECT_TRUE(f.money->hasFocus());
    // The focus did not really leave, so the exit handler must not run.
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(f.q.fieldByName("MONEY")->asString(), "12.50");
}

// Typed and pasted alike, a number edit takes only what can be a number:
// digits, one leading sign, one decimal point. A number beyond the column's
// declared precision is refused when the edit is left.
TEST(DBEdit, ANumberEditTakesOnlyWhatCanBeANumber)
{
    EditForm f;
    f.money->setAccessibleName("注册资本");
    f.money->setFocus();
    f.money->selectAll();
    // Each character is judged against the text so far: x, the comma and e are dropped, as are the
    // second point and the minus that does not lead. What remains is 1234.56.
    typeText(f.money, "1x2,3e4.5.6-");
    EXPECT_EQ(f.money->text(), "1234.56");
    f.money->selectAll();
    // A typed comma is merely skipped, but a paste containing one is refused as a whole, since
    // dropping the comma could change the meaning of the number.
    QApplication::clipboard()->setText("1,234");
    f.money->paste();
    EXPECT_EQ(f.money->text(), "1234.56") << "a paste that is no number is refused whole";
    f.money->selectAll();
    // Fourteen digits form a valid number, so the edit accepts the paste. The column allows
    // thirteen before the point, and that is checked on leaving.
    QApplication::clipboard()->setText("-99999999999999");
    f.money->paste();
    EXPECT_EQ(f.money->text(), "-99999999999999");
    fk::testing::ScriptedMessages boxes{fk::mrOk};
    f.name->setFocus();
    ASSERT_EQ(boxes.requests().size(), 1u);
    EXPECT_TRUE(boxes.lastText().startsWith("注册资本的数值“-99999999999999”超出了允许的范围（最多13位整数、2位小数）"))
        << boxes.lastText().toStdString();
    EXPECT_EQ(f.q.fieldByName("MONEY")->asString(), "12.50");
    EXPECT_TRUE(f.money->hasFocus());
    f.money->selectAll();
    // The largest value the column takes: thirteen digits before the point and two after. It is
    // typed over the refused text, which is still in the edit.
    typeText(f.money, "9999999999999.99");
    f.name->setFocus();
    EXPECT_EQ(f.q.fieldByName("MONEY")->asString(), "9999999999999.99");
    FBD_CHECK(f.q.post());
    // Read back as text, so that the comparison covers the exact digits without passing through a
    // floating-point value.
    EXPECT_EQ(f.stored("cast(MONEY as varchar(30))").toString(), "9999999999999.99");
}

// Full-width digits, sign and point, as an input method in full-width mode
// gives them, are taken as their ASCII forms whichever way they come in;
// the edit shows and the field stores the ASCII number.
TEST(DBEdit, ANumberEditTakesFullWidthDigitsAsAscii)
{
    enum Way { Typed, Pasted, Committed };
    struct Case
    {
        const char *input;
        const char *shown;
        const char *stored;
    };
    // The edit keeps the form entered, while the field gives two decimals and no plus sign:
    // "+7.25" is stored as 7.25 and "-1" as -1.00. The ideographic full stop counts as a point and
    // the mathematical minus as a sign.
    const Case cases[] = {
        {"１２３．５", "123.5", "123.50"},
        {"－１", "-1", "-1.00"},
        {"１２３", "123", "123.00"},
        {"＋７。２５", "+7.25", "7.25"},
        {"−０．５", "-0.5", "-0.50"},
    };
    for (Way way : {Typed, Pasted, Committed}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.input) + (way == Typed ? " typed" : way == Pasted ? " pasted" : " committed"));
            EditForm f;
            f.money->setFocus();
            f.money->selectAll();
            const QString input = QString::fromUtf8(c.input);
            switch (way) {
            case Typed:
                typeText(f.money, input);
                break;
            case Pasted:
                QApplication::clipboard()->setText(input);
                f.money->paste();
                break;
            case Committed: {
                f.money->del(); // the selection goes, as typing over it would
                // A committed string arrives in an input method event without key presses, so the
                // conversion cannot rely on key handling alone.
                QInputMethodEvent commit;
                commit.setCommitString(input);
                QApplication::sendEvent(f.money, &commit);
                break;
            }
            }
            EXPECT_EQ(f.money->text(), QString::fromUtf8(c.shown));
            f.name->setFocus();
            EXPECT_EQ(f.q.fieldByName("MONEY")->asString(), QString::fromUtf8(c.stored));
        }
    }
}

TEST(DBEdit, ReadOnlyShowsTheButtonFaceAndTakesNoInput)
{
    EditForm f;
    f.addr->setReadOnly(true);
    EXPECT_EQ(f.addr->palette().color(QPalette::Base), f.addr->palette().color(QPalette::Button));
    f.addr->setFocus();
    typeText(f.addr, "x");
    EXPECT_EQ(f.addr->text(), "北京");
    // Refused input must not put the dataset into Edit either, or a read-only field would leave a
    // pending change behind.
    EXPECT_EQ(f.q.state(), DataSetState::Browse);
    f.addr->setReadOnly(false);
    // Ending read-only restores the base colour of the application palette for this kind of
    // widget.
    EXPECT_EQ(f.addr->palette().color(QPalette::Base), QApplication::palette(f.addr).color(QPalette::Base));
}

TEST(DBEdit, WithoutAnOpenDatasetNothingCanBeTyped)
{
    EditForm f;
    // A closed dataset has no record to edit and cannot insert one, so the first change is refused
    // and the edit stays empty.
    f.q.close();
    f.name->setFocus();
    typeText(f.name, "x");
    EXPECT_EQ(f.name->text(), "");
}

TEST(DBEdit, ARefusedNumberStopsThePostAndStaysInTheEdit)
{
    EditForm f;
    f.money->setFocus();
    f.money->selectAll();
    // One sign and one point both pass the filter, yet without a digit they form no number.
    typeText(f.money, "+.");
    // The edit keeps the focus; the post asks for its text and fails.
    EXPECT_THROW(f.q.post(), fbd::Error);
    // The dataset stays in Edit after the failed post, so the text can be corrected and posted
    // again without losing the other changes.
    EXPECT_EQ(f.q.state(), DataSetState::Edit);
    EXPECT_EQ(f.money->text(), "+.");
    f.money->selectAll();
    typeText(f.money, "12");
    FBD_CHECK(f.q.post());
    EXPECT_EQ(f.stored("MONEY").toDouble(), 12.0);
}

TEST(DBEdit, ErrorsOfTheWindowsHandlersReachTheErrorDisplay)
{
    EditForm f;
    fk::testing::CapturedErrors errors;
    f.name->onExit = [](DBEdit *) { throw fbd::Error("更新数据失败"); };
    f.name->onChange = [](DBEdit *e) {
        if (e->text() == "x")
            throw std::runtime_error("bad text");
    };
    f.name->setFocus();
    f.name->selectAll();
    typeText(f.name, "x");
    f.addr->setFocus();
    // The heading depends on the exception's type: fbd::Error is shown as a data error, other
    // exceptions as a failed operation. The change error comes first because it is raised while
    // typing, the exit error on leaving.
    EXPECT_EQ(errors.messages(), (std::vector<QString>{"操作未能完成\n\nbad text", "数据无法处理\n\n更新数据失败"}));
    // The field has the new text although both handlers threw, because the write comes before the
    // exit handler and does not depend on the change handler.
    EXPECT_EQ(f.q.fieldByName("CORPNAME")->asString(), "x");
}
