/*
 * Works out what a saved draft puts back into the enterprise record, and finds the captions under
 * which the form shows its columns and pictures. mergeDraft changes no field: it reads the record,
 * asks at most one question and returns a DraftMergeResult. The record's fields change only when
 * those values go through assignValues, which does not call edit() itself and leaves the pictures
 * to the caller. With no current row to compare against, the draft is taken without a merge;
 * otherwise base, draft and stored values are compared column by column, with the location treated
 * as one unit.
 */
#include "RecordMerge.h"

#include "Fm_CorpInfo.h"

#include "Draft.h"

#include "db/Statements.h"

#include "fbdata/DataSource.h"
#include "fbdata/Field.h"
#include "fbdata/Query.h"
#include "fbdata/ThreeWayMerge.h"
#include "formkit/DataItem.h"
#include "formkit/Formats.h"
#include "formkit/MessageDlg.h"
#include "formkit/ImageView.h"
#include "formkit/TreeViewEdit.h"

#include <QTabWidget>

namespace orva::merge {

namespace {

// The order counts: assignValues sets the fields in this sequence, so that a later one is not
// cleared by the cascade of an earlier one.
const QStringList kLocation = {QStringLiteral("PROVINCENUM"), QStringLiteral("CITYNUM"), QStringLiteral("REGIONNUM")};

bool isLocation(const QString &column)
{
    return kLocation.contains(column, Qt::CaseInsensitive);
}

QString pictureName(int slot)
{
    return TFm_CorpInfo::PictureMergeName(slot);
}

// Scans the map because a QMap lookup is case sensitive. A missing column gives an invalid
// QVariant.
QVariant valueIn(const QMap<QString, QVariant> &row, const QString &column)
{
    for (auto it = row.cbegin(); it != row.cend(); ++it)
        if (it.key().compare(column, Qt::CaseInsensitive) == 0)
            return it.value();
    return QVariant();
}

// Searches all descendants of the window and returns the first control bound to the column, or
// null when the column has none.
QWidget *boundControl(TFm_CorpInfo &w, const QString &column)
{
    for (QWidget *c : w.findChildren<QWidget *>()) {
        auto *item = dynamic_cast<fk::DataItem *>(c);
        if (item && item->dataSource() == w.DS_CorpInfo && item->dataField().compare(column, Qt::CaseInsensitive) == 0)
            return c;
    }
    return nullptr;
}

// The form of a stored value that a field takes again (numbers exact, as
// text).
QVariant assignable(const fbd::Field *f, const QVariant &stored)
{
    if (fbd::ThreeWayMerge::isNull(stored))
        return QVariant();
    // Numbers go back as the field's own formatted text, so no digits are lost on the way through
    // a floating-point value.
    if (f->kind() == fbd::FieldKind::Numeric)
        return QVariant(f->format(stored));
    return stored;
}

} // namespace

bool isDerivedColumn(const QString &column)
{
    static const QStringList derived = {QStringLiteral("RepresentativeOfCorp"), QStringLiteral("GeneralManager"),
                                        QStringLiteral("FULLCORPCODE"), QStringLiteral("CORPCODE")};
    return derived.contains(column, Qt::CaseInsensitive);
}

// Both tests must hold: values that compare equal still count as different when their raw bytes
// differ.
bool sameValue(const QVariant &a, const QByteArray &rawA, const QVariant &b, const QByteArray &rawB)
{
    return fbd::ThreeWayMerge::same(a, b) && rawA == rawB;
}

QString columnLabel(TFm_CorpInfo &w, const QString &column)
{
    if (column.compare(db::kRegisterCode, Qt::CaseInsensitive) == 0)
        return fk::controlLabel(w.TrViwRegist_Type_Desc, QStringLiteral("登记注册类型"));
    QWidget *c = boundControl(w, column);
    QString label = c ? fk::controlLabel(c) : QString();
    if (c && label.isEmpty()) {
        for (QWidget *p = c; p; p = p->parentWidget()) {
            const int page = w.PC_CorpInfo->indexOf(p);
            // Page 0 gives no caption here, so an unlabelled control on it falls back to the
            // column name; pictureLabel accepts page 0.
            if (page > 0) {
                label = w.PC_CorpInfo->tabText(page);
                break;
            }
        }
    }
    return label.isEmpty() ? column : label;
}

QString pictureLabel(TFm_CorpInfo &w, int slot)
{
    QWidget *view = w.PMultiImage[size_t(slot)];
    for (QWidget *p = view; p; p = p->parentWidget()) {
        const int page = w.PC_CorpInfo->indexOf(p);
        if (page >= 0)
            return w.PC_CorpInfo->tabText(page);
    }
    return QStringLiteral("图片%1").arg(slot);
}

QStringList entryLabels(TFm_CorpInfo &w, const drafts::Draft &d)
{
    // An entry counts whether it is in `entered` or still in `pending`.
    auto holds = [&d](const QString &column) {
        for (auto it = d.entered.cbegin(); it != d.entered.cend(); ++it)
            if (it.key().compare(column, Qt::CaseInsensitive) == 0)
                return true;
        for (auto it = d.pending.cbegin(); it != d.pending.cend(); ++it)
            if (it.key().compare(column, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    // In the order the form shows the controls.
    QStringList labels, columns;
    for (QWidget *c : w.findChildren<QWidget *>()) {
        QString column;
        if (c == w.TrViwRegist_Type_Desc)
            column = db::kRegisterCode;
        else if (auto *item = dynamic_cast<fk::DataItem *>(c); item && item->dataSource() == w.DS_CorpInfo)
            column = item->dataField();
        // A column bound to two controls is listed once, at the first control found; a column
        // without a control is not listed.
        if (column.isEmpty() || columns.contains(column, Qt::CaseInsensitive) || !holds(column))
            continue;
        columns << column;
        labels << columnLabel(w, column);
    }
    for (auto it = d.pictures.cbegin(); it != d.pictures.cend(); ++it)
        labels << pictureLabel(w, it.key());
    return labels;
}

DraftMergeResult mergeDraft(TFm_CorpInfo &w, const drafts::Draft &d, bool rowGone)
{
    fbd::Query *rec = w.IBQ_CorpInfo;
    DraftMergeResult out;
    // Every value passes through here, so registerTypeChanged is set whichever branch supplies the
    // registration type.
    auto put = [&out](const QString &column, const QVariant &v) {
        if (column.compare(db::kRegisterCode, Qt::CaseInsensitive) == 0)
            out.registerTypeChanged = true;
        out.values.emplace_back(column, v);
    };
    if (rowGone || rec->isEmpty()) {
        // A new record: the row the draft was made from (when it was
        // deleted meanwhile) with the entries over it.
        QMap<QString, QVariant> row;
        // The old row is used only if it was deleted; an empty record without rowGone gets the
        // entries alone. Columns held as raw bytes are not carried over.
        if (rowGone)
            for (auto it = d.base.cbegin(); it != d.base.cend(); ++it)
                if (!isDerivedColumn(it.key()) && !d.baseRaw.contains(it.key()) && !fbd::ThreeWayMerge::isNull(it.value()))
                    row.insert(it.key(), it.value());
        for (auto it = d.entered.cbegin(); it != d.entered.cend(); ++it)
            row.insert(it.key(), it.value());
        for (auto it = row.cbegin(); it != row.cend(); ++it)
            put(it.key(), it.value());
        for (auto it = d.pictures.cbegin(); it != d.pictures.cend(); ++it)
            out.pictures.emplace_back(it.key(), it.value());
        return out;
    }

    fbd::ThreeWayMerge m;
    auto theirsOf = [rec](const QString &column) -> QVariant {
        const fbd::Field *f = rec->findField(column);
        if (!f)
            return QVariant();
        // Raw bytes, where there are any, stand in for the decoded value; baseOf does the same, so
        // like is compared with like.
        const QByteArray raw = rec->currentRawBytes(f->index());
        return raw.isEmpty() ? rec->currentValue(f->index()) : QVariant(raw);
    };
    auto baseOf = [&d](const QString &column) -> QVariant {
        // A draft of a new record has no earlier row, so every base value is null.
        if (d.newRecord)
            return QVariant();
        const auto raw = d.baseRaw.constFind(column);
        return raw != d.baseRaw.cend() ? QVariant(*raw) : valueIn(d.base, column);
    };
    // A location column the draft did not enter counts as unchanged. If only CITYNUM was entered,
    // PROVINCENUM gets its base value as "mine".
    auto mineOf = [&](const QString &column) -> QVariant {
        for (auto it = d.entered.cbegin(); it != d.entered.cend(); ++it)
            if (it.key().compare(column, Qt::CaseInsensitive) == 0)
                return it.value();
        return baseOf(column);
    };
    bool location = false;
    for (auto it = d.entered.cbegin(); it != d.entered.cend(); ++it) {
        if (isDerivedColumn(it.key()) || !rec->findField(it.key()))
            continue;
        if (isLocation(it.key())) {
            location = true;
            continue;
        }
        m.add(it.key(), baseOf(it.key()), it.value(), theirsOf(it.key()));
    }
    // One entered part brings in all three, so that the merge sees the whole location.
    if (location)
        for (const QString &c : kLocation)
            m.add(c, baseOf(c), mineOf(c), theirsOf(c));
    for (auto it = d.pictures.cbegin(); it != d.pictures.cend(); ++it) {
        const int slot = it.key();
        if (slot < 1 || slot > 4)
            continue;
        // Pictures are compared by digest, not by content. An empty digest becomes null, meaning
        // no picture, and a null picture in the draft means removal.
        const QByteArray baseDigest = d.pictureBase.value(slot);
        const QByteArray theirsDigest = w.PictureDigestAsRead[size_t(slot)];
        const QVariant mine = it.value().isNull() ? QVariant() : QVariant(drafts::pictureDigest(it.value()));
        m.add(pictureName(slot), baseDigest.isEmpty() ? QVariant() : QVariant(baseDigest), mine,
              theirsDigest.isEmpty() ? QVariant() : QVariant(theirsDigest));
    }
    // Asked about as the save asks.
    describeRecordMerge(w, m);
    m.run();
    if (m.hasConflicts()) {
        const int answer = fk::MessageDlg(
            m.question(QStringLiteral("在这份草稿保存之后，其他用户修改并保存了以下内容（“您输入的”是草稿中的内容）：\n")),
            fk::mtConfirmation, {fk::mbYes, fk::mbNo}, 0);
        // Any answer other than Yes resolves all the conflicts in favour of the stored values.
        m.resolveAll(answer == fk::mrYes);
    }
    // One part taken from the draft is enough to write all three, because setting an outer part
    // can clear the inner ones.
    bool locationMine = false;
    for (const QString &c : kLocation)
        locationMine = locationMine || (m.contains(c) && m.writesMine(c));
    if (locationMine)
        for (const QString &c : kLocation)
            put(c, m.merged(c));
    for (const QString &name : m.fieldNames()) {
        // The location is already in the result, and a picture's merged value would be a digest,
        // so its bytes are taken from the draft below.
        if (isLocation(name) || name.startsWith(QLatin1String("CORPPIC")))
            continue;
        if (m.writesMine(name))
            put(name, m.merged(name));
    }
    // The contains() test drops slots outside 1 to 4, which were never added to the merge.
    for (auto it = d.pictures.cbegin(); it != d.pictures.cend(); ++it)
        if (m.contains(pictureName(it.key())) && m.writesMine(pictureName(it.key())))
            out.pictures.emplace_back(it.key(), it.value());
    return out;
}

void assignValues(TFm_CorpInfo &w, const std::vector<std::pair<QString, QVariant>> &values)
{
    fbd::Query *rec = w.IBQ_CorpInfo;
    // Picks the location out by name instead of trusting the order of `values`: a new record's
    // values arrive in map key order, where CITYNUM sorts before PROVINCENUM. Columns the record
    // lacks are passed over.
    for (const QString &c : kLocation)
        for (const auto &[column, v] : values)
            if (column.compare(c, Qt::CaseInsensitive) == 0)
                if (fbd::Field *f = rec->findField(column))
                    f->setValue(assignable(f, v));
    for (const auto &[column, v] : values) {
        if (isLocation(column))
            continue;
        if (fbd::Field *f = rec->findField(column))
            f->setValue(assignable(f, v));
    }
}

} // namespace orva::merge
