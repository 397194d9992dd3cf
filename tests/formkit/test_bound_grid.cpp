// The grid over the fund records, and number formatting of data edits.
#include "FormkitTestUtil.h"

#include "formkit/DBEdit.h"
#include "formkit/DBGrid.h"
#include "formkit/FormatDBEdit.h"

#include "TestSupport.h"

#include "fbdata/DataSource.h"
#include "fbdata/MemTable.h"
#include "fbdata/Query.h"
#include "fbdata/Transaction.h"
#include "fbdata/UpdateSql.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QVBoxLayout>

using fk::DBGrid;
using fktest::ActiveWindow;
using fbd::DataSetState;

// Drives a grid bound to a real query over a three-row table, then a formatter for number edits
// bound to an in-memory table. FundPage builds the database, query, data source and window, and
// opens the query last. The grid tests then act from one side, through a header click, a key, a
// chosen row or a dataset call, and check that the other side followed. The link runs both ways:
// the dataset's current record and the grid's selected row must name the same year, whatever order
// the rows are shown in.
static auto *const kFailingDefaults = fk::testing::registerFailingDefaults();

namespace {

// The years go in as 2021, 2019, 2020, which is neither ascending nor descending, so a sorted grid
// can be told from an unsorted one. The tick column holds 0, 1 and null to cover its three cases.
const QStringList kFundDdl = {
    "create table TBConsignFundInfo (YEARNUM integer not null primary key, CONSIGNFUND numeric(15,2),"
    " CONSIGNFUNDPAYOUT numeric(15,2), CONSIGNFUNDAREA double precision, CONSIGNFUNDBALANCE numeric(15,2),"
    " PUBEQUIPFIXFUNDSYSTEM integer)",
    "insert into TBConsignFundInfo values (2021, 11, 1, 3.5, 10, 0)",
    "insert into TBConsignFundInfo values (2019, 30.5, 2.25, null, 28.25, 1)",
    "insert into TBConsignFundInfo values (2020, 10.5, 0.5, 1.25, 10, null)",
};

// Members are built from top to bottom and destroyed in reverse, so the order matters: the
// connection needs the database, and the window goes first and takes the grid, its child, with it
// while the data source and query still exist.
struct FundPage
{
    testsupport::TempDatabase db{kFundDdl};
    std::unique_ptr<fbd::Connection> conn = db.connect();
    fbd::Transaction tr;
    fbd::UpdateSql upd;
    fbd::Query q;
    fbd::DataSource ds;
    ActiveWindow w;
    DBGrid *grid = new DBGrid(&w);

    FundPage()
    {
        tr.setDefaultDatabase(conn.get());
        tr.setParams({"read_committed", "rec_version", "nowait"});
        upd.insertSql = "insert into TBConsignFundInfo (YEARNUM, CONSIGNFUND, CONSIGNFUNDPAYOUT,"
                        " CONSIGNFUNDAREA, CONSIGNFUNDBALANCE, PUBEQUIPFIXFUNDSYSTEM) values (:YEARNUM,"
                        " :CONSIGNFUND, :CONSIGNFUNDPAYOUT, :CONSIGNFUNDAREA, :CONSIGNFUNDBALANCE,"
                        " :PUBEQUIPFIXFUNDSYSTEM)";
        upd.modifySql = "update TBConsignFundInfo set YEARNUM = :YEARNUM, CONSIGNFUND = :CONSIGNFUND"
                        " where YEARNUM = :OLD_YEARNUM";
        // The row is found by OLD_YEARNUM, the year it had when read. In the update this is kept
        // apart from YEARNUM, the value being set, so that the key itself can change.
        upd.deleteSql = "delete from TBConsignFundInfo where YEARNUM = :OLD_YEARNUM";
        q.setDatabase(conn.get());
        q.setTransaction(&tr);
        q.setUpdateObject(&upd);
        // There is no order by, so the tests expect the rows in the order they were inserted.
        q.setSql("select * from TBConsignFundInfo");
        ds.setDataSet(&q);
        auto *l = new QVBoxLayout(&w);
        l->addWidget(grid);
        grid->setObjectName("dxDBGrid1");
        grid->addColumn("dxDBGrid1ColumnYearNum", "年份", "YearNum", 44);
        grid->addColumn("dxDBGrid1ColumnConsignFund", "代管资金总额（万元）", "ConsignFund", 139);
        grid->addColumn("dxDBGrid1ColumnConsignFundPayOut", "代管资金支出（万元）", "ConsignFundPayOut", 146);
        // The final false hides the column. It keeps its index, so the balance after it is still
        // column 4.
        grid->addColumn("dxDBGrid1ColumnConsignFundArea", "已建立专项维修资金制度的物业总面积（万平方米）",
                        "ConsignFundArea", 247, false);
        grid->addColumn("dxDBGrid1ColumnConsignFundBalance", "代管资金余额（万元）", "ConsignFundBalance", 151);
        grid->addCheckColumn("dxDBGrid1ColumnPubEquipFixFundSystem", "是否建立维修基金代管制度",
                             "PubEquipFixFundSystem", 117, false);
        grid->setDataSource(&ds);
        w.resize(800, 300);
        w.showActive();
        // The grid is already bound and on screen here, so its rows come from following the
        // dataset as it opens.
        q.open();
    }

    // Reads the year column from top to bottom as shown, so the result reflects sorting and is not
    // the dataset's own order.
    QStringList shownYears() const
    {
        QStringList out;
        for (int r = 0; r < grid->rowCount(); ++r)
            out << grid->cellText(r, 0);
        return out;
    }

    // Sends a press and a release at the same point, which the header takes as a click. The column
    // must be visible, because a hidden section has no width to aim at.
    void clickHeader(int column)
    {
        QHeaderView *h = grid->horizontalHeader();
        // The middle of the section keeps clear of its edges, where a press would start resizing
        // the column. The position is relative to the viewport, which is also where the events are
        // sent.
        const QPoint p(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2);
        QMouseEvent press(QEvent::MouseButtonPress, p, h->viewport()->mapToGlobal(p), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(h->viewport(), &press);
        // On release the left button is the one that changed, but no button is held any more,
        // hence NoButton for the held state.
        QMouseEvent release(QEvent::MouseButtonRelease, p, h->viewport()->mapToGlobal(p), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        // sendEvent delivers directly, so the sort is done when this returns and the caller can
        // check the rows at once.
        QApplication::sendEvent(h->viewport(), &release);
    }
};

} // namespace

TEST(DBGrid, ColumnsHiddenColumnsAndTickTexts)
{
    FundPage p;
    EXPECT_EQ(p.grid->rowCount(), 3); // every record loaded
    EXPECT_EQ(p.shownYears(), (QStringList{"2021", "2019", "2020"})); // the query's order
    EXPECT_EQ(p.grid->model()->headerData(1, Qt::Horizontal).toString(), "代管资金总额（万元）");
    EXPECT_EQ(p.grid->columnWidth(0), 44);
    EXPECT_EQ(p.grid->columnWidth(4), 151);
    EXPECT_TRUE(p.grid->isColumnHidden(3));
    EXPECT_TRUE(p.grid->isColumnHidden(5));
    EXPECT_FALSE(p.grid->isColumnHidden(4));
    EXPECT_EQ(p.grid->horizontalHeader()->contextMenuPolicy(), Qt::PreventContextMenu);
    EXPECT_EQ(p.grid->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(p.grid->column("dxDBGrid1ColumnConsignFundArea")->isVisible(), false);
    // Row 1 is 2019, stored as 30.5; the field has two decimals, so the cell shows 30.50.
    EXPECT_EQ(p.grid->cellText(1, 1), "30.50");

    // Tick-box column: 1 ticked "已建立", 0 and null unticked "未建立".
    EXPECT_EQ(p.grid->cellText(0, 5), "未建立");
    // Column 5 is hidden, yet its text and tick state can still be read by index.
    EXPECT_EQ(p.grid->cellCheckState(0, 5), Qt::Unchecked);
    EXPECT_EQ(p.grid->cellText(1, 5), "已建立");
    EXPECT_EQ(p.grid->cellCheckState(1, 5), Qt::Checked);
    EXPECT_EQ(p.grid->cellText(2, 5), "未建立");
    // The new text shows in the open grid without reloading the query.
    p.grid->column("dxDBGrid1ColumnPubEquipFixFundSystem")->setCheckedText("是");
    EXPECT_EQ(p.grid->cellText(1, 5), "是");
}

TEST(DBGrid, SelectedRowAndCurrentRecordStayInStep)
{
    FundPage p;
    EXPECT_EQ(p.grid->currentRow(), 0);
    EXPECT_EQ(p.grid->selectionModel()->currentIndex().row(), 0);

    // Shown row 2 is the third record inserted, 2020, so the dataset has to move there.
    p.grid->selectShownRow(2);
    EXPECT_EQ(p.q.fieldByName("YEARNUM")->asInteger(), 2020);

    // The opposite direction: the dataset moves to 2019 and the selection must go to row 1.
    ASSERT_TRUE(p.q.locate("YEARNUM", 2019));
    EXPECT_EQ(p.grid->selectionModel()->currentIndex().row(), 1);
    EXPECT_TRUE(p.grid->selectionModel()->isRowSelected(1, QModelIndex()));

    // Keyboard navigation moves the record too.
    p.grid->setFocus();
    // Down goes from row 1 to row 2, which takes the dataset from 2019 to 2020.
    fktest::pressKey(p.grid, Qt::Key_Down);
    EXPECT_EQ(p.q.fieldByName("YEARNUM")->asInteger(), 2020);
}

TEST(DBGrid, HeaderClickSortsAndTheCurrentRecordFollows)
{
    FundPage p;
    // 2020 starts in row 2 and lands in row 1 once sorted. A selection that kept its row number
    // instead of its record would end up on 2021.
    ASSERT_TRUE(p.q.locate("YEARNUM", 2020));
    p.clickHeader(0);
    EXPECT_EQ(p.shownYears(), (QStringList{"2019", "2020", "2021"}));
    EXPECT_EQ(p.grid->selectionModel()->currentIndex().row(), 1); // 2020 stays selected
    EXPECT_EQ(p.q.fieldByName("YEARNUM")->asInteger(), 2020);
    p.clickHeader(0);
    EXPECT_EQ(p.shownYears(), (QStringList{"2021", "2020", "2019"}));

    // The shown row chosen is the record the dataset moves to.
    p.grid->selectShownRow(2);
    // Row 2 is 2019 in this descending view but 2020 in the query's order, so the result shows
    // that the row number is translated through the sort.
    EXPECT_EQ(p.q.fieldByName("YEARNUM")->asInteger(), 2019);

    p.clickHeader(1); // by amount, numerically
    // A different column starts ascending again: 10.5, 11, 30.5 gives 2020, 2021, 2019.
    EXPECT_EQ(p.shownYears(), (QStringList{"2020", "2021", "2019"}));
    EXPECT_EQ(p.grid->cellText(p.grid->currentRow(), 0), "2019");
}

TEST(DBGrid, FollowsInsertPostCancelDeleteAndReopen)
{
    FundPage p;
    FBD_CHECK(p.q.append());
    // The new row is there as soon as append is called, before anything is posted.
    EXPECT_EQ(p.grid->rowCount(), 4);
    FBD_CHECK(p.q.fieldByName("YEARNUM")->setInteger(2022));
    FBD_CHECK(p.q.fieldByName("PUBEQUIPFIXFUNDSYSTEM")->setInteger(1));
    // Values set on the field show in the grid while the record is still unposted.
    EXPECT_EQ(p.grid->cellText(p.grid->currentRow(), 0), "2022");
    EXPECT_EQ(p.grid->cellText(p.grid->currentRow(), 5), "已建立");
    // While the record is edited, the selection cannot leave it.
    p.grid->selectShownRow(0);
    EXPECT_EQ(p.q.state(), DataSetState::Insert);
    EXPECT_EQ(p.grid->cellText(p.grid->currentRow(), 0), "2022");
    FBD_CHECK(p.q.post());
    EXPECT_EQ(p.shownYears(), (QStringList{"2021", "2019", "2020", "2022"}));

    FBD_CHECK(p.q.append());
    EXPECT_EQ(p.grid->rowCount(), 5);
    FBD_CHECK(p.q.cancel());
    EXPECT_EQ(p.grid->rowCount(), 4);

    ASSERT_TRUE(p.q.locate("YEARNUM", 2019));
    FBD_CHECK(p.q.deleteRecord());
    EXPECT_EQ(p.shownYears(), (QStringList{"2021", "2020", "2022"}));
    // Which neighbour becomes current after a delete is left open; grid and dataset just have to
    // agree on it.
    EXPECT_EQ(p.grid->cellText(p.grid->currentRow(), 0), p.q.fieldByName("YEARNUM")->asString());

    FBD_CHECK(p.q.close());
    EXPECT_EQ(p.grid->rowCount(), 0);
    FBD_CHECK(p.q.open());
    // Three again: three rows at first, one inserted and one deleted.
    EXPECT_EQ(p.grid->rowCount(), 3);
}

TEST(DBGrid, DoubleClickReachesTheWindowAlsoOnAnEmptyGrid)
{
    FundPage p;
    int clicks = 0;
    // Starts at -1 so that a handler that never ran cannot be mistaken for one that saw no
    // records.
    int recordsSeen = -1;
    p.grid->onDoubleClick = [&](DBGrid *g) {
        ++clicks;
        recordsSeen = g->dataSet()->recordCount();
    };
    // visualRect gives viewport coordinates, and the event goes to the viewport as well.
    const QPoint inRow = p.grid->visualRect(p.grid->model()->index(1, 0)).center();
    QMouseEvent dbl(QEvent::MouseButtonDblClick, inRow, p.grid->viewport()->mapToGlobal(inRow),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(p.grid->viewport(), &dbl);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(recordsSeen, 3);

    FBD_CHECK(p.q.close());
    FBD_CHECK(p.q.setSql("select * from TBConsignFundInfo where YEARNUM < 0"));
    FBD_CHECK(p.q.open());
    // With no rows there is no cell to aim at, so a fixed point in the blank area is used.
    const QPoint empty(20, 20);
    QMouseEvent dbl2(QEvent::MouseButtonDblClick, empty, p.grid->viewport()->mapToGlobal(empty),
                     Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(p.grid->viewport(), &dbl2);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(recordsSeen, 0);
}

TEST(FormatDBEdit, FormatsTheDecimalEditsOfItsWindowWhileActive)
{
    // An in-memory table, as the statistics use them, and the fund dialog's
    // "0.00".
    fbd::MemTable t;
    t.addField("TotalArea", fbd::FieldKind::Double);
    t.addField("Fund", fbd::FieldKind::Numeric, 8, 4);
    t.addField("Count", fbd::FieldKind::Integer);
    t.addField("Name", fbd::FieldKind::String, 20);
    fbd::DataSource ds;
    ds.setDataSet(&t);
    ActiveWindow w;
    auto *area = new fk::DBEdit(&w);
    auto *fund = new fk::DBEdit(&w);
    auto *count = new fk::DBEdit(&w);
    auto *name = new fk::DBEdit(&w);
    // Naming std::pair in the first entry fixes the element type as an edit and a const char
    // pointer; the braced entries after it convert to that type.
    for (auto [e, f] : {std::pair{area, "TotalArea"}, {fund, "Fund"}, {count, "Count"}, {name, "Name"}}) {
        e->setDataSource(&ds);
        e->setDataField(f);
    }
    fk::FormatDBEdit format(&w);
    format.setProperty("InpressFormat", "0.00");
    FBD_CHECK(t.open());
    FBD_CHECK(t.append());
    FBD_CHECK(t.fieldByName("TotalArea")->setFloat(3.5));
    FBD_CHECK(t.fieldByName("Fund")->setString("12.3456"));
    FBD_CHECK(t.fieldByName("Count")->setInteger(7));
    FBD_CHECK(t.fieldByName("Name")->setString("3.5"));
    FBD_CHECK(t.post());
    // The format is set but not yet active, so the value shows unformatted.
    EXPECT_EQ(area->text(), "3.5");

    format.SetActive(true);
    // Activating reformats edits that already show a value: 3.5 gains a zero and 12.3456 is
    // rounded to 12.35.
    EXPECT_EQ(area->text(), "3.50");
    EXPECT_EQ(fund->text(), "12.35");
    EXPECT_EQ(count->text(), "7");   // not a decimal field
    EXPECT_EQ(name->text(), "3.5");  // text stays text
    FBD_CHECK(t.edit());
    // A value that changes while the formatter is active is formatted too, and the half in the
    // third decimal rounds up to 1234.01.
    FBD_CHECK(t.fieldByName("TotalArea")->setFloat(1234.005));
    EXPECT_EQ(area->text(), "1234.01");

    format.SetActive(false);
    // All three decimals come back, so the formatter changed the shown text and left the field's
    // value alone.
    EXPECT_EQ(area->text(), "1234.005");

    // An empty format (the editor window's) changes nothing.
    fk::FormatDBEdit plain(&w);
    plain.SetActive(true);
    EXPECT_EQ(area->text(), "1234.005");
}
