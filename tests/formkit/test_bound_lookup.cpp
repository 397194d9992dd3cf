// Lookup combo, combo box and valued check box.
#include "BoundFixture.h"

#include "formkit/DBCheckBox.h"
#include "formkit/DBComboBox.h"
#include "formkit/DBEdit.h"
#include "formkit/DBLookupCombo.h"

#include <QAbstractItemView>
#include <QListView>
#include <QVBoxLayout>

using fk::DBCheckBox;
using fk::DBComboBox;
using fk::DBLookupCombo;
using fktest::BoundFixture;
using fktest::pressKey;
using fbd::DataSetState;

// Checks three controls bound to one record: a lookup combo that stores a code and shows a name, a
// combo box that stores its own text, and a check box that stores one of two values. LookupForm
// binds them all to the same query and feeds the lookup list from a second one. A change by the
// user must put the record into editing and reach the field, and a change to the field must show
// in the control. Several tests then post and read the column back through stored().
static auto *const kFailingDefaults = fk::testing::registerFailingDefaults();

namespace {

// The fixture base is constructed first, so the controls created here can take its window w as
// their parent, which then owns them.
struct LookupForm : BoundFixture
{
    std::unique_ptr<fbd::Query> dict;
    fbd::DataSource dictSource;
    DBLookupCombo *province = new DBLookupCombo(&w);
    DBComboBox *check = new DBComboBox(&w);
    DBCheckBox *flag = new DBCheckBox(QStringLiteral("建立专项维修基金"), &w);
    fk::DBEdit *name = new fk::DBEdit(&w);

    explicit LookupForm(const QStringList &rows) : BoundFixture(rows)
    {
        // Sorting by code fixes the list positions the tests use: 110000 is 0, 120000 is 1, 310000
        // is 2 and 440000 is 3.
        dict = dictionary("select * from TBPROVINCEDIC order by PROVINCENUM");
        dictSource.setDataSet(dict.get());
        auto *l = new QVBoxLayout(&w);
        l->addWidget(province);
        l->addWidget(check);
        l->addWidget(flag);
        l->addWidget(name);
        province->setDataSource(&ds);
        province->setDataField("PROVINCENUM");
        // The combo has two bindings. The data source and data field say where the code is stored;
        // the list source, key field and display field say how a code turns into a name.
        province->setListSource(&dictSource);
        province->setKeyField("PROVINCENUM");
        province->setDisplayField("PROVINCENAME");
        check->setItems({"合格", "不合格"});
        check->setDataSource(&ds);
        check->setDataField("YEARLYCHECK");
        // The two values are given as text although the tests read and set FLAG as an integer, so
        // 1 in the field has to match "1" here.
        flag->setProperty("ValueChecked", "1");
        flag->setProperty("ValueUnchecked", "0");
        flag->setDataSource(&ds);
        flag->setDataField("FLAG");
        name->setDataSource(&ds);
        name->setDataField("CORPNAME");
        w.showActive();
        // The dictionary opens before the record, so the list is filled when the first code has to
        // be shown.
        dict->open();
        q.open();
    }
};

} // namespace

TEST(DBLookupCombo, ShowsTheNameOfTheStoredCode)
{
    LookupForm f({"insert into TCORP (ID, PROVINCENUM) values (1, '310000')"});
    EXPECT_EQ(f.province->listCount(), 4);
    EXPECT_EQ(f.province->text(), "上海市");
    // Looking up and showing the name must not put the record into editing.
    EXPECT_EQ(f.q.state(), DataSetState::Browse);

    // A code that the list does not hold shows as the empty text; the code
    // stays in the record.
    FBD_CHECK(f.q.edit());
    FBD_CHECK(f.q.fieldByName("PROVINCENUM")->setString("999999"));
    EXPECT_EQ(f.province->text(), "");
    EXPECT_EQ(f.q.fieldByName("PROVINCENUM")->asString(), "999999");
    FBD_CHECK(f.q.fieldByName("PROVINCENUM")->clear());
    EXPECT_EQ(f.province->text(), "");
    FBD_CHECK(f.q.cancel());
    // Cancel brings 310000 back into the record, and the combo finds its name again.
    EXPECT_EQ(f.province->text(), "上海市");
}

TEST(DBLookupCombo, ChoosingStoresTheCodeAndStartsEditing)
{
    LookupForm f({"insert into TCORP (ID, PROVINCENUM) values (1, '310000')"});
    QStringList changes;
    // The handler logs each change, so a code stored twice would show up as a second entry.
    FBD_CHECK(f.q.fieldByName("PROVINCENUM")->setOnChange(
        [&](fbd::Field *fl) { changes << fl->asString(); }));
    f.province->setFocus();
    // The combo moves from 310000 at position 2 to 440000 at position 3 without the list being
    // opened.
    pressKey(f.province, Qt::Key_Down); // the next entry, as the keyboard chooses
    EXPECT_EQ(f.q.state(), DataSetState::Edit);
    EXPECT_EQ(f.q.fieldByName("PROVINCENUM")->asString(), "440000");
    EXPECT_EQ(f.province->text(), "广东省");
    EXPECT_EQ(changes, QStringList{"440000"}); // stored at once: the change handler ran

    // The record is already in editing here, so this covers choosing a second time before the
    // post.
    f.province->choose(0);
    EXPECT_EQ(f.q.fieldByName("PROVINCENUM")->asString(), "110000");
    FBD_CHECK(f.q.post());
    EXPECT_EQ(f.stored("PROVINCENUM").toString(), "110000");
}

TEST(DBLookupCombo, ChoosingOnAnEmptyTableStartsANewRow)
{
    LookupForm f(QStringList{});
    EXPECT_EQ(f.province->text(), "");
    // With no record to edit, the choice has to start an insert, and the code for position 1,
    // 120000, must land in that new row.
    f.province->choose(1);
    EXPECT_EQ(f.q.state(), DataSetState::Insert);
    EXPECT_EQ(f.province->text(), "天津市");
    FBD_CHECK(f.q.post());
    EXPECT_EQ(f.stored("PROVINCENUM").toString(), "120000");
}

TEST(DBLookupCombo, FollowsTheListWhenItIsReopened)
{
    LookupForm f({"insert into TCORP (ID, PROVINCENUM) values (1, '310000')"});
    // Narrowed to one region: Shanghai is no longer listed.
    FBD_CHECK(f.dict->close());
    // The query is closed before its text is replaced, and the combo refills when it opens again.
    FBD_CHECK(f.dict->setSql("select * from TBPROVINCEDIC where REGION = 1"));
    FBD_CHECK(f.dict->open());
    EXPECT_EQ(f.province->listCount(), 2);
    // The name is gone because the list no longer holds the code. The record still has 310000,
    // which is why the name returns below once the full list is back.
    EXPECT_EQ(f.province->text(), "");
    FBD_CHECK(f.dict->close());
    // Closing the dictionary empties the list at once, with no stale entries left to choose.
    EXPECT_EQ(f.province->listCount(), 0);
    FBD_CHECK(f.dict->setSql("select * from TBPROVINCEDIC"));
    FBD_CHECK(f.dict->open());
    FBD_CHECK(f.dict->last()); // fetched completely, as the window does
    FBD_CHECK(f.dict->first());
    EXPECT_EQ(f.province->listCount(), 4);
    EXPECT_EQ(f.province->text(), "上海市");
}

TEST(DBLookupCombo, KeyHandlerRunsFirstAndTheKeyStillArrives)
{
    LookupForm f({"insert into TCORP (ID, PROVINCENUM) values (1, '310000')"});
    QStringList seen;
    f.province->onKeyDown = [&](int key, Qt::KeyboardModifiers) {
        // Logs the text shown at the moment of the call. Seeing 上海市 there proves that the handler
        // ran before the combo changed anything.
        seen << QString("key:%1 shown:%2").arg(key == Qt::Key_Delete ? "Delete" : "other", f.province->text());
        if (key == Qt::Key_Delete) {
            // The window's Delete handler: edit and clear the field.
            if (!f.q.isEditing())
                f.q.edit();
            // The guard above starts editing unless the record is already being edited; clearing
            // the field then empties the combo as well.
            f.q.fieldByName("PROVINCENUM")->clear();
        }
    };
    f.province->setFocus();
    pressKey(f.province, Qt::Key_Delete);
    EXPECT_EQ(seen, QStringList{"key:Delete shown:上海市"});
    EXPECT_EQ(f.q.state(), DataSetState::Edit);
    EXPECT_EQ(f.province->text(), "");
    EXPECT_TRUE(f.q.fieldByName("PROVINCENUM")->isNull());
}

TEST(DBLookupCombo, DropDownShowsAtMostEightRowsAndTakesItsWidth)
{
    QStringList rows{"insert into TCORP (ID) values (1)"};
    // Thirty extra provinces, 500000 to 500029, make the list far longer than the drop-down may
    // be.
    for (int i = 0; i < 30; ++i)
        rows << QString("insert into TBPROVINCEDIC values ('%1', '省份%2', 9)").arg(500000 + i).arg(i);
    LookupForm f(rows);
    f.province->setFixedWidth(120);
    f.province->setDropDownWidth(200);
    // The four provinces of the dictionary plus the thirty added here.
    EXPECT_EQ(f.province->listCount(), 34);
    EXPECT_EQ(f.province->maxVisibleItems(), 8);
    f.province->showPopup();
    QAbstractItemView *v = f.province->view();
    ASSERT_TRUE(v->isVisible());
    // Row height depends on the font and style, so the expected height is worked out from the view
    // itself: eight rows, give or take two pixels.
    const int rowHeight = v->sizeHintForRow(0);
    EXPECT_LE(v->viewport()->height(), rowHeight * 8 + 2);
    EXPECT_GE(v->viewport()->height(), rowHeight * 8 - 2);
    // The list must be 200 wide although the combo is just 120; the margin up to 230 leaves room
    // for a frame.
    EXPECT_GE(v->window()->width(), 200);
    EXPECT_LT(v->window()->width(), 230);
    f.province->hidePopup();
}

// The list is a window of its own, made when it first opens: it shows its
// entries in the combo's font, set before or after the first drop-down.
TEST(DBLookupCombo, DropDownListsInTheCombosFont)
{
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before ? "font set before the first drop-down" : "font set after it");
        // A fresh form on each pass, since a list window left from the first pass would spoil the
        // case where it has not been made yet.
        LookupForm f({"insert into TCORP (ID) values (1)"});
        const QFont font(QStringLiteral("DejaVu Serif"), 13);
        if (before)
            f.province->setFont(font);
        // Opening and closing once makes the list window. In the second pass the font is set after
        // this, so it has to reach a window that already exists.
        f.province->showPopup();
        f.province->hidePopup();
        if (!before)
            f.province->setFont(font);
        f.province->showPopup();
        QAbstractItemView *v = f.province->view();
        ASSERT_TRUE(v->isVisible());
        EXPECT_EQ(f.province->font().family(), font.family());
        // family() returns the name that was asked for, so the comparison holds even where that
        // font is not installed.
        EXPECT_EQ(v->font().family(), font.family());
        EXPECT_EQ(v->font().pointSize(), 13);
        EXPECT_EQ(v->window()->font().family(), font.family());
        f.province->hidePopup();
    }
}

TEST(DBComboBox, TypingOrChoosingEditsTheTextField)
{
    LookupForm f({"insert into TCORP (ID, YEARLYCHECK) values (1, '合格')"});
    EXPECT_EQ(f.check->text(), "合格");
    EXPECT_EQ(f.check->count(), 2);
    f.check->setFocus();
    f.check->setCurrentIndex(1);
    // setCurrentIndex alone does not emit activated, which Qt keeps for choices by the user, so
    // the signal is sent by hand.
    emit f.check->activated(1); // the user's choice
    EXPECT_EQ(f.q.state(), DataSetState::Edit);
    // The field is read after the focus has left the combo, so that an edit kept back until then
    // has been written.
    f.name->setFocus();
    EXPECT_EQ(f.q.fieldByName("YEARLYCHECK")->asString(), "不合格");

    f.check->setFocus();
    f.check->lineEdit()->selectAll();
    // The text is not among the items; the combo takes it anyway and stores it as typed.
    fktest::typeText(f.check->lineEdit(), "待定");
    f.name->setFocus();
    EXPECT_EQ(f.q.fieldByName("YEARLYCHECK")->asString(), "待定");
    FBD_CHECK(f.q.post());
    EXPECT_EQ(f.stored("YEARLYCHECK").toString(), "待定");

    // varchar(10): five Chinese characters at most.
    f.check->setFocus();
    f.check->lineEdit()->selectAll();
    // At two bytes each, five characters fill the ten bytes and the sixth is dropped while typing.
    fktest::typeText(f.check->lineEdit(), "一二三四五六");
    EXPECT_EQ(f.check->text(), "一二三四五");
}

TEST(DBCheckBox, StoresItsValues)
{
    LookupForm f({"insert into TCORP (ID, FLAG) values (1, 0)"});
    EXPECT_EQ(f.flag->property("ValueChecked").toString(), "1");
    EXPECT_FALSE(f.flag->isChecked());
    // One click ticks the box, starts editing and writes the field at once, with no change of
    // focus needed.
    f.flag->click();
    EXPECT_TRUE(f.flag->isChecked());
    EXPECT_EQ(f.q.state(), DataSetState::Edit);
    EXPECT_EQ(f.q.fieldByName("FLAG")->asInteger(), 1);
    f.flag->click();
    EXPECT_EQ(f.q.fieldByName("FLAG")->asInteger(), 0);
    f.flag->click();
    FBD_CHECK(f.q.post());
    EXPECT_EQ(f.stored("FLAG").toInt(), 1);

    // Null and other values show cleared.
    FBD_CHECK(f.q.edit());
    FBD_CHECK(f.q.fieldByName("FLAG")->clear());
    EXPECT_FALSE(f.flag->isChecked());
    FBD_CHECK(f.q.fieldByName("FLAG")->setInteger(7));
    // Neither configured value matches 7, so the box shows cleared, and the 1 set next ticks it
    // again.
    EXPECT_FALSE(f.flag->isChecked());
    FBD_CHECK(f.q.fieldByName("FLAG")->setInteger(1));
    EXPECT_TRUE(f.flag->isChecked());
}
