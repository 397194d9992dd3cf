#pragma once
// The fund record dialog: adds yearly fund records, several in a row, or
// changes one. It holds no data of its own: its edits are bound to the fund
// page's data source, so it edits the current record of the page's fund
// query, and every record it posts is committed by the query's after-post
// rule. The year is typed into a spin edit that is not bound; it is copied
// into the record when the user confirms and the year has been accepted.
//
// The dialog closes only through its two buttons: the title bar offers no
// close button, and the window's close request and Escape are refused.
#include "UnitModalAncestor.h"

#include <QDateTime>
#include <QStringList>

#include <memory>

class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;

namespace fbd {
class DataSet;
class DataSource;
class Query;
class Transaction;
} // namespace fbd

namespace orva::drafts {
struct Draft;
}

namespace fk {
class DBCheckBox;
class DBEdit;
class FormatDBEdit;
class SpinEdit;
} // namespace fk

namespace orva {

class TfrmConsignFund : public TFrmModalAncestor
{
    Q_OBJECT
public:
    // The form's tag.
    enum TFundMode { fmAdd = 1, fmChange = 2 };

    // `source` is the fund page's data source, which every data-bound
    // control of the dialog uses; `transaction` is the editor window's,
    // on which the scratch query runs.
    TfrmConsignFund(fbd::DataSource *source, fbd::Transaction *transaction, QWidget *owner = nullptr);
    ~TfrmConsignFund() override; // runs FormDestroy

    // ---- Layout ------------------------------------------------------------
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QLabel *Image1 = nullptr;   // 32 x 32 icon, top left
    QFrame *Bevel1 = nullptr;   // the line under it
    fk::SpinEdit *RxSpinEdit1 = nullptr;          // year, not bound
    fk::DBEdit *DBEdtConsignFund = nullptr;       // ConsignFund
    fk::DBEdit *DBEdtConsignFundPayOut = nullptr; // ConsignFundPayOut
    fk::DBEdit *DBEdtConsignFundBalance = nullptr; // ConsignFundBalance
    QGroupBox *GroupBox1 = nullptr;               // hidden, never shown
    fk::DBCheckBox *VRAXDBCheckBox1 = nullptr;    // PubEquipFixFundSystem
    fk::DBEdit *DBEdtConsignFundArea = nullptr;   // ConsignFundArea
    QWidget *Panel1 = nullptr;                    // bottom panel
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

    // ---- Non-visual components ------------------------------------------
    fbd::Query *IBQTemp = nullptr;          // duplicate-year check
    fk::FormatDBEdit *FormatDBEdit1 = nullptr;

    // ---- State ---------------------------------------------------------------
    int Tag = 0;                            // TFundMode
    fbd::DataSet *FundDataSet = nullptr;    // the fund page's query
    QDateTime LaunchTime;                   // when the add dialog was opened
    int YearAtShow = 0;                     // the year in the spin edit at show

    // ---- Handlers ------------------------------------------------------------
    void FormShow();
    void FormDestroy();
    // True when the year in the spin edit may be used.
    bool ValidateYear();
    void btnOKClick();
    void btnCancelClick();

    // The year in the spin edit, bounded by its range as the spin edit reads
    // it.
    int EnteredYear() const;

    // Closes the dialog with a modal result (fk::mrOk, fk::mrCancel); the
    // only way the dialog closes.
    void CloseModal(int modalResult);

    void reject() override;

    // ---- Drafts of the entries --------------------------------------------
    // Written as the entries are taken (an amount left, a second after the
    // last keystroke, the year changed), removed when the record is stored
    // or the user cancels; one file per database location and year ("new"
    // for a record being added).
    void WriteDraft(bool wait = false);
    void RemoveDraft();
    // A draft to put back into the dialog when it is shown (the user chose
    // "恢复" for it); merged with the row stored now in change mode.
    const drafts::Draft *DraftToApply = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void createLayout(fbd::DataSource *source);
    bool YearRecorded(int year);
    // Change mode: the record against its row as stored now. False when
    // the user keeps the other user's amounts (or the row is gone: lost).
    bool MergeWithStoredRow(bool &lost);
    // Writes the amounts still pending in the edits; false (after telling
    // the user, with the focus on the edit) when one is refused.
    bool WritePendingAmounts();

    void startDrafts();
    void applyDraft(const drafts::Draft &d);
    QString draftKey() const;

    bool m_shown = false;
    bool m_mayClose = false;
    struct DraftState;
    struct DraftStateDeleter
    {
        void operator()(DraftState *s) const;
    };
    std::unique_ptr<DraftState, DraftStateDeleter> m_draft;
};

// Creates the dialog in add mode on the page's fund query (a new record is
// inserted), shows it modally, centred on mainForm's window, and frees it
// when it closes. Returns the modal result.
int ShowFundDialogForAdd(fbd::DataSource *source, fbd::Transaction *transaction, QWidget *mainForm,
                         const drafts::Draft *restore = nullptr);

// The same in change mode on the query's current record.
int ShowFundDialogForEdit(fbd::DataSource *source, fbd::Transaction *transaction, QWidget *mainForm,
                          const drafts::Draft *restore = nullptr);

// The fund table as drafts name it, and the labels of what a fund draft
// holds ("年份", "代管资金总额（万元）", ...).
extern const QString kFundDraftTable;
QStringList FundDraftLabels(const drafts::Draft &d);

} // namespace orva
