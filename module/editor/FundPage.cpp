// The fund records page: one row per year of maintenance funds held in
// custody. Records are added and changed in the fund record dialog
// (utConsignFund), which edits the page's current record through the page's
// data source; the grid itself is read-only. Every posted or deleted record
// is committed at once on the window's transaction, retaining it. The
// enterprise record's unsaved edits stay in its query until the save posts
// them, so these commits and rollbacks never write or lose them.
#include "Fm_CorpInfo.h"

#include "utConsignFund.h"

#include "fbdata/Connection.h"
#include "fbdata/DataSource.h"
#include "fbdata/Field.h"
#include "fbdata/Query.h"
#include "fbdata/Transaction.h"
#include "formkit/DBGrid.h"
#include "formkit/MessageDlg.h"

#include <QPushButton>
#include <QTabWidget>

#include <optional>

#include <utility>

namespace orva {

namespace {

constexpr int kFundPageIndex = 1;
const QString kYearField = QStringLiteral("YearNum");

// Commits a fund record's change; when the commit fails the change is
// rolled back and the user told. The grid keeps what it shows until the
// next refresh.
void commitFundChange(fbd::Transaction *transaction)
{
    try {
        transaction->commitRetaining();
    } catch (const std::exception &) {
        try {
            transaction->rollbackRetaining();
        } catch (const std::exception &) {
            // The message below covers it: the user refreshes and sees what
            // the database holds.
        }
        fk::MessageDlg(QStringLiteral("更新数据失败，请刷新后再试！"), fk::mtInformation, {fk::mbOK}, 0);
    }
}

// The year of the fund query's current record; none when the query is
// closed or the record has no year yet (a new record).
std::optional<qint64> currentFundYear(fbd::Query *funds)
{
    if (!funds->active() || funds->isEmpty())
        return std::nullopt;
    const fbd::Field *f = funds->fieldByName(kYearField);
    if (f->isNull())
        return std::nullopt;
    return f->asInteger();
}

// Reopens the list on the given year; without one, or when it is gone, the
// first row is current.
void reopenFundsAt(fbd::Query *funds, std::optional<qint64> year)
{
    funds->close();
    funds->open();
    if (year)
        funds->locate(kYearField, QVariant(qlonglong(*year)));
}

} // namespace

// Every visit to the fund page reloads the list, so that records entered by
// other users appear; the query stays closed until the first visit.
void TFm_CorpInfo::PC_CorpInfoChange()
{
    if (PC_CorpInfo->currentIndex() != kFundPageIndex)
        return;
    IBQ_ConsignFundInfo->close();
    IBQ_ConsignFundInfo->open();
}

void TFm_CorpInfo::btnConsignFundRefreshClick()
{
    reopenFundsAt(IBQ_ConsignFundInfo, currentFundYear(IBQ_ConsignFundInfo));
}

// The add dialog closes on the blank record it appended after the last
// year it stored: the list returns to that last stored year, or, when none
// was stored, to the year that was current before the dialog. With the
// connection gone the list cannot be read again: it stays as shown (the
// dialog has told the user why its change was not stored) and the next
// visit of the page reads it.
void TFm_CorpInfo::btnConsignFundInsertClick()
{
    std::optional<qint64> year = currentFundYear(IBQ_ConsignFundInfo);
    const fbd::DataSet::Event commit = IBQ_ConsignFundInfo->afterPost;
    IBQ_ConsignFundInfo->afterPost = [&year, commit](fbd::DataSet *d) {
        const fbd::Field *f = d->fieldByName(kYearField);
        if (!f->isNull())
            year = f->asInteger();
        if (commit)
            commit(d);
    };
    struct Restore
    {
        fbd::Query *funds;
        const fbd::DataSet::Event &commit;
        ~Restore() { funds->afterPost = commit; }
    } restore{IBQ_ConsignFundInfo, commit};
    const drafts::Draft *draft = std::exchange(FundDraftToApply, nullptr);
    ShowFundDialogForAdd(DS_ConsignFundInfo, IBTransaction1, this, draft);
    if (!IBQ_ConsignFundInfo->database() || !IBQ_ConsignFundInfo->database()->isLost())
        reopenFundsAt(IBQ_ConsignFundInfo, year);
}

void TFm_CorpInfo::btnConsignFundEditClick()
{
    const drafts::Draft *restore = std::exchange(FundDraftToApply, nullptr);
    ShowFundDialogForEdit(DS_ConsignFundInfo, IBTransaction1, this, restore);
    if (!IBQ_ConsignFundInfo->database() || !IBQ_ConsignFundInfo->database()->isLost())
        btnConsignFundRefreshClick();
}

void TFm_CorpInfo::dxDBGrid1DblClick()
{
    if (IBQ_ConsignFundInfo->isEmpty())
        btnConsignFundInsertClick();
    else
        btnConsignFundEditClick();
}

void TFm_CorpInfo::btnConsignFundDeleteClick()
{
    if (fk::MessageDlg(QStringLiteral("确认要删除当前所选择的物业维修基金信息吗？"), fk::mtConfirmation,
                       {fk::mbOK, fk::mbCancel}, 0)
        != fk::mrOk)
        return;
    bool gone = false;
    try {
        IBQ_ConsignFundInfo->deleteRecord();
        // A row that another user removed first: the delete statement finds
        // nothing to remove.
        gone = IBQ_ConsignFundInfo->rowsAffected() == 0;
    } catch (const std::exception &) {
        gone = true;
    }
    if (gone) {
        fk::MessageDlg(QStringLiteral("该条数据已不存在！"), fk::mtInformation, {fk::mbOK}, 0);
        btnConsignFundRefreshClick();
    }
}

// "修改" and "删除" are offered exactly when there is a record to act on.
void TFm_CorpInfo::DS_ConsignFundInfoDataChange(fbd::DataSource *, fbd::Field *)
{
    btnConsignFundEdit->setEnabled(IBQ_ConsignFundInfo->active() && !IBQ_ConsignFundInfo->isEmpty());
    btnConsignFundDelete->setEnabled(btnConsignFundEdit->isEnabled());
}

// Every new record starts without a custody system.
void TFm_CorpInfo::IBQ_ConsignFundInfoAfterInsert(fbd::DataSet *DataSet)
{
    DataSet->fieldByName(QStringLiteral("PubEquipFixFundSystem"))->setInteger(0);
}

void TFm_CorpInfo::IBQ_ConsignFundInfoAfterPost(fbd::DataSet *)
{
    commitFundChange(IBTransaction1);
}

void TFm_CorpInfo::IBQ_ConsignFundInfoAfterDelete(fbd::DataSet *)
{
    commitFundChange(IBTransaction1);
}

void TFm_CorpInfo::IBQ_ConsignFundInfoAfterCancel(fbd::DataSet *)
{
    IBTransaction1->rollbackRetaining();
}

} // namespace orva
