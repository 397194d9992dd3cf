// The registration-type tree: its shape and texts from the dictionary, the
// text shown for the stored code, choosing and clearing a type, and
// dictionaries that are empty, cyclic or large.
#include "EditorFixture.h"

#include "fbdata/Field.h"
#include "fbdata/Trace.h"
#include "formkit/TreeViewEdit.h"

#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using testsupport::EditorFixture;

namespace {

// The tree as indented lines, each text in brackets so trailing blanks show.
QStringList dump(const fk::TreeViewEdit *tree)
{
    QStringList out;
    std::function<void(const fk::TreeNode *, int)> walk = [&](const fk::TreeNode *n, int depth) {
        out << QString(depth * 2, QLatin1Char(' ')) + QLatin1Char('[') + n->text() + QLatin1Char(']');
        for (int i = 0; i < n->childCount(); ++i)
            walk(n->childNode(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelCount(); ++i)
        walk(tree->topLevelNode(i), 0);
    return out;
}

// A dictionary replacing the seeded registration types.
QStringList dictionary(const QStringList &rows)
{
    QStringList sql{QStringLiteral("delete from tbRegisterTypeDic")};
    for (const QString &r : rows)
        sql << QStringLiteral("insert into tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, "
                              "HasChild, SELECTED) values (%1)")
                   .arg(r);
    return sql;
}

fk::TreeNode *nodeByText(fk::TreeViewEdit *tree, const QString &text)
{
    fk::TreeNode *found = nullptr;
    tree->forEachNode([&](fk::TreeNode *n) {
        if (!found && n->text() == text)
            found = n;
    });
    return found;
}

class RegisterTree : public EditorFixture
{
protected:
    fk::TreeViewEdit *tree() { return find<fk::TreeViewEdit>(QStringLiteral("TrViwRegist_Type_Desc")); }
    fbd::Query *record() { return query(QStringLiteral("IBQ_CorpInfo")); }
    fbd::Field *typeField() { return record()->fieldByName(QStringLiteral("RegisterTypeNum")); }

    // Opens the list, selects the node and closes the list as a click on
    // the node does.
    void choose(fk::TreeNode *node)
    {
        tree()->dropDown();
        ASSERT_TRUE(tree()->isDroppedDown());
        tree()->setSelectedNode(node);
        tree()->closeUp(true);
    }
};

class RegisterTreeBuild : public RegisterTree
{
};
class RegisterTreeChoose : public RegisterTree
{
};

} // namespace

TEST_F(RegisterTreeBuild, SeededDictionaryInQueryOrderWithTheTwoJointStockTexts)
{
    QStringList statements;
    fbd::TraceHandler previous = fbd::setTraceHandler([&](const fbd::TraceEvent &e) {
        if (e.kind == fbd::TraceEvent::Open && e.sql.contains("tbRegisterTypeDic"))
            statements << e.sql + " [" + (e.params.empty() ? QString() : e.params[0].toString()) + "]";
    });
    ASSERT_NO_FATAL_FAILURE(openEditor());
    fbd::setTraceHandler(previous);
    // One read of the whole dictionary, one look-up of the stored code.
    EXPECT_EQ(statements, (QStringList{"select * from tbRegisterTypeDic []",
                                       "Select * from tbRegisterTypeDic where RegisterTypeNum =:TargetFieldName [159]"}));
    const QStringList expected = {
        "[内资企业]",
        "  [国有企业]", "  [集体企业]", "  [股份合作企业]",
        "  [联营企业]", "    [国有联营企业]", "    [集体联营企业]", "    [国有与集体联营企业]", "    [其他联营企业]",
        "  [有限责任公司]", "    [国有独资公司]", "    [其他有限责任公司]",
        "  [股份有限公司 ]",
        "  [私营企业]", "    [私营独资企业]", "    [私营合伙企业]", "    [私营有限责任公司]", "    [私营股份有限公司]",
        "  [其他企业]",
        "[港、澳、台商投资企业]",
        "  [合资经营企业（港或澳、台资）]", "  [合作经营企业（港或澳、台资）]", "  [港、澳、台商独资经营企业]",
        "  [股份有限公司  ]", "  [其他港、澳、台商投资企业]",
        "[外商投资企业]",
        "  [中外合资经营企业]", "  [中外合作经营企业]", "  [外资企业]", "  [外商投资股份有限公司]",
        "  [其他外商投资企业]",
    };
    EXPECT_EQ(dump(tree()), expected);
    EXPECT_EQ(tree()->nodeCount(), 31);
    // The stored code 159 shows its node's text; nothing was edited.
    EXPECT_EQ(tree()->text(), "其他有限责任公司");
    EXPECT_EQ(record()->state(), fbd::DataSetState::Browse);
}

// The text rule and which rows become whose children: an empty-text parent
// code is no top level, parent codes match without regard to case, codes
// are cut to five characters, and a row without HasChild 1 gets no
// children even when rows name it.
TEST_F(RegisterTreeBuild, TextRuleAndParentMatching)
{
    ASSERT_NO_FATAL_FAILURE(openEditor(demodb::Seed::Dictionaries,
                                       dictionary({
                                           "'100', '内资企业', null, 1, 0",
                                           "'160', '股份有限公司', '100', 0, 1",
                                           "'161', ' 股份有限公司', '100', 0, 1",
                                           "'200', '港澳台', null, 1, 0",
                                           "'240', '股份有限公司', '200', 0, 1",
                                           "'300', '外商', null, 1, 0",
                                           "'340', '股份有限公司', '300', 0, 1",
                                           "'400', '股份有限公司', null, 0, 1",
                                           "'500', '空父代码', '', 0, 1",
                                           "'ab', '字母', null, 1, 0",
                                           "'ab1', '大写父代码', 'AB', 0, 1",
                                           "'123456', '长代码', null, 1, 1",
                                           "'X1', '全代码的子', '123456', 0, 1",
                                           "'X2', '截断代码的子', '12345', 0, 1",
                                           "'600', '无子标记', null, 0, 1",
                                           "'601', '不显示', '600', 0, 1",
                                           "'101', '晚于父节点的行', '100', 0, 1",
                                       })));
    const QStringList expected = {
        "[内资企业]",   "  [股份有限公司 ]", "  [ 股份有限公司 ]", "  [晚于父节点的行]",
        "[港澳台]",     "  [股份有限公司  ]",
        "[外商]",       "  [股份有限公司]",
        "[股份有限公司]",
        "[字母]",       "  [大写父代码]",
        "[长代码]",     "  [截断代码的子]",
        "[无子标记]",
    };
    EXPECT_EQ(dump(tree()), expected);
}

TEST_F(RegisterTreeBuild, ParentCyclesAreLeftOutAndTheBuildEnds)
{
    // C names B, B names A; "a" (A in another case) and "t" would repeat
    // their ancestors' children below themselves, and so would 123456,
    // whose five-character code is its parent's. Leaves with such codes
    // cannot repeat anything and stay.
    ASSERT_NO_FATAL_FAILURE(openEditor(demodb::Seed::Dictionaries,
                                       dictionary({
                                           "'A', '甲', null, 1, 1",
                                           "'B', '乙', 'A', 1, 1",
                                           "'C', '丙', 'B', 1, 1",
                                           "'a', '甲的另一写法', 'C', 1, 1",
                                           "'c', '丙的叶', 'C', 0, 1",
                                           "'T', '顶', null, 1, 1",
                                           "'t', '自己的子', 'T', 1, 1",
                                           "'S', '自己是父', 'S', 1, 1",
                                           "'12345X', '截', null, 1, 1",
                                           "'123456', '截的子', '12345', 1, 1",
                                           "'123457', '截的叶', '12345', 0, 1",
                                       })));
    const QStringList expected = {
        "[甲]", "  [乙]", "    [丙]", "      [丙的叶]",
        "[顶]",
        "[截]", "  [截的叶]",
    };
    EXPECT_EQ(dump(tree()), expected);
}

TEST_F(RegisterTreeBuild, EmptyDictionaryLeavesTheTreeEmptyAndTheHandlersIdle)
{
    ASSERT_NO_FATAL_FAILURE(openEditor(demodb::Seed::Demo, {QStringLiteral("delete from tbRegisterTypeDic")}));
    EXPECT_EQ(tree()->nodeCount(), 0);
    // The stored code 159 has no row any more.
    EXPECT_EQ(tree()->text(), "");

    tree()->dropDown();
    tree()->closeUp(true);
    QTest::keyClick(tree(), Qt::Key_Delete);
    EXPECT_EQ(record()->state(), fbd::DataSetState::Browse);
    EXPECT_EQ(typeField()->asString(), "159");
    EXPECT_FALSE(find<QToolButton>(QStringLiteral("btnSave"))->isEnabled());
}

TEST_F(RegisterTreeBuild, SeveralThousandRowsBuildWithTheRightShape)
{
    // 50 groups of 10 subgroups of 9 entries: 5050 rows, stored leaves
    // first so that children come before their parents in query order.
    const QString insert = QStringLiteral(
        "insert into tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, HasChild, SELECTED) ");
    // Numbers 0..n-1 in order, from the system tables' rows.
    auto numbers = [](int n) {
        return QStringLiteral("from (select row_number() over () - 1 as i from rdb$types a cross join rdb$types b) s "
                              "where i < %1")
            .arg(n);
    };
    const QStringList sql = {
        QStringLiteral("delete from tbRegisterTypeDic"),
        insert + QStringLiteral("select 'G' || lpad(i, 4, '0'), '条目' || i, 'C' || lpad(i / 9, 4, '0'), 0, 1 ")
            + numbers(4500),
        insert + QStringLiteral("select 'C' || lpad(i, 4, '0'), '小类' || i, 'T' || lpad(i / 10, 2, '0'), 1, 0 ")
            + numbers(500),
        insert + QStringLiteral("select 'T' || lpad(i, 2, '0'), '大类' || i, null, 1, 0 ") + numbers(50),
    };
    ASSERT_NO_FATAL_FAILURE(openEditor(demodb::Seed::Dictionaries, sql));
    fk::TreeViewEdit *t = tree();
    ASSERT_EQ(t->nodeCount(), 5050);
    ASSERT_EQ(t->topLevelCount(), 50);
    for (int g = 0; g < 50; ++g) {
        const fk::TreeNode *group = t->topLevelNode(g);
        ASSERT_EQ(group->text(), QStringLiteral("大类%1").arg(g));
        ASSERT_EQ(group->childCount(), 10) << g;
        for (int s = 0; s < 10; ++s) {
            const fk::TreeNode *sub = group->childNode(s);
            const int subIndex = g * 10 + s;
            ASSERT_EQ(sub->text(), QStringLiteral("小类%1").arg(subIndex));
            ASSERT_EQ(sub->childCount(), 9);
            for (int e = 0; e < 9; ++e)
                ASSERT_EQ(sub->childNode(e)->text(), QStringLiteral("条目%1").arg(subIndex * 9 + e));
        }
    }
    // Choosing the very last entry stores its code.
    choose(nodeByText(t, QStringLiteral("条目4499")));
    EXPECT_EQ(typeField()->asString(), "G4499");
}

TEST_F(RegisterTreeChoose, StoredJointStockCodesShowTheirNodeTextAndOpenOnIt)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    // Both rows named 股份有限公司 in turn: the text shown for the stored
    // code is exactly its node's, and opening the list selects that node.
    const struct
    {
        QString code, text, parent;
    } cases[] = {{"160", "股份有限公司 ", "内资企业"}, {"240", "股份有限公司  ", "港、澳、台商投资企业"}};
    fk::TreeNode *previous = nullptr;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        // Store the code elsewhere, then let cancel show the stored text.
        db->exec({QStringLiteral("update tbwycorpbasicinfo set REGISTERTYPENUM = '%1'").arg(c.code)});
        find<QToolButton>(QStringLiteral("BtnRefresh"))->click();
        choose(tree()->firstNode()); // any change, so that cancel has work
        fk::testing::ScriptedMessages msgs({fk::mrYes});
        find<QToolButton>(QStringLiteral("btnCancel"))->click();
        ASSERT_EQ(record()->state(), fbd::DataSetState::Browse);
        EXPECT_EQ(tree()->text(), c.text);

        tree()->dropDown();
        fk::TreeNode *sel = tree()->selectedNode();
        ASSERT_NE(sel, nullptr);
        EXPECT_EQ(sel->text(), c.text);
        ASSERT_NE(sel->parentNode(), nullptr);
        EXPECT_EQ(sel->parentNode()->text(), c.parent);
        EXPECT_NE(sel, previous);
        previous = sel;
        // The first group is opened with everything below it.
        EXPECT_TRUE(tree()->firstNode()->isExpanded());
        EXPECT_TRUE(nodeByText(tree(), "联营企业")->isExpanded());
        tree()->closeUp(true);
        // Closing on the node already chosen changes nothing.
        EXPECT_EQ(record()->state(), fbd::DataSetState::Browse);
        EXPECT_EQ(typeField()->asString(), c.code);
        EXPECT_EQ(tree()->text(), c.text);
    }
}

TEST_F(RegisterTreeChoose, ChoosingStoresTheCutCodeAndGroupsStayEmpty)
{
    ASSERT_NO_FATAL_FAILURE(openEditor(demodb::Seed::Demo,
                                       dictionary({
                                           "'100', '内资企业', null, 1, 0",
                                           "'110', '国有企业', '100', 0, 1",
                                           "'1234567', '长代码', '100', 0, 1",
                                           "'  777', '带空格的代码', '100', 0, 1",
                                       })));
    EXPECT_EQ(tree()->text(), "") << "159 is not in this dictionary";

    // A choosable node: its code, trimmed and cut to five characters.
    choose(nodeByText(tree(), "长代码"));
    EXPECT_EQ(record()->state(), fbd::DataSetState::Edit);
    EXPECT_EQ(typeField()->asString(), "12345");
    EXPECT_EQ(tree()->text(), "长代码");
    EXPECT_TRUE(find<QToolButton>(QStringLiteral("btnSave"))->isEnabled());
    choose(nodeByText(tree(), "带空格的代码"));
    EXPECT_EQ(typeField()->asString(), "777");

    // A group (SELECTED 0) can be opened but not chosen: the type empties.
    choose(nodeByText(tree(), "内资企业"));
    EXPECT_TRUE(typeField()->isNull());
    EXPECT_EQ(tree()->text(), "");

    // With the edit empty the list opens on the first group; closing
    // applies it by the same rule.
    choose(nodeByText(tree(), "国有企业"));
    ASSERT_EQ(typeField()->asString(), "110");
    record()->cancel();
    QTest::keyClick(tree(), Qt::Key_Delete);
    ASSERT_EQ(tree()->text(), "");
    tree()->dropDown();
    EXPECT_EQ(tree()->selectedNode(), tree()->firstNode());
    tree()->closeUp(true);
    EXPECT_TRUE(typeField()->isNull());
    EXPECT_EQ(tree()->text(), "");

    // The empty type is what the save reports.
    fk::testing::ScriptedMessages msgs({fk::mrOk});
    find<QToolButton>(QStringLiteral("btnSave"))->click();
    EXPECT_EQ(msgs.lastText(), "登记注册类型不能为空，请输入登记注册类型!");
    EXPECT_EQ(record()->state(), fbd::DataSetState::Edit);
}

TEST_F(RegisterTreeChoose, DeleteClearsTheTypeOnlyWhenOneIsShown)
{
    ASSERT_NO_FATAL_FAILURE(openEditor(demodb::Seed::Demo,
                                       {QStringLiteral("update tbwycorpbasicinfo set REGISTERTYPENUM = null")}));
    ASSERT_EQ(tree()->text(), "");
    QTest::keyClick(tree(), Qt::Key_Delete);
    EXPECT_EQ(record()->state(), fbd::DataSetState::Browse) << "nothing to clear";
    EXPECT_FALSE(find<QToolButton>(QStringLiteral("btnSave"))->isEnabled());

    // Saved with a type, then cleared with Delete (any shift state).
    choose(nodeByText(tree(), "外资企业"));
    ASSERT_EQ(typeField()->asString(), "330");
    record()->post();
    ASSERT_EQ(record()->state(), fbd::DataSetState::Browse);
    QTest::keyClick(tree(), Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(record()->state(), fbd::DataSetState::Edit);
    EXPECT_TRUE(typeField()->isNull());
    EXPECT_EQ(tree()->text(), "");
    EXPECT_TRUE(find<QToolButton>(QStringLiteral("btnSave"))->isEnabled());
}

TEST_F(RegisterTreeChoose, ChosenTypeIsWhatTheSaveStores)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    choose(nodeByText(tree(), "股份有限公司  "));
    find<QToolButton>(QStringLiteral("btnSave"))->click();
    EXPECT_EQ(record()->state(), fbd::DataSetState::Browse);
    EXPECT_EQ(committed(QStringLiteral("select REGISTERTYPENUM from tbwycorpbasicinfo")), QStringList{"240"});
    const QString out = isql(QStringLiteral("select '<' || REGISTERTYPENUM || '>' from tbwycorpbasicinfo"));
    EXPECT_TRUE(out.contains("<240>")) << out.toStdString();
}
