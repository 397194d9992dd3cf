// Checking and saving the enterprise record, and the save, refresh and
// cancel buttons of the toolbar.
#include "Fm_CorpInfo.h"
#include "RecordMerge.h"
#include "ut9GVariable.h"

#include "db/Columns.h"
#include "db/Statements.h"

#include "fbdata/Connection.h"
#include "fbdata/DataSet.h"
#include "fbdata/Error.h"
#include "fbdata/Field.h"
#include "fbdata/Gbk.h"
#include "fbdata/Query.h"
#include "fbdata/ThreeWayMerge.h"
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

#include <array>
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

// The name a dictionary gives a code (the code itself when it has none),
// read on the save's transaction without moving any list of the window.
QString dictionaryName(TFm_CorpInfo &w, const QString &table, const QString &codeColumn, const QString &nameColumn,
                       const QString &code)
{
    fbd::Query q;
    q.setDatabase(w.IBQ_CorpInfo->database());
    q.setTransaction(w.IBTransaction1);
    q.setSql(db::selectByCode(table, codeColumn));
    q.paramByName(QStringLiteral("TargetFieldName")).setString(code);
    q.open();
    return q.isEmpty() ? code : q.fieldByName(nameColumn)->asString();
}

struct Lookup
{
    const char *column, *table, *code, *name;
};
const Lookup kLookups[] = {
    {"PROVINCENUM", "tbProvinceDic", "PROVINCENUM", "PROVINCENAME"},
    {"CITYNUM", "TBCITYDIC", "CITYNUM", "CITYNAME"},
    {"REGIONNUM", "TBREGIONDIC", "REGIONNUM", "REGIONNAME"},
    {"CORPTYPENUM", "tbCorpTypeDic", "CORPTYPENUM", "CORPTYPENAME"},
    {"CORPLEVEL", "tbcorpleveldic", "CORPLEVEL", "CORPLEVELNAME"},
    {"PRINCIPALUNITNUM", "TBPRINCIPALUNITDIC", "PRINCIPALUNITNUM", "PRINCIPALUNITNAME"},
};

const QStringList kLocation = {QStringLiteral("PROVINCENUM"), QStringLiteral("CITYNUM"), QStringLiteral("REGIONNUM")};

const char *const kPictureLabels[] = {"", "图片一", "图片二", "营业执照", "验资证明"};

// What the merge asks about, as the window shows it: labels of the bound
// controls, the location as one unit, lookups and the registration type
// by their names, dates and numbers as the edits show them, pictures by
// their pages.
void describeForQuestion(TFm_CorpInfo &w, fbd::ThreeWayMerge &m)
{
    fbd::Query *rec = w.IBQ_CorpInfo;
    m.setGroup(kLocation, QStringLiteral("所在地"));
    for (int slot = 1; slot <= 4; ++slot) {
        const QString label = QString::fromUtf8(kPictureLabels[slot]);
        m.setLabel(TFm_CorpInfo::PictureMergeName(slot), label);
        m.setLine(TFm_CorpInfo::PictureMergeName(slot), [label](const fbd::ThreeWayMerge::Unit &u) {
            return label + (fbd::ThreeWayMerge::isNull(u.theirs.front()) ? QStringLiteral("：其他用户删除了图片")
                                                                         : QStringLiteral("：其他用户更换了图片"));
        });
    }
    m.setShow([&w, rec](const QString &name, const QVariant &v) -> QString {
        if (fbd::ThreeWayMerge::isNull(v))
            return QString();
        for (const Lookup &l : kLookups)
            if (name.compare(QLatin1String(l.column), Qt::CaseInsensitive) == 0)
                return dictionaryName(w, QString::fromLatin1(l.table), QString::fromLatin1(l.code),
                                      QString::fromLatin1(l.name), v.toString());
        if (name.compare(db::kRegisterCode, Qt::CaseInsensitive) == 0)
            return w.RegisterTypeTextOf(v.toString());
        const fbd::Field *f = rec->findField(name);
        if (v.typeId() == QMetaType::QByteArray)
            return f && f->isText() ? fbd::gbk::decode(v.toByteArray()) : QStringLiteral("（二进制数据）");
        if (v.typeId() == QMetaType::QDate)
            return fk::formatDate(v.toDate());
        if (v.typeId() == QMetaType::QDateTime)
            return fk::formatDate(v.toDateTime().date());
        return f ? f->format(v) : v.toString();
    });
}

enum class Merge { Go, RowGone, KeptTheirs, TooManyRows };

// Compares the record with the row as it stands now, read and locked in
// the save's own transaction, unit by unit (fbd::ThreeWayMerge): what only
// another user changed is taken into the record, so that the full-row
// write stores it unchanged; where both changed the same unit the user is
// asked whether to overwrite. The row is released while the question is
// open (the transaction is rolled back, retaining it); after "Yes" it is
// read and locked again and merged once more, so that only what changed
// again meanwhile is asked again. The slots the user changed take part
// as fields of the same merge (read only for those slots); Write tells
// which of them the save writes. A new record that meets a row stored
// meanwhile merges against it like an edit. Afterwards the record's
// values as read are the row's now, and the screen shows the merged
// record.
Merge mergeWithStoredRow(TFm_CorpInfo &w, std::array<bool, 5> &write, int &rows)
{
    fbd::Query *rec = w.IBQ_CorpInfo;
    fbd::Query *now = w.IBQ_Temp;
    write = {};
    for (;;) {
        if (!w.IBTransaction1->inTransaction())
            w.IBTransaction1->start();
        if (rec->state() == fbd::DataSetState::Insert) {
            now->close();
            now->setSql(db::kNewRecordLock);
            now->setSingletonColumns(db::columns::pictureSlot());
            now->open();
        }
        now->close();
        now->setSql(db::kCorpInfoSelectLocked);
        // The same columns as the record's own select: one request.
        now->setSingletonColumns(db::columns::sameAs(*rec));
        now->open();
        rows = now->recordCount();
        if (rows > 1) {
            now->close();
            return Merge::TooManyRows;
        }
        if (rows == 0) {
            now->close();
            if (rec->state() != fbd::DataSetState::Insert)
                return Merge::RowGone;
            for (int slot = 1; slot <= 4; ++slot)
                write[size_t(slot)] = w.PictureTouched(slot);
            return Merge::Go;
        }
        now->first();
        if (rec->state() == fbd::DataSetState::Insert)
            rec->turnInsertIntoEdit(*now);

        fbd::ThreeWayMerge m;
        m.addRecord(*rec, *now, [](const fbd::Field &f) { return !isDerived(f.name()); });
        std::array<QByteArray, 5> theirsBytes;
        std::array<bool, 5> touched{};
        for (int slot = 1; slot <= 4; ++slot) {
            touched[size_t(slot)] = w.PictureTouched(slot);
            if (!touched[size_t(slot)])
                continue;
            fbd::Query pic;
            pic.setDatabase(rec->database());
            pic.setTransaction(w.IBTransaction1);
            pic.setSql(db::pictureLockedSql(slot));
            pic.setSingletonColumns(db::columns::pictureRow());
            pic.open();
            if (!pic.isEmpty() && !pic.fieldByName(QStringLiteral("CORPPIC"))->isNull())
                theirsBytes[size_t(slot)] = pic.fieldByName(QStringLiteral("CORPPIC"))->asBytes();
            auto digest = [](const QByteArray &d) { return d.isEmpty() ? QVariant() : QVariant(d); };
            // A new picture is told apart from every stored one by a token.
            const QVariant mine = w.PicturePresent[size_t(slot)] ? QVariant(QByteArray("new")) : QVariant();
            m.add(TFm_CorpInfo::PictureMergeName(slot), digest(w.PictureDigestAsRead[size_t(slot)]), mine,
                  digest(TFm_CorpInfo::PictureDigest(theirsBytes[size_t(slot)])), fbd::ThreeWayMerge::MineChanged);
        }
        describeForQuestion(w, m);
        m.run();

        bool asked = false;
        bool overwrite = true;
        if (m.hasConflicts()) {
            // The labels the user knows the fields by, looked up only now.
            for (const QString &name : m.fieldNames()) {
                const BoundControl b = boundControl(w, name);
                if (!b.label.isEmpty())
                    m.setLabel(name, b.label);
            }
            const QString treeLabel = fk::controlLabel(w.TrViwRegist_Type_Desc);
            m.setLabel(db::kRegisterCode, treeLabel.isEmpty() ? QStringLiteral("登记注册类型") : treeLabel);
            m.run();
            const QString question = m.question();
            // Nobody waits on the row while the user thinks.
            w.IBTransaction1->rollbackRetaining();
            asked = true;
            overwrite = fk::MessageDlg(question, fk::mtConfirmation, {fk::mbYes, fk::mbNo}, 0) == fk::mrYes;
            m.resolveAll(overwrite);
        }
        // Nobody else changed a merged field: the record's values as read
        // are the row's already, and nothing on the screen changes (the
        // derived fields are set by the save itself).
        bool othersChanged = false;
        for (const fbd::ThreeWayMerge::Unit &u : m.units())
            othersChanged = othersChanged || (u.side != fbd::ThreeWayMerge::Side::Unchanged
                                              && u.side != fbd::ThreeWayMerge::Side::Mine);
        if (othersChanged || rec->state() != fbd::DataSetState::Edit)
            m.applyTo(*rec, *now);
        now->close();
        bool tookTheirs = false;
        for (const QString &name : m.fieldNames())
            tookTheirs = tookTheirs || m.fromTheirs(name);
        for (int slot = 1; slot <= 4; ++slot) {
            if (!touched[size_t(slot)])
                continue;
            const QString name = TFm_CorpInfo::PictureMergeName(slot);
            if (m.fromTheirs(name))
                w.ShowPictureBytes(slot, theirsBytes[size_t(slot)]); // untouched from now on
            else
                w.PictureDigestAsRead[size_t(slot)] = TFm_CorpInfo::PictureDigest(theirsBytes[size_t(slot)]);
            write[size_t(slot)] = m.writesMine(name);
        }
        if (tookTheirs)
            w.ShowMergedRecord();
        if (!asked)
            return Merge::Go;
        if (!overwrite)
            return Merge::KeptTheirs;
        // "Yes": the row is read and locked again; what changed once more
        // while the question was open is merged (and asked) again.
    }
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

namespace merge {

void describeRecordMerge(TFm_CorpInfo &w, fbd::ThreeWayMerge &m)
{
    describeForQuestion(w, m);
    for (const QString &name : m.fieldNames()) {
        const BoundControl b = boundControl(w, name);
        if (!b.label.isEmpty())
            m.setLabel(name, b.label);
    }
    const QString treeLabel = fk::controlLabel(w.TrViwRegist_Type_Desc);
    m.setLabel(db::kRegisterCode, treeLabel.isEmpty() ? QStringLiteral("登记注册类型") : treeLabel);
}

} // namespace merge

QString tooManyRecordsText(int rows, bool atOpen)
{
    const QString head = atOpen
        ? QStringLiteral("企业基本信息表中有%1条记录，而企业基本信息只能有一条。在只剩下一条记录之前，不能保存企业基本信息。").arg(rows)
        : QStringLiteral("企业基本信息表中有%1条记录，而企业基本信息只能有一条，本次保存没有完成。您输入的内容都还保留着。").arg(rows);
    return fk::withDetail(head, QStringLiteral("表 tbwycorpbasicinfo 应当只有一行。请系统管理员用 orvais-dbcheck 检查数据库，"
                                               "决定保留哪一条并删除其余的记录；本程序不会自行删除任何记录。"));
}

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
    std::array<bool, 5> writePicture{};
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
            int rows = 0;
            bool rowLocked = false;
            switch (mergeWithStoredRow(*this, writePicture, rows)) {
            case Merge::Go:
                // The one stored row is read with lock in this transaction
                // and the record is an edit of it: the modify cannot miss it.
                rowLocked = rows == 1 && IBQ_CorpInfo->state() == fbd::DataSetState::Edit;
                break;
            case Merge::RowGone:
                return recordRemoved();
            case Merge::TooManyRows:
                undo();
                fk::MessageDlg(tooManyRecordsText(rows, false), fk::mtInformation, {fk::mbOK}, 0);
                return false;
            case Merge::KeptTheirs:
                // The other users' values are in the record and on the
                // screen now; the user looks at them and saves again, or not.
                undo();
                return false;
            }

            auto fillStaff = [this](const QString &role, const QString &column, QLineEdit *nameEdit) {
                IBQ_Temp->close();
                IBQ_Temp->setSql(db::staffWithRoleSql(role));
                IBQ_Temp->setSingletonColumns(db::columns::staffWithRole());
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
                // Only what the user entered is cleaned: a text as stored
                // (another user's included) goes back exactly as it is.
                if (!f->isChanged())
                    continue;
                setText(f, stripTrailingLineBreaks(memo->text()));
            }
            entered = copyRecord(IBQ_CorpInfo);
            asRead = IBQ_CorpInfo->valuesAsRead();

            IBQ_CorpInfo->setModifyOfLockedRow(rowLocked);
            IBQ_CorpInfo->post();
            posted = true;
        }

        if (!editing) {
            // Every change of a picture puts the record into editing, so
            // this is a save with nothing to merge: only changed slots go.
            for (int slot = 1; slot <= 4; ++slot)
                writePicture[size_t(slot)] = PictureTouched(slot);
        }
        SavePictures(writePicture);
        IBTransaction1->commitRetaining();
        committed = true;
        RecordRemovedMeanwhile = false;
        for (int slot = 1; slot <= 4; ++slot) {
            if (writePicture[size_t(slot)])
                PictureDigestAsRead[size_t(slot)] = PictureDigestWritten[size_t(slot)];
            PictureAcceptedBytes[size_t(slot)].clear();
            NotePictureAsRead(slot);
        }
        // The entries are in the database: their draft goes.
        RemoveDraft(true);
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
    RemoveDraft();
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
    RemoveDraft();
    RecordRemovedMeanwhile = false;
    if (IBQ_Picture->isEditing())
        IBQ_Picture->cancel();
    IBQ_CorpInfoAfterOpen(IBQ_CorpInfo);
    ShowRegisterTypeText(TrViwRegist_Type_Desc, IBQ_CorpInfo->fieldByName(db::kRegisterCode)->asString(),
                         db::kRegisterName, db::kRegisterCode, db::kRegisterTable);
    LoadPictures();
}

} // namespace orva
