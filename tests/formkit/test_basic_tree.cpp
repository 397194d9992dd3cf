// The drop-down tree edit.
#include "FormkitTestUtil.h"

#include "formkit/TreeViewEdit.h"

#include <QDir>
#include <QTreeWidget>

using fk::TreeNode;
using fk::TreeViewEdit;
using fktest::ActiveWindow;
using fktest::pressKey;

namespace {

// Drives the drop-down tree edit with real key and mouse events and checks its node order, search,
// popup and text. Most tests start from one seven-node tree in an active window, whose nodes point
// at payload objects the fixture owns; the others build their own trees. Selection and text are
// separate state: moving in the popup changes the selection, and accepting it copies the node's
// text into the edit. Handlers assigned to the edit run around opening and closing, so they must
// be set before the popup is opened.
struct Payload
{
    QString code;
    int selectable;
};

// A (1 (1.1, 1.2 (1.2.1)), 2, 3 (3.1))
struct TreeFixture
{
    ActiveWindow w;
    TreeViewEdit *edit = new TreeViewEdit(&w);
    // The nodes hold raw pointers into these objects. Each payload has its own allocation, so its
    // address stays valid when the vector grows; storing Payload by value would leave earlier
    // nodes pointing at moved memory.
    std::vector<std::unique_ptr<Payload>> payloads;
    TreeNode *n1, *n11, *n12, *n121, *n2, *n3, *n31;

    TreeNode *add(TreeNode *parent, const QString &text, int selectable = 1)
    {
        payloads.push_back(std::make_unique<Payload>(Payload{text, selectable}));
        return parent ? edit->addChild(parent, text, payloads.back().get())
                      : edit->addTopLevel(text, payloads.back().get());
    }

    TreeFixture()
    {
        edit->setGeometry(10, 10, 200, 22);
        // Creation order differs from tree order on purpose of the checks: all top-level nodes
        // come first, then the children, and n121 last. order() must still give n1, n11, n12,
        // n121, n2, n3, n31.
        n1 = add(nullptr, "内资企业", 0);
        n2 = add(nullptr, "港、澳、台商投资企业");
        n3 = add(nullptr, "外商投资企业", 0);
        n11 = add(n1, "国有企业");
        // This name ends in one blank and n31's in two. The exact-text search tells the two nodes
        // apart by nothing else, so the blanks must stay.
        n12 = add(n1, "股份有限公司 ");
        n31 = add(n3, "股份有限公司  ");
        n121 = add(n12, "其他");
        w.showActive();
        edit->setFocus();
    }

    QStringList order()
    {
        QStringList out;
        // Reads the code through the payload pointer instead of the node's text, so the order
        // checks also show that each node kept the pointer it was added with.
        edit->forEachNode([&](TreeNode *n) { out << static_cast<Payload *>(n->payload())->code; });
        return out;
    }
};

} // namespace

TEST(TreeViewEdit, NodesStayInInsertionOrderAndIterateInTreeOrder)
{
    TreeFixture f;
    EXPECT_EQ(f.order(), (QStringList{"内资企业", "国有企业", "股份有限公司 ", "其他",
                                      "港、澳、台商投资企业", "外商投资企业", "股份有限公司  "}));
    EXPECT_EQ(f.edit->nodeCount(), 7);
    EXPECT_EQ(f.edit->topLevelCount(), 3);
    EXPECT_EQ(f.edit->firstNode(), f.n1);
    EXPECT_EQ(f.n121->nextNode(), f.n2); // up two levels to the next sibling
    EXPECT_EQ(f.n31->nextNode(), nullptr);
    EXPECT_EQ(f.n12->parentNode(), f.n1);
    EXPECT_EQ(f.n2->parentNode(), nullptr);

    QTreeWidget *t = f.edit->tree();
    EXPECT_EQ(t->indentation(), 19);
    EXPECT_TRUE(t->rootIsDecorated());
    // Sorting would let the widget reorder the items and break the insertion order checked above.
    EXPECT_FALSE(t->isSortingEnabled());
    EXPECT_EQ(t->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(f.n11->flags() & Qt::ItemIsEditable);
}

TEST(TreeViewEdit, WalkingWhileAddingReachesTheNewNodes)
{
    // The way a dictionary is built level by level: walk the nodes in tree
    // order and give each node its children; the walk reaches them too.
    ActiveWindow w;
    TreeViewEdit edit(&w);
    edit.addTopLevel("1");
    edit.addTopLevel("2");
    QStringList visited;
    // nextNode() runs after the body, so it sees children added to the current node. "1" gains
    // "1a" and "1b", and "1a" comes next. Three-character nodes get no children, which ends the
    // walk after 2 + 4 + 8 = 14 nodes.
    for (TreeNode *n = edit.firstNode(); n; n = n->nextNode()) {
        visited << n->text();
        if (n->text().size() < 3) {
            edit.addChild(n, n->text() + "a");
            edit.addChild(n, n->text() + "b");
        }
    }
    EXPECT_EQ(visited, (QStringList{"1", "1a", "1aa", "1ab", "1b", "1ba", "1bb", "2", "2a", "2aa", "2ab",
                                    "2b", "2ba", "2bb"}));
}

TEST(TreeViewEdit, FindByExactTextSelectsTheFirstMatchFromTheFirstNode)
{
    TreeFixture f;
    // The selection starts on the last node. n12 lies before it, so finding n12 shows that the
    // search does not start at the selection.
    f.edit->setSelectedNode(f.n31);
    EXPECT_EQ(f.edit->findNode("股份有限公司 "), f.n12); // one blank: under 内资企业
    EXPECT_EQ(f.edit->selectedNode(), f.n12);
    EXPECT_EQ(f.edit->findNode("股份有限公司  "), f.n31);
    EXPECT_EQ(f.edit->findNode("股份有限公司"), nullptr); // exact: no trimming
    EXPECT_EQ(f.edit->selectedNode(), f.n31);          // unchanged when not found
}

TEST(TreeViewEdit, DropDownAndCloseUpEventsAroundThePopup)
{
    TreeFixture f;
    QStringList events;
    f.edit->onDropDown = [&](TreeViewEdit *e) {
        events << "dropdown:" + QString(e->isDroppedDown() ? "open" : "closed");
        e->expandAll(e->firstNode());
        // Only the first opening finds an empty text and selects n1. On the second opening the
        // text is already chosen, so the selection is left alone.
        if (e->text().trimmed().isEmpty())
            e->setSelectedNode(e->firstNode());
    };
    f.edit->onCloseUp = [&](TreeViewEdit *e) {
        events << "closeup:" + QString(e->isDroppedDown() ? "open" : "closed") + ":"
                      + (e->selectedNode() ? e->selectedNode()->text() : QString("-"));
    };
    f.edit->dropDown();
    EXPECT_TRUE(f.edit->isDroppedDown());
    EXPECT_TRUE(f.n1->isExpanded());
    EXPECT_TRUE(f.n12->isExpanded()); // every node below the first
    EXPECT_FALSE(f.n3->isExpanded()); // other top-level nodes keep their state
    EXPECT_EQ(f.edit->selectedNode(), f.n1);

    // The user navigates down twice and presses Enter.
    QTreeWidget *t = f.edit->tree();
    // With n1 expanded by the handler, the two steps go from n1 to n11 and then n12. Without the
    // expansion they would pass over the children to n2 and n3.
    pressKey(t, Qt::Key_Down);
    pressKey(t, Qt::Key_Down);
    EXPECT_EQ(f.edit->selectedNode(), f.n12);
    pressKey(t, Qt::Key_Return);
    EXPECT_FALSE(f.edit->isDroppedDown());
    EXPECT_EQ(f.edit->text(), "股份有限公司 "); // the node's own text, not its path
    // Both handlers see the popup as closed: the first runs before it opens, the second after it
    // has gone, with the new selection already in place.
    EXPECT_EQ(events, (QStringList{"dropdown:closed", "closeup:closed:股份有限公司 "}));

    // A click on a node chooses it.
    events.clear();
    f.edit->dropDown();
    // visualItemRect() gives viewport coordinates, so the mouse events go to the viewport and not
    // to the tree widget itself.
    const QRect r = t->visualItemRect(f.n2);
    ASSERT_TRUE(r.isValid());
    QMouseEvent press(QEvent::MouseButtonPress, r.center(), t->viewport()->mapToGlobal(r.center()),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(t->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, r.center(), t->viewport()->mapToGlobal(r.center()),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(t->viewport(), &release);
    EXPECT_FALSE(f.edit->isDroppedDown());
    EXPECT_EQ(f.edit->text(), "港、澳、台商投资企业");
    EXPECT_EQ(events.last(), "closeup:closed:港、澳、台商投资企业");
}

TEST(TreeViewEdit, EscapeKeepsTheSelectionThePopupOpenedWith)
{
    TreeFixture f;
    f.edit->setSelectedNode(f.n2);
    f.edit->setText(f.n2->text());
    int closeUps = 0;
    f.edit->onCloseUp = [&](TreeViewEdit *) { ++closeUps; };
    f.edit->dropDown();
    // n2 has no children, so one step down selects n3. Escape must undo this move, yet still run
    // the close-up handler once.
    pressKey(f.edit->tree(), Qt::Key_Down);
    EXPECT_EQ(f.edit->selectedNode(), f.n3);
    pressKey(f.edit->tree(), Qt::Key_Escape);
    EXPECT_FALSE(f.edit->isDroppedDown());
    EXPECT_EQ(f.edit->selectedNode(), f.n2);
    EXPECT_EQ(f.edit->text(), f.n2->text());
    EXPECT_EQ(closeUps, 1);
}

TEST(TreeViewEdit, KeyDownReachesTheHandlerAndTheTextCannotBeTyped)
{
    TreeFixture f;
    f.edit->setText("国有企业");
    QList<int> keys;
    f.edit->onKeyDown = [&](int key, Qt::KeyboardModifiers) {
        keys << key;
        if (key == Qt::Key_Delete)
            f.edit->setText(QString());
    };
    // The key reaches the handler although the text stays as it was; the text changes on Delete
    // only because the handler itself clears it.
    fktest::typeText(f.edit, "x");
    EXPECT_EQ(f.edit->text(), "国有企业");
    pressKey(f.edit, Qt::Key_Delete);
    EXPECT_EQ(f.edit->text(), "");
    EXPECT_EQ(keys, (QList<int>{Qt::Key_X, Qt::Key_Delete}));

    pressKey(f.edit, Qt::Key_F4);
    EXPECT_TRUE(f.edit->isDroppedDown());
    f.edit->closeUp();
}

TEST(TreeViewEdit, ThousandsOfNodes)
{
    ActiveWindow w;
    TreeViewEdit edit(&w);
    // 40 top-level nodes, 50 children each, 5 grandchildren each.
    for (int i = 0; i < 40; ++i) {
        TreeNode *top = edit.addTopLevel(QString("t%1").arg(i));
        for (int j = 0; j < 50; ++j) {
            TreeNode *c = edit.addChild(top, QString("t%1-%2").arg(i).arg(j));
            for (int k = 0; k < 5; ++k)
                edit.addChild(c, QString("t%1-%2-%3").arg(i).arg(j).arg(k));
        }
    }
    // 40 top-level nodes, 40 × 50 = 2000 children and 2000 × 5 = 10000 grandchildren.
    EXPECT_EQ(edit.nodeCount(), 40 + 2000 + 10000);
    int visited = 0;
    edit.forEachNode([&](TreeNode *) { ++visited; });
    EXPECT_EQ(visited, edit.nodeCount());
    // The very last node in tree order, so the search has to pass all the others. Finding it also
    // selects it, which is where closeUp() later gets the text.
    TreeNode *last = edit.findNode("t39-49-4");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(edit.selectedNode(), last);
    edit.expandAll(edit.firstNode());
    edit.dropDown();
    edit.closeUp();
    EXPECT_EQ(edit.text(), "t39-49-4");
    edit.clear();
    EXPECT_EQ(edit.nodeCount(), 0);
    EXPECT_EQ(edit.firstNode(), nullptr);
}

TEST(TreeViewEdit, PopupOpensBelowTheEditOnTheSelectedNode)
{
    TreeFixture f;
    f.edit->setFont(QFont(QStringLiteral("Noto Serif CJK SC"), 9));
    f.edit->tree()->setFont(f.edit->font());
    f.edit->expandAll(f.n1);
    f.edit->setSelectedNode(f.n121);
    f.edit->dropDown();
    QWidget *popup = f.edit->tree()->window();
    // The popup must be a window of its own; otherwise the geometry checks below would measure the
    // form.
    ASSERT_NE(popup, f.edit->window());
    EXPECT_EQ(popup->geometry().top(), f.edit->mapToGlobal(QPoint(0, f.edit->height())).y());
    EXPECT_GE(popup->width(), f.edit->width());
    EXPECT_TRUE(f.edit->tree()->visualItemRect(f.n121).isValid());
    // Saving an image does not create missing directories.
    QDir().mkpath(QStringLiteral(SHOTS_DIR));
    EXPECT_TRUE(popup->grab().save(QStringLiteral(SHOTS_DIR) + "/tree_popup.png"));
    f.edit->closeUp();
    EXPECT_EQ(f.edit->text(), "其他");
}
