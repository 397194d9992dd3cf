#pragma once
// A drop-down tree edit: a line edit whose text cannot be typed, with a
// drop-down button that opens a popup tree. The tree keeps its nodes in the
// order they were added (no sorting), node texts cannot be edited, every
// node carries a payload pointer that the owner manages, and any node, a
// parent too, can be selected. Closing the popup shows the selected node's
// own text (not its path) in the edit.
#include "formkit/Export.h"

#include <QLineEdit>
#include <QPointer>
#include <QTreeWidgetItem>

#include <functional>

class QTreeWidget;

namespace fk {

class TreePopup;

// One node of the tree. The payload is the owner's; the tree never frees it.
class FORMKIT_EXPORT TreeNode : public QTreeWidgetItem
{
public:
    static constexpr int NodeType = QTreeWidgetItem::UserType + 0x464b;

    explicit TreeNode(const QString &text, void *payload = nullptr);

    QString text() const { return QTreeWidgetItem::text(0); }
    void *payload() const { return m_payload; }
    void setPayload(void *p) { m_payload = p; }

    TreeNode *parentNode() const;
    TreeNode *childNode(int i) const;
    TreeNode *nextSibling() const;
    // The next node in tree order: the first child, else the next sibling,
    // else the next sibling of the nearest ancestor that has one.
    TreeNode *nextNode() const;

private:
    friend class TreeViewEdit;
    void *m_payload;
    mutable int m_indexHint = -1; // position among the siblings, checked before use
};

class FORMKIT_EXPORT TreeViewEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TreeViewEdit(QWidget *parent = nullptr);
    ~TreeViewEdit() override;

    // The popup's tree (indent 19, expand buttons, root decoration, no
    // sorting, read-only); exposed for settings and tests.
    QTreeWidget *tree() const;

    // Nodes.
    void clear(); // all nodes; the payloads are the owner's to free first
    TreeNode *addTopLevel(const QString &text, void *payload = nullptr);
    TreeNode *addChild(TreeNode *parent, const QString &text, void *payload = nullptr);
    int topLevelCount() const;
    TreeNode *topLevelNode(int i) const;
    int nodeCount() const;           // every node
    TreeNode *firstNode() const;     // first top-level node, null when empty
    // Calls fn for every node in tree order.
    void forEachNode(const std::function<void(TreeNode *)> &fn) const;

    TreeNode *selectedNode() const;
    void setSelectedNode(TreeNode *node); // null clears the selection
    // Expands node and every node below it.
    void expandAll(TreeNode *node);
    // Selects the first node in tree order whose text equals text exactly;
    // returns it, or null (the selection then stays).
    TreeNode *findNode(const QString &text);

    // The popup. dropDown() runs onDropDown, then opens the tree on the
    // selected node; closeUp() closes it, shows the selected node's text and
    // then runs onCloseUp. With accept false the selection goes back to
    // the node selected when the popup opened (Escape, a click outside).
    bool isDroppedDown() const;
    void dropDown();
    void closeUp(bool accept = true);

    // Events.
    std::function<void(TreeViewEdit *)> onDropDown;  // before the popup opens
    std::function<void(TreeViewEdit *)> onCloseUp;   // after it has closed
    // Run before the control's own key handling; the key is passed on.
    std::function<void(int key, Qt::KeyboardModifiers mods)> onKeyDown;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void finishPopup(bool accept);
    void positionPopup();

    TreePopup *m_popup;
    QTreeWidget *m_tree;
    QAction *m_button;
    QTreeWidgetItem *m_selectionAtOpen = nullptr;
    bool m_open = false;
    bool m_closing = false;
    int m_nodeCount = 0;
};

} // namespace fk
