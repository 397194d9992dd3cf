// The fund records page and the fund record dialog, driven through the real
// plug-in: the list, its buttons and their states, the dialog's year checks
// and its add and change modes, and what each posted or deleted record
// leaves in the database (committed at once, independently of the
// enterprise record's unsaved edits).
//
// The dialog is modal: each test acts on it from inside its event loop
// (a zero-time single shot queued before the click that opens it) and the
// dialog is closed again before control returns to the test.
#include "EditorFixture.h"

#include "fbdata/Field.h"
#include "formkit/DBCheckBox.h"
#include "formkit/DBEdit.h"
#include "formkit/DBGrid.h"
#include "formkit/Fonts.h"
#include "formkit/FormatDBEdit.h"
#include "formkit/SpinEdit.h"

#include "fbdata/DataSource.h"

#include <QDate>
#include <QDir>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QSpontaneKeyEvent>
#include <QTimer>
#include <QWheelEvent>

#include <cstdlib>
#include <functional>

using testsupport::EditorFixture;

namespace {

const QString kQuestion = QStringLiteral("确认要删除当前所选择的物业维修基金信息吗？");
const QString kGone = QStringLiteral("该条数据已不存在！");
const QString kUpdateFailed = QStringLiteral("更新数据失败，请刷新后再试！");
const QString kBadYear = QStringLiteral("年份没有输入或输入不合理，请重新输入！");
const QString kYearExists = QStringLiteral("此年份的物业维修基金情况已经存在！");
const QString kCannotSave = QStringLiteral("该条数据已不存在，不能保存！");

const QString kFundRow = QStringLiteral(
    "select YEARNUM, CONSIGNFUND, CONSIGNFUNDPAYOUT, CONSIGNFUNDAREA, CONSIGNFUNDBALANCE, PUBEQUIPFIXFUNDSYSTEM "
    "from TBConsignFundInfo where YEARNUM = %1");
const QString kFundYears = QStringLiteral("select YEARNUM from TBConsignFundInfo order by YEARNUM");

int thisYear()
{
    return QDate::currentDate().year();
}

// The shown fund dialog, found as the active modal window.
QDialog *shownFundDialog()
{
    if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
        if (d->objectName() == QLatin1String("frmConsignFund"))
            return d;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("frmConsignFund") && w->isVisible())
            return qobject_cast<QDialog *>(w);
    return nullptr;
}

template <typename T = QWidget>
T *part(QDialog *dlg, const char *name)
{
    T *w = dlg->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << "no " << name << " in the fund dialog";
    return w;
}

// Types a year into the spin edit as a user does: select all, type.
void typeYear(QDialog *dlg, const QString &text)
{
    auto *spin = part<fk::SpinEdit>(dlg, "RxSpinEdit1");
    spin->selectAll();
    QTest::keyClick(spin, Qt::Key_Delete);
    if (!text.isEmpty())
        QTest::keyClicks(spin, text);
}

void typeNumber(QDialog *dlg, const char *edit, const QString &text)
{
    auto *e = part<fk::DBEdit>(dlg, edit);
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
}

// Whether w (or the edit inside it) has the dialog's focus.
bool focusOn(QDialog *dlg, QWidget *w)
{
    QWidget *f = dlg->focusWidget();
    return f && (f == w || w->isAncestorOf(f));
}

void clickOK(QDialog *dlg)
{
    part<QPushButton>(dlg, "btnOK")->click();
}

void clickCancel(QDialog *dlg)
{
    part<QPushButton>(dlg, "btnCancel")->click();
}

class FundFixture : public EditorFixture
{
protected:
    // The editor on the fund page.
    void openFundPage(demodb::Seed seed = demodb::Seed::Demo, const QStringList &sql = {})
    {
        ASSERT_NO_FATAL_FAILURE(openEditor(seed, sql));
        find<QTabWidget>("PC_CorpInfo")->setCurrentIndex(1);
        QApplication::processEvents();
    }

    fk::DBGrid *grid() const { return find<fk::DBGrid>("dxDBGrid1"); }
    fbd::Query *fund() const { return query("IBQ_ConsignFundInfo"); }
    QPushButton *button(const char *name) const { return find<QPushButton>(QString::fromLatin1(name)); }

    // The years in the grid, as shown.
    QStringList shownYears() const
    {
        QStringList out;
        for (int r = 0; r < grid()->rowCount(); ++r)
            out << grid()->cellText(r, 0);
        return out;
    }
    int shownRowOf(int year) const { return int(shownYears().indexOf(QString::number(year))); }
    void selectYear(int year)
    {
        const int row = shownRowOf(year);
        ASSERT_GE(row, 0) << year;
        grid()->selectShownRow(row);
        ASSERT_EQ(fund()->fieldByName("YearNum")->asInteger(), year);
    }
    qint64 currentYear() const { return fund()->fieldByName("YearNum")->asInteger(); }

    // Opens the dialog with `open` and runs `act` on it while it is shown.
    // The dialog must have closed itself when `act` returns; if it has not,
    // the test fails and the dialog is closed so that nothing hangs.
    void withDialog(const std::function<void()> &open, const std::function<void(QDialog *)> &act)
    {
        bool ran = false;
        bool stillOpen = false;
        QTimer::singleShot(0, [&] {
            ran = true;
            QDialog *dlg = shownFundDialog();
            if (!dlg) {
                ADD_FAILURE() << "the fund dialog is not shown";
                return;
            }
            QPointer<QDialog> guard(dlg);
            act(dlg);
            if (guard && guard->isVisible()) {
                stillOpen = true;
                guard->done(0);
            }
        });
        open();
        QApplication::processEvents();
        EXPECT_TRUE(ran) << "the dialog never ran its loop";
        EXPECT_FALSE(stillOpen) << "the fund dialog did not close";
        EXPECT_EQ(shownFundDialog(), nullptr);
    }
    void withAddDialog(const std::function<void(QDialog *)> &act)
    {
        withDialog([this] { button("btnConsignFundInsert")->click(); }, act);
    }
    void withChangeDialog(const std::function<void(QDialog *)> &act)
    {
        withDialog([this] { button("btnConsignFundEdit")->click(); }, act);
    }
    void doubleClickGrid(int shownRow)
    {
        QWidget *vp = grid()->viewport();
        QPoint at = vp->rect().center();
        if (shownRow >= 0)
            at = grid()->visualRect(grid()->model()->index(shownRow, 0)).center();
        QTest::mouseDClick(vp, Qt::LeftButton, {}, at);
    }
};

class FundPage : public FundFixture
{
};
class FundDialog : public FundFixture
{
};
class FundCommit : public FundFixture
{
protected:
    void commitWithPendingEnterpriseEdits(bool thenFailedSave);
};

} // namespace

// ---------------------------------------------------------------------------
// The page.

TEST_F(FundPage, ListLoadsOnEveryVisitOfThePage)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    EXPECT_FALSE(fund()->active()) << "not opened before the first visit";
    auto *pc = find<QTabWidget>("PC_CorpInfo");
    pc->setCurrentIndex(1);
    QApplication::processEvents();
    ASSERT_TRUE(fund()->active());
    EXPECT_EQ(shownYears(), QStringList({"2021", "2022", "2023"}));
    EXPECT_EQ(grid()->cellText(0, 1), "1250.00");
    // The hidden tick-box column reads the flag.
    EXPECT_EQ(grid()->cellText(0, 5), "已建立");
    EXPECT_EQ(grid()->cellText(2, 5), "未建立");

    // Another user adds a year; returning to the page shows it.
    db->exec({"insert into TBConsignFundInfo (YEARNUM, CONSIGNFUND) values (2024, 10)"});
    pc->setCurrentIndex(0);
    QApplication::processEvents();
    EXPECT_EQ(shownYears().size(), 3);
    pc->setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_EQ(shownYears(), QStringList({"2021", "2022", "2023", "2024"}));
}

TEST_F(FundPage, ChangeAndDeleteNeedARecord)
{
    ASSERT_NO_FATAL_FAILURE(openFundPage(demodb::Seed::Demo, {"delete from TBConsignFundInfo"}));
    EXPECT_EQ(grid()->rowCount(), 0);
    EXPECT_FALSE(button("btnConsignFundEdit")->isEnabled());
    EXPECT_FALSE(button("btnConsignFundDelete")->isEnabled());
    EXPECT_TRUE(button("btnConsignFundInsert")->isEnabled());
    EXPECT_TRUE(button("btnConsignFundRefresh")->isEnabled());

    fk::testing::ScriptedMessages msgs;
    withAddDialog([](QDialog *dlg) {
        typeYear(dlg, "2030");
        clickOK(dlg);
        clickCancel(dlg);
    });
    EXPECT_EQ(shownYears(), QStringList({"2030"}));
    EXPECT_TRUE(button("btnConsignFundEdit")->isEnabled());
    EXPECT_TRUE(button("btnConsignFundDelete")->isEnabled());
}

TEST_F(FundPage, DoubleClickAddsOnAnEmptyGridAndChangesARow)
{
    ASSERT_NO_FATAL_FAILURE(openFundPage(demodb::Seed::Demo, {"delete from TBConsignFundInfo"}));
    QString okCaption;
    int year = 0;
    withDialog([this] { doubleClickGrid(-1); },
               [&](QDialog *dlg) {
                   okCaption = part<QPushButton>(dlg, "btnOK")->text();
                   year = part<fk::SpinEdit>(dlg, "RxSpinEdit1")->value();
                   EXPECT_EQ(fund()->state(), fbd::DataSetState::Insert);
                   clickCancel(dlg);
               });
    EXPECT_EQ(okCaption, "添加");
    EXPECT_EQ(year, thisYear());
    // The pending record was discarded by the refresh.
    EXPECT_EQ(fund()->state(), fbd::DataSetState::Browse);
    EXPECT_EQ(grid()->rowCount(), 0);

    db->exec({"insert into TBConsignFundInfo (YEARNUM, CONSIGNFUND) values (2021, 1)",
              "insert into TBConsignFundInfo (YEARNUM, CONSIGNFUND) values (2022, 2)"});
    button("btnConsignFundRefresh")->click();
    ASSERT_EQ(grid()->rowCount(), 2);
    const int row = shownRowOf(2022);
    withDialog([&] { doubleClickGrid(row); },
               [&](QDialog *dlg) {
                   okCaption = part<QPushButton>(dlg, "btnOK")->text();
                   year = part<fk::SpinEdit>(dlg, "RxSpinEdit1")->value();
                   EXPECT_EQ(fund()->state(), fbd::DataSetState::Edit);
                   clickCancel(dlg);
               });
    EXPECT_EQ(okCaption, "确认");
    EXPECT_EQ(year, 2022);
}

TEST_F(FundPage, RefreshReturnsToTheCurrentYearOrTheFirstRow)
{
    ASSERT_NO_FATAL_FAILURE(openFundPage());
    ASSERT_NO_FATAL_FAILURE(selectYear(2022));
    button("btnConsignFundRefresh")->click();
    EXPECT_EQ(currentYear(), 2022);
    EXPECT_EQ(grid()->currentRow(), shownRowOf(2022));

    // A changed year: the list comes back on the record's new year.
    fk::testing::ScriptedMessages msgs;
    withChangeDialog([](QDialog *dlg) {
        typeYear(dlg, "2030");
        clickOK(dlg);
    });
    EXPECT_EQ(currentYear(), 2030);
    EXPECT_EQ(grid()->currentRow(), shownRowOf(2030));

    // The current year removed by another user: the first row.
    db->exec({"delete from TBConsignFundInfo where YEARNUM = 2030"});
    button("btnConsignFundRefresh")->click();
    EXPECT_EQ(fund()->recNo(), 0);
    EXPECT_EQ(shownYears().size(), 2);

    // Closing the add dialog discards the record it appended last; the
    // list comes back on the year confirmed last.
    ASSERT_NO_FATAL_FAILURE(selectYear(2021));
    withAddDialog([](QDialog *dlg) {
        typeYear(dlg, "2031");
        clickOK(dlg);
        typeYear(dlg, "2032");
        clickOK(dlg);
        clickCancel(dlg);
    });
    EXPECT_EQ(fund()->state(), fbd::DataSetState::Browse);
    EXPECT_EQ(currentYear(), 2032);
    EXPECT_EQ(grid()->currentRow(), shownRowOf(2032));

    // One year added, from another row: the list comes back on it too.
    ASSERT_NO_FATAL_FAILURE(selectYear(2021));
    withAddDialog([](QDialog *dlg) {
        typeYear(dlg, "2033");
        clickOK(dlg);
        clickCancel(dlg);
    });
    EXPECT_EQ(currentYear(), 2033);
    EXPECT_EQ(grid()->currentRow(), shownRowOf(2033));

    // None added: back on the year that was current before.
    ASSERT_NO_FATAL_FAILURE(selectYear(2031));
    withAddDialog([](QDialog *dlg) { clickCancel(dlg); });
    EXPECT_EQ(fund()->state(), fbd::DataSetState::Browse);
    EXPECT_EQ(currentYear(), 2031);
    EXPECT_EQ(grid()->currentRow(), shownRowOf(2031));
}

// The year's spin edit steps with the wheel only while it has the focus;
// otherwise the wheel is the dialog's.
TEST_F(FundDialog, WheelStepsTheYearOnlyWhileItHasTheFocus)
{
    ASSERT_NO_FATAL_FAILURE(openFundPage());
    fk::testing::ScriptedMessages msgs;
    withAddDialog([](QDialog *dlg) {
        auto *spin = part<fk::SpinEdit>(dlg, "RxSpinEdit1");
        auto *total = part<fk::DBEdit>(dlg, "DBEdtConsignFund");
        auto turn = [&](int steps) {
            const QPointF at = QPointF(spin->rect().center());
            QWheelEvent e(at, spin->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
            QSpontaneKeyEvent::setSpontaneous(&e);
            qApp->notify(spin, &e);
            QApplication::processEvents();
        };
        const int year = spin->value();
        total->setFocus();
        QApplication::processEvents();
        turn(-1);
        EXPECT_EQ(spin->value(), year);
        EXPECT_TRUE(focusOn(dlg, total)) << "the wheel took the focus";
        spin->setFocus();
        QApplication::processEvents();
        turn(-1);
        EXPECT_EQ(spin->value(), year - 1);
        clickCancel(dlg);
    });
}

TEST_F(FundPage, DeleteAsksFirst)
{
    ASSERT_NO_FATAL_FAILURE(openFundPage());
    ASSERT_NO_FATAL_FAILURE(selectYear(2022));
    {
        fk::testing::ScriptedMessages msgs({fk::mrCancel});
        button("btnConsignFundDelete")->click();
        ASSERT_EQ(msgs.requests().size(), 1u);
        EXPECT_EQ(msgs.requests()[0].text, kQuestion);
        EXPECT_EQ(msgs.requests()[0].type, fk::mtConfirmation);
        EXPECT_EQ(msgs.requests()[0].buttons, fk::MsgDlgButtons({fk::mbOK, fk::mbCancel}));
    }
    EXPECT_EQ(shownYears().size(), 3);
    EXPECT_EQ(committed(kFundYears), QStringList({"2021", "2022", "2023"}));

    {
        fk::testing::ScriptedMessages msgs({fk::mrOk});
        button("btnConsignFundDelete")->click();
        EXPECT_EQ(msgs.requests().size(), 1u);
    }
    EXPECT_EQ(shownYears(), QStringList({"2021", "2023"}));
    EXPECT_EQ(committed(kFundYears), QStringList({"2021", "2023"}));
}

TEST_F(FundPage, DeletingARowAnotherUserRemovedSaysSoAndRefreshes)
{
    ASSERT_NO_FATAL_FAILURE(openFundPage());
    ASSERT_NO_FATAL_FAILURE(selectYear(2022));
    db->exec({"delete from TBConsignFundInfo where YEARNUM = 2022",
              "insert into TBConsignFundInfo (YEARNUM, CONSIGNFUND) values (2024, 10)"});
    {
        fk::testing::ScriptedMessages msgs({fk::mrOk, fk::mrOk});
        button("btnConsignFundDelete")->click();
        ASSERT_EQ(msgs.requests().size(), 2u);
        EXPECT_EQ(msgs.requests()[1].text, kGone);
        EXPECT_EQ(msgs.requests()[1].type, fk::mtInformation);
    }
    // Refreshed: the other user's row is there as well.
    EXPECT_EQ(shownYears(), QStringList({"2021", "2023", "2024"}));
    EXPECT_EQ(committed(kFundYears), QStringList({"2021", "2023", "2024"}));
}

// ---------------------------------------------------------------------------
// The dialog.

TEST_F(FundDialog, LayoutAndNoWayToCloseButTheButtons)
{
    ASSERT_NO_FATAL_FAILURE(openFundPage());
    withAddDialog([this](QDialog *dlg) {
        EXPECT_EQ(dlg->windowTitle(), "专业维修资金代管情况");
        EXPECT_TRUE(dlg->isModal());
        EXPECT_EQ(dlg->width(), fk::dp(393, dlg));
        EXPECT_EQ(dlg->font(), fk::designFont());
        auto *pages = part<QTabWidget>(dlg, "PageControl1");
        ASSERT_EQ(pages->count(), 1);
        EXPECT_EQ(pages->widget(0)->objectName(), "TabSheet1");
        EXPECT_EQ(pages->tabText(0), "专业维修资金代管情况");
        EXPECT_EQ(part<QLabel>(dlg, "Image1")->size(), QSize(fk::dp(32, dlg), fk::dp(32, dlg)));

        auto *spin = part<fk::SpinEdit>(dlg, "RxSpinEdit1");
        EXPECT_EQ(spin->maxValue(), 2099);
        EXPECT_EQ(spin->maxLength(), 4);
        const struct
        {
            const char *edit;
            const char *field;
            const char *label;
        } edits[] = {
            {"DBEdtConsignFund", "ConsignFund", "代管资金总额（万元）"},
            {"DBEdtConsignFundPayOut", "ConsignFundPayOut", "代管资金支出（万元）"},
            {"DBEdtConsignFundBalance", "ConsignFundBalance", "代管资金余额（万元）"},
        };
        for (const auto &e : edits) {
            auto *edit = part<fk::DBEdit>(dlg, e.edit);
            EXPECT_EQ(edit->dataField(), e.field);
            EXPECT_EQ(edit->dataSource(), find<fbd::DataSource>("DS_ConsignFundInfo"));
            EXPECT_EQ(edit->maxLength(), 12);
            EXPECT_EQ(edit->accessibleName(), e.label);
            // Numbers follow "0.00" while the dialog is shown.
            EXPECT_EQ(edit->numberFormat(), "0.00") << e.edit;
            EXPECT_TRUE(edit->isVisible());
        }
        EXPECT_EQ(spin->accessibleName(), "年份");
        EXPECT_TRUE(part<fk::FormatDBEdit>(dlg, "FormatDBEdit1")->isActive());

        // The custody flag and its area are never shown.
        EXPECT_FALSE(part<QGroupBox>(dlg, "GroupBox1")->isVisible());
        auto *flag = part<fk::DBCheckBox>(dlg, "VRAXDBCheckBox1");
        EXPECT_EQ(flag->text(), "建立专项维修基金");
        EXPECT_EQ(flag->dataField(), "PubEquipFixFundSystem");
        EXPECT_EQ(flag->valueChecked(), "1");
        EXPECT_EQ(flag->valueUnchecked(), "0");
        EXPECT_EQ(part<fk::DBEdit>(dlg, "DBEdtConsignFundArea")->dataField(), "ConsignFundArea");
        EXPECT_EQ(part<fk::DBEdit>(dlg, "DBEdtConsignFundArea")->accessibleName(),
                  "已建立专项维修资金制度的物业总面积（万平方米）");

        // Tab order: year, total, expenditure, balance.
        QList<QWidget *> order;
        for (QWidget *w = spin->nextInFocusChain(); w != spin && order.size() < 4; w = w->nextInFocusChain())
            if (w->isVisibleTo(dlg) && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()
                && !spin->isAncestorOf(w))
                order << w;
        ASSERT_EQ(order.size(), 4);
        EXPECT_EQ(order[0]->objectName(), "DBEdtConsignFund");
        EXPECT_EQ(order[1]->objectName(), "DBEdtConsignFundPayOut");
        EXPECT_EQ(order[2]->objectName(), "DBEdtConsignFundBalance");
        EXPECT_EQ(order[3]->objectName(), "btnOK");

        EXPECT_EQ(part<QWidget>(dlg, "Panel1")->height(), fk::dp(34, dlg));
        auto *ok = part<QPushButton>(dlg, "btnOK");
        auto *cancel = part<QPushButton>(dlg, "btnCancel");
        EXPECT_EQ(ok->text(), "添加");
        EXPECT_EQ(cancel->text(), "取消");
        EXPECT_EQ(ok->size(), QSize(fk::dp(80, dlg), fk::dp(22, dlg)));
        EXPECT_EQ(cancel->size(), ok->size());
        EXPECT_LT(ok->x(), cancel->x());
        // Anchored right.
        EXPECT_LE(dlg->width() - (cancel->x() + cancel->width()), fk::dp(12, dlg));

        // Centred on the host's main window.
        const QPoint d = dlg->frameGeometry().center() - main->frameGeometry().center();
        EXPECT_LE(std::abs(d.x()), 2);
        EXPECT_LE(std::abs(d.y()), 2);

        // A render for a person to look at (not compared).
        QDir().mkpath(QStringLiteral(ORVA_SHOTS_DIR));
        dlg->grab().save(QStringLiteral(ORVA_SHOTS_DIR "/fund-dialog.png"));

        // No close button; the close request and Escape are refused.
        EXPECT_FALSE(dlg->windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(dlg->close());
        QTest::keyClick(dlg, Qt::Key_Escape);
        dlg->reject();
        EXPECT_TRUE(dlg->isVisible());
        clickCancel(dlg);
    });
}

TEST_F(FundDialog, YearFrom1949)
{
    ASSERT_NO_FATAL_FAILURE(openFundPage());
    const struct
    {
        QString typed;
        bool accepted;
    } cases[] = {{"1948", false}, {"", false}, {"0", false}, {"1949", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        fk::testing::ScriptedMessages msgs;
        msgs.setExpectAllUsed(false);
        bool focusOnYear = false;
        withAddDialog([&](QDialog *dlg) {
            auto *spin = part<fk::SpinEdit>(dlg, "RxSpinEdit1");
            typeYear(dlg, c.typed);
            part<fk::DBEdit>(dlg, "DBEdtConsignFund")->setFocus();
            if (!c.accepted)
                msgs.push(fk::mrOk);
            clickOK(dlg);
            focusOnYear = focusOn(dlg, spin);
            clickCancel(dlg);
        });
        if (c.accepted) {
            EXPECT_TRUE(msgs.requests().empty());
            EXPECT_EQ(committed(kFundRow.arg(c.typed)).size(), 1);
        } else {
            ASSERT_EQ(msgs.requests().size(), 1u);
            EXPECT_EQ(msgs.requests()[0].text, kBadYear);
            EXPECT_EQ(msgs.requests()[0].type, fk::mtInformation);
            EXPECT_EQ(msgs.requests()[0].buttons, fk::MsgDlgButtons({fk::mbOK}));
            EXPECT_TRUE(focusOnYear);
        }
    }
    EXPECT_EQ(committed(kFundYears), QStringList({"1949", "2021", "2022", "2023"}));
}

// Several years in a row: each confirmed year is stored at once, the dialog
// stays open on the launch year with "关闭", and a year entered twice is
// refused the second time.
TEST_F(FundDialog, AddModeStoresOneYearAfterAnother)
{
    ASSERT_NO_FATAL_FAILURE(openFundPage());
    fk::testing::ScriptedMessages msgs({fk::mrOk});
    withAddDialog([&](QDialog *dlg) {
        auto *spin = part<fk::SpinEdit>(dlg, "RxSpinEdit1");
        auto *cancel = part<QPushButton>(dlg, "btnCancel");
        EXPECT_EQ(spin->value(), thisYear());

        typeYear(dlg, "2030");
        typeNumber(dlg, "DBEdtConsignFund", "100.5");
        typeNumber(dlg, "DBEdtConsignFundPayOut", "20");
        typeNumber(dlg, "DBEdtConsignFundBalance", "80.5");
        clickOK(dlg);
        EXPECT_TRUE(msgs.requests().empty());
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(committed(kFundRow.arg(2030)), QStringList({"2030|100.50|20.00|<null>|80.50|0"}));
        EXPECT_EQ(spin->value(), thisYear());
        EXPECT_EQ(cancel->text(), "关闭");
        EXPECT_TRUE(focusOn(dlg, spin));
        // A fresh record, empty but for the flag.
        EXPECT_EQ(fund()->state(), fbd::DataSetState::Insert);
        EXPECT_EQ(part<fk::DBEdit>(dlg, "DBEdtConsignFund")->text(), "");
        EXPECT_EQ(fund()->fieldByName("PubEquipFixFundSystem")->asInteger(), 0);

        typeYear(dlg, "2031");
        typeNumber(dlg, "DBEdtConsignFund", "7");
        clickOK(dlg);
        EXPECT_EQ(committed(kFundRow.arg(2031)), QStringList({"2031|7.00|<null>|<null>|<null>|0"}));

        typeYear(dlg, "2031");
        clickOK(dlg);
        ASSERT_EQ(msgs.requests().size(), 1u);
        EXPECT_EQ(msgs.requests()[0].text, kYearExists);
        EXPECT_TRUE(dlg->isVisible());

        clickCancel(dlg);
    });
    EXPECT_EQ(committed(kFundYears), QStringList({"2021", "2022", "2023", "2030", "2031"}));
    EXPECT_EQ(shownYears().size(), 5);
    EXPECT_EQ(fund()->state(), fbd::DataSetState::Browse);
}

// Change mode checks the year only when it was changed; a changed year
// moves the row to it.
TEST_F(FundDialog, ChangeModeChecksAChangedYearOnly)
{
    ASSERT_NO_FATAL_FAILURE(openFundPage());
    ASSERT_NO_FATAL_FAILURE(selectYear(2022));
    {
        fk::testing::ScriptedMessages msgs;
        withChangeDialog([](QDialog *dlg) {
            EXPECT_EQ(part<QPushButton>(dlg, "btnOK")->text(), "确认");
            EXPECT_EQ(part<fk::DBEdit>(dlg, "DBEdtConsignFund")->text(), "1380.00");
            typeNumber(dlg, "DBEdtConsignFund", "1400");
            clickOK(dlg);
        });
        EXPECT_TRUE(msgs.requests().empty());
    }
    EXPECT_EQ(committed(kFundRow.arg(2022)), QStringList({"2022|1400.00|402.00|38.20|978.00|1"}));

    {
        fk::testing::ScriptedMessages msgs({fk::mrOk});
        withChangeDialog([&](QDialog *dlg) {
            typeYear(dlg, "2023");
            clickOK(dlg);
            EXPECT_EQ(msgs.lastText(), kYearExists);
            EXPECT_TRUE(dlg->isVisible());
            typeYear(dlg, "2030");
            clickOK(dlg);
        });
        EXPECT_EQ(msgs.requests().size(), 1u);
    }
    const QString out = isql("select YEARNUM, CONSIGNFUND, CONSIGNFUNDAREA, PUBEQUIPFIXFUNDSYSTEM "
                             "from TBConsignFundInfo order by YEARNUM");
    EXPECT_TRUE(out.contains(QRegularExpression(R"(\b2030\s+1400\.00\s+38\.20\s+1\b)"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QRegularExpression(R"(\b2022\b)"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QRegularExpression(R"(\b2023\s+1456\.30\b)"))) << out.toStdString();
}

TEST_F(FundDialog, CancelDiscardsTheChanges)
{
    ASSERT_NO_FATAL_FAILURE(openFundPage());
    ASSERT_NO_FATAL_FAILURE(selectYear(2021));
    withChangeDialog([](QDialog *dlg) {
        typeYear(dlg, "2040");
        typeNumber(dlg, "DBEdtConsignFund", "1");
        // As leaving the edit for the button does.
        part<fk::DBEdit>(dlg, "DBEdtConsignFund")->dataLink()->writeBack();
        clickCancel(dlg);
    });
    EXPECT_EQ(fund()->state(), fbd::DataSetState::Browse);
    EXPECT_EQ(committed(kFundRow.arg(2021)), QStringList({"2021|1250.00|310.50|36.80|939.50|1"}));
    EXPECT_EQ(grid()->cellText(shownRowOf(2021), 1), "1250.00");
    EXPECT_EQ(currentYear(), 2021);

    // Add mode: an entered but unconfirmed record is not stored.
    withAddDialog([](QDialog *dlg) {
        typeYear(dlg, "2041");
        typeNumber(dlg, "DBEdtConsignFund", "5");
        clickCancel(dlg);
    });
    EXPECT_EQ(committed(kFundYears), QStringList({"2021", "2022", "2023"}));
    EXPECT_EQ(shownYears().size(), 3);
}

// A post the database refuses keeps the dialog open with the record still
// being entered; so does a change to a row that another user removed.
TEST_F(FundDialog, RefusedPostKeepsTheRecordInTheDialog)
{
    ASSERT_NO_FATAL_FAILURE(openFundPage(
        demodb::Seed::Demo,
        {"create exception E_FUND_REFUSED 'refused'",
         "create trigger TRG_FUND_REFUSE for TBConsignFundInfo before insert as begin "
         "if (new.YEARNUM = 2066) then exception E_FUND_REFUSED; end"}));
    {
        fk::testing::ScriptedMessages msgs({fk::mrOk});
        withAddDialog([&](QDialog *dlg) {
            typeYear(dlg, "2066");
            typeNumber(dlg, "DBEdtConsignFund", "66");
            clickOK(dlg);
            // The dialog's message, the engine's text below it.
            EXPECT_TRUE(msgs.lastText().startsWith(kCannotSave + "\n\n详细信息：")) << msgs.lastText().toStdString();
            EXPECT_TRUE(msgs.lastText().contains("refused")) << msgs.lastText().toStdString();
            EXPECT_TRUE(dlg->isVisible());
            EXPECT_EQ(fund()->state(), fbd::DataSetState::Insert);
            EXPECT_EQ(fund()->fieldByName("YearNum")->asInteger(), 2066);
            EXPECT_EQ(part<fk::DBEdit>(dlg, "DBEdtConsignFund")->text(), "66.00");
            EXPECT_EQ(part<QPushButton>(dlg, "btnCancel")->text(), "取消");
            clickCancel(dlg);
        });
    }
    EXPECT_EQ(committed(kFundYears), QStringList({"2021", "2022", "2023"}));

    ASSERT_NO_FATAL_FAILURE(selectYear(2022));
    {
        fk::testing::ScriptedMessages msgs({fk::mrOk});
        withChangeDialog([&](QDialog *dlg) {
            db->exec({"delete from TBConsignFundInfo where YEARNUM = 2022"});
            typeNumber(dlg, "DBEdtConsignFund", "9");
            clickOK(dlg);
            EXPECT_EQ(msgs.lastText(), kCannotSave);
            EXPECT_TRUE(dlg->isVisible());
            EXPECT_EQ(fund()->state(), fbd::DataSetState::Edit);
            clickCancel(dlg);
        });
    }
    EXPECT_EQ(committed(kFundYears), QStringList({"2021", "2023"}));
    EXPECT_EQ(shownYears(), QStringList({"2021", "2023"}));
}

// ---------------------------------------------------------------------------
// Commits.

// A commit the database refuses (a commit trigger) is rolled back and
// reported; the transaction stays usable for the next record.
TEST_F(FundCommit, RefusedCommitIsRolledBackAndReported)
{
    ASSERT_NO_FATAL_FAILURE(openFundPage(
        demodb::Seed::Demo,
        {"create exception E_FUND_COMMIT 'commit refused'",
         "create trigger TRG_FUND_COMMIT on transaction commit as begin "
         "if (exists(select 1 from TBConsignFundInfo where YEARNUM = 2077) "
         "or not exists(select 1 from TBConsignFundInfo where YEARNUM = 2021)) "
         "then exception E_FUND_COMMIT; end"}));
    {
        fk::testing::ScriptedMessages msgs({fk::mrOk});
        withAddDialog([&](QDialog *dlg) {
            typeYear(dlg, "2077");
            clickOK(dlg);
            ASSERT_EQ(msgs.requests().size(), 1u);
            EXPECT_EQ(msgs.requests()[0].text, kUpdateFailed);
            EXPECT_EQ(msgs.requests()[0].type, fk::mtInformation);
            EXPECT_EQ(committed(kFundRow.arg(2077)), QStringList());
            // The dialog goes on as after any confirmed year.
            EXPECT_EQ(part<QPushButton>(dlg, "btnCancel")->text(), "关闭");
            typeYear(dlg, "2078");
            clickOK(dlg);
            EXPECT_EQ(msgs.requests().size(), 1u);
            EXPECT_EQ(committed(kFundRow.arg(2078)).size(), 1);
            clickCancel(dlg);
        });
    }
    EXPECT_EQ(committed(kFundYears), QStringList({"2021", "2022", "2023", "2078"}));
    EXPECT_EQ(shownYears().size(), 4);

    // A delete whose commit is refused: rolled back; the grid shows the
    // deletion until the list is refreshed.
    ASSERT_NO_FATAL_FAILURE(selectYear(2021));
    {
        fk::testing::ScriptedMessages msgs({fk::mrOk, fk::mrOk});
        button("btnConsignFundDelete")->click();
        ASSERT_EQ(msgs.requests().size(), 2u);
        EXPECT_EQ(msgs.requests()[1].text, kUpdateFailed);
    }
    EXPECT_EQ(shownRowOf(2021), -1);
    EXPECT_EQ(committed(kFundRow.arg(2021)).size(), 1);
    button("btnConsignFundRefresh")->click();
    EXPECT_GE(shownRowOf(2021), 0);
}

// Fund records are committed on the window's transaction while the
// enterprise record has unsaved edits: the commit does not write those
// edits, and whatever happens to them afterwards (cancelled, or a save that
// fails and rolls back) leaves the fund record stored.
void FundCommit::commitWithPendingEnterpriseEdits(bool thenFailedSave)
{
    const QString name = QStringLiteral("select CORPNAME from tbwycorpbasicinfo");
    ASSERT_NO_FATAL_FAILURE(openEditor());
    const QStringList before = committed(name);
    auto *nameEdit = find<fk::DBEdit>("DBEdit1");
    nameEdit->end(false);
    QTest::keyClicks(nameEdit, "X");
    fbd::Query *corp = query("IBQ_CorpInfo");
    ASSERT_TRUE(corp->isEditing());
    // As leaving the edit does.
    nameEdit->dataLink()->writeBack();
    const QString edited = corp->fieldByName("CORPNAME")->asString();
    ASSERT_TRUE(edited.endsWith("X"));

    find<QTabWidget>("PC_CorpInfo")->setCurrentIndex(1);
    QApplication::processEvents();
    {
        fk::testing::ScriptedMessages msgs;
        withAddDialog([](QDialog *dlg) {
            typeYear(dlg, "2030");
            clickOK(dlg);
            // Closing rolls the unconfirmed record back; the enterprise
            // record's edits stay in its query all the same.
            clickCancel(dlg);
        });
    }
    EXPECT_EQ(committed(kFundRow.arg(2030)).size(), 1);
    EXPECT_EQ(committed(name), before);
    EXPECT_TRUE(corp->isEditing());
    EXPECT_EQ(corp->fieldByName("CORPNAME")->asString(), edited);
    EXPECT_TRUE(find<QWidget>("btnSave")->isEnabled());

    if (thenFailedSave) {
        // What a save that fails after posting the record does.
        corp->post();
        find<fbd::Transaction>("IBTransaction1")->rollbackRetaining();
    } else {
        corp->cancel();
    }
    EXPECT_EQ(committed(kFundRow.arg(2030)).size(), 1);
    EXPECT_EQ(committed(name), before);
}

TEST_F(FundCommit, SurvivesCancelledEnterpriseEdits)
{
    commitWithPendingEnterpriseEdits(false);
}

TEST_F(FundCommit, SurvivesAFailedEnterpriseSave)
{
    commitWithPendingEnterpriseEdits(true);
}

// A malformed amount is refused by the amount's label, the column only in
// the detail; the focus goes back to it and nothing is stored. The dialog's
// number edits take only what can be a number (and at most 12 characters,
// so no amount typed there exceeds its column).
TEST_F(FundDialog, AMalformedAmountIsRefusedByItsLabel)
{
    ASSERT_NO_FATAL_FAILURE(openFundPage(demodb::Seed::Demo));
    fk::testing::ScriptedMessages msgs({fk::mrOk, fk::mrOk});
    msgs.setExpectAllUsed(false);
    withAddDialog([&](QDialog *dlg) {
        typeYear(dlg, "2067");
        typeNumber(dlg, "DBEdtConsignFund", "1e3x,5");
        EXPECT_EQ(part<fk::DBEdit>(dlg, "DBEdtConsignFund")->text(), "135");
        typeNumber(dlg, "DBEdtConsignFund", "-");
        clickOK(dlg);
        ASSERT_FALSE(msgs.requests().empty());
        EXPECT_TRUE(msgs.lastText().startsWith("代管资金总额（万元）只能输入数字（可带一个正负号和一个小数点），“-”不是有效的数值"))
            << msgs.lastText().toStdString();
        EXPECT_FALSE(msgs.lastText().section("详细信息", 0, 0).contains("CONSIGNFUND", Qt::CaseInsensitive));
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_TRUE(focusOn(dlg, part<fk::DBEdit>(dlg, "DBEdtConsignFund")));
        clickCancel(dlg);
    });
    EXPECT_EQ(committed(kFundYears), QStringList({"2021", "2022", "2023"}));
}
