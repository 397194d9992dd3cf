// Drafts of the enterprise record's unsaved entries: written as the user
// works (a field's entry taken, a picture accepted, a second after the last
// keystroke), removed when the entries reach the database or are thrown
// away, and offered back when the editor opens again on the same database.
//
// A draft holds what the user changed and the row it was changed from, so
// that applying it is a three-way merge: the row in the draft (base), the
// draft's entries (mine), the row stored now (theirs). Nothing is written
// to the database by applying; the entries go back into editing and the
// save stores them as usual.
#include "Fm_CorpInfo.h"

#include "Draft.h"
#include "DraftStore.h"
#include "RecordMerge.h"
#include "utConsignFund.h"

#include "db/Statements.h"

#include "fbdata/Connection.h"
#include "fbdata/DataSource.h"
#include "fbdata/Field.h"
#include "fbdata/Query.h"
#include "formkit/DBDateEdit.h"
#include "formkit/DBLookupCombo.h"
#include "formkit/DBMemo.h"
#include "formkit/DataItem.h"
#include "formkit/FailureMessage.h"
#include "formkit/Guard.h"
#include "formkit/Formats.h"
#include "formkit/ImageToolBar.h"
#include "formkit/ImageView.h"
#include "formkit/MessageDlg.h"
#include "formkit/TreeViewEdit.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QPointer>
#include <QTimer>

#include <optional>

namespace orva {

namespace {

const QString kRecordTable = QStringLiteral("tbwycorpbasicinfo");

// A keystroke's entry counts as taken this long after the last keystroke.
constexpr int kIdleMs = 1000;

// When a draft was written, as the process formats show a date and a time.
QString shownTimeFormat()
{
    return fk::processFormats().shortDateFormat + QLatin1Char(' ') + fk::processFormats().longTimeFormat;
}

} // namespace

struct RecordDraftState
{
    bool enabled = true;
    std::unique_ptr<drafts::DraftWriter> writer;
    QString token = drafts::writerToken();
    QString location;
    QString path;
    QTimer taken; // coalesces the entries taken in one go
    QTimer idle;  // a second after the last keystroke
    // When the last keystroke came: a keystroke only notes the time, and
    // the idle timer, once it fires, waits again for what is left of the
    // second (no timer is restarted on every key).
    QElapsedTimer lastKey;
    QDateTime started;
    bool failureTold = false;
    bool applying = false;
    bool wrote = false; // the draft file holds this window's draft
    // The record's bound controls, found once (the layout does not change).
    std::vector<std::pair<QPointer<QWidget>, fk::DataItem *>> controls;
};

void TFm_CorpInfo::DraftStateDeleter::operator()(RecordDraftState *state) const
{
    delete state;
}

bool TFm_CorpInfo::DraftsEnabled() const
{
    return m_draft && m_draft->enabled;
}

void TFm_CorpInfo::createDraftState()
{
    m_draft.reset(new RecordDraftState);
    // ORVA_DRAFTS=0 turns drafts off (the benchmark's baseline).
    m_draft->enabled = qEnvironmentVariable("ORVA_DRAFTS") != QLatin1String("0");
    if (!m_draft->enabled)
        return;
    m_draft->taken.setSingleShot(true);
    m_draft->taken.setInterval(0);
    m_draft->idle.setSingleShot(true);
    m_draft->idle.setInterval(kIdleMs);
    connect(&m_draft->taken, &QTimer::timeout, this, [this] { fk::guarded(this, [this] { WriteDraft(); }); });
    connect(&m_draft->idle, &QTimer::timeout, this, [this] {
        const qint64 since = m_draft->lastKey.elapsed();
        if (since < kIdleMs) {
            m_draft->idle.start(int(kIdleMs - since));
            return;
        }
        fk::guarded(this, [this] { WriteDraft(); });
    });
    m_draft->writer = std::make_unique<drafts::DraftWriter>(this, [this](const QString &, const QString &why) {
        if (!m_draft || m_draft->failureTold)
            return;
        m_draft->failureTold = true;
        fk::MessageDlg(fk::withDetail(QStringLiteral("未能把您输入的内容另存为草稿：程序意外退出时，尚未保存的内容可能丢失。\n"
                                                     "请尽快保存。本窗口不再提示此问题。"),
                                      why),
                       fk::mtInformation, {fk::mbOK}, 0);
    });

    // Every value the record takes while it is edited is an entry taken.
    connect(IBQ_CorpInfo, &fbd::DataSet::dataChanged, this, [this](fbd::Field *f) {
        // (Not while the window is being taken apart.)
        if (f && DraftsEnabled() && !m_draft->applying && IBQ_CorpInfo->isEditing())
            ScheduleDraft();
    });
    // Keystrokes in the record's controls.
    for (QWidget *c : findChildren<QWidget *>()) {
        auto *item = dynamic_cast<fk::DataItem *>(c);
        if (!item || item->dataSource() != DS_CorpInfo)
            continue;
        m_draft->controls.emplace_back(c, item);
        if (auto *line = qobject_cast<QLineEdit *>(c))
            connect(line, &QLineEdit::textEdited, this, [this] { DraftKeystroke(); });
        else if (auto *memo = qobject_cast<QPlainTextEdit *>(c))
            connect(memo, &QPlainTextEdit::textChanged, this, [this, item] {
                if (item->dataLink()->isModified())
                    DraftKeystroke();
            });
        else if (auto *combo = qobject_cast<QComboBox *>(c); combo && combo->lineEdit())
            connect(combo->lineEdit(), &QLineEdit::textEdited, this, [this] { DraftKeystroke(); });
    }
}

QString TFm_CorpInfo::DraftFile() const
{
    if (!m_draft)
        return QString();
    if (m_draft->path.isEmpty()) {
        const fbd::Connection *db = IBQ_CorpInfo->database();
        m_draft->location = drafts::canonicalLocation(db ? db->databaseName() : QString());
        m_draft->path = drafts::fileFor(m_draft->location, kRecordTable, QString());
    }
    return m_draft->path;
}

void TFm_CorpInfo::ScheduleDraft()
{
    if (DraftsEnabled() && !m_draft->applying)
        m_draft->taken.start();
}

void TFm_CorpInfo::DraftKeystroke()
{
    if (!DraftsEnabled() || m_draft->applying)
        return;
    m_draft->lastKey.start();
    if (!m_draft->idle.isActive())
        m_draft->idle.start(kIdleMs);
}

namespace {

// The text a control holds that its field has not taken yet.
std::optional<QString> pendingText(QWidget *c)
{
    if (auto *date = qobject_cast<fk::DBDateEdit *>(c))
        return date->isEmpty() ? QString() : date->text();
    if (auto *memo = qobject_cast<fk::DBMemo *>(c))
        return memo->text();
    if (auto *line = qobject_cast<QLineEdit *>(c))
        return line->text();
    if (auto *combo = qobject_cast<QComboBox *>(c))
        return combo->currentText();
    return std::nullopt;
}

} // namespace

void TFm_CorpInfo::WriteDraft(bool wait)
{
    if (!DraftsEnabled() || m_draft->applying)
        return;
    m_draft->taken.stop();
    m_draft->idle.stop();
    if (!IBQ_CorpInfo->active() || !IBQ_CorpInfo->isEditing())
        return;
    const QString path = DraftFile();

    drafts::Draft d;
    d.location = m_draft->location;
    d.table = kRecordTable;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!m_draft->started.isValid())
        m_draft->started = now;
    d.started = m_draft->started;
    d.written = now;
    d.writer = m_draft->token;
    const fbd::DataSet *rec = IBQ_CorpInfo;
    d.newRecord = rec->state() == fbd::DataSetState::Insert;
    for (const auto &f : rec->fields()) {
        const int i = f->index();
        if (!d.newRecord) {
            d.base.insert(f->name(), rec->currentOldValue(i));
            const QByteArray raw = rec->currentRawBytes(i);
            if (!raw.isEmpty())
                d.baseRaw.insert(f->name(), raw);
        }
        if (!merge::isDerivedColumn(f->name()) && f->isChanged())
            d.entered.insert(f->name(), rec->currentValue(i));
    }
    // Text typed into a control and not yet taken by its field goes with
    // the draft as the value it will be; text the field cannot take yet (a
    // date partly typed) as the text.
    for (const auto &[c, item] : m_draft->controls) {
        if (!c || !item->dataLink()->isModified())
            continue;
        const fbd::Field *f = rec->findField(item->dataField());
        const std::optional<QString> text = pendingText(c);
        if (!f || !text)
            continue;
        try {
            const QVariant v = f->convert(text->isEmpty() ? QVariant() : QVariant(*text));
            if (!d.newRecord && merge::sameValue(v, QByteArray(), rec->currentOldValue(f->index()),
                                                 rec->currentRawBytes(f->index())))
                d.entered.remove(f->name());
            else
                d.entered.insert(f->name(), v);
        } catch (const std::exception &) {
            d.pending.insert(f->name(), *text);
        }
    }
    for (int slot = 1; slot <= 4; ++slot) {
        if (!PictureTouched(slot))
            continue;
        const bool present = PicturePresent[size_t(slot)];
        if (present && PictureAcceptedBytes[size_t(slot)].isEmpty())
            continue; // nothing to keep of it
        d.pictures.insert(slot, present ? PictureAcceptedBytes[size_t(slot)] : QByteArray());
        d.pictureBase.insert(slot, PictureDigestAsRead[size_t(slot)]);
    }

    if (d.isEmpty()) {
        // Back to what was read: nothing to keep.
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
    } catch (const std::exception &e) {
        if (!m_draft->failureTold) {
            m_draft->failureTold = true;
            fk::MessageDlg(fk::withDetail(QStringLiteral("未能把您输入的内容另存为草稿：程序意外退出时，尚未保存的内容可能丢失。\n"
                                                         "请尽快保存。本窗口不再提示此问题。"),
                                          fk::whatText(e)),
                           fk::mtInformation, {fk::mbOK}, 0);
        }
    }
}

void TFm_CorpInfo::RemoveDraft(bool saved)
{
    if (!DraftsEnabled())
        return;
    m_draft->taken.stop();
    m_draft->idle.stop();
    m_draft->started = QDateTime();
    const QString path = DraftFile();
    m_draft->writer->discard(path);
    m_draft->writer->flush();
    const bool wrote = m_draft->wrote;
    m_draft->wrote = false;
    const drafts::RemoveResult r = drafts::removeDraft(path, m_draft->token);
    if (r.status == drafts::RemoveStatus::OtherWriter && saved && wrote) {
        fk::MessageDlg(QStringLiteral("企业基本信息已经保存。\n另一个窗口在%1也编辑了企业基本信息，它尚未保存的内容"
                                      "留在草稿中，没有写入数据库；下次打开时会提供恢复。")
                           .arg(r.otherWritten.toLocalTime().toString(shownTimeFormat())),
                       fk::mtInformation, {fk::mbOK}, 0);
    } else if (r.status == drafts::RemoveStatus::Failed && !m_draft->failureTold) {
        m_draft->failureTold = true;
        fk::MessageDlg(fk::withDetail(QStringLiteral("未能删除草稿文件：下次打开时，可能会再次提供恢复已经处理过的内容。"), r.why),
                       fk::mtInformation, {fk::mbOK}, 0);
    }
}

void TFm_CorpInfo::OfferDraft()
{
    if (!DraftsEnabled())
        return;
    const QString path = DraftFile();
    const drafts::ReadResult r = drafts::readDraft(path);
    // The fund dialog's drafts follow once the window is on screen (a
    // restored one opens the modal dialog).
    QTimer::singleShot(0, this, [this] { fk::guarded(this, [this] { OfferFundDrafts(); }); });
    if (r.status == drafts::ReadStatus::Absent)
        return;
    if (r.status == drafts::ReadStatus::Damaged) {
        QString why;
        const QString aside = drafts::setAside(path, QStringLiteral("damaged"), &why);
        QString detail = r.why;
        detail += aside.isEmpty() ? QStringLiteral("\n未能另存草稿文件：%1").arg(why)
                                  : QStringLiteral("\n草稿文件已另存为：%1").arg(aside);
        fk::MessageDlg(fk::withDetail(QStringLiteral("上次未保存的企业基本信息草稿已损坏，不能恢复，也没有使用其中任何内容。"),
                                      detail),
                       fk::mtInformation, {fk::mbOK}, 0);
        return;
    }
    const drafts::Draft &d = r.draft;
    if (d.location != m_draft->location || d.table.compare(kRecordTable, Qt::CaseInsensitive) != 0 || !d.key.isEmpty()) {
        QString why;
        const QString aside = drafts::setAside(path, QStringLiteral("elsewhere"), &why);
        fk::MessageDlg(fk::withDetail(QStringLiteral("找到一份不属于当前数据库的草稿，没有使用其中任何内容。"),
                                      QStringLiteral("草稿的数据库位置：%1（%2）\n当前数据库位置：%3\n%4")
                                          .arg(d.location, d.table, m_draft->location,
                                               aside.isEmpty() ? QStringLiteral("未能另存草稿文件：") + why
                                                               : QStringLiteral("草稿文件已另存为：") + aside)),
                       fk::mtInformation, {fk::mbOK}, 0);
        return;
    }
    if (d.isEmpty()) {
        drafts::removeDraft(path, QString());
        return;
    }
    const bool rowGone = !d.newRecord && IBQ_CorpInfo->isEmpty();

    QStringList held;
    for (const QString &label : merge::entryLabels(*this, d))
        if (!held.contains(label))
            held << label;
    QString text = QStringLiteral("发现上次没有保存的企业基本信息草稿（%1）。\n草稿中有以下内容：%2。")
                       .arg(d.written.toLocalTime().toString(shownTimeFormat()), held.join(QStringLiteral("、")));
    if (rowGone)
        text += QStringLiteral("\n\n草稿所依据的企业基本信息已被删除；恢复后，这些内容将作为新的企业基本信息保存。");
    text += QStringLiteral("\n\n“恢复”：把这些内容放回编辑中（其他用户在此期间的修改会合并进来，"
                           "有冲突时会询问您），保存后才写入数据库。\n“放弃”：删除这份草稿。");
    const int answer = fk::MessageDlg(text, fk::mtConfirmation, {fk::mbYes, fk::mbNo},
                                      {{fk::mbYes, QStringLiteral("恢复")}, {fk::mbNo, QStringLiteral("放弃")}});
    if (answer != fk::mrYes) {
        drafts::removeDraft(path, QString());
        return;
    }
    applyDraft(d, rowGone);
    // The draft is this window's now: written again from the entries as
    // they stand (its base is the row stored now), or removed when nothing
    // of it is left to save.
    WriteDraft(true);
    if (!m_draft->wrote)
        drafts::removeDraft(path, QString());
}

void TFm_CorpInfo::applyDraft(const drafts::Draft &d, bool rowGone)
{
    struct Applying
    {
        RecordDraftState *s;
        explicit Applying(RecordDraftState *state) : s(state) { s->applying = true; }
        ~Applying() { s->applying = false; }
    } applying(m_draft.get());

    const merge::DraftMergeResult m = merge::mergeDraft(*this, d, rowGone);
    if (m.values.empty() && m.pictures.empty() && d.pending.isEmpty())
        return;

    EditCorpInfo(); // an empty table starts the new record
    RecordRemovedMeanwhile = rowGone;
    merge::assignValues(*this, m.values);
    if (m.registerTypeChanged)
        ShowRegisterTypeText(TrViwRegist_Type_Desc, IBQ_CorpInfo->fieldByName(db::kRegisterCode)->asString(),
                             db::kRegisterName, db::kRegisterCode, db::kRegisterTable);
    // Text that its field could not take yet goes back into its control.
    for (auto it = d.pending.cbegin(); it != d.pending.cend(); ++it) {
        for (QWidget *c : findChildren<QWidget *>()) {
            auto *item = dynamic_cast<fk::DataItem *>(c);
            if (!item || item->dataSource() != DS_CorpInfo
                || item->dataField().compare(it.key(), Qt::CaseInsensitive) != 0)
                continue;
            if (auto *line = qobject_cast<QLineEdit *>(c)) {
                line->setText(it.value());
                item->dataLink()->setModified(true);
            }
            break;
        }
    }
    for (const auto &[slot, bytes] : m.pictures) {
        fk::ImageView *view = PMultiImage[size_t(slot)];
        bool present = false;
        if (!bytes.isNull()) {
            try {
                view->loadFromBytes(bytes, "jpg");
                present = true;
            } catch (const std::exception &) {
                view->clear();
            }
        } else {
            view->clear();
        }
        PicturePresent[size_t(slot)] = present;
        PictureAcceptedBytes[size_t(slot)] = present ? bytes : QByteArray();
        ILMultiImageToolBar[size_t(slot)]->setEnabled(present);
        view->setVisible(true);
    }
    // Lists, tree text, staff names and controls follow the record.
    ShowMergedRecord();
}

void TFm_CorpInfo::OfferFundDrafts()
{
    if (!DraftsEnabled())
        return;
    DraftFile(); // the location
    const QString prefix = kFundDraftTable.toLower() + QLatin1Char('-');
    const QFileInfoList files =
        QDir(drafts::folder()).entryInfoList({prefix + QStringLiteral("*.draft")}, QDir::Files, QDir::Time);
    for (const QFileInfo &fi : files) {
        const QString path = fi.absoluteFilePath();
        const drafts::ReadResult r = drafts::readDraft(path);
        if (r.status == drafts::ReadStatus::Absent)
            continue;
        if (r.status == drafts::ReadStatus::Damaged) {
            QString why;
            const QString aside = drafts::setAside(path, QStringLiteral("damaged"), &why);
            fk::MessageDlg(fk::withDetail(QStringLiteral("一份上次未保存的专业维修资金代管情况草稿已损坏，不能恢复，也没有使用其中任何内容。"),
                                          r.why + (aside.isEmpty() ? QStringLiteral("\n未能另存草稿文件：") + why
                                                                   : QStringLiteral("\n草稿文件已另存为：") + aside)),
                           fk::mtInformation, {fk::mbOK}, 0);
            continue;
        }
        const drafts::Draft &d = r.draft;
        // Drafts of other databases are theirs; one whose name does not
        // match what it holds was renamed by hand and is not used.
        if (d.location != m_draft->location || d.table.compare(kFundDraftTable, Qt::CaseInsensitive) != 0
            || drafts::fileFor(d.location, kFundDraftTable, d.key) != path)
            continue;
        if (d.isEmpty()) {
            drafts::removeDraft(path, QString());
            continue;
        }
        const bool isNew = d.key == QLatin1String("new");
        bool rowThere = false;
        if (!isNew) {
            IBQ_Temp->close();
            IBQ_Temp->setSql(db::fundYearSql(d.key.toInt()));
            IBQ_Temp->open();
            rowThere = !IBQ_Temp->isEmpty();
            IBQ_Temp->close();
        }
        const QString which = isNew ? QStringLiteral("新添加的记录")
                                    : QStringLiteral("%1年的记录").arg(d.key);
        QString text = QStringLiteral("发现上次没有保存的专业维修资金代管情况草稿（%1，%2）。\n草稿中有以下内容：%3。")
                           .arg(which, d.written.toLocalTime().toString(shownTimeFormat()),
                                FundDraftLabels(d).join(QStringLiteral("、")));
        if (!isNew && !rowThere)
            text += QStringLiteral("\n\n这一年份的记录已被删除；恢复后，这些内容将作为新的记录添加。");
        text += QStringLiteral("\n\n“恢复”：打开专业维修资金代管情况窗口，把这些内容放回编辑中，确认后才写入数据库。\n"
                               "“放弃”：删除这份草稿。");
        const int answer = fk::MessageDlg(text, fk::mtConfirmation, {fk::mbYes, fk::mbNo},
                                          {{fk::mbYes, QStringLiteral("恢复")}, {fk::mbNo, QStringLiteral("放弃")}});
        if (answer != fk::mrYes) {
            drafts::removeDraft(path, QString());
            continue;
        }
        // The dialog writes the draft again under its own file (a deleted
        // year's entries become a new record's); this one has done its work.
        drafts::Draft restore = d;
        if (!isNew && !rowThere) {
            restore.newRecord = true;
            restore.base.clear();
        }
        drafts::removeDraft(path, QString());
        PC_CorpInfo->setCurrentIndex(1); // the fund page, its list read
        FundDraftToApply = &restore;
        if (!isNew && rowThere && IBQ_ConsignFundInfo->locate(QStringLiteral("YearNum"), QVariant(qlonglong(d.key.toInt()))))
            btnConsignFundEditClick();
        else
            btnConsignFundInsertClick();
        FundDraftToApply = nullptr;
    }
}

} // namespace orva
