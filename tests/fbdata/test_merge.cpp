// The three-way merge of a row: which side each unit of fields takes, the
// location as one unit, pictures as fields, the question's text, and the
// merge again after the row changed once more.
#include "fbdata/ThreeWayMerge.h"

#include <gtest/gtest.h>

using fbd::ThreeWayMerge;
using Side = ThreeWayMerge::Side;

namespace {

// A default-constructed QVariant is invalid and stands here for a column that holds null. It
// serves both as an input (a value somebody emptied) and as an expected merged value.
const QVariant kNull;

QVariant t(const char *s)
{
    return QVariant(QString::fromUtf8(s));
}

// Names the location codes as the lookups show them.
QString showLocation(const QString &name, const QVariant &v)
{
    // Just the codes used in these tests. 110000 and 110100 share one name, which is why the
    // expected question text says “北京市 北京市 东城区”: the repetition comes from the names, not from the
    // merge.
    static const QMap<QString, QString> names = {
        {"440000", "广东省"}, {"440300", "深圳市"}, {"440304", "福田区"}, {"440100", "广州市"},
        {"440104", "越秀区"}, {"110000", "北京市"}, {"110100", "北京市"}, {"110101", "东城区"},
    };
    (void)name;
    // Null gives an empty string, and the expected line of the emptied region then ends after the
    // city (“广东省 深圳市”) with no placeholder.
    if (ThreeWayMerge::isNull(v))
        return QString();
    // A value with no entry is shown as it is, so the function can also be handed the text of a
    // field outside the location.
    return names.value(v.toString(), v.toString());
}

// Adds the three location columns to m and ties them into one unit. The lists run province, city,
// region and need three entries each. The caller still has to call run().
void addLocation(ThreeWayMerge &m, QStringList base, QStringList mine, QStringList theirs)
{
    // This order decides how the question reads. REGIONNUM is added first below, yet the expected
    // text starts with the province, so the group's order wins over the order of adding.
    const QStringList cols = {"PROVINCENUM", "CITYNUM", "REGIONNUM"};
    // An empty string in a list means null. Without this the emptied region would enter the merge
    // as an empty text, which is a different input.
    auto val = [](const QString &s) { return s.isEmpty() ? QVariant() : QVariant(s); };
    // Added in the record's column order, shown in the group's.
    for (int i : {2, 0, 1})
        m.add(cols[i], val(base[i]), val(mine[i]), val(theirs[i]));
    m.setGroup(cols, QStringLiteral("所在地"));
    m.setShow(showLocation);
}

} // namespace

// Pins the basic table for a single field before any answer is given. With base 甲, mine 乙 and
// theirs 丙 the side is Conflict, and the merged value is provisionally 乙 until resolveAll()
// decides.
TEST(ThreeWayMerge, EachFieldTakesTheSideThatChangedIt)
{
    struct Case
    {
        const char *what;
        QVariant base, mine, theirs;
        Side side;
        QVariant merged;
        // fromTheirs goes with Side::Theirs; writesMine goes with Mine and Conflict. Same sets
        // neither flag: both users arrived at the same value, so the saved row already holds it.
        bool fromTheirs, writesMine;
    };
    const Case cases[] = {
        {"nobody", t("甲"), t("甲"), t("甲"), Side::Unchanged, t("甲"), false, false},
        {"only mine", t("甲"), t("乙"), t("甲"), Side::Mine, t("乙"), false, true},
        {"only theirs", t("甲"), t("甲"), t("丙"), Side::Theirs, t("丙"), true, false},
        {"both alike", t("甲"), t("乙"), t("乙"), Side::Same, t("乙"), false, false},
        {"both differently", t("甲"), t("乙"), t("丙"), Side::Conflict, t("乙"), false, true},
        {"mine emptied", t("甲"), kNull, t("甲"), Side::Mine, kNull, false, true},
        {"theirs emptied", t("甲"), t("甲"), kNull, Side::Theirs, kNull, true, false},
        {"both emptied", t("甲"), kNull, kNull, Side::Same, kNull, false, false},
        {"new on both", kNull, t("乙"), t("丙"), Side::Conflict, t("乙"), false, true},
        {"numbers", QVariant(12.5), QVariant(13.0), QVariant(12.5), Side::Mine, QVariant(13.0), false, true},
        {"bytes", QVariant(QByteArray("a")), QVariant(QByteArray("a")), QVariant(QByteArray("b")), Side::Theirs,
         QVariant(QByteArray("b")), true, false},
    };
    for (const Case &c : cases) {
        // A fresh merge for each row, since run() and the sides it sets belong to one set of
        // fields.
        ThreeWayMerge m;
        m.add("F", c.base, c.mine, c.theirs);
        m.run();
        // The field was added as "F" and is asked for as "f": names have to match in any case.
        EXPECT_EQ(m.sideOf("f"), c.side) << c.what;
        EXPECT_TRUE(ThreeWayMerge::same(m.merged("F"), c.merged)) << c.what;
        EXPECT_EQ(m.fromTheirs("F"), c.fromTheirs) << c.what;
        EXPECT_EQ(m.writesMine("F"), c.writesMine) << c.what;
        EXPECT_EQ(m.hasConflicts(), c.side == Side::Conflict) << c.what;
    }
}

// Shows why the location must not be merged column by column. From gz, mine moves to sz (city and
// region change, the province stays 440000) while theirs moves to bj. Column by column, the
// province would come from theirs (110000) and the city would be in conflict, so a yes would put
// Shenzhen into Beijing. As one unit, either all three codes come from sz or all three from bj.
TEST(ThreeWayMerge, TheLocationIsOneUnitAndTheAnswerAppliesToAllThree)
{
    struct Case
    {
        const char *what;
        QStringList base, mine, theirs;
        Side side;
        // The answer handed to resolveAll(). It matters in the Conflict rows; the others pass true
        // and expect the same result a run without a question gives.
        bool keepMine;
        QStringList merged;
        const char *line; // "" for no question
    };
    const QStringList gz = {"440000", "440100", "440104"};
    const QStringList sz = {"440000", "440300", "440304"};
    const QStringList bj = {"110000", "110100", "110101"};
    // The third row would raise no conflict column by column: mine changes the region to 440104,
    // theirs changes the city to 440100 and the region to the same 440104. The unit still
    // conflicts, because the two places as a whole differ from the base and from each other.
    const Case cases[] = {
        {"city and region against another province, yes", gz, sz, bj, Side::Conflict, true, sz,
         "所在地：其他用户保存的是“北京市 北京市 东城区”，您输入的是“广东省 深圳市 福田区”"},
        {"city and region against another province, no", gz, sz, bj, Side::Conflict, false, bj,
         "所在地：其他用户保存的是“北京市 北京市 东城区”，您输入的是“广东省 深圳市 福田区”"},
        {"only the region against another city", sz, {"440000", "440300", "440104"}, gz, Side::Conflict, true,
         {"440000", "440300", "440104"},
         "所在地：其他用户保存的是“广东省 广州市 越秀区”，您输入的是“广东省 深圳市 越秀区”"},
        {"only mine", gz, sz, gz, Side::Mine, true, sz, ""},
        {"only theirs", gz, gz, bj, Side::Theirs, true, bj, ""},
        {"both the same place", gz, bj, bj, Side::Same, true, bj, ""},
        {"emptied region against another city", sz, {"440000", "440300", ""}, gz, Side::Conflict, false, gz,
         "所在地：其他用户保存的是“广东省 广州市 越秀区”，您输入的是“广东省 深圳市”"},
    };
    for (const Case &c : cases) {
        ThreeWayMerge m;
        addLocation(m, c.base, c.mine, c.theirs);
        // A field outside the group, checked below to stay Unchanged, so the unit's side does not
        // spread to other columns.
        m.add("CORPNAME", t("甲"), t("甲"), t("甲"));
        m.run();
        // Each column of the group reports the side of the whole unit. PROVINCENUM is Conflict in
        // the first row although mine left it as it was.
        EXPECT_EQ(m.sideOf("CityNum"), c.side) << c.what;
        EXPECT_EQ(m.sideOf("PROVINCENUM"), c.side) << c.what;
        EXPECT_EQ(m.sideOf("CORPNAME"), Side::Unchanged) << c.what;
        // Read before resolveAll(), while the conflicts are still open.
        const QStringList lines = m.conflictLines();
        if (*c.line) {
            // An assertion and not an expectation, because lines[0] below needs an entry to exist.
            ASSERT_EQ(lines.size(), 1) << c.what;
            EXPECT_EQ(lines[0], QString::fromUtf8(c.line)) << c.what;
        } else {
            EXPECT_TRUE(lines.isEmpty()) << c.what;
        }
        // Called for rows without a conflict too. "only theirs" answers true and still expects bj:
        // an answer must not overturn a side that was already decided.
        m.resolveAll(c.keepMine);
        const QStringList cols = {"PROVINCENUM", "CITYNUM", "REGIONNUM"};
        // The expected codes go through the same empty-to-null step as the inputs in
        // addLocation().
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(ThreeWayMerge::same(m.merged(cols[i]),
                                            c.merged[i].isEmpty() ? QVariant() : QVariant(c.merged[i])))
                << c.what << " " << cols[i].toStdString();
    }
}

TEST(ThreeWayMerge, PicturesAreFieldsWithTheirOwnLine)
{
    // The merge just compares these bytes, so short made-up contents are enough as long as the
    // three differ.
    const QVariant a(QByteArray("digest-a")), b(QByteArray("digest-b")), mineNew(QByteArray("new"));
    struct Case
    {
        const char *what;
        QVariant base, mine, theirs;
        // Says whether the user touched the picture, which the value alone cannot tell. The first
        // and the last row carry the same values (a, null, b): with MineChanged the null is a
        // removal and conflicts with the replacement, with MineUnchanged it means nothing was done
        // and theirs is taken.
        ThreeWayMerge::MineKnown known;
        Side side;
    };
    const Case cases[] = {
        {"removed against replaced", a, kNull, b, ThreeWayMerge::MineChanged, Side::Conflict},
        {"replaced against replaced", a, mineNew, b, ThreeWayMerge::MineChanged, Side::Conflict},
        {"replaced against removed", a, mineNew, kNull, ThreeWayMerge::MineChanged, Side::Conflict},
        {"removed against removed", a, kNull, kNull, ThreeWayMerge::MineChanged, Side::Same},
        {"replaced, untouched by others", a, mineNew, a, ThreeWayMerge::MineChanged, Side::Mine},
        {"untouched, replaced by others", a, kNull, b, ThreeWayMerge::MineUnchanged, Side::Theirs},
    };
    for (const Case &c : cases) {
        ThreeWayMerge m;
        m.add("PICTURE1", c.base, c.mine, c.theirs, c.known);
        m.setLabel("PICTURE1", QStringLiteral("图片一"));
        // Replaces the usual line that quotes both values, since bytes cannot be shown to the
        // user. The field is in no group, so its unit has one column and theirs[0] is the whole
        // value.
        m.setLine("PICTURE1", [](const ThreeWayMerge::Unit &u) {
            return u.label + (ThreeWayMerge::isNull(u.theirs[0]) ? QStringLiteral("：其他用户删除了图片")
                                                                 : QStringLiteral("：其他用户更换了图片"));
        });
        m.run();
        EXPECT_EQ(m.sideOf("PICTURE1"), c.side) << c.what;
        if (c.side == Side::Conflict) {
            // value(0) yields an empty string when there is no line, so a missing line fails the
            // comparison instead of indexing past the end.
            EXPECT_EQ(m.conflictLines().value(0),
                      ThreeWayMerge::isNull(c.theirs) ? QStringLiteral("图片一：其他用户删除了图片")
                                                      : QStringLiteral("图片一：其他用户更换了图片"))
                << c.what;
            m.resolveAll(false); // "No" keeps theirs
            EXPECT_TRUE(ThreeWayMerge::same(m.merged("PICTURE1"), c.theirs)) << c.what;
            // An open conflict counts as writing mine, so the answer no has to turn this off again
            // as well as change the merged value.
            EXPECT_FALSE(m.writesMine("PICTURE1")) << c.what;
        }
    }
}

// Checks the whole text of the question, built from the fields in conflict in the order they were
// added, and then the values after the answer no.
TEST(ThreeWayMerge, TheQuestionListsEveryConflictByLabelAndShownValue)
{
    ThreeWayMerge m;
    m.add("CORPNAME", t("甲公司"), t("乙公司"), t("丙公司"));
    m.setLabel("CORPNAME", QStringLiteral("企业名称"));
    // Changed by the others alone: it must not appear in the question, yet its new value must
    // still arrive in the merged row.
    m.add("REMARK", t("旧"), t("旧"), t("新"));
    // Mine is null here, which the default display shows as “（空）” so that the user sees the field
    // was emptied.
    m.add("CORPTEL", t("1"), kNull, t("2"));
    m.setLabel("CORPTEL", QStringLiteral("联系电话"));
    m.run();
    EXPECT_EQ(m.question(),
              QStringLiteral("在您编辑期间，其他用户修改并保存了以下内容：\n"
                             "\n企业名称：其他用户保存的是“丙公司”，您输入的是“乙公司”"
                             "\n联系电话：其他用户保存的是“2”，您输入的是“（空）”"
                             "\n\n是否用您输入的内容覆盖其他用户保存的内容？"));
    m.resolveAll(false);
    const ThreeWayMerge::Values merged = m.mergedValues();
    EXPECT_EQ(merged.value("CORPNAME").toString(), QStringLiteral("丙公司"));
    EXPECT_EQ(merged.value("REMARK").toString(), QStringLiteral("新"));
    EXPECT_EQ(merged.value("CORPTEL").toString(), QStringLiteral("2"));
}

// After the answer the row is read again; only what other users changed
// again can be asked again.
TEST(ThreeWayMerge, AfterTheAnswerOnlyWhatChangedAgainIsAskedAgain)
{
    struct Case
    {
        const char *what;
        bool keepMine;
        // What the second read of the row finds; the first read had 丙 and 9.
        QVariant nameNow, telNow;
        bool asksAgain;
        QVariant name, tel; // merged after answering yes again
    };
    // The results fit a second merge whose base is the earlier theirs and whose mine is the
    // earlier merged value. After yes, the name has base 丙 and mine 乙, so a new 丁 conflicts. After
    // no, mine is 丙 and equals the base, so 丁 is simply taken. The phone was never in conflict:
    // base and mine are both 9, and a new 8 comes in without a question.
    const Case cases[] = {
        {"nothing changed again, yes", true, t("丙"), t("9"), false, t("乙"), t("9")},
        {"nothing changed again, no", false, t("丙"), t("9"), false, t("丙"), t("9")},
        {"the name changed again after yes", true, t("丁"), t("9"), true, t("乙"), t("9")},
        {"the name changed again after no", false, t("丁"), t("9"), false, t("丁"), t("9")},
        {"another field changed", true, t("丙"), t("8"), false, t("乙"), t("8")},
    };
    for (const Case &c : cases) {
        ThreeWayMerge m;
        m.add("CORPNAME", t("甲"), t("乙"), t("丙"));
        m.add("CORPTEL", t("1"), t("1"), t("9"));
        m.run();
        // The rows are about what follows an answer, so the first merge must really have asked.
        ASSERT_TRUE(m.hasConflicts());
        m.resolveAll(c.keepMine);
        // next() hands back a merge that has already been run: its sides are read below without a
        // call to run(). The names in the new row may be in any case.
        ThreeWayMerge again = m.next({{"corpname", c.nameNow}, {"CORPTEL", c.telNow}});
        EXPECT_EQ(again.hasConflicts(), c.asksAgain) << c.what;
        // Yes is given in every row, even where nothing is asked. The row with 丁 after no must
        // still keep 丁.
        again.resolveAll(true);
        EXPECT_TRUE(ThreeWayMerge::same(again.merged("CORPNAME"), c.name)) << c.what;
        EXPECT_TRUE(ThreeWayMerge::same(again.merged("CORPTEL"), c.tel)) << c.what;
    }
}
