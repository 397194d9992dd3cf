// Editing aids of the record form: two-decimal rounding when a decimal edit
// of the basic or qualification box is left, the file-name character filter
// of the enterprise name, hints that follow the text, and Enter as Tab that
// gives way to line breaks in the three memos of the basic box.
#include "RecordFormUtil.h"

#include "formkit/DBEdit.h"
#include "formkit/DBMemo.h"

#include <QClipboard>
#include <QLineEdit>

using testsupport::RecordFormFixture;
using testsupport::typeText;

namespace {

class EditingAid : public RecordFormFixture
{
protected:
    // The demo enterprise with floating-point columns where the schema has
    // text or fixed-point decimals: the registered capital (basic box), the
    // certificate number (qualification box) and the post code (contacts
    // box), so that the rounding, not the column's scale, shows.
    void openWithFloatingColumns(const QString &money = QStringLiteral("500"))
    {
        makeDatabase(demodb::Seed::Demo);
        QStringList ddl;
        for (const char *col : {"REGISTERMONEY", "CERTIFICATENUM", "POSTCODE"})
            ddl << QStringLiteral("alter table tbwycorpbasicinfo drop %1").arg(QString::fromLatin1(col))
                << QStringLiteral("alter table tbwycorpbasicinfo add %1 double precision").arg(QString::fromLatin1(col));
        db->exec(ddl);
        db->exec({QStringLiteral("update tbwycorpbasicinfo set REGISTERMONEY=%1").arg(money)});
        launch();
    }

    fk::DBEdit *edit(const char *name) const { return find<fk::DBEdit>(QString::fromLatin1(name)); }

    // Replaces the text of a line edit by typing.
    void typeInto(QLineEdit *e, const QString &text)
    {
        e->setFocus();
        e->selectAll();
        if (e->hasSelectedText())
            QTest::keyClick(e, Qt::Key_Delete);
        typeText(e, text);
    }
    // Moves the focus away as a click elsewhere does.
    void leaveTo(QWidget *other)
    {
        other->setFocus();
        QApplication::processEvents();
    }
    QString focusName() const
    {
        QWidget *w = QApplication::focusWidget();
        return w ? w->objectName() : QString();
    }
};

struct Rounding
{
    const char *typed;
    const char *stored;
};
const Rounding kRoundings[] = {
    {"12.3456", "12.35"}, {"12.3449", "12.34"}, {"12.345", "12.35"}, {"-0.005", "-0.01"},
    {" 3.999 ", "4"},     {"7", "7"},           {"0.1", "0.1"},
};

} // namespace

TEST_F(EditingAid, DecimalEditsRoundToTwoPlacesWhenLeft)
{
    ASSERT_NO_FATAL_FAILURE(openWithFloatingColumns());
    activate();
    for (const char *name : {"DBEdit11", "DBEdit12"}) { // basic box, qualification box
        for (const Rounding &r : kRoundings) {
            SCOPED_TRACE(std::string(name) + " " + r.typed);
            typeInto(edit(name), QString::fromLatin1(r.typed));
            leaveTo(edit("DBEdit10"));
            EXPECT_EQ(record()->state(), fbd::DataSetState::Edit);
            EXPECT_DOUBLE_EQ(edit(name)->field()->asFloat(), QByteArray(r.stored).toDouble());
            EXPECT_EQ(edit(name)->text(), QString::fromLatin1(r.stored));
        }
    }
    // The contacts box is not formatted: the post code keeps every place.
    typeInto(edit("DBEdit41"), "12.3456");
    leaveTo(edit("DBEdit10"));
    EXPECT_DOUBLE_EQ(field("POSTCODE")->asFloat(), 12.3456);
}

// With the schema's own fixed-point column the user sees the same.
TEST_F(EditingAid, RegisteredCapitalOfTheSchemaRoundsAlike)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    activate();
    for (const Rounding &r : kRoundings) {
        SCOPED_TRACE(r.typed);
        typeInto(edit("DBEdit11"), QString::fromLatin1(r.typed));
        leaveTo(edit("DBEdit10"));
        EXPECT_DOUBLE_EQ(field("REGISTERMONEY")->asFloat(), QByteArray(r.stored).toDouble());
    }
}

TEST_F(EditingAid, LeavingWhileBrowsingOrBlankChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(openWithFloatingColumns("12.3456"));
    activate();
    EXPECT_EQ(edit("DBEdit11")->text(), "12.3456");
    edit("DBEdit11")->setFocus();
    leaveTo(edit("DBEdit10"));
    EXPECT_EQ(record()->state(), fbd::DataSetState::Browse);
    EXPECT_DOUBLE_EQ(field("REGISTERMONEY")->asFloat(), 12.3456);
    EXPECT_EQ(find<QWidget>("btnSave")->isEnabled(), false);

    // Only blanks: the field is emptied, nothing is rounded or reported.
    typeInto(edit("DBEdit11"), "   ");
    leaveTo(edit("DBEdit10"));
    EXPECT_EQ(record()->state(), fbd::DataSetState::Edit);
    EXPECT_TRUE(field("REGISTERMONEY")->isNull());
}

TEST_F(EditingAid, NameRefusesFileNameCharactersAsTyped)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    activate();
    fk::DBEdit *name = edit("DBEdit1");
    typeInto(name, "a/b");
    EXPECT_EQ(name->text(), "ab");
    typeText(name, "\"*/:<>?\\|c");
    EXPECT_EQ(name->text(), "abc");
    typeText(name, "（有限）-_.'");
    EXPECT_EQ(name->text(), "abc（有限）-_.'");
    leaveTo(edit("DBEdit10"));
    EXPECT_EQ(value("CORPNAME"), "abc（有限）-_.'");

    // Pasted text is not filtered.
    QApplication::clipboard()->setText("d/e:f");
    name->setFocus();
    name->end(false);
    QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(name->text(), "abc（有限）-_.'d/e:f");
    leaveTo(edit("DBEdit10"));
    EXPECT_EQ(value("CORPNAME"), "abc（有限）-_.'d/e:f");
}

TEST_F(EditingAid, HintsFollowTheLongTexts)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    activate();
    for (const char *name : {"DBEdit1", "DBEdit38", "DBEdit43", "DBEdit44"}) {
        SCOPED_TRACE(name);
        fk::DBEdit *e = edit(name);
        EXPECT_FALSE(e->text().isEmpty());
        EXPECT_EQ(e->toolTip(), e->text()); // shown with the record
        e->setFocus();
        e->end(false);
        typeText(e, "9号");
        EXPECT_TRUE(e->text().endsWith("9号"));
        EXPECT_EQ(e->toolTip(), e->text());
    }
    // Other edits carry no hint.
    EXPECT_EQ(edit("DBEdit41")->toolTip(), "");
    EXPECT_EQ(edit("DBEdit10")->toolTip(), "");
}

TEST_F(EditingAid, EnterMovesOnExceptInTheThreeMemos)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    activate();
    edit("DBEdit1")->setFocus();
    QTest::keyClick(edit("DBEdit1"), Qt::Key_Return);
    EXPECT_EQ(focusName(), "Edit1");
    edit("DBEdit10")->setFocus();
    QTest::keyClick(edit("DBEdit10"), Qt::Key_Return);
    EXPECT_EQ(focusName(), "TrViwRegist_Type_Desc");

    for (const char *name : {"DBMemo2", "DBMemo4", "DBMemo3"}) {
        SCOPED_TRACE(name);
        auto *memo = find<fk::DBMemo>(QString::fromLatin1(name));
        memo->setFocus();
        memo->moveCursor(QTextCursor::End);
        const int lines = memo->blockCount();
        QTest::keyClick(memo, Qt::Key_Return);
        EXPECT_EQ(focusName(), name);
        EXPECT_EQ(memo->blockCount(), lines + 1);
        EXPECT_EQ(record()->state(), fbd::DataSetState::Edit);

        // Left, the memo gives Enter back to the mover.
        edit("DBEdit10")->setFocus();
        QTest::keyClick(edit("DBEdit10"), Qt::Key_Return);
        EXPECT_EQ(focusName(), "TrViwRegist_Type_Desc");
    }
    // The line breaks reach the record.
    EXPECT_TRUE(value("BUSINESSSCOPE").endsWith("\r\n"));
    EXPECT_TRUE(value("REMARK").endsWith("\r\n"));
}
