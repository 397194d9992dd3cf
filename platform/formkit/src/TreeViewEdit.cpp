/*
 * Implements a read-only line edit whose value is picked from a tree in a popup, and the nodes of
 * that tree. dropDown records the current item, then places and shows the popup; closeUp hides it,
 * and finishPopup keeps or restores the selection, copies the node's text into the field and calls
 * onCloseUp. A click outside hides the popup without closeUp, and the onHidden callback leads that
 * case to finishPopup too. m_open and m_closing keep the end from running twice for one opening.
 * Walks over the nodes use nextNode, helped by an index kept in each node.
 */
#include "formkit/TreeViewEdit.h"

#include "formkit/IconCache.h"

#include "formkit/Guard.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace fk {

// ---------------------------------------------------------------- TreeNode

TreeNode::TreeNode(const QString &text, void *payload)
    : QTreeWidgetItem(QStringList{text}, NodeType), m_payload(payload)
{
    // These replace the default flags, so a node can be neither checked nor dragged.
    setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
}

namespace {

TreeNode *asNode(QTreeWidgetItem *item)
{
    // The type number is what allows the static_cast; null and items of another type give null.
    return item && item->type() == TreeNode::NodeType ? static_cast<TreeNode *>(item) : nullptr;
}

// A top-level item has no parent item; the invisible root stands in for it, so siblings are found
// the same way at every level. Null for an item that is in no tree.
QTreeWidgetItem *parentOrRoot(const QTreeWidgetItem *item)
{
    if (QTreeWidgetItem *p = item->parent())
        return p;
    return item->treeWidget() ? item->treeWidget()->invisibleRootItem() : nullptr;
}

} // namespace

TreeNode *TreeNode::parentNode() const
{
    return asNode(parent());
}

TreeNode *TreeNode::childNode(int i) const
{
    return asNode(child(i));
}

TreeNode *TreeNode::nextSibling() const
{
    QTreeWidgetItem *p = parentOrRoot(this);
    if (!p)
        return nullptr;
    // The hint is only a guess at this node's place in its parent. It is used when the child there
    // really is this node; otherwise, as after an insertion before it, indexOfChild searches for
    // it.
    int i = m_indexHint;
    if (i < 0 || i >= p->childCount() || p->child(i) != this)
        i = p->indexOfChild(const_cast<TreeNode *>(this));
    m_indexHint = i;
    if (i < 0)
        return nullptr;
    TreeNode *next = asNode(p->child(i + 1));
    // Passing the hint on lets a walk along many siblings go without a search at each step.
    if (next)
        next->m_indexHint = i + 1;
    return next;
}

// Goes through the tree parents first: with A holding B and C, followed by D, the order is A, B,
// C, D. From C there is no child and no sibling, so the loop climbs to A and returns its sibling
// D. Null after the last node.
TreeNode *TreeNode::nextNode() const
{
    if (childCount() > 0) {
        TreeNode *c = childNode(0);
        if (c)
            c->m_indexHint = 0;
        return c;
    }
    for (const TreeNode *n = this; n; n = n->parentNode()) {
        if (TreeNode *s = n->nextSibling())
            return s;
    }
    return nullptr;
}

// ---------------------------------------------------------------- popup

class TreePopup : public QFrame
{
public:
    explicit TreePopup(TreeViewEdit *owner) : QFrame(owner, Qt::Popup), m_owner(owner)
    {
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
        // A click on the drop-down button that closes the popup must not
        // open it again at once.
        setAttribute(Qt::WA_NoMouseReplay);
    }
    // Runs after every hide, whoever caused it; the edit must tell its own closing from a click
    // outside.
    std::function<void()> onHidden;

protected:
    void hideEvent(QHideEvent *e) override
    {
        QFrame::hideEvent(e);
        if (onHidden)
            onHidden();
    }

private:
    TreeViewEdit *m_owner;
};

namespace {

// The application's style, except for the tree's branches: those come from
// the Windows style, which draws the connecting lines and the plus/minus
// expand boxes (the Fusion style draws arrows only, without lines).
class BranchLineStyle : public QProxyStyle
{
public:
    BranchLineStyle() : QProxyStyle(), m_lines(QStyleFactory::create(QStringLiteral("Windows")))
    {
        // The proxy owns the Windows style. If that style could not be created, the branches are
        // drawn by the base style as well.
        if (m_lines)
            m_lines->setParent(this);
    }

    void drawPrimitive(PrimitiveElement pe, const QStyleOption *opt, QPainter *p,
                       const QWidget *w) const override
    {
        if (pe == PE_IndicatorBranch && m_lines) {
            m_lines->drawPrimitive(pe, opt, p, w);
            return;
        }
        QProxyStyle::drawPrimitive(pe, opt, p, w);
    }

private:
    QStyle *m_lines;
};

QIcon dropDownIcon()
{
    // 24 pixels at a ratio of 2 make an icon of 12 by 12 units, and the triangle's points below
    // are in those units.
    QPixmap pm(24, 24);
    pm.setDevicePixelRatio(2.0);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 40, 40));
    const QPointF tri[3] = {QPointF(2.5, 4.5), QPointF(9.5, 4.5), QPointF(6, 8.5)};
    p.drawPolygon(tri, 3);
    return QIcon(pm);
}

} // namespace

// ---------------------------------------------------------------- TreeViewEdit

TreeViewEdit::TreeViewEdit(QWidget *parent)
    : QLineEdit(parent), m_popup(new TreePopup(this)), m_tree(new QTreeWidget(m_popup))
{
    setReadOnly(true);
    // Read-only text, but the edit is an ordinary input field: keep the
    // input colour rather than a disabled look.
    m_tree->setObjectName(QStringLiteral("tree"));
    m_tree->setColumnCount(1);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setItemsExpandable(true);
    m_tree->setIndentation(19);
    m_tree->setSortingEnabled(false);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    // Lets the tree measure one row for all, which keeps long lists quick but needs rows of equal
    // height.
    m_tree->setUniformRowHeights(true);
    m_tree->setExpandsOnDoubleClick(true);
    m_tree->setFrameShape(QFrame::NoFrame);
    m_tree->header()->setStretchLastSection(true);
    auto *branchStyle = new BranchLineStyle;
    // setStyle does not take ownership, so the tree is made the parent that deletes the style.
    branchStyle->setParent(m_tree);
    m_tree->setStyle(branchStyle);
    // While the popup is open the tree has the focus, so the closing keys arrive there and are
    // caught in eventFilter.
    m_tree->installEventFilter(this);
    auto *layout = new QVBoxLayout(m_popup);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(m_tree);

    m_button = addAction(cachedIcon(QStringLiteral("treeviewedit:dropdown"), dropDownIcon), QLineEdit::TrailingPosition);
    m_button->setObjectName(QStringLiteral("dropDownButton"));
    // The button's name for screen readers and its tooltip (F4 opens it too).
    m_button->setText(QStringLiteral("展开列表"));
    m_button->setToolTip(QStringLiteral("展开列表 (F4)"));
    connect(m_button, &QAction::triggered, this, [this] {
        if (m_open)
            closeUp(false);
        else
            dropDown();
    });
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *, int) {
        if (m_open)
            closeUp(true);
    });
    m_popup->onHidden = [this] {
        // During closeUp m_closing is set, and closeUp calls finishPopup itself with the right
        // answer.
        if (m_open && !m_closing)
            finishPopup(false); // closed by a click outside
    };
}

TreeViewEdit::~TreeViewEdit()
{
    // The popup is a child and is destroyed only after this object's own part is gone; a hide at
    // that time must not call back into it.
    m_popup->onHidden = nullptr;
}

QTreeWidget *TreeViewEdit::tree() const
{
    return m_tree;
}

void TreeViewEdit::clear()
{
    // Closed first, while the items still exist: finishPopup may make the recorded item current
    // again.
    if (m_open)
        closeUp(false);
    m_selectionAtOpen = nullptr;
    m_tree->clear();
    m_nodeCount = 0;
}

TreeNode *TreeViewEdit::addTopLevel(const QString &text, void *payload)
{
    auto *node = new TreeNode(text, payload);
    // The node is appended, so its index is the count before the addition.
    node->m_indexHint = m_tree->topLevelItemCount();
    m_tree->addTopLevelItem(node);
    ++m_nodeCount;
    return node;
}

TreeNode *TreeViewEdit::addChild(TreeNode *parent, const QString &text, void *payload)
{
    if (!parent)
        return addTopLevel(text, payload);
    auto *node = new TreeNode(text, payload);
    node->m_indexHint = parent->childCount();
    parent->addChild(node);
    // The count follows only these two add methods and clear; items put in directly through tree()
    // are not counted.
    ++m_nodeCount;
    return node;
}

int TreeViewEdit::topLevelCount() const
{
    return m_tree->topLevelItemCount();
}

TreeNode *TreeViewEdit::topLevelNode(int i) const
{
    TreeNode *n = asNode(m_tree->topLevelItem(i));
    if (n)
        n->m_indexHint = i;
    return n;
}

int TreeViewEdit::nodeCount() const
{
    return m_nodeCount;
}

TreeNode *TreeViewEdit::firstNode() const
{
    return topLevelNode(0);
}

// The next node is looked up after fn returns, so fn must not delete the node it is given.
void TreeViewEdit::forEachNode(const std::function<void(TreeNode *)> &fn) const
{
    for (TreeNode *n = firstNode(); n; n = n->nextNode())
        fn(n);
}

// This is the current item, which the arrow keys move while the popup is still open; it is settled
// only when the popup closes.
TreeNode *TreeViewEdit::selectedNode() const
{
    return asNode(m_tree->currentItem());
}

void TreeViewEdit::setSelectedNode(TreeNode *node)
{
    if (!node) {
        m_tree->setCurrentItem(nullptr);
        m_tree->clearSelection();
        return;
    }
    m_tree->setCurrentItem(node);
    if (m_open)
        m_tree->scrollToItem(node);
}

void TreeViewEdit::expandAll(TreeNode *node)
{
    if (!node)
        return;
    // Iterative walk over the subtree: deep trees need no deep recursion.
    std::vector<QTreeWidgetItem *> stack{node};
    while (!stack.empty()) {
        QTreeWidgetItem *it = stack.back();
        stack.pop_back();
        if (it->childCount() > 0) {
            it->setExpanded(true);
            // Pushed last to first, so that the first child is taken from the stack first.
            for (int i = it->childCount() - 1; i >= 0; --i)
                stack.push_back(it->child(i));
        }
    }
}

// Takes the first exact match in tree order, case included, and selects it. Without a match the
// selection stays as it was.
TreeNode *TreeViewEdit::findNode(const QString &text)
{
    for (TreeNode *n = firstNode(); n; n = n->nextNode()) {
        if (n->text() == text) {
            setSelectedNode(n);
            return n;
        }
    }
    return nullptr;
}

bool TreeViewEdit::isDroppedDown() const
{
    return m_open;
}

void TreeViewEdit::positionPopup()
{
    const int rows = 16;
    const int rowHeight = std::max(m_tree->fontMetrics().height() + 4, 16);
    const int width = std::max(this->width(), 200);
    const int height = rows * rowHeight + 2;
    // Opens below the field, or above it when there is room only there. With a font height of 16,
    // rows are 20 and the popup 322 high; a field from y 876 to 900 on a screen ending at 1039
    // would need 1222, so the popup goes to 876 - 322 = 554.
    QPoint below = mapToGlobal(QPoint(0, this->height()));
    if (QScreen *s = screen()) {
        const QRect avail = s->availableGeometry();
        if (below.y() + height > avail.bottom() && mapToGlobal(QPoint(0, 0)).y() - height >= avail.top())
            below.setY(mapToGlobal(QPoint(0, 0)).y() - height);
        // The inner max keeps the upper bound from falling below the lower one on a narrow screen,
        // which std::clamp does not allow.
        below.setX(std::clamp(below.x(), avail.left(), std::max(avail.left(), avail.right() - width)));
    }
    m_popup->setGeometry(QRect(below, QSize(width, height)));
}

void TreeViewEdit::dropDown()
{
    if (m_open)
        return;
    // Called before the selection is recorded, so the handler may still fill the tree or choose a
    // node.
    callGuarded(this, onDropDown, this);
    m_selectionAtOpen = m_tree->currentItem();
    positionPopup();
    m_open = true;
    // Announced as the list of this field.
    m_tree->setAccessibleName(accessibleName());
    m_popup->show();
    m_tree->setFocus(Qt::PopupFocusReason);
    if (QTreeWidgetItem *cur = m_tree->currentItem()) {
        cur->setSelected(true);
        m_tree->scrollToItem(cur, QAbstractItemView::PositionAtCenter);
    }
}

void TreeViewEdit::closeUp(bool accept)
{
    if (!m_open)
        return;
    // hide() calls onHidden before it returns; without the flag that would finish the popup as
    // cancelled, even when the choice was accepted.
    m_closing = true;
    m_popup->hide();
    m_closing = false;
    finishPopup(accept);
}

void TreeViewEdit::finishPopup(bool accept)
{
    m_open = false;
    // Not accepted: moves made in the open popup are undone by going back to the item current at
    // the opening, or to none.
    if (!accept && m_selectionAtOpen != m_tree->currentItem()) {
        if (m_selectionAtOpen)
            m_tree->setCurrentItem(m_selectionAtOpen);
        else {
            m_tree->setCurrentItem(nullptr);
            m_tree->clearSelection();
        }
    }
    m_selectionAtOpen = nullptr;
    // With no node selected the field keeps its present text.
    if (TreeNode *n = selectedNode())
        setText(n->text());
    setFocus(Qt::PopupFocusReason);
    callGuarded(this, onCloseUp, this);
}

void TreeViewEdit::keyPressEvent(QKeyEvent *e)
{
    callGuarded(this, onKeyDown, e->key(), e->modifiers());
    const bool altDown = (e->modifiers() & Qt::AltModifier)
                         && (e->key() == Qt::Key_Down || e->key() == Qt::Key_Up);
    // The open popup's keys go to eventFilter; here the same keys open it.
    if (e->key() == Qt::Key_F4 || altDown) {
        dropDown();
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

bool TreeViewEdit::eventFilter(QObject *watched, QEvent *event)
{
    // A true result keeps the key from the tree. Enter, F4 and Alt with Up or Down accept the
    // choice, Escape drops it, and plain arrows go on to move in the tree.
    if (watched == m_tree && event->type() == QEvent::KeyPress && m_open) {
        auto *k = static_cast<QKeyEvent *>(event);
        switch (k->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            closeUp(true);
            return true;
        case Qt::Key_Escape:
            closeUp(false);
            return true;
        case Qt::Key_F4:
            closeUp(true);
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (k->modifiers() & Qt::AltModifier) {
                closeUp(true);
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QLineEdit::eventFilter(watched, event);
}

} // namespace fk
