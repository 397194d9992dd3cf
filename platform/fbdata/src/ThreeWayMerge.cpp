/*
 * Merges three versions of a record field by field: the base as first read, the user's values and
 * the values stored now. Inputs arrive through add, addRow or addRecord, and run then sorts them
 * into units, a unit being one field or a group that is decided as a whole. Groups and labels must
 * be set before run, since it reads them while building units; until it has run, lookups find no
 * unit. Conflicting units are worded by question and settled by resolveAll, after which merged,
 * writesMine and applyTo read the outcome. next starts another round when the stored row has moved
 * again.
 */
#include "fbdata/ThreeWayMerge.h"

#include "fbdata/DataSet.h"
#include "fbdata/Field.h"

namespace fbd {

namespace {

// Every map and group list here is filled and searched through this form, so a lookup that skips
// it would miss names written in another case.
QString key(const QString &name)
{
    return name.toUpper();
}

// An exact match is tried first, then a scan ignoring case. A field the row lacks comes back as an
// invalid value, which the merge treats as null.
QVariant valueOf(const ThreeWayMerge::Values &row, const QString &name)
{
    auto it = row.constFind(name);
    if (it != row.constEnd())
        return *it;
    // Names match without regard to case.
    for (auto i = row.constBegin(); i != row.constEnd(); ++i)
        if (i.key().compare(name, Qt::CaseInsensitive) == 0)
            return i.value();
    return QVariant();
}

} // namespace

bool ThreeWayMerge::isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// Two nulls are equal, whatever their types, and null differs from any value, so null against 0
// counts as a change. Bytes equal only bytes: without that test the general comparison could
// convert a text and a byte array to match.
bool ThreeWayMerge::same(const QVariant &a, const QVariant &b)
{
    const bool na = isNull(a);
    const bool nb = isNull(b);
    if (na || nb)
        return na == nb;
    if (a.typeId() == QMetaType::QByteArray || b.typeId() == QMetaType::QByteArray)
        return a.typeId() == b.typeId() && a.toByteArray() == b.toByteArray();
    return a == b;
}

QString ThreeWayMerge::defaultHeader()
{
    return QStringLiteral("在您编辑期间，其他用户修改并保存了以下内容：\n");
}

// Adding a name again, in any case, replaces its input but keeps its position. Units are not
// touched, so run has to follow.
void ThreeWayMerge::add(const QString &name, const QVariant &base, const QVariant &mine, const QVariant &theirs,
                        MineKnown known)
{
    const int at = inputIndex(name);
    Input in{name, base, mine, theirs, known};
    if (at >= 0) {
        m_inputs[size_t(at)] = std::move(in);
    } else {
        m_inputOf.insert(key(name), int(m_inputs.size()));
        m_inputs.push_back(std::move(in));
    }
}

// The names come from mine alone: a field present only in base or theirs takes no part in the
// merge.
void ThreeWayMerge::addRow(const Values &base, const Values &mine, const Values &theirs)
{
    for (auto it = mine.constBegin(); it != mine.constEnd(); ++it)
        add(it.key(), valueOf(base, it.key()), it.value(), valueOf(theirs, it.key()));
}

void ThreeWayMerge::setGroup(const QStringList &names, const QString &label)
{
    QStringList keys;
    for (const QString &n : names)
        keys << key(n);
    m_groups.push_back(keys);
    m_groupLabels << label;
}

void ThreeWayMerge::setLabel(const QString &name, const QString &label)
{
    m_labels[key(name)] = label;
}

void ThreeWayMerge::setShow(ShowFn show)
{
    m_show = std::move(show);
}

void ThreeWayMerge::setLine(const QString &name, LineFn line)
{
    m_lines[key(name)] = std::move(line);
}

// Position in m_inputs, or -1 for a name never added. m_mineChanged uses the same positions once
// run has filled it.
int ThreeWayMerge::inputIndex(const QString &name) const
{
    return m_inputOf.value(key(name), -1);
}

// Can be repeated: the inputs stay, but the units are rebuilt, so answers given through resolveAll
// are lost and pointers from conflicts() no longer hold.
void ThreeWayMerge::run()
{
    m_units.clear();
    m_unitOf.clear();
    m_mineChanged.assign(m_inputs.size(), false);
    for (size_t i = 0; i < m_inputs.size(); ++i) {
        const Input &in = m_inputs[i];
        // An explicit flag outranks the values. With base 5, mine 5 and MineChanged, the field
        // still counts as edited, so theirs 7 makes a conflict.
        m_mineChanged[i] = in.known == MineChanged || (in.known == CompareMine && !same(in.base, in.mine));
    }

    // Units in the order of their first field; a group gathers its fields
    // in the order it names them.
    for (size_t i = 0; i < m_inputs.size(); ++i) {
        const QString k = key(m_inputs[i].name);
        // A group takes in all its fields when its first one is met, so the later ones are already
        // placed and must not form units of their own.
        if (m_unitOf.contains(k))
            continue;
        int group = -1;
        // When several groups name the field, the one set first wins.
        for (size_t g = 0; g < m_groups.size() && group < 0; ++g)
            if (m_groups[g].contains(k))
                group = int(g);
        Unit u;
        // Positions in m_inputs. A group may name fields that were never added; those are left out
        // of the unit.
        std::vector<size_t> members;
        if (group >= 0) {
            u.label = m_groupLabels[group];
            // In the group's own order (province, city, region).
            for (const QString &g : m_groups[size_t(group)])
                if (const int j = m_inputOf.value(g, -1); j >= 0)
                    members.push_back(size_t(j));
        } else {
            u.label = m_labels.value(k, m_inputs[i].name);
            members.push_back(i);
        }
        // Each side counts as changed if any member changed, which is why edits to different
        // fields of one group collide. With base (A, a), mine (A, b) and theirs (B, a), both sides
        // changed and the pairs differ, so the whole unit is a conflict although no single field
        // was edited twice.
        bool mineChanged = false;
        bool theirsChanged = false;
        bool alike = true;
        for (size_t j : members) {
            const Input &in = m_inputs[j];
            u.fields << in.name;
            u.base.push_back(in.base);
            u.mine.push_back(in.mine);
            u.theirs.push_back(in.theirs);
            mineChanged = mineChanged || m_mineChanged[j];
            theirsChanged = theirsChanged || !same(in.base, in.theirs);
            // A field the user did not change stands for base.
            const QVariant &mine = m_mineChanged[j] ? in.mine : in.base;
            alike = alike && same(mine, in.theirs);
            // The stored mine is brought in line with the value just compared, so merged and
            // writesMine later see base for an untouched field even if add was given something
            // else.
            if (!m_mineChanged[j])
                u.mine.back() = in.base;
        }
        // For one field with base 10: mine 12 and theirs 10 gives Mine, mine 10 and theirs 15
        // gives Theirs, 12 and 12 gives Same, 12 and 15 gives Conflict.
        if (!mineChanged && !theirsChanged)
            u.side = Side::Unchanged;
        else if (!theirsChanged)
            u.side = Side::Mine;
        else if (!mineChanged)
            u.side = Side::Theirs;
        else if (alike)
            u.side = Side::Same;
        else {
            u.side = Side::Conflict;
            u.conflict = true;
        }
        const int at = int(m_units.size());
        for (size_t j : members)
            m_unitOf[key(m_inputs[j].name)] = at;
        m_units.push_back(std::move(u));
    }
}

bool ThreeWayMerge::hasConflicts() const
{
    for (const Unit &u : m_units)
        if (u.conflict)
            return true;
    return false;
}

// The pointers lead into m_units and last only until the next run or the end of this object.
std::vector<const ThreeWayMerge::Unit *> ThreeWayMerge::conflicts() const
{
    std::vector<const Unit *> out;
    for (const Unit &u : m_units)
        if (u.conflict)
            out.push_back(&u);
    return out;
}

// A show function receives nulls too and decides their text; without one they are skipped. Empty
// texts drop out, so a group with one filled field shows no stray spaces, and the placeholder
// appears only when nothing is left.
QString ThreeWayMerge::shown(const Unit &u, const std::vector<QVariant> &values) const
{
    QStringList parts;
    for (size_t i = 0; i < values.size(); ++i) {
        QString t;
        if (m_show)
            t = m_show(u.fields[int(i)], values[i]);
        else if (!isNull(values[i]))
            t = values[i].toString();
        if (!t.isEmpty())
            parts << t;
    }
    return parts.isEmpty() ? QStringLiteral("（空）") : parts.join(QLatin1Char(' '));
}

QStringList ThreeWayMerge::conflictLines() const
{
    QStringList lines;
    for (const Unit &u : m_units) {
        if (!u.conflict)
            continue;
        LineFn line;
        // The loop does not stop at a match: if several fields of a group have a line function,
        // the last one in unit order words the whole unit.
        for (const QString &f : u.fields)
            if (m_lines.contains(key(f)))
                line = m_lines.value(key(f));
        if (line)
            lines << line(u);
        else
            lines << QStringLiteral("%1：其他用户保存的是“%2”，您输入的是“%3”")
                         .arg(u.label, shown(u, u.theirs), shown(u, u.mine));
    }
    return lines;
}

QString ThreeWayMerge::question(const QString &header) const
{
    QString text = header;
    // Each line brings its own leading break. After the default header, which already ends in one,
    // this leaves a blank line before the first conflict.
    for (const QString &l : conflictLines())
        text += QLatin1Char('\n') + l;
    text += QStringLiteral("\n\n是否用您输入的内容覆盖其他用户保存的内容？");
    return text;
}

// One answer for all conflicts; units with any other side are not affected.
void ThreeWayMerge::resolveAll(bool keepMine)
{
    for (Unit &u : m_units)
        if (u.conflict)
            u.keepMine = keepMine;
}

// Returns the unit and the field's position in its parallel lists of values. The position is
// written only on success, so callers test the pointer before using it.
const ThreeWayMerge::Unit *ThreeWayMerge::unitOf(const QString &name, int *at) const
{
    auto it = m_unitOf.constFind(key(name));
    if (it == m_unitOf.constEnd())
        return nullptr;
    const Unit &u = m_units[size_t(*it)];
    for (int i = 0; i < u.fields.size(); ++i)
        if (u.fields[i].compare(name, Qt::CaseInsensitive) == 0) {
            *at = i;
            return &u;
        }
    return nullptr;
}

bool ThreeWayMerge::contains(const QString &name) const
{
    return inputIndex(name) >= 0;
}

ThreeWayMerge::Side ThreeWayMerge::sideOf(const QString &name) const
{
    int at = 0;
    const Unit *u = unitOf(name, &at);
    return u ? u->side : Side::Unchanged;
}

QVariant ThreeWayMerge::merged(const QString &name) const
{
    int at = 0;
    const Unit *u = unitOf(name, &at);
    if (!u)
        return QVariant();
    // For Unchanged the stored value equals base, and for Same both sides agree, so only a
    // conflict depends on keepMine.
    switch (u->side) {
    case Side::Unchanged:
    case Side::Theirs:
        return u->theirs[size_t(at)];
    case Side::Mine:
    case Side::Same:
        return u->mine[size_t(at)];
    case Side::Conflict:
        return u->keepMine ? u->mine[size_t(at)] : u->theirs[size_t(at)];
    }
    return QVariant();
}

// Tells whether the outcome differs from what the user had. In a conflict settled for theirs,
// group members on which both sides agree still give false.
bool ThreeWayMerge::fromTheirs(const QString &name) const
{
    int at = 0;
    const Unit *u = unitOf(name, &at);
    if (!u)
        return false;
    return !same(merged(name), u->mine[size_t(at)]);
}

bool ThreeWayMerge::writesMine(const QString &name) const
{
    int at = 0;
    const Unit *u = unitOf(name, &at);
    if (!u)
        return false;
    const bool mineKept = u->side == Side::Mine || (u->side == Side::Conflict && u->keepMine);
    // The second test drops fields already stored with that value. Within a kept group an
    // untouched field can still need writing: with base (A, a), mine (A, b) and theirs (B, a), A
    // has to go back over B.
    return mineKept && !same(u->mine[size_t(at)], u->theirs[size_t(at)]);
}

ThreeWayMerge::Values ThreeWayMerge::mergedValues() const
{
    Values out;
    for (const Input &in : m_inputs)
        out.insert(in.name, merged(in.name));
    return out;
}

QStringList ThreeWayMerge::fieldNames() const
{
    QStringList names;
    for (const Input &in : m_inputs)
        names << in.name;
    return names;
}

// The outcome of this round becomes mine, and the stored values it was judged against become base.
// With base 10, mine 12 kept and theirs 15, the next round starts from base 15 and mine 12. A
// field missing from theirsNow counts as null there.
ThreeWayMerge ThreeWayMerge::next(const Values &theirsNow) const
{
    ThreeWayMerge m;
    m.m_groups = m_groups;
    m.m_groupLabels = m_groupLabels;
    m.m_labels = m_labels;
    m.m_lines = m_lines;
    m.m_show = m_show;
    for (const Input &in : m_inputs) {
        int at = 0;
        const Unit *u = unitOf(in.name, &at);
        const QVariant theirs = u ? u->theirs[size_t(at)] : in.theirs;
        m.add(in.name, theirs, merged(in.name), valueOf(theirsNow, in.name));
    }
    m.run();
    return m;
}

// An empty include takes every field, and a field that now lacks is merged with null as theirs.
void ThreeWayMerge::addRecord(const DataSet &rec, const DataSet &now, const std::function<bool(const Field &)> &include)
{
    for (const auto &f : rec.fields()) {
        if (include && !include(*f))
            continue;
        const Field *n = now.findField(f->name());
        const int i = f->index();
        // Where raw bytes exist they stand in for the decoded value, on the base and theirs sides
        // alike, so the two are compared byte for byte.
        const QByteArray rawRead = rec.currentRawBytes(i);
        const QVariant base = rawRead.isEmpty() ? rec.currentOldValue(i) : QVariant(rawRead);
        const bool changed = f->isChanged();
        QVariant theirs;
        if (n) {
            const QByteArray rawNow = now.currentRawBytes(n->index());
            theirs = rawNow.isEmpty() ? now.currentValue(n->index()) : QVariant(rawNow);
        }
        // The field's own change flag is passed on because base may be raw bytes while mine is a
        // decoded value; comparing those would report an edit that never happened.
        add(f->name(), base, changed ? rec.currentValue(i) : base, theirs, changed ? MineChanged : MineUnchanged);
    }
}

// Expects run to have been called and conflicts to be answered. Afterwards rec stands on the row
// stored now, with the merge outcome as its current values.
void ThreeWayMerge::applyTo(DataSet &rec, const DataSet &now) const
{
    // The values as read before the rebase: what a field of a unit kept
    // from mine, which the user did not change himself, goes back to.
    const DataSet::ValuesAsRead before = rec.valuesAsRead();
    rec.rebaseCurrentRecord(now);
    for (const Unit &u : m_units) {
        // Unchanged units go the way of theirs. Same counts as mine, so the user's own entries
        // stay as they are.
        const bool takeMine = u.side == Side::Mine || u.side == Side::Same
                              || (u.side == Side::Conflict && u.keepMine);
        for (int k = 0; k < u.fields.size(); ++k) {
            const Field *f = rec.findField(u.fields[k]);
            if (!f)
                continue;
            // This index serves both the rebased record and the values saved before it; a position
            // beyond the saved list is read as null.
            const int i = f->index();
            if (takeMine) {
                // A field the user changed kept its entry in the rebase;
                // one he did not change goes back to the value he saw.
                const int at = inputIndex(u.fields[k]);
                const bool userChanged = at >= 0 && m_mineChanged.size() > size_t(at) && m_mineChanged[size_t(at)];
                if (!userChanged) {
                    const QVariant seen = size_t(i) < before.old.size() ? before.old[size_t(i)] : QVariant();
                    if (!same(rec.currentValue(i), seen))
                        rec.setCurrentValueQuietly(i, seen);
                }
            } else {
                // Theirs, whole: the value stored now, with its bytes as read.
                if (!same(rec.currentValue(i), rec.currentOldValue(i)))
                    rec.setCurrentValueQuietly(i, rec.currentOldValue(i));
            }
        }
    }
}

} // namespace fbd
