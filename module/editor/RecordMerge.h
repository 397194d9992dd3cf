#pragma once
// The enterprise record's side of applying a draft: the labels the user
// knows the record's fields by, how a value is shown to the user, and the
// three-way merge of a draft (base: the row in the draft, mine: its
// entries, theirs: the row stored now) through fbd::ThreeWayMerge.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <utility>
#include <vector>

namespace fbd {
class ThreeWayMerge;
}

namespace orva {
class TFm_CorpInfo;
namespace drafts {
struct Draft;
}
} // namespace orva

namespace orva::merge {

// Fields the save derives itself from other tables (staff, codes).
bool isDerivedColumn(const QString &column);
// Two stored values are the same: both null, or equal with the same bytes
// as read (none, for text that decodes).
bool sameValue(const QVariant &a, const QByteArray &rawA, const QVariant &b, const QByteArray &rawB);

// The label of a record column as the form shows it ("企业名称"), the
// page's caption for a page-filling memo; the column when it has none.
QString columnLabel(TFm_CorpInfo &w, const QString &column);
// The caption of a picture slot's page ("图片一", "营业执照").
QString pictureLabel(TFm_CorpInfo &w, int slot);
// The labels of what a draft holds, fields in form order, then pictures.
QStringList entryLabels(TFm_CorpInfo &w, const drafts::Draft &d);
// What the record's merge asks about, as the window shows it (the save's
// own description: labels, the location as one unit, lookups and the
// registration type by name, pictures by their pages).
void describeRecordMerge(TFm_CorpInfo &w, fbd::ThreeWayMerge &m);

struct DraftMergeResult
{
    // Values to put into the record (stored form), the location's three
    // first and in their order.
    std::vector<std::pair<QString, QVariant>> values;
    // Pictures to put into their slots: JPEG bytes, or null for removal.
    std::vector<std::pair<int, QByteArray>> pictures;
    bool registerTypeChanged = false;
};

// Merges the draft with the record as it was just read (or, when
// `asNewRecord`, takes the draft's row and entries whole); conflicts are
// asked about in one question, "Yes" keeping the draft's entries.
DraftMergeResult mergeDraft(TFm_CorpInfo &w, const drafts::Draft &d, bool rowGone);
// Assigns the values to the record being edited, the location first, so
// that the cascade narrows the lists for them and clears nothing after.
void assignValues(TFm_CorpInfo &w, const std::vector<std::pair<QString, QVariant>> &values);

} // namespace orva::merge
