// Checking and saving the enterprise record, and the save, refresh and
// cancel buttons of the toolbar.
#include "Fm_CorpInfo.h"
#include "ut9GVariable.h"

#include "db/Statements.h"

#include "fbdata/DataSet.h"
#include "fbdata/Field.h"
#include "fbdata/Gbk.h"
#include "fbdata/Query.h"
#include "fbdata/Transaction.h"
#include "formkit/DBDateEdit.h"
#include "formkit/DBEdit.h"
#include "formkit/DBLookupCombo.h"
#include "formkit/DBMemo.h"
#include "formkit/DataItem.h"
#include "formkit/FormatDBEdit.h"
#include "formkit/Formats.h"
#include "formkit/MessageDlg.h"
#include "formkit/TreeViewEdit.h"

#include <QApplication>
#include <QLineEdit>
#include <QTabWidget>

#include <utility>
#include <vector>

namespace orva {

namespace {

// The wait cursor for the life of the object, whatever way the scope ends.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// One field of the record as the user left it before a save.
struct FieldCopy
{
    QString name;
    QVariant stored;  // as the dataset holds it, for comparing
    QVariant value;   // as it can be assigned again (numbers exact, as text)
};

std::vector<FieldCopy> copyRecord(const fbd::DataSet *ds)
{
    std::vector<FieldCopy> copy;
    copy.reserve(ds->fields().size());
    for (const auto &f : ds->fields()) {
        FieldCopy c;
        c.name = f->name();
        c.stored = ds->currentValue(f->index());
        c.value = f->kind() == fbd::FieldKind::Numeric ? QVariant(f->asString()) : f->value();
        copy.push_back(std::move(c));
    }
    return copy;
}

// The text with every trailing CR LF pair removed; other line breaks stay.
QString stripTrailingLineBreaks(QString text)
{
    while (text.endsWith(QLatin1String("\r\n")))
        text.chop(2);
    return text;
}

// The first character of text that GBK has no form for ("" when none).
QString firstUnencodableChar(const QString &text)
{
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        const QString ch = text.mid(i, n);
        if (!fbd::gbk::canEncode(ch))
            return ch;
        i += n;
    }
    return QString();
}

// Empty text is stored as null, as the bound controls store an emptied
// text.
void setText(fbd::Field *f, const QString &text)
{
    if (text.isEmpty())
        f->clear();
    else
        f->setString(text);
}

// The field whose text GBK cannot hold is reported by its label, on its
// page and with the focus; the record stays in editing.
bool checkEncodableText(TFm_CorpInfo &w)
{
    const QString column = w.IBQ_CorpInfo->firstUnencodableField();
    if (column.isEmpty())
        return true;
    QWidget *control = nullptr;
    for (QWidget *c : w.findChildren<QWidget *>()) {
        auto *item = dynamic_cast<fk::DataItem *>(c);
        if (item && item->dataSource() == w.DS_CorpInfo
            && item->dataField().compare(column, Qt::CaseInsensitive) == 0) {
            control = c;
            break;
        }
    }
    int page = -1;
    for (QWidget *p = control; p && page < 0; p = p->parentWidget())
        page = w.PC_CorpInfo->indexOf(p);
    QString label = control ? control->accessibleName() : QString();
    if (label.isEmpty() && page > 0)
        label = w.PC_CorpInfo->tabText(page);
    if (label.isEmpty())
        label = column;
    const QString ch = firstUnencodableChar(w.IBQ_CorpInfo->fieldByName(column)->asString());
    fk::MessageDlg(QStringLiteral("%1含有不能保存的字符“%2”，请修改!").arg(label, ch), fk::mtInformation, {fk::mbOK}, 0);
    w.PC_CorpInfo->setCurrentIndex(page >= 0 ? page : 0);
    if (control)
        control->setFocus();
    return false;
}

// After a failed write: the stored record is read again and put into
// editing (an empty table starts the new record again), then the entries
// go back into it. The province, city and region go first and in this
// order, so that the cascade narrows the lists for them and clears nothing
// that comes after.
void restoreEnteredRecord(TFm_CorpInfo &w, const std::vector<FieldCopy> &entered, bool wasNew)
{
    // Normally the record is read again, so that it holds the stored values
    // beside the entries (a later cancel shows them) and a new record is
    // inserted again by the next save. When the server is gone the table
    // cannot be read: an existing record then goes back to editing from the
    // row the editor holds.
    fbd::Connection *db = w.IBQ_CorpInfo->database();
    if (wasNew || !db || !db->isLost()) {
        w.IBQ_CorpInfo->close();
        w.IBQ_CorpInfo->open();
        w.FormatDBEdit1->SetActive(true);
    }
    w.EditCorpInfo();

    auto differs = [&w](const FieldCopy &c) {
        const fbd::Field *f = w.IBQ_CorpInfo->findField(c.name);
        return f && w.IBQ_CorpInfo->currentValue(f->index()) != c.stored;
    };
    auto restore = [&w](const FieldCopy &c) {
        if (fbd::Field *f = w.IBQ_CorpInfo->findField(c.name))
            f->setValue(c.value);
    };
    static const QString cascade[] = {QStringLiteral("PROVINCENUM"), QStringLiteral("CITYNUM"),
                                      QStringLiteral("REGIONNUM")};
    auto isCascade = [](const QString &name) {
        for (const QString &c : cascade)
            if (name.compare(c, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    bool cascadeDiffers = false;
    for (const FieldCopy &c : entered)
        if (isCascade(c.name) && differs(c))
            cascadeDiffers = true;
    if (cascadeDiffers)
        for (const QString &name : cascade)
            for (const FieldCopy &c : entered)
                if (c.name.compare(name, Qt::CaseInsensitive) == 0)
                    restore(c);
    for (const FieldCopy &c : entered)
        if (!isCascade(c.name) && differs(c))
            restore(c);
}

} // namespace

QString TFm_CorpInfo::GetSysFullCorpCode()
{
    IBQ_Temp->close();
    IBQ_Temp->setSql(db::kSysInfoSelect);
    IBQ_Temp->open();
    if (IBQ_Temp->isEmpty())
        return QString();
    return IBQ_Temp->fieldByName(QStringLiteral("fullcorpcode"))->asString();
}

QString TFm_CorpInfo::GetSysCorpCode()
{
    IBQ_Temp->close();
    IBQ_Temp->setSql(db::kSysInfoSelect);
    IBQ_Temp->open();
    if (IBQ_Temp->isEmpty())
        return QString();
    return IBQ_Temp->fieldByName(QStringLiteral("CorpCode"))->asString();
}

bool TFm_CorpInfo::CheckDateEdit(fk::DBDateEdit *DateEdit)
{
    const QString text = DateEdit->text();
    // What an empty date edit shows under "yyyy-MM-dd".
    if (text.trimmed() == QLatin1String("-  -"))
        return true;
    if (fk::parseDateTime(text).isValid())
        return true;
    fk::MessageDlg(text + QStringLiteral("不是有效的日期，请检查日期的输入!"), fk::mtInformation, {fk::mbOK}, 0);
    PC_CorpInfo->setCurrentIndex(0);
    DateEdit->setFocus();
    return false;
}

bool TFm_CorpInfo::SaveCorpInfo()
{
    // A new record while the registration module has meanwhile stored the
    // enterprise's identity: the new record would be a second one.
    if (IBQ_CorpInfo->state() == fbd::DataSetState::Insert) {
        if (!GetSysFullCorpCode().trimmed().isEmpty()) {
            fk::MessageDlg(QStringLiteral("您已经在注册模块修改了基本信息，不能保存现在的修改数据，需要先刷新数据。"),
                           fk::mtInformation, {fk::mbOK}, 0);
            IBQ_CorpInfo->cancel();
            BtnRefreshClick();
            return true;
        }
    }

    // Required fields, in this order; only the first empty one is reported.
    const std::pair<QWidget *, QString> required[] = {
        {DBEdit1, QStringLiteral("企业名称不能为空，请输入企业名称!")},
        {RxDBLookupCombo1, QStringLiteral("所在省(自治区、直辖市)不能为空，请输入所在省(自治区、直辖市)!")},
        {RxDBLookupCombo2, QStringLiteral("所在城市不能为空，请输入所在城市!")},
        {RxDBLookupCombo4, QStringLiteral("所在地区不能为空，请输入所在地区!")},
        {TrViwRegist_Type_Desc, QStringLiteral("登记注册类型不能为空，请输入登记注册类型!")},
        {RxDBLookupCombo3, QStringLiteral("资质等级不能为空，请输入资质等级!")},
        {RxDBLookupCombo7, QStringLiteral("企业体制类型不能为空，请输入企业体制类型!")},
        {DBEdit11, QStringLiteral("注册资本不能为空，请输入注册资本!")},
        {RxDBLookupCombo5, QStringLiteral("注册资本单位不能为空，请输入注册资本单位!")},
    };
    for (const auto &[control, message] : required) {
        // Edits show their text, lookup combos the chosen entry's name,
        // the tree the chosen node's text.
        QString shown;
        if (auto *combo = qobject_cast<fk::DBLookupCombo *>(control))
            shown = combo->text();
        else if (auto *edit = qobject_cast<QLineEdit *>(control))
            shown = edit->text();
        if (shown.trimmed().isEmpty()) {
            fk::MessageDlg(message, fk::mtInformation, {fk::mbOK}, 0);
            PC_CorpInfo->setCurrentIndex(0);
            control->setFocus();
            return false;
        }
    }

    for (fk::DBDateEdit *date : {DBDateEdit1, DBDateEdit2, DBDateEdit3, DBDateEdit4, DBDateEdit5, DBDateEdit6})
        if (!CheckDateEdit(date))
            return false;

    // From here on the work is one unit: any failure undoes all of it.
    const bool editing = IBQ_CorpInfo->isEditing();
    const bool inserting = IBQ_CorpInfo->state() == fbd::DataSetState::Insert;
    std::vector<FieldCopy> entered;
    bool posted = false;
    bool committed = false;
    try {
        if (!IBTransaction1->inTransaction())
            IBTransaction1->start();

        if (editing) {
            // The controls write what is still pending in them, as they do
            // when the record posts, so that the checks below and the copy
            // see every entry.
            emit IBQ_CorpInfo->aboutToPost();
            if (!checkEncodableText(*this))
                return false;
            entered = copyRecord(IBQ_CorpInfo);

            auto fillStaff = [this](const QString &role, const QString &column, QLineEdit *nameEdit) {
                IBQ_Temp->close();
                IBQ_Temp->setSql(db::staffWithRoleSql(role));
                IBQ_Temp->open();
                // The first row the database returns counts.
                fbd::Field *name = IBQ_Temp->fieldByName(QStringLiteral("Name"));
                fbd::Field *target = IBQ_CorpInfo->fieldByName(column);
                if (name->isNull()) {
                    target->clear();
                    nameEdit->setText(QString());
                } else {
                    target->setString(IBQ_Temp->fieldByName(QStringLiteral("StaffSeq"))->asString());
                    nameEdit->setText(name->asString());
                }
            };
            fillStaff(db::kRoleLegalRepresentative, QStringLiteral("RepresentativeOfCorp"), Edit1);
            fillStaff(db::kRoleGeneralManager, QStringLiteral("GeneralManager"), Edit2);

            const QString fullCorpCode = GetSysFullCorpCode();
            IBQ_CorpInfo->fieldByName(QStringLiteral("fullcorpcode"))
                ->setString(fullCorpCode.trimmed().isEmpty() ? db::kPlaceholderFullCorpCode : fullCorpCode);
            setText(IBQ_CorpInfo->fieldByName(QStringLiteral("corpcode")), GetSysCorpCode());

            const std::pair<fk::DBMemo *, const char *> memos[] = {
                {DBMemo1, "CorpIntro"},   {DBMemo2, "BUSINESSSCOPE"}, {DBMemo4, "BusinessScorpAssistant"},
                {DBMemo5, "CorpOwnWord"}, {DBMemo3, "Remark"},
            };
            for (const auto &[memo, column] : memos)
                setText(IBQ_CorpInfo->fieldByName(QString::fromLatin1(column)), stripTrailingLineBreaks(memo->text()));

            IBQ_CorpInfo->post();
            posted = true;
        }

        SavePictures();
        IBTransaction1->commitRetaining();
        committed = true;
        SaveCorpIdentity();
        return true;
    } catch (...) {
        if (IBTransaction1->inTransaction())
            IBTransaction1->rollbackRetaining();
        // The record was posted in the editor but its write was undone:
        // it goes back to editing with the entries, so that nothing the
        // user typed is lost and the next save writes it again.
        if (posted && !committed) {
            try {
                restoreEnteredRecord(*this, entered, inserting);
            } catch (const std::exception &) {
                // A new record whose table cannot be read again (the server
                // is gone) cannot be put back; the failure stays silent as
                // every failed save does.
            }
        }
        return false;
    }
}

void TFm_CorpInfo::btnSaveClick()
{
    WaitCursor wait;
    SaveCorpInfo();
}

void TFm_CorpInfo::BtnRefreshClick()
{
    IBQ_CorpInfo->close();
    IBQ_CorpInfo->open(); // IBQ_CorpInfoAfterOpen runs here
    FormatDBEdit1->SetActive(true);
}

void TFm_CorpInfo::btnCancelClick()
{
    if (fk::MessageDlg(QStringLiteral("您确定要取消吗?"), fk::mtConfirmation, {fk::mbYes, fk::mbNo}, 0) != fk::mrYes)
        return;
    // Restoring the old province and city must not clear the city and the
    // region: the cascade is detached until the after-open step below
    // attaches it again.
    IBQ_CorpInfo->fieldByName(QStringLiteral("PROVINCENUM"))->setOnChange(nullptr);
    IBQ_CorpInfo->fieldByName(QStringLiteral("CityNum"))->setOnChange(nullptr);
    if (IBQ_CorpInfo->isEditing())
        IBQ_CorpInfo->cancel();
    if (IBQ_Picture->isEditing())
        IBQ_Picture->cancel();
    IBQ_CorpInfoAfterOpen(IBQ_CorpInfo);
    ShowRegisterTypeText(TrViwRegist_Type_Desc, IBQ_CorpInfo->fieldByName(db::kRegisterCode)->asString(),
                         db::kRegisterName, db::kRegisterCode, db::kRegisterTable);
    LoadPictures();
}

} // namespace orva
