#pragma once
// The widget tree of a window as plain Qt widgets: what Qt itself needs to
// build, show and paint the same window without the data layer. The tree
// is read from the real window (each widget as the Qt class it is built
// on, with its place, geometry, texts, font, style sheet and a button's icon; the children
// Qt's own widgets make for themselves are left to them) and built again
// from that record, for the baseline of the editor's open.
#include <QFont>
#include <QIcon>
#include <QRect>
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
};

std::vector<PlainNode> captureTree(QWidget *root);
// Builds the tree under `parent` (or as a window of its own); the root.
QWidget *buildTree(const std::vector<PlainNode> &nodes, QWidget *parent = nullptr);
int countWidgets(const std::vector<PlainNode> &nodes);

void writeTree(const QString &file, const std::vector<PlainNode> &nodes);
std::vector<PlainNode> readTree(const QString &file);

} // namespace bench
