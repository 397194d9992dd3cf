#pragma once
// The widget tree of a window as plain Qt widgets: what Qt itself needs to
// build, show and paint the same window without the data layer. The tree
// is read from the real window (each widget as the Qt class it is built
// on, with its place, geometry, texts, font, style sheet, a button's icon,
// its size policy and minimum and maximum sizes; the children Qt's own
// widgets make for themselves are left to them) together with the window's
// layout managers (grid, box and form layouts with their margins, spacing,
// stretch factors, items in order with their cells, spans and alignment,
// nested layouts and spacers), and built again from that record, for the
// baseline of the editor's open. Built with its layouts (the default), the
// geometry comes from those layouts as it does in the window; built fixed,
// each widget is placed at its recorded geometry and no layout is made.
#include <QByteArray>
#include <QFont>
#include <QIcon>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QSizePolicy>
#include <QString>
#include <QStringList>

#include <vector>

class QWidget;

namespace bench {

struct PlainNode
{
    enum Role { Child, TabPage, ScrollContent };
    QByteArray qtClass;  // QLineEdit, QLabel, ...
    int parent = -1;     // index of the parent node; -1 for the root
    Role role = Child;
    QRect geometry;
    bool hidden = false;
    QString text;        // label, button, edit, group box title or tab text
    QString font;        // QFont::toString() when the widget sets its own
    QString styleSheet;
    QIcon icon;          // a button's
    // Sizes, only where the widget differs from a fresh one of its class.
    bool setsPolicy = false;
    QSizePolicy sizePolicy;
    QSize minimumSize; // invalid when not set
    QSize maximumSize; // invalid when not set
    // A label's alignment and wrapping (they change its size hints), 0 / false
    // when a fresh label's, and its text format (rich text is laid out and
    // drawn by a text document, plain text is not); a scroll area's widget
    // resizing.
    int alignment = 0;
    bool wordWrap = false;
    int textFormat = Qt::AutoText; // a label's
    bool widgetResizable = false;
    // What else changes how a widget looks or sizes: a scroll area's bar
    // policies, an edit's read-only state, a combo's editability, a tool
    // button's raising and style, the widget's contents margins.
    int verticalBarPolicy = 0, horizontalBarPolicy = 0;
    bool readOnly = false, editable = false, autoRaise = false;
    int toolButtonStyle = 0;
    QMargins contentsMargins;
    QSize iconSize;        // a button's or tool bar's, invalid when a fresh one's
    bool disabled = false; // disabled itself, not through its parent
    bool movable = true;   // a tool bar's
    QString windowTitle;   // the root's, the document window's caption
};

struct PlainLayoutItem
{
    enum Kind { Widget, Layout, Spacer };
    Kind kind = Widget;
    int index = -1; // the node (Widget) or the layout (Layout)
    // A grid's cell and span; a form's row and role (0 label, 1 field, 2 spanning).
    int row = 0, column = 0, rowSpan = 1, columnSpan = 1;
    int stretch = 0; // a box layout's
    int alignment = 0;
    QSize spacerSize; // a spacer's hint and policies
    int horizontalPolicy = 0, verticalPolicy = 0;
};

struct PlainLayout
{
    QByteArray qtClass; // QGridLayout, QHBoxLayout, QVBoxLayout, QBoxLayout or QFormLayout
    int owner = -1;     // the node whose layout it is; -1 for one nested in another layout
    int direction = 0;  // a box layout's
    QMargins margins;
    int spacing = -1, horizontalSpacing = -1, verticalSpacing = -1;
    int sizeConstraint = 0;
    std::vector<int> rowStretch, columnStretch, rowMinimumHeight, columnMinimumWidth; // a grid's
    int labelAlignment = 0, formAlignment = 0, fieldGrowthPolicy = 0, rowWrapPolicy = 0; // a form's
    std::vector<PlainLayoutItem> items;
};

struct PlainTree
{
    std::vector<PlainNode> nodes;
    std::vector<PlainLayout> layouts;
};

PlainTree captureTree(QWidget *root);
// Builds the tree under `parent` (or as a window of its own) with its
// layouts, or at fixed geometry without them; the root.
QWidget *buildTree(const PlainTree &tree, QWidget *parent = nullptr, bool withLayouts = true);
int countWidgets(const PlainTree &tree);
int countLayouts(const PlainTree &tree);
// ORVA_BENCH_PLAIN_FIXED=1: the baseline's widgets at fixed geometry
// without layout managers (a floor below what Qt needs for the window).
bool plainTreeWithLayouts();

void writeTree(const QString &file, const PlainTree &tree);
PlainTree readTree(const QString &file);

} // namespace bench
