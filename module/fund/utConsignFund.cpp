/*
 * Runs the dialog that adds or changes one year's record of maintenance funds held in custody. The
 * two functions at the end create it, put the dataset into insert or edit state and run it
 * modally; the amounts are data-bound, while the year sits in a spin edit and reaches the record
 * just before the post. Confirming validates the year, flushes typed amounts, merges a changed row
 * with what is stored now, then posts. While the record is being edited, two timers save the
 * entries as a draft, which a later run can merge back in. The mode, the dataset and the year must
 * be set before the dialog is shown, because the first show takes its baselines from them.
 */
#include "utConsignFund.h"

#include "ut0Data.h"

#include "Draft.h"
#include "DraftStore.h"

#include "db/Columns.h"
#include "db/Statements.h"

#include "fbdata/Connection.h"
#include "fbdata/DataSet.h"
#include "fbdata/DataSource.h"
#include "fbdata/Error.h"
#include "fbdata/Field.h"
#include "fbdata/Query.h"
#include "fbdata/ThreeWayMerge.h"
#include "fbdata/Transaction.h"
#include "formkit/Accessibility.h"
#include "formkit/DBCheckBox.h"
#include "formkit/DBEdit.h"
#include "formkit/FailureMessage.h"
#include "formkit/Fonts.h"
#include "formkit/FormatDBEdit.h"
#include "formkit/Guard.h"
#include "formkit/MessageDlg.h"
#include "formkit/SpinEdit.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace orva {

namespace {

// Button captions of the dialog's unit.
const QString kAddCaption = QStringLiteral("添加");
const QString kCloseCaption = QStringLiteral("关闭");

// No edit is bound to this column: the spin edit's value is copied into it by btnOKClick().
const QString kYearField = QStringLiteral("YearNum");

// Years before this one are refused; the spin edit's maximum bounds them
// from above.
constexpr int kFirstYear = 1949;
// ValidateYear() does not test this bound itself; it relies on EnteredYear() clamping to the spin
// edit's range.
constexpr int kLastYear = 2099;

void inform(const QString &text)
{
    fk::MessageDlg(text, fk::mtInformation, {fk::mbOK}, 0);
}

// Returns the object with its own type, so a control can be created, named and assigned in one
// expression.
template <typename T>
T *named(T *obj, const char *name)
{
    obj->setObjectName(QString::fromLatin1(name));
    return obj;
}

} // namespace

const QString kFundDraftTable = QStringLiteral("TBConsignFundInfo");

namespace {

// The amounts the dialog edits, with the labels the user knows them by.
struct Amount
{
    const char *column;
    const char *label;
};
// The order here is the order in which FundDraftLabels() lists the amounts.
const Amount kAmounts[] = {
    {"ConsignFund", "代管资金总额（万元）"},
    {"ConsignFundPayOut", "代管资金支出（万元）"},
    {"ConsignFundBalance", "代管资金余额（万元）"},
};
// Key of the year in a draft's extra values. The year is kept apart from the amounts because it is
// not read from a bound edit.
const QString kDraftYear = QStringLiteral("year");

// Finds a column whatever its letter case, since the keys come from the dataset's field names. A
// missing column and one stored as null can both give a null result; draftHolds() tells them
// apart.
QVariant draftValue(const QMap<QString, QVariant> &row, const QString &column)
{
    for (auto it = row.cbegin(); it != row.cend(); ++it)
        if (it.key().compare(column, Qt::CaseInsensitive) == 0)
            return it.value();
    return QVariant();
}

// True also for a column held with a null value, which is how a draft records an amount the user
// emptied.
bool draftHolds(const QMap<QString, QVariant> &row, const QString &column)
{
    for (auto it = row.cbegin(); it != row.cend(); ++it)
        if (it.key().compare(column, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

// Names what a draft contains, the year first and then the amounts. An amount counts whether it
// was converted (entered) or kept as raw text (pending), and is listed once even if it were in
// both.
QStringList FundDraftLabels(const drafts::Draft &d)
{
    QStringList labels;
    if (d.extra.contains(kDraftYear))
        labels << QStringLiteral("年份");
    for (const Amount &a : kAmounts) {
        const QString column = QString::fromLatin1(a.column);
        bool held = draftHolds(d.entered, column);
        for (auto it = d.pending.cbegin(); it != d.pending.cend() && !held; ++it)
            held = it.key().compare(column, Qt::CaseInsensitive) == 0;
        if (held)
            labels << QString::fromUtf8(a.label);
    }
    return labels;
}

// Exists only while drafts are on: startDrafts() creates it, and the draft methods return at once
// when it is null.
struct TfrmConsignFund::DraftState
{
    std::unique_ptr<drafts::DraftWriter> writer;
    QString token = drafts::writerToken();
    QString location;
    QString path;
    // The first timer follows changes in the record, the second follows typing; both end in
    // WriteDraft().
    QTimer taken, idle;
    // Time of the first draft of the current record in UTC, kept over rewrites and cleared by
    // RemoveDraft().
    QDateTime started;
    bool failureTold = false;
    // Set while applyDraft() fills the dialog, so that its own changes start no timer and write no
    // draft.
    bool applying = false;
    // Tells WriteDraft() that a draft was handed to the writer and must be removed if the entries
    // return to their starting state.
    bool wrote = false;
};

// Defined here because DraftState is a complete type only in this source file, and deleting it
// needs the complete type.
void TfrmConsignFund::DraftStateDeleter::operator()(DraftState *s) const
{
    delete s;
}

TfrmConsignFund::TfrmConsignFund(fbd::DataSource *source, fbd::Transaction *transaction, QWidget *owner)
    : TFrmModalAncestor(owner)
{
    setObjectName(QStringLiteral("frmConsignFund"));
    setWindowTitle(QStringLiteral("专业维修资金代管情况"));
    // A dialog border with a title and no close button: the dialog closes
    // through its buttons only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setSizeGripEnabled(false);

    // Parented to the dialog, so that binding the dialog's components finds
    // it; its transaction is the editor window's.
    IBQTemp = named(new fbd::Query(this), "IBQTemp");
    IBQTemp->setTransaction(transaction);
    FormatDBEdit1 = named(new fk::FormatDBEdit(this), "FormatDBEdit1");
    FormatDBEdit1->setInpressFormat(QStringLiteral("0.00"));

    createLayout(source);

    connect(btnOK, &QPushButton::clicked, this, [this] { fk::guarded(this, [this] { btnOKClick(); }); });
    // The Cancel button carries the modal result Cancel: the dialog closes
    // after the click handler has run, whatever it did.
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        // The handler is guarded on its own, so an error in it is dealt with before the next
        // statement and does not keep the dialog open.
        fk::guarded(this, [this] { btnCancelClick(); });
        CloseModal(fk::mrCancel);
    });
}

TfrmConsignFund::~TfrmConsignFund()
{
    // Errors while unbinding reach the default error display; the dialog
    // goes all the same.
    fk::guarded(nullptr, [this] { FormDestroy(); });
}

// Builds the controls in code. The source is needed here because the amount edits and the check
// box are bound as they are created.
void TfrmConsignFund::createLayout(fbd::DataSource *source)
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    PageControl1 = named(new QTabWidget(this), "PageControl1");
    TabSheet1 = named(new QWidget, "TabSheet1");
    PageControl1->addTab(TabSheet1, QStringLiteral("专业维修资金代管情况"));
    root->addWidget(PageControl1, 1);

    auto *v = new QVBoxLayout(TabSheet1);
    v->setContentsMargins(fk::dp(8, this), fk::dp(6, this), fk::dp(8, this), fk::dp(8, this));
    v->setSpacing(fk::dp(4, this));

    Image1 = named(new QLabel(TabSheet1), "Image1");
    Image1->setFixedSize(fk::dp(32, this), fk::dp(32, this));
    Image1->setPixmap(style()->standardIcon(QStyle::SP_FileDialogInfoView, nullptr, this)
                          .pixmap(fk::dp(32, this), fk::dp(32, this)));
    v->addWidget(Image1, 0, Qt::AlignLeft);
    Bevel1 = named(new QFrame(TabSheet1), "Bevel1");
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    v->addWidget(Bevel1);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(fk::dp(4, this));
    grid->setVerticalSpacing(fk::dp(6, this));
    grid->setColumnStretch(1, 1);
    v->addLayout(grid);

    auto label = [this](const char *name, const QString &text, QWidget *parent) {
        auto *l = named(new QLabel(text, parent), name);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    // Creates an edit bound to one column of the source. The field name given here is also what
    // the merge labels and pending draft texts are matched by.
    auto numberEdit = [&](const char *name, const QString &field, QWidget *parent) {
        auto *e = named(new fk::DBEdit(parent), name);
        e->setDataSource(source);
        e->setDataField(field);
        return e;
    };

    RxSpinEdit1 = named(new fk::SpinEdit(TabSheet1), "RxSpinEdit1");
    RxSpinEdit1->setMaxValue(kLastYear);
    RxSpinEdit1->setMaxLength(4);
    DBEdtConsignFund = numberEdit("DBEdtConsignFund", QStringLiteral("ConsignFund"), TabSheet1);
    DBEdtConsignFundPayOut = numberEdit("DBEdtConsignFundPayOut", QStringLiteral("ConsignFundPayOut"), TabSheet1);
    DBEdtConsignFundBalance = numberEdit("DBEdtConsignFundBalance", QStringLiteral("ConsignFundBalance"), TabSheet1);
    for (fk::DBEdit *e : {DBEdtConsignFund, DBEdtConsignFundPayOut, DBEdtConsignFundBalance})
        e->setMaxLength(12);

    // One entry per visible row: the label's object name, its text and the control it belongs to.
    // The position in the array gives the grid row.
    const struct
    {
        const char *name;
        QString text;
        QWidget *control;
    } rows[] = {
        {"Label1", QStringLiteral("年份"), RxSpinEdit1},
        {"Label2", QStringLiteral("代管资金总额（万元）"), DBEdtConsignFund},
        {"Label3", QStringLiteral("代管资金支出（万元）"), DBEdtConsignFundPayOut},
        {"Label4", QStringLiteral("代管资金余额（万元）"), DBEdtConsignFundBalance},
    };
    int r = 0;
    for (const auto &row : rows) {
        QLabel *l = label(row.name, row.text, TabSheet1);
        fk::pairLabel(l, row.control);
        grid->addWidget(l, r, 0);
        grid->addWidget(row.control, r, 1);
        ++r;
    }

    // The custody-system flag and the area under it are part of the record
    // but not set here: the group is never shown.
    GroupBox1 = named(new QGroupBox(TabSheet1), "GroupBox1");
    auto *g = new QGridLayout(GroupBox1);
    VRAXDBCheckBox1 = named(new fk::DBCheckBox(QStringLiteral("建立专项维修基金"), GroupBox1), "VRAXDBCheckBox1");
    VRAXDBCheckBox1->setDataSource(source);
    VRAXDBCheckBox1->setDataField(QStringLiteral("PubEquipFixFundSystem"));
    VRAXDBCheckBox1->setValueChecked(QStringLiteral("1"));
    VRAXDBCheckBox1->setValueUnchecked(QStringLiteral("0"));
    g->addWidget(VRAXDBCheckBox1, 0, 0, 1, 2);
    DBEdtConsignFundArea = numberEdit("DBEdtConsignFundArea", QStringLiteral("ConsignFundArea"), GroupBox1);
    QLabel *areaLabel = label("Label5", QStringLiteral("已建立专项维修资金制度\n的物业总面积（万平方米）"), GroupBox1);
    fk::pairLabel(areaLabel, DBEdtConsignFundArea);
    g->addWidget(areaLabel, 1, 0);
    g->addWidget(DBEdtConsignFundArea, 1, 1);
    // Hidden before the height is computed below, so the group takes no room in the layout.
    GroupBox1->setVisible(false);
    v->addWidget(GroupBox1);
    v->addStretch(1);

    Panel1 = named(new QWidget(this), "Panel1");
    Panel1->setFixedHeight(fk::dp(34, this));
    auto *h = new QHBoxLayout(Panel1);
    h->setContentsMargins(fk::dp(6, this), 0, fk::dp(8, this), 0);
    h->setSpacing(fk::dp(8, this));
    h->addStretch(1);
    btnOK = named(new QPushButton(QStringLiteral("确认"), Panel1), "btnOK");
    btnCancel = named(new QPushButton(QStringLiteral("取消"), Panel1), "btnCancel");
    for (QPushButton *b : {btnOK, btnCancel}) {
        b->setFixedSize(fk::dp(80, this), fk::dp(22, this));
        // Enter in an edit does not press a button.
        b->setAutoDefault(false);
        b->setDefault(false);
        h->addWidget(b);
    }
    root->addWidget(Panel1);

    setTabOrder(RxSpinEdit1, DBEdtConsignFund);
    setTabOrder(DBEdtConsignFund, DBEdtConsignFundPayOut);
    setTabOrder(DBEdtConsignFundPayOut, DBEdtConsignFundBalance);
    setTabOrder(DBEdtConsignFundBalance, btnOK);
    setTabOrder(btnOK, btnCancel);

    setFixedWidth(fk::dp(393, this));
    // Must come after all controls are in place, since the height is taken from the finished
    // layout.
    setFixedHeight(sizeHint().height());
}

// ---------------------------------------------------------------------------

void TfrmConsignFund::showEvent(QShowEvent *event)
{
    TFrmModalAncestor::showEvent(event);
    // FormShow() runs once per dialog. Spontaneous show events come from the window system, for
    // example when a minimised window is restored, and are not a first show.
    if (m_shown || event->spontaneous())
        return;
    m_shown = true;
    fk::guarded(this, [this] { FormShow(); });
}

void TfrmConsignFund::FormShow()
{
    if (DM0Data)
        DM0Data->BindFormDataSets(this, false);
    // The baseline for the duplicate check and for drafts in change mode. It is read before a
    // draft is applied, so a year restored from a draft counts as changed.
    YearAtShow = RxSpinEdit1->value();
    FormatDBEdit1->SetActive(true);
    // The close command stays disabled while the dialog is shown: the
    // window has no close button, and closeEvent() and reject() refuse.
    m_mayClose = false;
    RxSpinEdit1->setFocus();
    // Must precede applyDraft(), which does nothing without the draft state.
    startDrafts();
    if (DraftToApply) {
        applyDraft(*DraftToApply);
        // The draft belongs to the caller and is used for this one show only. The entries are then
        // written again at once, under this dialog's own writer token.
        DraftToApply = nullptr;
        WriteDraft(true);
    }
}

void TfrmConsignFund::FormDestroy()
{
    // Freed with entries not stored (the host ends): they stay as a draft.
    WriteDraft(true);
    // Dropped after the last write, together with its timers, and before the edits are unbound:
    // WriteDraft() still needs their fields.
    m_draft.reset();
    FormatDBEdit1->SetActive(false);
    if (DM0Data)
        DM0Data->BindFormDataSets(this, true);
}

void TfrmConsignFund::CloseModal(int modalResult)
{
    // Set before done(), so that closeEvent() and reject() no longer refuse. Both buttons close
    // the dialog through here.
    m_mayClose = true;
    done(modalResult);
}

void TfrmConsignFund::reject()
{
    // Escape, and any close request that arrives as a rejection.
    if (m_mayClose)
        TFrmModalAncestor::reject();
}

void TfrmConsignFund::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps the window open until CloseModal() has set the flag, whoever asked
    // for the close.
    if (!m_mayClose) {
        event->ignore();
        return;
    }
    TFrmModalAncestor::closeEvent(event);
}

// ---------------------------------------------------------------------------

int TfrmConsignFund::EnteredYear() const
{
    // With 2150 in the control and a maximum of 2099 the result is 2099. Validation, saving and
    // drafts all take the year from here, so they agree on it.
    return std::clamp(RxSpinEdit1->value(), RxSpinEdit1->minValue(), RxSpinEdit1->maxValue());
}

// Asks the database, not the loaded list, so years stored by other users are found too. Database
// errors pass through to the caller; btnOKClick() shows them.
bool TfrmConsignFund::YearRecorded(int year)
{
    IBQTemp->close();
    IBQTemp->setSql(QString());
    IBQTemp->setSql(db::fundYearSql(year));
    // A year's row has the columns of the fund list: one request.
    if (FundDataSet)
        IBQTemp->setSingletonColumns(db::columns::sameAs(*FundDataSet));
    IBQTemp->open();
    const bool found = !IBQTemp->isEmpty();
    IBQTemp->close();
    return found;
}

// Tells the user about the problem itself; on false the caller has only to stop.
bool TfrmConsignFund::ValidateYear()
{
    const int y = EnteredYear();
    if (y < kFirstYear) {
        inform(QStringLiteral("年份没有输入或输入不合理，请重新输入！"));
        RxSpinEdit1->setFocus();
        return false;
    }
    // Adding always checks. In change mode an unchanged year is skipped, because the query would
    // find the record's own row: opened on 2020 and left at 2020 there is no query, changed to
    // 2021 there is one.
    const bool check = Tag == fmAdd || (Tag == fmChange && y != YearAtShow);
    if (check && YearRecorded(y)) {
        inform(QStringLiteral("此年份的物业维修基金情况已经存在！"));
        return false;
    }
    return true;
}

// Stops at the first amount that is refused; those before it are already in the record. Errors
// other than a bad value are passed on to the handler in btnOKClick().
bool TfrmConsignFund::WritePendingAmounts()
{
    for (fk::DBEdit *e : {DBEdtConsignFund, DBEdtConsignFundPayOut, DBEdtConsignFundBalance}) {
        try {
            e->dataLink()->writeBack();
        } catch (const fbd::Error &err) {
            if (!err.isBadValue())
                throw;
            inform(err.message());
            e->setFocus();
            return false;
        }
    }
    return true;
}

// The row as it stands now, by the year as read, locked in the dialog's
// save transaction as the enterprise record's is: amounts only another user
// changed are taken into the record (the modify statement writes them all);
// where both changed the same amount the user is asked whether to
// overwrite. The row is released while the question is open; after "Yes"
// it is read and locked again, and what changed once more meanwhile is
// merged (and asked) again. "No" keeps the other user's amounts in the
// dialog.
bool TfrmConsignFund::MergeWithStoredRow(bool &lost)
{
    // A false result has two meanings, told apart by this flag: true when the row no longer
    // exists, false when the user answered "No".
    lost = false;
    fbd::DataSet *rec = FundDataSet;
    // The old value identifies the row as it was read.
    const QVariant oldYear = rec->fieldByName(kYearField)->oldValue();
    // Without a year as read there is no row to look up, so the post goes ahead without a merge.
    if (!oldYear.isValid() || oldYear.isNull())
        return true;
    fbd::Transaction *tr = IBQTemp->transaction();
    const struct
    {
        fk::DBEdit *edit;
        const char *label;
    } amounts[] = {
        {DBEdtConsignFund, "代管资金总额（万元）"},
        {DBEdtConsignFundPayOut, "代管资金支出（万元）"},
        {DBEdtConsignFundBalance, "代管资金余额（万元）"},
    };
    for (;;) {
        // Also restarts the transaction on a later pass, when the rollback before the question has
        // ended it.
        if (tr && !tr->inTransaction())
            tr->start();
        IBQTemp->close();
        IBQTemp->setSql(QString());
        IBQTemp->setSql(db::fundYearLockedSql(int(oldYear.toLongLong())));
        IBQTemp->setSingletonColumns(db::columns::sameAs(*rec));
        IBQTemp->open();
        // No row has the old year any more: it was deleted or given another year.
        if (IBQTemp->isEmpty()) {
            IBQTemp->close();
            lost = true;
            return false;
        }
        // A new merge on each pass, so answers given for an earlier reading do not carry over to
        // the row just read.
        fbd::ThreeWayMerge m;
        // The year is the dialog's own field, set after the merge.
        m.addRecord(*rec, *IBQTemp,
                    [](const fbd::Field &f) { return f.name().compare(kYearField, Qt::CaseInsensitive) != 0; });
        for (const auto &a : amounts)
            m.setLabel(a.edit->dataField(), QString::fromUtf8(a.label));
        // Values in the question are formatted by their field, as in the dialog; a null is shown
        // as empty text.
        m.setShow([rec](const QString &name, const QVariant &v) {
            const fbd::Field *f = rec->findField(name);
            return fbd::ThreeWayMerge::isNull(v) ? QString() : f ? f->format(v) : v.toString();
        });
        m.run();
        bool overwrite = true;
        const bool asked = m.hasConflicts();
        if (asked) {
            const QString question = m.question(QStringLiteral("在您编辑期间，其他用户修改并保存了这一年份的以下内容：\n"));
            // Nobody waits on the row while the user thinks.
            if (tr && tr->inTransaction())
                tr->rollbackRetaining();
            overwrite = fk::MessageDlg(question, fk::mtConfirmation, {fk::mbYes, fk::mbNo}, 0) == fk::mrYes;
            m.resolveAll(overwrite);
        }
        // Runs after either answer and without a question too: with "No" this step is what brings
        // the other user's amounts into the record.
        m.applyTo(*rec, *IBQTemp);
        IBQTemp->close();
        // Only a pass without a question leads to the post, because only then has the row stayed
        // locked since it was read. After "Yes" the lock was given up, so the loop reads again.
        if (!asked)
            return true;
        if (!overwrite)
            return false;
    }
}

void TfrmConsignFund::btnOKClick()
{
    const QString lost = QStringLiteral("该条数据已不存在，不能保存！");
    try {
        // Checked before anything is written, so a refused year leaves the record and the typed
        // amounts as they are.
        if (!ValidateYear())
            return;
        const int y = EnteredYear();
        // Amounts still pending in the edits go into the record first, so
        // that a malformed or too large number is told as such (by the
        // field's label, with the focus on it) and not as a lost record.
        if (FundDataSet->isEditing() && !WritePendingAmounts())
            return;
        if (Tag == fmAdd) {
            if (FundDataSet->isEditing()) {
                FundDataSet->fieldByName(kYearField)->setInteger(y);
                FundDataSet->post();
            }
            // Only after the post has succeeded: if it throws, the draft is still there along with
            // the entries.
            RemoveDraft();
            FundDataSet->append();
            // The dialog stays open for the next record. The launch year is also the default
            // WriteDraft() compares with in add mode, so an untouched new record gives no draft.
            RxSpinEdit1->setValue(LaunchTime.date().year());
            btnCancel->setText(kCloseCaption);
            RxSpinEdit1->setFocus();
        } else {
            if (FundDataSet->isEditing()) {
                // A record in insert state has no stored row to merge with.
                if (FundDataSet->state() == fbd::DataSetState::Edit) {
                    bool gone = false;
                    if (!MergeWithStoredRow(gone)) {
                        if (gone)
                            inform(lost);
                        return;
                    }
                }
                // Set after the merge, which leaves the year out.
                FundDataSet->fieldByName(kYearField)->setInteger(y);
                FundDataSet->post();
            }
            RemoveDraft();
            CloseModal(fk::mrOk);
        }
    } catch (const std::exception &e) {
        // One message, in Chinese, the engine's text below it: the row is
        // gone, another user holds it, or the connection is lost; anything
        // else keeps the dialog's own message. The entries stay.
        const auto *fe = dynamic_cast<const fbd::Error *>(&e);
        const fk::WriteFailure kind = fk::classifyWriteFailure(e);
        if (fe && fe->isRowGone())
            inform(fk::withDetail(lost, fk::technicalText(e)));
        else if (kind != fk::WriteFailure::Other)
            inform(fk::saveFailureText(e));
        else
            inform(fk::withDetail(lost, fk::technicalText(e)));
    }
}

void TfrmConsignFund::btnCancelClick()
{
    RemoveDraft();
    // An unmodified pending record is left to the page: its refresh after
    // the dialog discards it. Discarding needs no database: when the
    // rollback after it fails (the connection is gone), the engine undoes
    // the transaction itself and the user has been told already.
    if (FundDataSet && FundDataSet->isEditing() && FundDataSet->modified()) {
        try {
            // A lost connection is passed over here. Any other error goes to the guard around the
            // click, and the dialog closes after it.
            FundDataSet->cancel();
        } catch (const fbd::Error &e) {
            if (!e.isConnectionLost())
                throw;
        }
    }
}

// ---------------------------------------------------------------------------
// Drafts of the entries.

QString TfrmConsignFund::draftKey() const
{
    // The key uses the year as read, not the one in the spin edit, so the draft keeps its file
    // while the user changes the year: opened on 2020 and set to 2021, it stays "2020". Added
    // records, and a row without a year, use "new".
    if (Tag != fmChange)
        return QStringLiteral("new");
    const QVariant year = FundDataSet->fieldByName(kYearField)->oldValue();
    return year.isValid() && !year.isNull() ? QString::number(qlonglong(year.toDouble())) : QStringLiteral("new");
}

void TfrmConsignFund::startDrafts()
{
    // Runs once per dialog. Setting ORVA_DRAFTS to 0 turns drafts off altogether.
    if (m_draft || !FundDataSet || qEnvironmentVariable("ORVA_DRAFTS") == QLatin1String("0"))
        return;
    m_draft.reset(new DraftState);
    const auto *q = dynamic_cast<const fbd::Query *>(FundDataSet);
    const fbd::Connection *db = q ? q->database() : nullptr;
    m_draft->location = drafts::canonicalLocation(db ? db->databaseName() : QString());
    m_draft->path = drafts::fileFor(m_draft->location, kFundDraftTable, draftKey());
    m_draft->taken.setSingleShot(true);
    // A zero interval fires when control returns to the event loop, so several field changes made
    // in one go give one write.
    m_draft->taken.setInterval(0);
    m_draft->idle.setSingleShot(true);
    // Each keystroke restarts the second: keys at 0, 0.4 and 0.9 seconds give one write at about
    // 1.9 seconds.
    m_draft->idle.setInterval(1000);
    connect(&m_draft->taken, &QTimer::timeout, this, [this] { fk::guarded(this, [this] { WriteDraft(); }); });
    connect(&m_draft->idle, &QTimer::timeout, this, [this] { fk::guarded(this, [this] { WriteDraft(); }); });
    // The flag is set before the message opens, so further failures while it is on the screen do
    // not open another.
    m_draft->writer = std::make_unique<drafts::DraftWriter>(this, [this](const QString &, const QString &why) {
        if (!m_draft || m_draft->failureTold)
            return;
        m_draft->failureTold = true;
        inform(fk::withDetail(QStringLiteral("未能把您输入的内容另存为草稿：程序意外退出时，尚未保存的内容可能丢失。\n"
                                             "本窗口不再提示此问题。"),
                              why));
    });
    // Follows values that have reached the record. A signal without a field is not an entry and is
    // skipped.
    connect(FundDataSet, &fbd::DataSet::dataChanged, this, [this](fbd::Field *f) {
        if (f && m_draft && !m_draft->applying && FundDataSet->isEditing())
            m_draft->taken.start();
    });
    // Typed text stays in the edit until it is written back, so the dataset's signal alone would
    // miss it. The year needs this path too, as it is not bound to the dataset.
    auto keystroke = [this] {
        if (m_draft && !m_draft->applying)
            m_draft->idle.start();
    };
    for (fk::DBEdit *e : {DBEdtConsignFund, DBEdtConsignFundPayOut, DBEdtConsignFundBalance})
        connect(e, &QLineEdit::textEdited, this, keystroke);
    connect(RxSpinEdit1, &fk::SpinEdit::valueChanged, this, keystroke);
}

// Builds the whole draft from the present state each time, so writes need not follow one another
// in detail. With wait set, it is written before the method returns; otherwise the writer gets it
// and typing goes on.
void TfrmConsignFund::WriteDraft(bool wait)
{
    if (!m_draft || m_draft->applying || !FundDataSet)
        return;
    // This write covers whatever the timers were waiting for.
    m_draft->taken.stop();
    m_draft->idle.stop();
    if (!FundDataSet->active() || !FundDataSet->isEditing())
        return;
    drafts::Draft d;
    d.location = m_draft->location;
    d.table = kFundDraftTable;
    d.key = draftKey();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!m_draft->started.isValid())
        m_draft->started = now;
    d.started = m_draft->started;
    d.written = now;
    d.writer = m_draft->token;
    d.newRecord = FundDataSet->state() == fbd::DataSetState::Insert;
    // The values as read are kept with a changed record. applyDraft() needs them as the common
    // base to see whether the stored row has changed since.
    for (const auto &f : FundDataSet->fields()) {
        if (!d.newRecord)
            d.base.insert(f->name(), FundDataSet->currentOldValue(f->index()));
    }
    for (fk::DBEdit *e : {DBEdtConsignFund, DBEdtConsignFundPayOut, DBEdtConsignFundBalance}) {
        const fbd::Field *f = e->field();
        if (!f)
            continue;
        const int i = f->index();
        // The edit holds text the record does not have yet. It counts only if it differs from the
        // value as read, or, for a new record, if it is not null; typing the old amount again
        // leaves nothing to save.
        if (e->dataLink()->isModified()) {
            try {
                const QVariant v = f->convert(e->text().isEmpty() ? QVariant() : QVariant(e->text()));
                if (d.newRecord ? !fbd::ThreeWayMerge::isNull(v)
                                : !fbd::ThreeWayMerge::same(v, FundDataSet->currentOldValue(i)))
                    d.entered.insert(f->name(), v);
            } catch (const std::exception &) {
                // Text that does not convert is kept as typed, so the user gets it back to
                // correct.
                d.pending.insert(f->name(), e->text());
            }
        } else if (f->isChanged()) {
            d.entered.insert(f->name(), FundDataSet->currentValue(i));
        }
    }
    // The year is saved only when it differs from the one the dialog started with: launched in
    // 2024 and left at 2024, it adds nothing to the draft.
    const int defaultYear = Tag == fmAdd ? LaunchTime.date().year() : YearAtShow;
    if (EnteredYear() != defaultYear)
        d.extra.insert(kDraftYear, EnteredYear());
    const QString path = m_draft->path;
    // Nothing differs from the start. A draft written earlier would now bring back entries the
    // user has undone, so it is removed.
    if (d.isEmpty()) {
        if (m_draft->wrote)
            RemoveDraft();
        return;
    }
    m_draft->wrote = true;
    if (!wait) {
        m_draft->writer->submit(path, d);
        return;
    }
    try {
        m_draft->writer->writeNow(path, d);
    } catch (const std::exception &) {
        // Told once by the writer's own failures; a last write as the
        // dialog goes has nobody left to tell.
    }
}

void TfrmConsignFund::RemoveDraft()
{
    if (!m_draft)
        return;
    // Order matters: the timers are stopped and the writer's waiting work is dropped and flushed
    // before the file is removed. Otherwise a late write could put the file back.
    m_draft->taken.stop();
    m_draft->idle.stop();
    m_draft->started = QDateTime();
    m_draft->writer->discard(m_draft->path);
    m_draft->writer->flush();
    m_draft->wrote = false;
    drafts::removeDraft(m_draft->path, m_draft->token);
    // A record added after this one is a new record of its own.
    m_draft->path = drafts::fileFor(m_draft->location, kFundDraftTable, draftKey());
}

// Requires the draft state and a record in insert or edit state. Amounts that convert go through
// the merge, raw texts and the year are put straight into the controls.
void TfrmConsignFund::applyDraft(const drafts::Draft &d)
{
    if (!m_draft || !FundDataSet->isEditing())
        return;
    m_draft->applying = true;
    struct Done
    {
        // Clears the flag on every way out, exceptions included; left set, it would stop all
        // further drafts of this dialog.
        DraftState *s;
        ~Done() { s->applying = false; }
    } done{m_draft.get()};
    // Change mode: the draft's amounts against the row stored now (the
    // dialog was opened on it just now); add mode takes them as they are.
    fbd::ThreeWayMerge m;
    // With base 100 and draft 120, a stored 100 gives 120, while a stored 110 is a conflict and is
    // asked about. When adding, base and stored value are both null, so the draft's amount is
    // taken without a question.
    const bool change = FundDataSet->state() == fbd::DataSetState::Edit && !d.newRecord;
    for (const Amount &a : kAmounts) {
        const QString column = QString::fromLatin1(a.column);
        const fbd::Field *f = FundDataSet->findField(column);
        if (!f || !draftHolds(d.entered, column))
            continue;
        m.add(f->name(), change ? draftValue(d.base, column) : QVariant(), draftValue(d.entered, column),
              change ? FundDataSet->currentValue(f->index()) : QVariant());
        m.setLabel(f->name(), QString::fromUtf8(a.label));
    }
    m.setShow([this](const QString &name, const QVariant &v) {
        const fbd::Field *f = FundDataSet->findField(name);
        return f ? f->format(v) : v.toString();
    });
    m.run();
    if (m.hasConflicts()) {
        const int answer = fk::MessageDlg(
            m.question(QStringLiteral("在这份草稿保存之后，其他用户修改并保存了这一年份的以下内容（“您输入的”是草稿中的内容）：\n")),
            fk::mtConfirmation, {fk::mbYes, fk::mbNo}, 0);
        m.resolveAll(answer == fk::mrYes);
    }
    // Only amounts where the draft's value won are written; the others keep what the record holds.
    for (const QString &name : m.fieldNames()) {
        if (!m.writesMine(name))
            continue;
        fbd::Field *f = FundDataSet->findField(name);
        const QVariant v = m.merged(name);
        f->setValue(fbd::ThreeWayMerge::isNull(v) ? QVariant() : QVariant(f->format(v)));
    }
    // Done after the merged values are set, so that they do not replace the raw text. The modified
    // mark makes the text count as typed, for WriteDraft() and for the write-back on confirming.
    for (auto it = d.pending.cbegin(); it != d.pending.cend(); ++it)
        for (fk::DBEdit *e : {DBEdtConsignFund, DBEdtConsignFundPayOut, DBEdtConsignFundBalance})
            if (e->dataField().compare(it.key(), Qt::CaseInsensitive) == 0) {
                e->setText(it.value());
                e->dataLink()->setModified(true);
            }
    // YearAtShow keeps the year from before the draft, so a restored different year is still
    // checked for duplicates in change mode.
    if (d.extra.contains(kDraftYear))
        RxSpinEdit1->setValue(d.extra.value(kDraftYear).toInt());
}

// ---------------------------------------------------------------------------

namespace {

// Prefers the dataset the amount edit is bound to and falls back on the source's. It throws
// instead of returning null, so both callers use the result without a test.
fbd::DataSet *fundDataSetOf(const TfrmConsignFund &dlg, fbd::DataSource *source)
{
    if (fbd::Field *f = dlg.DBEdtConsignFund->field())
        return f->dataSet();
    fbd::DataSet *ds = source ? source->dataSet() : nullptr;
    if (!ds)
        throw fbd::Error(QStringLiteral("维修基金窗口没有数据集 (no fund dataset)"));
    return ds;
}

} // namespace

// Blocks until the dialog is closed. Confirming does not close it in add mode, so it normally ends
// with mrCancel even when records were stored; the result does not tell whether any were added.
int ShowFundDialogForAdd(fbd::DataSource *source, fbd::Transaction *transaction, QWidget *mainForm,
                         const drafts::Draft *restore)
{
    auto dlg = std::make_unique<TfrmConsignFund>(source, transaction);
    // Only the pointer is kept, so the draft must stay alive until the dialog has been shown.
    dlg->DraftToApply = restore;
    dlg->setMainForm(mainForm);
    dlg->Tag = TfrmConsignFund::fmAdd;
    dlg->FundDataSet = fundDataSetOf(*dlg, source);
    // Before exec(), because drafts are applied during the first show and need a record in insert
    // state.
    dlg->FundDataSet->insert();
    // Taken once per dialog: records added later start with the same year, even past midnight at
    // the turn of the year.
    dlg->LaunchTime = QDateTime::currentDateTime();
    dlg->RxSpinEdit1->setValue(dlg->LaunchTime.date().year());
    dlg->btnOK->setText(kAddCaption);
    return dlg->exec();
}

// Changes the dataset's current record, so the caller must have positioned it. The result is mrOk
// after a save and mrCancel after the Cancel button.
int ShowFundDialogForEdit(fbd::DataSource *source, fbd::Transaction *transaction, QWidget *mainForm,
                          const drafts::Draft *restore)
{
    auto dlg = std::make_unique<TfrmConsignFund>(source, transaction);
    dlg->DraftToApply = restore;
    dlg->setMainForm(mainForm);
    dlg->Tag = TfrmConsignFund::fmChange;
    dlg->FundDataSet = fundDataSetOf(*dlg, source);
    dlg->FundDataSet->edit();
    // Must be set before exec(): FormShow() takes the spin edit's value as the record's original
    // year.
    dlg->RxSpinEdit1->setValue(int(dlg->FundDataSet->fieldByName(kYearField)->asInteger()));
    return dlg->exec();
}

} // namespace orva
