#pragma once
// Three-way merge of one row: the row as it was read (base), the row as the
// user entered it (mine) and the row as it is stored now (theirs, written by
// other users in between).
//
// The unit of a decision is a unit of fields: one field, or a group of
// fields that must stay consistent (province, city and region). For each
// unit:
//   - nobody changed it                       -> Unchanged (theirs = base)
//   - only the user changed it                -> Mine
//   - only other users changed it             -> Theirs
//   - both changed it to the very same values -> Same
//   - both changed it otherwise               -> Conflict, until resolved
// A group counts as changed by a side when any of its fields is; a
// conflicting group is answered as a whole: keeping mine takes every field
// of the group from mine, keeping theirs every field from theirs.
//
// Values are plain QVariants keyed by column name (names match without
// regard to case): null is an invalid or null QVariant; text, numbers and
// dates compare as QVariants; pictures are fields like any other, whose
// values are bytes (the picture itself, or a digest of it) and null for an
// empty slot. The merge reads no database and knows no widget, so it is
// fed alike from a live record and from values saved earlier.
//
// Use:
//     fbd::ThreeWayMerge m;
//     m.add("CORPNAME", base, mine, theirs);             // every field to merge
//     m.add("PICTURE1", baseDigest, token, theirsDigest,  // the user's change is
//           fbd::ThreeWayMerge::MineChanged);             //   known without bytes
//     m.setGroup({"PROVINCENUM", "CITYNUM", "REGIONNUM"}, "所在地"); // one unit
//     m.setLabel("CORPNAME", "企业名称");
//     m.setShow([](const QString &name, const QVariant &v) { return text; });
//     m.setLine("PICTURE1", [](const fbd::ThreeWayMerge::Unit &u) { return "图片一：…"; });
//     m.run();
//     if (m.hasConflicts()) {
//         const bool yes = ask(m.question(header));  // ask with no lock held
//         m.resolveAll(yes);                          // yes keeps mine
//     }
//     m.merged("CORPNAME");        // the value to store (and show)
//     m.fromTheirs("CORPNAME");    // true: differs from what the user entered
//
// When the row is read again after the question (it may have changed while
// the user thought), next(theirsNow) gives the merge of the answer against
// it: base is the row the question was about, mine the merged values; only
// units that other users changed again can conflict again.
//
// A field that is not added is not merged; a caller that writes only the
// fields of the merge leaves it as stored.
#include "fbdata/Export.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

namespace fbd {

class DataSet;
class Field;

class FBDATA_EXPORT ThreeWayMerge
{
public:
    // Plain values of a row, keyed by column name.
    using Values = QMap<QString, QVariant>;

    enum class Side { Unchanged, Mine, Theirs, Same, Conflict };

    // How the user's change of a field is known: by comparing mine with
    // base, or given (when mine is not at hand or costs to make, such as a
    // picture that would have to be encoded first). Mine must still tell
    // the kind of change apart: null for a removed picture, any non-null
    // token for a new one (two changes alike count as the same change).
    enum MineKnown { CompareMine, MineChanged, MineUnchanged };

    struct Unit
    {
        QString label;          // as the user knows it; the field name when none given
        QStringList fields;     // column names as added; a group's in the order it names them
        Side side = Side::Unchanged;
        bool conflict = false;  // both changed it differently (stays true once resolved)
        bool keepMine = true;   // the answer, for a conflict
        std::vector<QVariant> base, mine, theirs; // per field, in the order of fields
    };

    using ShowFn = std::function<QString(const QString &name, const QVariant &value)>;
    using LineFn = std::function<QString(const Unit &unit)>;

    // ---- Input ---------------------------------------------------------------
    void add(const QString &name, const QVariant &base, const QVariant &mine, const QVariant &theirs,
             MineKnown known = CompareMine);
    // Every field of `mine` (a field missing from base or theirs counts as
    // null there).
    void addRow(const Values &base, const Values &mine, const Values &theirs);
    // Fields that merge as one unit, shown in the question under `label`,
    // their values joined by a blank. Fields named that were not added are
    // ignored.
    void setGroup(const QStringList &names, const QString &label);
    void setLabel(const QString &name, const QString &label);
    // How a value is shown in the question; the empty text for a null value
    // (shown as "（空）" when every field of the unit is empty). The default
    // shows the value's text.
    void setShow(ShowFn show);
    // The question's line for a unit of its own kind (a picture).
    void setLine(const QString &name, LineFn line);

    // ---- Merge ---------------------------------------------------------------
    void run();

    bool hasConflicts() const;          // any conflict not yet answered (or answered)
    const std::vector<Unit> &units() const { return m_units; }
    // The units in conflict, in the order their first field was added.
    std::vector<const Unit *> conflicts() const;
    // The question's lines, one per conflict: "label：其他用户保存的是“…”，您输入的是“…”".
    QStringList conflictLines() const;
    // header, the lines, and the question whether to overwrite.
    QString question(const QString &header = defaultHeader()) const;
    static QString defaultHeader();

    // Answers every conflict at once (true keeps what the user entered).
    void resolveAll(bool keepMine);

    // ---- Result, after run() -------------------------------------------------
    bool contains(const QString &name) const;
    Side sideOf(const QString &name) const;
    // The value to store: theirs for a unit nobody or only others changed,
    // mine for one only the user changed (or both alike), and for a
    // conflict the side the answer kept.
    QVariant merged(const QString &name) const;
    // The merged value comes from the row stored now and differs from what
    // the user entered: the screen must show it.
    bool fromTheirs(const QString &name) const;
    // The merged value is the user's and differs from the row stored now:
    // the field must be written.
    bool writesMine(const QString &name) const;
    Values mergedValues() const;
    QStringList fieldNames() const;     // as added

    // The merge of the merged values against the row read again: base is
    // this merge's theirs, mine its merged values; the groups, labels and
    // ways of showing are the same. Fields missing from theirsNow count as
    // null.
    ThreeWayMerge next(const Values &theirsNow) const;

    // ---- A record being edited -----------------------------------------------
    // Adds the fields of rec's current record that `include` accepts (all
    // when it is empty): base is the value as read, mine the value now (a
    // field the user did not change stands for base), theirs the value of
    // the same name in now's current row. Text whose bytes as read do not
    // decode is compared by those bytes.
    void addRecord(const DataSet &rec, const DataSet &now,
                   const std::function<bool(const Field &)> &include = {});
    // Puts the merge into rec (editing): its values as read become now's,
    // and every field of the merge takes its merged value; fields left out
    // take now's value unless the user changed them. No change handler
    // runs; bound controls follow.
    void applyTo(DataSet &rec, const DataSet &now) const;

    // Two values are the same: both null, or equal (bytes compare as bytes).
    static bool same(const QVariant &a, const QVariant &b);
    static bool isNull(const QVariant &v);

private:
    struct Input
    {
        QString name;
        QVariant base, mine, theirs;
        MineKnown known = CompareMine;
    };
    int inputIndex(const QString &name) const;
    const Unit *unitOf(const QString &name, int *at) const;
    QString shown(const Unit &u, const std::vector<QVariant> &values) const;

    std::vector<Input> m_inputs;
    QMap<QString, int> m_inputOf;            // upper-cased name -> input index
    std::vector<QStringList> m_groups;       // upper-cased names
    QStringList m_groupLabels;
    QMap<QString, QString> m_labels;         // upper-cased name -> label
    QMap<QString, LineFn> m_lines;           // upper-cased name -> line
    ShowFn m_show;
    std::vector<Unit> m_units;
    QMap<QString, int> m_unitOf;             // upper-cased name -> unit index
    std::vector<bool> m_mineChanged;         // per input, as run() found
};

} // namespace fbd
