// Checking and saving the enterprise record, and the save, refresh and
// cancel buttons of the toolbar.
#include "Fm_CorpInfo.h"
#include "ut9GVariable.h"

#include "db/Statements.h"

#include "fbdata/Connection.h"
#include "fbdata/DataSet.h"
#include "fbdata/Error.h"
#include "fbdata/Field.h"
#include "fbdata/Gbk.h"
#include "fbdata/Query.h"
#include "fbdata/Transaction.h"
#include "formkit/DBDateEdit.h"
#include "formkit/DBEdit.h"
#include "formkit/DBLookupCombo.h"
#include "formkit/DBMemo.h"
#include "formkit/DataItem.h"
#include "formkit/FailureMessage.h"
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
    bool changed = false; // changed by the user (or by the save's derivations)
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
        c.changed = f->isChanged();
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

// The control bound to a column of the record, its page and the label the
// user knows it by (the page's caption for a page-filling memo).
struct BoundControl
{
    QWidget *control = nullptr;
    int page = -1;
    QString label;
};

BoundControl boundControl(TFm_CorpInfo &w, const QString &column)
{
    BoundControl b;
    for (QWidget *c : w.findChildren<QWidget *>()) {
        auto *item = dynamic_cast<fk::DataItem *>(c);
        if (item && item->dataSource() == w.DS_CorpInfo
            && item->dataField().compare(column, Qt::CaseInsensitive) == 0) {
            b.control = c;
            break;
        }
    }
    for (QWidget *p = b.control; p && b.page < 0; p = p->parentWidget())
        b.page = w.PC_CorpInfo->indexOf(p);
    b.label = fk::controlLabel(b.control);
    if (b.label.isEmpty() && b.page > 0)
        b.label = w.PC_CorpInfo->tabText(b.page);
    return b;
}

// Shows the page of the control and gives it the focus.
void focusControl(TFm_CorpInfo &w, const BoundControl &b)
{
    w.PC_CorpInfo->setCurrentIndex(b.page >= 0 ? b.page : 0);
    if (b.control)
        b.control->setFocus();
}

// A character that cannot be seen (a zero-width or other unusual blank, a
// control or format character) is named by its code point as well.
bool isInvisible(char32_t cp)
{
    switch (QChar::category(cp)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_NotAssigned:
    case QChar::Other_PrivateUse:
    case QChar::Other_Surrogate:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

QString codePointOf(const QString &ch)
{
    const char32_t cp = ch.size() == 2 ? QChar::surrogateToUcs4(ch[0], ch[1]) : char32_t(ch[0].unicode());
    return QStringLiteral("U+%1").arg(QString::number(uint(cp), 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

// The field the user changed whose text GBK cannot hold is reported by its
// label, on its page and with the focus; the record stays in editing. A
// field still holding its value as read is written back with its bytes as
// read and is never reported.
bool checkEncodableText(TFm_CorpInfo &w)
{
    const QString column = w.IBQ_CorpInfo->firstUnencodableField();
    if (column.isEmpty())
        return true;
    BoundControl b = boundControl(w, column);
    if (b.label.isEmpty())
        b.label = column;
    const QString ch = firstUnencodableChar(w.IBQ_CorpInfo->fieldByName(column)->asString());
    QString text = QStringLiteral("%1含有不能保存的字符“%2”，请修改!").arg(b.label, ch);
    if (!ch.isEmpty() && isInvisible(ch.size() == 2 ? QChar::surrogateToUcs4(ch[0], ch[1]) : char32_t(ch[0].unicode())))
        text = QStringLiteral("%1含有不能保存的字符“%2”（%3，看不见的字符），请修改!").arg(b.label, ch, codePointOf(ch));
    fk::MessageDlg(text, fk::mtInformation, {fk::mbOK}, 0);
    focusControl(w, b);
    return false;
}

// Writes what is still pending in the record's controls into the record. A
// number a field refuses is told by the field's label, with the focus back
// on the field; false then, and nothing is stored.
bool writePendingEntries(TFm_CorpInfo &w)
{
    for (QWidget *c : w.findChildren<QWidget *>()) {
        auto *item = dynamic_cast<fk::DataItem *>(c);
        if (!item || item->dataSource() != w.DS_CorpInfo || !item->dataLink()->isModified())
            continue;
        try {
            item->dataLink()->writeBack();
        } catch (const fbd::Error &e) {
            if (!e.isBadValue())
                throw;
            fk::MessageDlg(e.message(), fk::mtInformation, {fk::mbOK}, 0);
            focusControl(w, boundControl(w, item->dataField()));
            return false;
        }
    }
    return true;
}

// Fields the save derives itself from other tables: whatever another user
// stored there, the save stores the values it derives now.
bool isDerived(const QString &column)
{
    static const QString derived[] = {QStringLiteral("RepresentativeOfCorp"), QStringLiteral("GeneralManager"),
                                      QStringLiteral("FULLCORPCODE"), QStringLiteral("CORPCODE")};
    for (const QString &d : derived)
        if (column.compare(d, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// A field's value as the user reads it, for the overwrite question.
QString shownValue(const fbd::Field *f)
{
    const QString t = f->asString();
    return t.isEmpty() ? QStringLiteral("（空）") : t;
}

// A field's value in the form it can be assigned again (numbers exact).
QVariant assignable(const fbd::Field *f)
{
    return f->kind() == fbd::FieldKind::Numeric ? QVariant(f->asString()) : f->value();
}

// Two stored values are the same: both null, or equal text or value with
// the same bytes as read (none, for text that decodes).
bool sameStored(const QVariant &va, const QByteArray &ba, const QVariant &vb, const QByteArray &bb)
{
    const bool na = !va.isValid() || va.isNull();
    const bool nb = !vb.isValid() || vb.isNull();
    if (na || nb)
        return na == nb;
    return va == vb && ba == bb;
}

enum class Merge { Go, RowGone, KeptTheirs };

// Compares the record with the row as it stands now, read (and locked) in
// the save's own transaction. Fields the user did not change but another
// user did take the other user's value, so that the full-row write stores
// them unchanged; where both changed the same field the user is asked
// whether to overwrite. Afterwards the record's values as read are the
// row's now.
Merge mergeWithStoredRow(TFm_CorpInfo &w)
{
    fbd::Query *rec = w.IBQ_CorpInfo;
    fbd::Query *now = w.IBQ_Temp;
    now->close();
    now->setSql(db::kCorpInfoSelectLocked);
    now->open();
    if (now->isEmpty()) {
        now->close();
        return Merge::RowGone;
    }
    struct Clash
    {
        fbd::Field *field;
        QString label, theirs, mine;
    };
    std::vector<Clash> clashes;
    for (const auto &f : rec->fields()) {
        const fbd::Field *n = now->findField(f->name());
        if (!n || isDerived(f->name()) || !f->isChanged())
            continue;
        const int i = f->index();
        const int j = n->index();
        const QVariant stored = now->currentValue(j);
        const QByteArray storedBytes = now->currentRawBytes(j);
        const bool othersChanged = !sameStored(rec->currentOldValue(i), rec->currentRawBytes(i), stored, storedBytes);
        // Both stored the same: nothing to ask. (A changed field has no
        // bytes of its own beside its text.)
        const bool same = sameStored(rec->currentValue(i), QByteArray(), stored, storedBytes);
        if (othersChanged && !same) {
            BoundControl b = boundControl(w, f->name());
            clashes.push_back({f.get(), b.label.isEmpty() ? f->name() : b.label, shownValue(n), shownValue(f.get())});
        }
    }
    Merge result = Merge::Go;
    if (!clashes.empty()) {
        QString text = QStringLiteral("在您编辑期间，其他用户修改并保存了以下内容：\n");
        for (const Clash &c : clashes)
            text += QStringLiteral("\n%1：其他用户保存的是“%2”，您输入的是“%3”").arg(c.label, c.theirs, c.mine);
        text += QStringLiteral("\n\n是否用您输入的内容覆盖其他用户保存的内容？");
        if (fk::MessageDlg(text, fk::mtConfirmation, {fk::mbYes, fk::mbNo}, 0) != fk::mrYes)
            result = Merge::KeptTheirs;
    }
    // Other users' values into what the user did not change; the values as
    // read become the row's now.
    rec->rebaseCurrentRecord(*now);
    if (result == Merge::KeptTheirs) {
        for (const Clash &c : clashes)
            if (const fbd::Field *n = now->findField(c.field->name()))
                c.field->setValue(assignable(n));
    }
    now->close();
    return result;
}

// After a failed write: the stored record is read again and put into
// editing (an empty table starts the new record again), then the entries
// go back into it. The province, city and region go first and in this
// order, so that the cascade narrows the lists for them and clears nothing
// that comes after.
void restoreEnteredRecord(TFm_CorpInfo &w, const std::vector<FieldCopy> &entered, bool wasNew,
                          const fbd::DataSet::ValuesAsRead &asRead)
{
    // Normally the record is read again, so that it holds the stored values
    // beside the entries (a later cancel shows them) and a new record is
    // inserted again by the next save. When the server is gone the table
    // cannot be read: an existing record then goes back to editing from the
    // row the editor holds.
    fbd::Connection *db = w.IBQ_CorpInfo->database();
    const bool reread = wasNew || !db || !db->isLost();
    if (reread) {
        w.IBQ_CorpInfo->close();
        w.IBQ_CorpInfo->open();
        w.FormatDBEdit1->SetActive(true);
    }
    w.EditCorpInfo();
    // Not read again: the write was undone, so the values as read are the
    // ones from before it (the entries are still changes).
    if (!reread)
        w.IBQ_CorpInfo->restoreValuesAsRead(asRead);

    auto differs = [&w](const FieldCopy &c) {
        const fbd::Field *f = w.IBQ_CorpInfo->findField(c.name);
        return c.changed && f && w.IBQ_CorpInfo->currentValue(f->index()) != c.stored;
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
    // The cascade goes back whole, in its order, when any part of it was
    // changed.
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
    // enterprise's identity: the new record would be a second one. A record
    // that became new because another user removed the stored one is the
    // user's own entries, and goes on to be inserted.
    if (IBQ_CorpInfo->state() == fbd::DataSetState::Insert && !RecordRemovedMeanwhile) {
        if (!GetSysFullCorpCode().trimmed().isEmpty()) {
            fk::MessageDlg(QStringLiteral("您已经在注册模块修改了基本信息，不能保存现在的修改数据，需要先刷新数据。"),
                           fk::mtInformation, {fk::mbOK}, 0);
            IBQ_CorpInfo->cancel();
            BtnRefreshClick();
            return true;
        }
    }

    // Text still pending in a control goes into the record first; a number
    // the record refuses is told by its field's label.
    if (IBQ_CorpInfo->isEditing() && !writePendingEntries(*this))
        return false;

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
    fbd::DataSet::ValuesAsRead asRead;
    bool posted = false;
    bool committed = false;
    fbd::Connection *db = IBQ_CorpInfo->database();
    auto undo = [this] {
        if (IBTransaction1->inTransaction())
            IBTransaction1->rollbackRetaining();
    };
    // The stored record is gone: the user is told, and the entries become
    // a new record that the next save inserts.
    auto recordRemoved = [this, &undo] {
        undo();
        IBQ_CorpInfo->turnEditIntoInsert();
        RecordRemovedMeanwhile = true;
        fk::MessageDlg(QStringLiteral("企业基本信息已被其他用户删除，本次保存没有完成。\n"
                                      "您输入的内容都还保留着；再保存一次，将把它们作为新的企业基本信息保存。"),
                       fk::mtInformation, {fk::mbOK}, 0);
        return false;
    };
    try {
        if (!IBTransaction1->inTransaction())
            IBTransaction1->start();

        if (editing) {
            // The controls write what is still pending in them, as they do
            // when the record posts, so that the checks below and the copy
            // see every entry.
            emit IBQ_CorpInfo->aboutToPost();
            if (!checkEncodableText(*this)) {
                undo();
                return false;
            }
            if (!inserting) {
                switch (mergeWithStoredRow(*this)) {
                case Merge::Go:
                    break;
                case Merge::RowGone:
                    return recordRemoved();
                case Merge::KeptTheirs:
                    // The other user's values are in the record now; the user
                    // looks at them and saves again, or not.
                    undo();
                    return false;
                }
            }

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
            for (const auto &[memo, column] : memos) {
                fbd::Field *f = IBQ_CorpInfo->fieldByName(QString::fromLatin1(column));
                // Bytes that cannot be shown go back exactly as read.
                if (f->hasUndecodedBytes())
                    continue;
                setText(f, stripTrailingLineBreaks(memo->text()));
            }
            entered = copyRecord(IBQ_CorpInfo);
            asRead = IBQ_CorpInfo->valuesAsRead();

            IBQ_CorpInfo->post();
            posted = true;
        }

        SavePictures();
        IBTransaction1->commitRetaining();
        committed = true;
        RecordRemovedMeanwhile = false;
        for (int slot = 1; slot <= 4; ++slot)
            NotePictureAsRead(slot);
        try {
            SaveCorpIdentity();
        } catch (const std::exception &e) {
            // The record is stored; only the copy for the host failed.
            fk::MessageDlg(fk::withDetail(QStringLiteral("企业基本信息已经保存，但未能把企业标识写入本机设置，"
                                                         "主系统可能仍显示原来的企业名称。"),
                                          fk::technicalText(e)),
                           fk::mtInformation, {fk::mbOK}, 0);
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        try {
            undo();
        } catch (const std::exception &) {
            // Rolling back a lost attachment: the engine undoes it itself.
        }
        const fbd::Error *fe = dynamic_cast<const fbd::Error *>(&e);
        if (fe && fe->isRowGone() && IBQ_CorpInfo->state() == fbd::DataSetState::Edit)
            return recordRemoved();
        // The record was posted in the editor but its write was undone:
        // it goes back to editing with the entries, so that nothing the
        // user typed is lost and the next save writes it again.
        if (posted && !committed) {
            try {
                restoreEnteredRecord(*this, entered, inserting, asRead);
            } catch (const std::exception &) {
                // A new record whose table cannot be read again (the server
                // is gone) cannot be put back; the message below says why
                // the save failed.
            }
        }
        fk::reportSaveFailure(e, db && db->isLost());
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
    WaitCursor wait;
    RecordRemovedMeanwhile = false;
    IBQ_CorpInfo->close();
    IBQ_CorpInfo->open(); // IBQ_CorpInfoAfterOpen runs here
    FormatDBEdit1->SetActive(true);
}

void TFm_CorpInfo::btnCancelClick()
{
    if (fk::MessageDlg(QStringLiteral("您确定要取消吗?"), fk::mtConfirmation, {fk::mbYes, fk::mbNo}, 0) != fk::mrYes)
        return;
    WaitCursor wait;
    // Restoring the old province and city must not clear the city and the
    // region: the cascade is detached until the after-open step below
    // attaches it again.
    IBQ_CorpInfo->fieldByName(QStringLiteral("PROVINCENUM"))->setOnChange(nullptr);
    IBQ_CorpInfo->fieldByName(QStringLiteral("CityNum"))->setOnChange(nullptr);
    if (IBQ_CorpInfo->isEditing())
        IBQ_CorpInfo->cancel();
    RecordRemovedMeanwhile = false;
    if (IBQ_Picture->isEditing())
        IBQ_Picture->cancel();
    IBQ_CorpInfoAfterOpen(IBQ_CorpInfo);
    ShowRegisterTypeText(TrViwRegist_Type_Desc, IBQ_CorpInfo->fieldByName(db::kRegisterCode)->asString(),
                         db::kRegisterName, db::kRegisterCode, db::kRegisterTable);
    LoadPictures();
}

} // namespace orva
