/*
 * Records a live widget window as flat vectors of plain nodes and layouts, stores that record in a
 * file, and builds an equivalent window from it out of stock Qt widgets. Capture walks the widgets
 * first and the layouts second, because layouts refer to widgets by their index in the node
 * vector. Building runs the same way: all widgets in node order, then the layouts that place them.
 * The order is what holds it together, since a parent comes before its children in the vector and
 * the builder looks parents up by index. The table of widget factories serves both sides: its keys
 * decide which class names can be recorded, and its functions make the widgets.
 */
#include "PlainTree.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDataStream>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

namespace bench {

namespace {

using Factory = std::function<QWidget *(QWidget *)>;

// The classes that can be rebuilt, by name. qtClassOf picks from these keys and freshOf and
// buildTree call the functions through at(), which throws std::out_of_range for a name not listed,
// so a class added here is at once both recorded and rebuilt under its own name.
const std::map<QByteArray, Factory> &factories()
{
    // Built on the first call and shared by later ones; the function returns a reference to it.
    static const std::map<QByteArray, Factory> f = {
        {"QWidget", [](QWidget *p) { return new QWidget(p); }},
        {"QFrame", [](QWidget *p) { return new QFrame(p); }},
        {"QLabel", [](QWidget *p) { return new QLabel(p); }},
        {"QLineEdit", [](QWidget *p) { return new QLineEdit(p); }},
        {"QTextEdit", [](QWidget *p) { return new QTextEdit(p); }},
        {"QPlainTextEdit", [](QWidget *p) { return new QPlainTextEdit(p); }},
        {"QComboBox", [](QWidget *p) { return new QComboBox(p); }},
        {"QPushButton", [](QWidget *p) { return new QPushButton(p); }},
        {"QToolButton", [](QWidget *p) { return new QToolButton(p); }},
        {"QCheckBox", [](QWidget *p) { return new QCheckBox(p); }},
        {"QRadioButton", [](QWidget *p) { return new QRadioButton(p); }},
        {"QGroupBox", [](QWidget *p) { return new QGroupBox(p); }},
        {"QTabWidget", [](QWidget *p) { return new QTabWidget(p); }},
        {"QScrollArea", [](QWidget *p) { return new QScrollArea(p); }},
        {"QSpinBox", [](QWidget *p) { return new QSpinBox(p); }},
        {"QDoubleSpinBox", [](QWidget *p) { return new QDoubleSpinBox(p); }},
        {"QDateEdit", [](QWidget *p) { return new QDateEdit(p); }},
        {"QTableView", [](QWidget *p) { return new QTableView(p); }},
        {"QTreeView", [](QWidget *p) { return new QTreeView(p); }},
        {"QListView", [](QWidget *p) { return new QListView(p); }},
        {"QToolBar", [](QWidget *p) { return new QToolBar(p); }},
        {"QSplitter", [](QWidget *p) { return new QSplitter(p); }},
        {"QStackedWidget", [](QWidget *p) { return new QStackedWidget(p); }},
        {"QScrollBar", [](QWidget *p) { return new QScrollBar(p); }},
        {"QProgressBar", [](QWidget *p) { return new QProgressBar(p); }},
    };
    return f;
}

// The Qt class a widget is built on: its own class or the nearest base
// that is one of Qt's.
QByteArray qtClassOf(const QWidget *w)
{
    // Walks from the most derived class up and stops at the first listed name, so the closest
    // match wins. A window's own subclass of QLineEdit gives "QLineEdit"; a QDialog, which is not
    // listed, goes on up to "QWidget".
    for (const QMetaObject *m = w->metaObject(); m; m = m->superClass())
        if (factories().count(m->className()))
            return m->className();
    // The walk already ends at QWidget, which is listed, for any widget; this return gives the
    // function a value on the remaining path.
    return "QWidget";
}

// Widgets whose children Qt's widget makes itself.
bool makesItsOwnChildren(const QWidget *w)
{
    // Table, tree, list and text views are abstract scroll areas with a viewport, bars and headers
    // of their own. QScrollArea is taken out of that group because its content widget belongs to
    // the window and has to be recorded.
    return qobject_cast<const QComboBox *>(w) || qobject_cast<const QAbstractSpinBox *>(w) ||
           (qobject_cast<const QAbstractScrollArea *>(w) && !qobject_cast<const QScrollArea *>(w)) ||
           qobject_cast<const QTabBar *>(w) || qobject_cast<const QScrollBar *>(w);
}

// The counterpart of setText. The classes tested don't derive from one another, so at most one
// cast succeeds and the order of the tests doesn't matter. Other widgets give an empty string,
// which setText leaves alone.
QString textOf(const QWidget *w)
{
    if (auto *l = qobject_cast<const QLabel *>(w))
        return l->text();
    if (auto *b = qobject_cast<const QAbstractButton *>(w))
        return b->text();
    if (auto *e = qobject_cast<const QLineEdit *>(w))
        return e->text();
    if (auto *g = qobject_cast<const QGroupBox *>(w))
        return g->title();
    if (auto *t = qobject_cast<const QPlainTextEdit *>(w))
        return t->toPlainText();
    if (auto *t = qobject_cast<const QTextEdit *>(w))
        return t->toPlainText();
    if (auto *c = qobject_cast<const QComboBox *>(w))
        return c->currentText();
    return QString();
}

// A fresh widget of the class, for telling what a captured one sets itself.
using FreshWidgets = std::map<QByteArray, std::unique_ptr<QWidget>>;

// Keeps one unshown, parentless widget per class to compare against, made at the first request.
// The map owns it, and since std::map doesn't move its elements on insertion, the reference stays
// good while capture recurses and adds further classes.
const QWidget &freshOf(FreshWidgets &fresh, const QByteArray &qtClass)
{
    // operator[] puts in a null pointer for a class not seen yet, which the next test then fills.
    auto &w = fresh[qtClass];
    if (!w)
        w.reset(factories().at(qtClass)(nullptr));
    return *w;
}

// Appends the node of w and then, depth first, those of its children. `out` and `widgets` grow in
// step, so a node's index is also its widget's index; captureTree builds its lookup from that, and
// buildTree relies on a parent's index being smaller than its child's.
void capture(QWidget *w, int parent, PlainNode::Role role, const QString &tabText, std::vector<PlainNode> &out,
             std::vector<QWidget *> &widgets, FreshWidgets &freshWidgets)
{
    PlainNode n;
    n.qtClass = qtClassOf(w);
    n.parent = parent;
    n.role = role;
    n.geometry = w->geometry();
    // Hidden by the window's code, not merely not shown yet (the widgets of
    // a tab page never shown).
    n.hidden = w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide);
    // A page's caption belongs to the tab widget, not to the page, so the caller passes it in and
    // it takes the place of the widget's own text.
    n.text = role == PlainNode::TabPage ? tabText : textOf(w);
    // Only a font set on the widget itself is recorded. An inherited one stays empty, so that the
    // rebuilt widget inherits it from its rebuilt parent in the same way.
    if (w->testAttribute(Qt::WA_SetFont))
        n.font = w->font().toString();
    n.styleSheet = w->styleSheet();
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        n.icon = b->icon();
    // What equals the fresh widget's value is left at the node's default, which buildTree reads as
    // "don't set". This keeps needless setter calls out of the time measured for the baseline.
    const QWidget &fresh = freshOf(freshWidgets, n.qtClass);
    if (w->sizePolicy() != fresh.sizePolicy()) {
        n.setsPolicy = true;
        n.sizePolicy = w->sizePolicy();
    }
    // A size equal to the fresh one stays a default QSize, which is (-1, -1) and so not valid;
    // buildTree tests isValid() before it sets either limit.
    if (w->minimumSize() != fresh.minimumSize())
        n.minimumSize = w->minimumSize();
    if (w->maximumSize() != fresh.maximumSize())
        n.maximumSize = w->maximumSize();
    if (auto *l = qobject_cast<QLabel *>(w)) {
        // The cast holds because the fresh widget is of class n.qtClass, and for anything derived
        // from QLabel the nearest listed class is QLabel itself.
        const auto *f = static_cast<const QLabel *>(&fresh);
        if (l->alignment() != f->alignment())
            n.alignment = int(l->alignment());
        n.wordWrap = l->wordWrap();
        n.textFormat = int(l->textFormat());
    }
    if (auto *area = qobject_cast<QScrollArea *>(w))
        n.widgetResizable = area->widgetResizable();
    if (auto *area = qobject_cast<QAbstractScrollArea *>(w)) {
        n.verticalBarPolicy = int(area->verticalScrollBarPolicy());
        n.horizontalBarPolicy = int(area->horizontalScrollBarPolicy());
    }
    // One field serves four families of edits; buildTree tests the same classes to find the
    // matching setter.
    if (auto *e = qobject_cast<QLineEdit *>(w))
        n.readOnly = e->isReadOnly();
    else if (auto *e = qobject_cast<QPlainTextEdit *>(w))
        n.readOnly = e->isReadOnly();
    else if (auto *e = qobject_cast<QTextEdit *>(w))
        n.readOnly = e->isReadOnly();
    else if (auto *e = qobject_cast<QAbstractSpinBox *>(w))
        n.readOnly = e->isReadOnly();
    if (auto *c = qobject_cast<QComboBox *>(w))
        n.editable = c->isEditable();
    if (auto *b = qobject_cast<QToolButton *>(w)) {
        n.autoRaise = b->autoRaise();
        n.toolButtonStyle = int(b->toolButtonStyle());
    }
    n.contentsMargins = w->contentsMargins();
    if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        if (b->iconSize() != static_cast<const QAbstractButton &>(fresh).iconSize())
            n.iconSize = b->iconSize();
    } else if (auto *t = qobject_cast<QToolBar *>(w)) {
        if (t->iconSize() != static_cast<const QToolBar &>(fresh).iconSize())
            n.iconSize = t->iconSize();
        n.toolButtonStyle = int(t->toolButtonStyle());
        n.movable = t->isMovable();
    }
    // Qt sets this attribute when a widget is disabled by its own call. Testing isEnabled()
    // instead would also mark each child of a disabled parent, and those get their state from the
    // parent again once rebuilt.
    n.disabled = w->testAttribute(Qt::WA_ForceDisabled);
    if (parent < 0)
        n.windowTitle = w->windowTitle();
    // The children are handed this index and not a reference to the node, since their own
    // push_back calls may move the vector's storage.
    const int self = int(out.size());
    out.push_back(n);
    widgets.push_back(w);
    // Pages are taken through the tab widget's interface, in tab order, and its tab bar and page
    // stack are passed over by the return. buildTree adds the pages in the same order, so the tab
    // positions match.
    if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
        for (int i = 0; i < tabs->count(); ++i) {
            // The recursive call pushes the page's node first, so its index is the present size.
            // With the tab widget at 4 and a first page that has three descendants, the pages land
            // at 5 and 9.
            const size_t page = out.size();
            capture(tabs->widget(i), self, PlainNode::TabPage, tabs->tabText(i), out, widgets, freshWidgets);
            // Replaces the flag capture found on the page, because a tab widget hides the pages
            // that are not current, which says nothing about whether their tabs are shown.
            out[page].hidden = !tabs->isTabVisible(i); // a tab the window hides
        }
        return;
    }
    // Only the content widget is followed, with its own role, as it has to go back through
    // setWidget and not as a plain child. An area without content has no child node.
    if (auto *area = qobject_cast<QScrollArea *>(w)) {
        if (area->widget())
            capture(area->widget(), self, PlainNode::ScrollContent, QString(), out, widgets, freshWidgets);
        return;
    }
    // Tested after the node was pushed, so that the composite widget itself is recorded and only
    // its insides are left out.
    if (makesItsOwnChildren(w))
        return;
    // Keeps the order of children(), in which later siblings lie above earlier ones. Layouts,
    // actions and other objects fail the cast; dialogs and popups are windows of their own; names
    // starting with "qt_" are those Qt gives to its internal widgets.
    for (QObject *o : w->children()) {
        auto *c = qobject_cast<QWidget *>(o);
        if (!c || c->isWindow() || c->objectName().startsWith(QLatin1String("qt_")))
            continue;
        capture(c, self, PlainNode::Child, QString(), out, widgets, freshWidgets);
    }
}

// The layout classes rebuilt; a widget's own internal layouts (a tool
// bar's, say) are of none of these and are left to the widget.
QByteArray layoutClassOf(const QLayout *l)
{
    static const QList<QByteArray> known = {"QGridLayout", "QFormLayout", "QHBoxLayout", "QVBoxLayout",
                                            "QBoxLayout"};
    // The most derived name is tested first, so a QHBoxLayout is found under its own name and not
    // as the QBoxLayout it derives from. An empty result tells captureLayout to give the layout
    // up.
    for (const QMetaObject *m = l->metaObject(); m; m = m->superClass())
        if (known.contains(m->className()))
            return m->className();
    return QByteArray();
}

// Records a layout and, by recursion, those nested in it, and returns its index in `out`, or -1 if
// its class is not one that is rebuilt. `index` has to hold every captured widget already, since
// an item stores the widget's node number.
int captureLayout(QLayout *l, int owner, const std::map<QWidget *, int> &index, std::vector<PlainLayout> &out)
{
    PlainLayout pl;
    pl.qtClass = layoutClassOf(l);
    if (pl.qtClass.isEmpty())
        return -1;
    pl.owner = owner;
    pl.margins = l->contentsMargins();
    pl.sizeConstraint = int(l->sizeConstraint());
    // The layout takes its place before its items are read, so an outer layout comes before the
    // ones inside it: a form holding one row layout gives 0 for the form and 1 for the row.
    const int self = int(out.size());
    out.push_back(pl);
    // Collected apart from the record, because the recursion below may move the storage of `out`.
    std::vector<PlainLayoutItem> items;
    auto *grid = qobject_cast<QGridLayout *>(l);
    auto *box = qobject_cast<QBoxLayout *>(l);
    auto *form = qobject_cast<QFormLayout *>(l);
    for (int i = 0; i < l->count(); ++i) {
        QLayoutItem *item = l->itemAt(i);
        PlainLayoutItem it;
        it.alignment = int(item->alignment());
        if (QWidget *w = item->widget()) {
            const auto found = index.find(w);
            // A widget the capture passed over has no node to refer to, so its item is dropped.
            if (found == index.end())
                continue;
            it.kind = PlainLayoutItem::Widget;
            it.index = found->second;
        } else if (QLayout *sub = item->layout()) {
            it.kind = PlainLayoutItem::Layout;
            // Owner -1 marks the layout as nested; buildTree skips it in its own loop and
            // makeLayout reaches it through this item.
            it.index = captureLayout(sub, -1, index, out);
            if (it.index < 0)
                continue;
        } else if (QSpacerItem *sp = item->spacerItem()) {
            it.kind = PlainLayoutItem::Spacer;
            it.spacerSize = sp->sizeHint();
            it.horizontalPolicy = int(sp->sizePolicy().horizontalPolicy());
            it.verticalPolicy = int(sp->sizePolicy().verticalPolicy());
        } else {
            continue;
        }
        // Positions are asked for by i, the place in the live layout, and not by the size of
        // `items`: when item 0 has been dropped, item 1 still gets its own cell, row or stretch.
        if (grid)
            grid->getItemPosition(i, &it.row, &it.column, &it.rowSpan, &it.columnSpan);
        else if (box)
            it.stretch = box->stretch(i);
        else if (form) {
            QFormLayout::ItemRole role;
            form->getItemPosition(i, &it.row, &role);
            // A form has roles where a grid has columns; the role's number shares the column
            // field, and makeLayout turns it back.
            it.column = int(role);
        }
        items.push_back(it);
    }
    // Taken only now, after the last recursive call, when `out` no longer grows and a reference
    // into it stays valid.
    PlainLayout &r = out[size_t(self)];
    r.items = std::move(items);
    if (grid) {
        // Where no spacing was set, Qt derives the answer from the parent layout or the style, so
        // the record holds the spacing in effect at capture and the rebuilt layout has it set
        // outright.
        r.horizontalSpacing = grid->horizontalSpacing();
        r.verticalSpacing = grid->verticalSpacing();
        // Both vectors get one entry per row, zeros included. makeLayout counts on their equal
        // length and uses one index for the two; the columns below work the same way.
        for (int i = 0; i < grid->rowCount(); ++i) {
            r.rowStretch.push_back(grid->rowStretch(i));
            r.rowMinimumHeight.push_back(grid->rowMinimumHeight(i));
        }
        for (int i = 0; i < grid->columnCount(); ++i) {
            r.columnStretch.push_back(grid->columnStretch(i));
            r.columnMinimumWidth.push_back(grid->columnMinimumWidth(i));
        }
    } else if (box) {
        r.direction = int(box->direction());
        r.spacing = box->spacing();
    } else if (form) {
        r.horizontalSpacing = form->horizontalSpacing();
        r.verticalSpacing = form->verticalSpacing();
        r.labelAlignment = int(form->labelAlignment());
        r.formAlignment = int(form->formAlignment());
        r.fieldGrowthPolicy = int(form->fieldGrowthPolicy());
        r.rowWrapPolicy = int(form->rowWrapPolicy());
    }
    return self;
}

// Makes the layout with index li, its nested layouts included, and returns it without a parent;
// the caller gives it to a widget or to an outer layout, which then owns it. `made` must hold the
// widget of every node the items name.
QLayout *makeLayout(const PlainTree &tree, int li, const std::vector<QWidget *> &made)
{
    const PlainLayout &pl = tree.layouts[size_t(li)];
    QLayout *l = nullptr;
    QGridLayout *grid = nullptr;
    QBoxLayout *box = nullptr;
    QFormLayout *form = nullptr;
    // Exactly one of grid, box and form is set here besides l, and the branches below choose by
    // that. The last case is a plain QBoxLayout, the only one that needs its recorded direction.
    if (pl.qtClass == "QGridLayout")
        l = grid = new QGridLayout;
    else if (pl.qtClass == "QFormLayout")
        l = form = new QFormLayout;
    else if (pl.qtClass == "QHBoxLayout")
        l = box = new QHBoxLayout;
    else if (pl.qtClass == "QVBoxLayout")
        l = box = new QVBoxLayout;
    else
        l = box = new QBoxLayout(QBoxLayout::Direction(pl.direction));
    l->setContentsMargins(pl.margins);
    l->setSizeConstraint(QLayout::SizeConstraint(pl.sizeConstraint));
    if (grid) {
        grid->setHorizontalSpacing(pl.horizontalSpacing);
        grid->setVerticalSpacing(pl.verticalSpacing);
    } else if (box) {
        box->setSpacing(pl.spacing);
    } else {
        form->setHorizontalSpacing(pl.horizontalSpacing);
        form->setVerticalSpacing(pl.verticalSpacing);
        form->setLabelAlignment(Qt::Alignment(pl.labelAlignment));
        form->setFormAlignment(Qt::Alignment(pl.formAlignment));
        form->setFieldGrowthPolicy(QFormLayout::FieldGrowthPolicy(pl.fieldGrowthPolicy));
        form->setRowWrapPolicy(QFormLayout::RowWrapPolicy(pl.rowWrapPolicy));
    }
    for (const PlainLayoutItem &it : pl.items) {
        const Qt::Alignment align(it.alignment);
        QLayoutItem *item = nullptr; // a nested layout or a spacer
        QWidget *w = nullptr;
        if (it.kind == PlainLayoutItem::Widget) {
            w = made[size_t(it.index)];
        } else if (it.kind == PlainLayoutItem::Layout) {
            item = makeLayout(tree, it.index, made);
            // Set on the item itself, because the calls that put a layout into a box or a form
            // take no alignment.
            item->setAlignment(align);
        } else {
            item = new QSpacerItem(it.spacerSize.width(), it.spacerSize.height(),
                                   QSizePolicy::Policy(it.horizontalPolicy), QSizePolicy::Policy(it.verticalPolicy));
            item->setAlignment(align);
        }
        // At most one of w and item is set: a null w means that item holds the nested layout or
        // the spacer.
        if (grid) {
            if (w)
                grid->addWidget(w, it.row, it.column, it.rowSpan, it.columnSpan, align);
            else if (item->layout())
                grid->addLayout(item->layout(), it.row, it.column, it.rowSpan, it.columnSpan, align);
            else
                grid->addItem(item, it.row, it.column, it.rowSpan, it.columnSpan, align);
        } else if (box) {
            if (w)
                box->addWidget(w, it.stretch, align);
            else if (item->layout())
                box->addLayout(item->layout(), it.stretch);
            else {
                // addItem takes no stretch factor, so it is set afterwards on the item just added,
                // the last one: as the third item it has count 3 and index 2.
                box->addItem(item);
                box->setStretch(box->count() - 1, it.stretch);
            }
        } else {
            // The recorded row may lie past the rows made so far; the form adds empty ones as
            // needed, so gaps left by dropped items stay where they were.
            const auto role = QFormLayout::ItemRole(it.column);
            if (w)
                form->setWidget(it.row, role, w);
            else if (item->layout())
                form->setLayout(it.row, role, item->layout());
            else
                form->setItem(it.row, role, item);
            // setWidget on a form takes no alignment either, so the item the form made for the
            // widget is looked up and aligned. Nested layouts and spacers had theirs set above.
            if (w && align)
                if (QLayoutItem *placed = form->itemAt(it.row, role))
                    placed->setAlignment(align);
        }
    }
    if (grid) {
        // Zero is what a new grid has for stretch and minimum size, so only other values are set.
        for (int i = 0; i < int(pl.rowStretch.size()); ++i) {
            if (pl.rowStretch[size_t(i)])
                grid->setRowStretch(i, pl.rowStretch[size_t(i)]);
            if (pl.rowMinimumHeight[size_t(i)])
                grid->setRowMinimumHeight(i, pl.rowMinimumHeight[size_t(i)]);
        }
        for (int i = 0; i < int(pl.columnStretch.size()); ++i) {
            if (pl.columnStretch[size_t(i)])
                grid->setColumnStretch(i, pl.columnStretch[size_t(i)]);
            if (pl.columnMinimumWidth[size_t(i)])
                grid->setColumnMinimumWidth(i, pl.columnMinimumWidth[size_t(i)]);
        }
    }
    return l;
}

// Puts back what textOf read. A combo box gets the one text that was current as its only entry,
// and as the first entry of an empty combo box it becomes the current one; the rest of the list is
// not part of the record.
void setText(QWidget *w, const QString &text)
{
    if (text.isEmpty())
        return;
    if (auto *l = qobject_cast<QLabel *>(w))
        l->setText(text);
    else if (auto *b = qobject_cast<QAbstractButton *>(w))
        b->setText(text);
    else if (auto *e = qobject_cast<QLineEdit *>(w))
        e->setText(text);
    else if (auto *g = qobject_cast<QGroupBox *>(w))
        g->setTitle(text);
    else if (auto *t = qobject_cast<QPlainTextEdit *>(w))
        t->setPlainText(text);
    else if (auto *t = qobject_cast<QTextEdit *>(w))
        t->setPlainText(text);
    else if (auto *c = qobject_cast<QComboBox *>(w))
        c->addItem(text);
}

} // namespace

// Works in two passes over the window, which it only reads. The root becomes node 0, and the
// widgets made for comparison go when the function returns.
PlainTree captureTree(QWidget *root)
{
    PlainTree tree;
    std::vector<QWidget *> widgets;
    FreshWidgets fresh;
    capture(root, -1, PlainNode::Child, QString(), tree.nodes, widgets, fresh);
    // Turns the parallel vector into a lookup from live widget to node index. It must be complete
    // before the first layout is read, because a layout can place any of the widgets.
    std::map<QWidget *, int> index;
    for (size_t i = 0; i < widgets.size(); ++i)
        index[widgets[i]] = int(i);
    for (size_t i = 0; i < widgets.size(); ++i) {
        QWidget *w = widgets[i];
        // The tab widget's, scroll area's and Qt's composite widgets'
        // insides are theirs to make.
        if (!w->layout() || makesItsOwnChildren(w) || qobject_cast<QTabWidget *>(w) ||
            qobject_cast<QScrollArea *>(w))
            continue;
        // The result is not needed: a layout of an unknown class adds nothing, and the widgets it
        // placed then count as not laid out in buildTree and get their recorded geometry.
        captureLayout(w->layout(), int(i), index, tree.layouts);
    }
    return tree;
}

// One node stands for one captured widget, the root included; what composite widgets make inside
// themselves is not counted.
int countWidgets(const PlainTree &tree)
{
    return int(tree.nodes.size());
}

// Nested layouts have entries of their own and so count as well.
int countLayouts(const PlainTree &tree)
{
    return int(tree.layouts.size());
}

// True when the variable is unset or not a number, as both read as 0. The environment is read at
// each call, and buildTree doesn't ask here: it goes by its own parameter.
bool plainTreeWithLayouts()
{
    return qEnvironmentVariableIntValue("ORVA_BENCH_PLAIN_FIXED") == 0;
}

namespace {

// ORVA_BENCH_PLAIN_AUTOTEXT=1: labels take their format from their text,
// as the baseline did before it recorded the format (a label the window
// makes rich text without markup is then laid out as plain text).
bool labelFormatsRecorded()
{
    // Read once, at the first label that needs it; a later change of the variable has no effect in
    // the same run.
    static const bool recorded = qEnvironmentVariableIntValue("ORVA_BENCH_PLAIN_AUTOTEXT") == 0;
    return recorded;
}

} // namespace

// Makes the widgets in one pass over the nodes and attaches the layouts in a second. Returns the
// root, not shown, or null for an empty tree; without a parent the root is a window that the
// caller has to delete.
QWidget *buildTree(const PlainTree &tree, QWidget *parent, bool withLayouts)
{
    const std::vector<PlainNode> &nodes = tree.nodes;
    // The widgets a layout places.
    std::vector<bool> laidOut(nodes.size(), false);
    // Nested layouts stand in the same flat vector, so this finds their widgets too. Without
    // layouts all flags stay false.
    if (withLayouts)
        for (const PlainLayout &l : tree.layouts)
            for (const PlainLayoutItem &it : l.items)
                if (it.kind == PlainLayoutItem::Widget)
                    laidOut[size_t(it.index)] = true;
    std::vector<QWidget *> made(nodes.size(), nullptr);
    for (size_t i = 0; i < nodes.size(); ++i) {
        const PlainNode &n = nodes[i];
        // The parent's pointer is there already, because capture gave it a smaller index.
        QWidget *p = n.parent < 0 ? parent : made[size_t(n.parent)];
        // Pages and scroll contents start without a parent, since addTab and setWidget below take
        // them over and reparent them.
        QWidget *w = factories().at(n.qtClass)(n.role == PlainNode::Child ? p : nullptr);
        if (n.role == PlainNode::TabPage) {
            auto *tabs = static_cast<QTabWidget *>(p);
            const int at = tabs->addTab(w, n.text);
            if (n.hidden)
                tabs->setTabVisible(at, false);
        }
        else if (n.role == PlainNode::ScrollContent) {
            auto *area = static_cast<QScrollArea *>(p);
            // The size is given before setWidget, which would otherwise resize a content widget
            // that has no size yet to its size hint. In a fixed build the area doesn't resize its
            // content, whatever was recorded, so the recorded geometry holds.
            area->setWidgetResizable(withLayouts && nodes[size_t(n.parent)].widgetResizable);
            if (!area->widgetResizable())
                w->setGeometry(n.geometry);
            area->setWidget(w);
        } else {
            // A label's format before its text, so that the text is read once.
            if (auto *l = qobject_cast<QLabel *>(w); l && n.textFormat != Qt::AutoText && labelFormatsRecorded())
                l->setTextFormat(Qt::TextFormat(n.textFormat));
            setText(w, n.text);
        }
        if (!n.icon.isNull())
            if (auto *b = qobject_cast<QAbstractButton *>(w))
                b->setIcon(n.icon);
        if (!n.font.isEmpty()) {
            QFont f;
            f.fromString(n.font);
            w->setFont(f);
        }
        if (!n.styleSheet.isEmpty())
            w->setStyleSheet(n.styleSheet);
        // Zero stands for the alignment of a fresh label and is not set.
        if (auto *l = qobject_cast<QLabel *>(w)) {
            if (n.alignment)
                l->setAlignment(Qt::Alignment(n.alignment));
            if (n.wordWrap)
                l->setWordWrap(true);
        }
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w)) {
            area->setVerticalScrollBarPolicy(Qt::ScrollBarPolicy(n.verticalBarPolicy));
            area->setHorizontalScrollBarPolicy(Qt::ScrollBarPolicy(n.horizontalBarPolicy));
        }
        if (n.readOnly) {
            if (auto *e = qobject_cast<QLineEdit *>(w))
                e->setReadOnly(true);
            else if (auto *e = qobject_cast<QPlainTextEdit *>(w))
                e->setReadOnly(true);
            else if (auto *e = qobject_cast<QTextEdit *>(w))
                e->setReadOnly(true);
            else if (auto *e = qobject_cast<QAbstractSpinBox *>(w))
                e->setReadOnly(true);
        }
        if (n.editable)
            if (auto *c = qobject_cast<QComboBox *>(w))
                c->setEditable(true);
        if (auto *b = qobject_cast<QToolButton *>(w)) {
            b->setAutoRaise(n.autoRaise);
            b->setToolButtonStyle(Qt::ToolButtonStyle(n.toolButtonStyle));
        }
        if (!n.contentsMargins.isNull())
            w->setContentsMargins(n.contentsMargins);
        if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            if (n.iconSize.isValid())
                b->setIconSize(n.iconSize);
        } else if (auto *t = qobject_cast<QToolBar *>(w)) {
            if (n.iconSize.isValid())
                t->setIconSize(n.iconSize);
            t->setToolButtonStyle(Qt::ToolButtonStyle(n.toolButtonStyle));
            t->setMovable(n.movable);
        }
        if (n.disabled)
            w->setEnabled(false);
        if (!n.windowTitle.isEmpty())
            w->setWindowTitle(n.windowTitle);
        // A tool bar's widgets are its actions', placed by the tool bar.
        if (withLayouts && n.role == PlainNode::Child && n.parent >= 0 && nodes[size_t(n.parent)].qtClass == "QToolBar")
            static_cast<QToolBar *>(p)->addWidget(w);
        // Policies and size limits steer layouts, so the fixed build leaves them out; there a
        // limit could only keep setGeometry from giving the recorded size.
        if (withLayouts) {
            if (n.setsPolicy)
                w->setSizePolicy(n.sizePolicy);
            if (n.minimumSize.isValid())
                w->setMinimumSize(n.minimumSize);
            if (n.maximumSize.isValid())
                w->setMaximumSize(n.maximumSize);
            // Covers children no layout places and the root, which so gets the recorded window
            // size. Pages and scroll contents are sized by their container.
            if (!laidOut[i] && n.role == PlainNode::Child)
                w->setGeometry(n.geometry);
        } else {
            w->setGeometry(n.geometry);
        }
        // An explicit hide() keeps the widget hidden when its parent is shown. A hidden tab was
        // dealt with above through setTabVisible.
        if (n.hidden && n.role == PlainNode::Child)
            w->hide();
        made[i] = w;
    }
    // Runs after all widgets exist, since items refer to them by index. Only layouts with an owner
    // start here; nested ones are made by makeLayout on the way, and starting them here as well
    // would make them twice.
    if (withLayouts)
        for (size_t i = 0; i < tree.layouts.size(); ++i)
            if (tree.layouts[i].owner >= 0)
                made[size_t(tree.layouts[i].owner)]->setLayout(makeLayout(tree, int(i), made));
    return made.empty() ? nullptr : made.front();
}

// The file is the bare sequence of fields, so the order here is the format: a field added or moved
// has to be added or moved in readTree in the same place, and files written earlier must then be
// written anew. Throws std::runtime_error if the file can't be opened.
void writeTree(const QString &file, const PlainTree &tree)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + file.toStdString());
    // Writer and reader both keep the stream's default version, which follows the Qt they run
    // with, so both should run with the same one.
    QDataStream out(&f);
    // Counts go ahead of their elements so that the reader can size its vectors, and int and enum
    // values are written as qint32 to have a fixed width.
    out << qint32(tree.nodes.size());
    for (const PlainNode &n : tree.nodes)
        out << n.qtClass << qint32(n.parent) << qint32(n.role) << n.geometry << n.hidden << n.text << n.font
            << n.styleSheet << n.icon << n.setsPolicy << n.sizePolicy << n.minimumSize << n.maximumSize
            << qint32(n.alignment) << n.wordWrap << qint32(n.textFormat) << n.widgetResizable
            << qint32(n.verticalBarPolicy) << qint32(n.horizontalBarPolicy) << n.readOnly << n.editable << n.autoRaise
            << qint32(n.toolButtonStyle) << n.contentsMargins << n.iconSize << n.disabled << n.movable << n.windowTitle;
    // Writes a vector as its length and then its values, the form the function of the same name in
    // readTree expects.
    auto ints = [&](const std::vector<int> &v) {
        out << qint32(v.size());
        for (int x : v)
            out << qint32(x);
    };
    out << qint32(tree.layouts.size());
    for (const PlainLayout &l : tree.layouts) {
        out << l.qtClass << qint32(l.owner) << qint32(l.direction) << l.margins << qint32(l.spacing)
            << qint32(l.horizontalSpacing) << qint32(l.verticalSpacing) << qint32(l.sizeConstraint)
            << qint32(l.labelAlignment) << qint32(l.formAlignment) << qint32(l.fieldGrowthPolicy)
            << qint32(l.rowWrapPolicy);
        ints(l.rowStretch);
        ints(l.columnStretch);
        ints(l.rowMinimumHeight);
        ints(l.columnMinimumWidth);
        out << qint32(l.items.size());
        for (const PlainLayoutItem &it : l.items)
            out << qint32(it.kind) << qint32(it.index) << qint32(it.row) << qint32(it.column) << qint32(it.rowSpan)
                << qint32(it.columnSpan) << qint32(it.stretch) << qint32(it.alignment) << it.spacerSize
                << qint32(it.horizontalPolicy) << qint32(it.verticalPolicy);
    }
}

// Reads the fields in the order writeTree puts them out. Throws std::runtime_error if the file
// can't be opened or the stream ran into an error, so a file cut short gives no tree.
PlainTree readTree(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + file.toStdString());
    QDataStream in(&f);
    // Gives 0 when the read fails, so the code below runs on with zeros until the status is looked
    // at near the end.
    auto int32 = [&] {
        qint32 v = 0;
        in >> v;
        return int(v);
    };
    auto ints = [&] {
        // A negative count is taken as 0; cast to size_t as it is, -1 would ask for the largest
        // size there is.
        std::vector<int> v(size_t(std::max(0, int32())));
        for (int &x : v)
            x = int32();
        return v;
    };
    PlainTree tree;
    tree.nodes.resize(size_t(std::max(0, int32())));
    for (PlainNode &n : tree.nodes) {
        in >> n.qtClass;
        // The int and enum members were written as qint32 and are read by a statement each, which
        // breaks up the >> chains but keeps the reads in file order.
        n.parent = int32();
        n.role = PlainNode::Role(int32());
        in >> n.geometry >> n.hidden >> n.text >> n.font >> n.styleSheet >> n.icon >> n.setsPolicy >> n.sizePolicy >>
            n.minimumSize >> n.maximumSize;
        n.alignment = int32();
        in >> n.wordWrap;
        n.textFormat = int32();
        in >> n.widgetResizable;
        n.verticalBarPolicy = int32();
        n.horizontalBarPolicy = int32();
        in >> n.readOnly >> n.editable >> n.autoRaise;
        n.toolButtonStyle = int32();
        in >> n.contentsMargins >> n.iconSize >> n.disabled >> n.movable >> n.windowTitle;
    }
    tree.layouts.resize(size_t(std::max(0, int32())));
    for (PlainLayout &l : tree.layouts) {
        in >> l.qtClass;
        l.owner = int32();
        l.direction = int32();
        in >> l.margins;
        l.spacing = int32();
        l.horizontalSpacing = int32();
        l.verticalSpacing = int32();
        l.sizeConstraint = int32();
        l.labelAlignment = int32();
        l.formAlignment = int32();
        l.fieldGrowthPolicy = int32();
        l.rowWrapPolicy = int32();
        // The four vectors follow in the order of writeTree's calls; they carry no names, so two
        // swapped here would go unnoticed.
        l.rowStretch = ints();
        l.columnStretch = ints();
        l.rowMinimumHeight = ints();
        l.columnMinimumWidth = ints();
        l.items.resize(size_t(std::max(0, int32())));
        for (PlainLayoutItem &it : l.items) {
            it.kind = PlainLayoutItem::Kind(int32());
            it.index = int32();
            it.row = int32();
            it.column = int32();
            it.rowSpan = int32();
            it.columnSpan = int32();
            it.stretch = int32();
            it.alignment = int32();
            in >> it.spacerSize;
            it.horizontalPolicy = int32();
            it.verticalPolicy = int32();
        }
    }
    // One test is enough for all reads, because a QDataStream keeps its first error until the
    // status is reset.
    if (in.status() != QDataStream::Ok)
        throw std::runtime_error("cannot read " + file.toStdString());
    return tree;
}

} // namespace bench
