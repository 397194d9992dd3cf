// The registration-type tree: built once from tbRegisterTypeDic when the
// window is shown, kept in step with the record's RegisterTypeNum, and its
// node payloads freed when the window closes.
#include "Fm_CorpInfo.h"
#include "RegisterTypeTree.h"

#include "db/Columns.h"
#include "db/Statements.h"

#include "fbdata/DataSet.h"
#include "fbdata/Field.h"
#include "fbdata/Query.h"
#include "formkit/TreeViewEdit.h"

#include <QHash>
#include <QSet>

#include <vector>

namespace orva {

namespace {

// The text a dictionary row shows in the tree and in the edit: its name as
// stored, except that the two "股份有限公司" rows under "100" and "200" get
// one and two trailing blanks, so that every row's text finds its own node.
// `parentCode` is the row's parent code untrimmed, "" for null.
QString registerTypeText(const QString &name, const QString &parentCode)
{
    static const QString jointStock = QStringLiteral("股份有限公司");
    if (name.trimmed() == jointStock) {
        if (parentCode == QLatin1String("100"))
            return name + QLatin1Char(' ');
        if (parentCode == QLatin1String("200"))
            return name + QStringLiteral("  ");
    }
    return name;
}

// A stored code as the tree keeps it: trimmed, at most five characters.
QString registerNodeCode(const QString &code)
{
    return code.trimmed().left(5);
}

// One dictionary row as the builder needs it.
struct DictRow
{
    QString code;    // node code: trimmed, cut to five characters
    QString key;     // the node code as parent codes are matched against it
    QString text;    // by the text rule
    int selected = 0;
    int hasChild = 0;
};

// Parent codes match node codes without regard to letter case.
QString matchKey(const QString &code)
{
    return code.toCaseFolded();
}

int intValue(const fbd::Field *f)
{
    return f->isNull() ? 0 : int(f->asInteger());
}

} // namespace

// The dictionary is read once and its rows grouped by parent code; every
// node then takes its children from its group, in the order the query
// returned them. That gives the same tree as looking up each node's child
// rows in the whole dictionary, without reading the dictionary again for
// every node.
//
// A row with HasChild 1 whose code is already the code of a node on the
// path above it would repeat that part of the tree below itself without
// end (a parent cycle); such a row is left out there.
void TFm_CorpInfo::BuildRegisterTypeTree()
{
    fk::TreeViewEdit *tree = TrViwRegist_Type_Desc;
    FreeNodeMessages();
    m_tree->payloads.clear();
    tree->clear();

    IBQ_Register->close();
    IBQ_Register->setSql(db::selectAllFrom(db::kRegisterTable));
    IBQ_Register->open();
    IBQ_Register->first();

    std::vector<DictRow> rows;
    std::vector<int> topLevel;
    QHash<QString, std::vector<int>> childrenOf; // parent key -> rows
    {
        const fbd::Field *code = IBQ_Register->fieldByName(db::kRegisterCode);
        const fbd::Field *name = IBQ_Register->fieldByName(db::kRegisterName);
        const fbd::Field *parent = IBQ_Register->fieldByName(db::kRegisterParent);
        const fbd::Field *hasChild = IBQ_Register->fieldByName(db::kRegisterHasChild);
        const fbd::Field *selected = IBQ_Register->fieldByName(db::kRegisterSelected);
        for (; !IBQ_Register->eof(); IBQ_Register->next()) {
            DictRow r;
            r.code = registerNodeCode(code->asString());
            r.key = matchKey(r.code);
            const QString parentCode = parent->asString();
            r.text = registerTypeText(name->asString(), parentCode);
            r.selected = intValue(selected);
            r.hasChild = intValue(hasChild);
            const int index = int(rows.size());
            if (parent->isNull())
                topLevel.push_back(index);
            else
                childrenOf[matchKey(parentCode)].push_back(index);
            rows.push_back(std::move(r));
        }
    }

    auto payloadOf = [this](const DictRow &r) {
        auto m = std::make_unique<TNodeMessage>();
        m->Code = r.code;
        m->Selected = r.selected;
        m->HasChild = r.hasChild;
        return m_tree->add(std::move(m));
    };

    // Depth first with an explicit stack: deep dictionaries need no deep
    // recursion. Only nodes with HasChild 1 are opened; `onPath` holds
    // their codes from the top-level node down to the node being filled.
    struct Frame
    {
        fk::TreeNode *node;
        QString key;
        const std::vector<int> *kids;
        size_t next = 0;
    };
    static const std::vector<int> none;
    auto kidsOf = [&](const QString &key) -> const std::vector<int> * {
        auto it = childrenOf.constFind(key);
        return it == childrenOf.cend() ? &none : &it.value();
    };
    std::vector<Frame> stack;
    QSet<QString> onPath;
    for (int top : topLevel) {
        const DictRow &r = rows[size_t(top)];
        fk::TreeNode *node = tree->addTopLevel(r.text, payloadOf(r));
        if (r.hasChild != 1)
            continue;
        stack.push_back({node, r.key, kidsOf(r.key)});
        onPath.insert(r.key);
        while (!stack.empty()) {
            Frame &f = stack.back();
            if (f.next >= f.kids->size()) {
                onPath.remove(f.key);
                stack.pop_back();
                continue;
            }
            const DictRow &c = rows[size_t((*f.kids)[f.next++])];
            if (c.hasChild == 1 && onPath.contains(c.key))
                continue; // its own ancestor: would repeat without end
            fk::TreeNode *child = tree->addChild(f.node, c.text, payloadOf(c));
            if (c.hasChild == 1) {
                stack.push_back({child, c.key, kidsOf(c.key)});
                onPath.insert(c.key);
            }
        }
    }
}

void TFm_CorpInfo::ShowRegisterTypeText(fk::TreeViewEdit *TreeEdit, const QString &Code, const QString &NameColumn,
                                        const QString &CodeColumn, const QString &TableName)
{
    IBQ_Temp->close();
    IBQ_Temp->setSql(db::selectByCode(TableName, CodeColumn));
    if (TableName == db::kRegisterTable)
        IBQ_Temp->setSingletonColumns(db::columns::sameAs(*IBQ_Register));
    IBQ_Temp->paramByName(QStringLiteral("TargetFieldName")).setString(Code);
    IBQ_Temp->open();
    QString text;
    if (TableName != db::kRegisterTable) {
        text = IBQ_Temp->fieldByName(NameColumn)->asString();
    } else if (!IBQ_Temp->isEmpty()) {
        text = registerTypeText(IBQ_Temp->fieldByName(NameColumn)->asString(),
                                IBQ_Temp->fieldByName(db::kRegisterParent)->asString());
    }
    TreeEdit->setText(text);
}

QString TFm_CorpInfo::RegisterTypeTextOf(const QString &Code)
{
    fbd::Query q;
    q.setDatabase(IBQ_CorpInfo->database());
    q.setTransaction(IBTransaction1);
    q.setSql(db::selectByCode(db::kRegisterTable, db::kRegisterCode));
    q.setSingletonColumns(db::columns::sameAs(*IBQ_Register));
    q.paramByName(QStringLiteral("TargetFieldName")).setString(Code);
    q.open();
    if (q.isEmpty())
        return QString();
    return registerTypeText(q.fieldByName(db::kRegisterName)->asString(),
                            q.fieldByName(db::kRegisterParent)->asString());
}

void TFm_CorpInfo::SyncTreeSelection(fk::TreeViewEdit *TreeEdit)
{
    const QString shown = TreeEdit->text();
    if (shown.trimmed().isEmpty()) {
        if (fk::TreeNode *first = TreeEdit->firstNode())
            TreeEdit->setSelectedNode(first);
        return;
    }
    // The list opens on the node whose text the edit shows; the selection
    // stays when no node has that text.
    fk::TreeNode *selected = TreeEdit->selectedNode();
    if (!selected || selected->text() != shown)
        TreeEdit->findNode(shown);
}

void TFm_CorpInfo::ClearTreeValue(fk::TreeViewEdit *TreeEdit, fbd::DataSet *DataSet, const QString &FieldName)
{
    if (TreeEdit->text().trimmed().isEmpty())
        return;
    if (!DataSet->isEditing())
        DataSet->edit();
    DataSet->fieldByName(FieldName)->clear();
    TreeEdit->setText(QString());
}

void TFm_CorpInfo::FreeNodeMessages()
{
    if (TrViwRegist_Type_Desc->nodeCount() > 0)
        TrViwRegist_Type_Desc->forEachNode([](fk::TreeNode *n) { n->setPayload(nullptr); });
    m_tree->payloads.clear();
}

void TFm_CorpInfo::TrViwRegist_Type_DescDropDown()
{
    fk::TreeViewEdit *tree = TrViwRegist_Type_Desc;
    if (tree->nodeCount() == 0)
        return;
    tree->expandAll(tree->firstNode());
    SyncTreeSelection(tree);
}

void TFm_CorpInfo::TrViwRegist_Type_DescCloseUp()
{
    fk::TreeViewEdit *tree = TrViwRegist_Type_Desc;
    fk::TreeNode *node = tree->selectedNode();
    if (!node || !node->payload())
        return; // an empty tree, or nothing chosen
    const auto *msg = static_cast<const TNodeMessage *>(node->payload());
    fbd::Field *field = IBQ_CorpInfo->fieldByName(db::kRegisterCode);
    // The list closed on what the record holds already (the stored type, or
    // a grouping entry over an empty type): nothing changes.
    const bool same = msg->Selected == 1 ? !field->isNull() && field->asString().trimmed() == msg->Code.trimmed()
                                         : field->isNull() || field->asString().trimmed().isEmpty();
    if (same) {
        tree->setText(msg->Selected == 1 ? node->text() : QString());
        return;
    }
    EditCorpInfo();
    if (msg->Selected == 1) {
        field->setString(msg->Code.trimmed());
        tree->setText(node->text());
    } else {
        // Grouping entries can be opened and browsed, never chosen.
        field->clear();
        tree->setText(QString());
    }
}

void TFm_CorpInfo::TrViwRegist_Type_DescKeyDown(int Key, Qt::KeyboardModifiers)
{
    if (Key != Qt::Key_Delete)
        return;
    if (!TrViwRegist_Type_Desc->text().trimmed().isEmpty())
        ClearTreeValue(TrViwRegist_Type_Desc, IBQ_CorpInfo, db::kRegisterCode);
}

} // namespace orva
