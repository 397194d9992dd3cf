#include "PlainTree.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDataStream>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFrame>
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
#include <stdexcept>

namespace bench {

namespace {

using Factory = std::function<QWidget *(QWidget *)>;

const std::map<QByteArray, Factory> &factories()
{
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
    for (const QMetaObject *m = w->metaObject(); m; m = m->superClass())
        if (factories().count(m->className()))
            return m->className();
    return "QWidget";
}

// Widgets whose children Qt's widget makes itself.
bool makesItsOwnChildren(const QWidget *w)
{
    return qobject_cast<const QComboBox *>(w) || qobject_cast<const QAbstractSpinBox *>(w) ||
           (qobject_cast<const QAbstractScrollArea *>(w) && !qobject_cast<const QScrollArea *>(w)) ||
           qobject_cast<const QTabBar *>(w) || qobject_cast<const QScrollBar *>(w);
}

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

void capture(QWidget *w, int parent, PlainNode::Role role, const QString &tabText, std::vector<PlainNode> &out)
{
    PlainNode n;
    n.qtClass = qtClassOf(w);
    n.parent = parent;
    n.role = role;
    n.geometry = w->geometry();
    n.hidden = w->isHidden();
    n.text = role == PlainNode::TabPage ? tabText : textOf(w);
    if (w->testAttribute(Qt::WA_SetFont))
        n.font = w->font().toString();
    n.styleSheet = w->styleSheet();
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        n.icon = b->icon();
    const int self = int(out.size());
    out.push_back(n);
    if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
        for (int i = 0; i < tabs->count(); ++i)
            capture(tabs->widget(i), self, PlainNode::TabPage, tabs->tabText(i), out);
        return;
    }
    if (auto *area = qobject_cast<QScrollArea *>(w)) {
        if (area->widget())
            capture(area->widget(), self, PlainNode::ScrollContent, QString(), out);
        return;
    }
    if (makesItsOwnChildren(w))
        return;
    for (QObject *o : w->children()) {
        auto *c = qobject_cast<QWidget *>(o);
        if (!c || c->isWindow() || c->objectName().startsWith(QLatin1String("qt_")))
            continue;
        capture(c, self, PlainNode::Child, QString(), out);
    }
}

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

std::vector<PlainNode> captureTree(QWidget *root)
{
    std::vector<PlainNode> out;
    capture(root, -1, PlainNode::Child, QString(), out);
    return out;
}

int countWidgets(const std::vector<PlainNode> &nodes)
{
    return int(nodes.size());
}

QWidget *buildTree(const std::vector<PlainNode> &nodes, QWidget *parent)
{
    std::vector<QWidget *> made(nodes.size(), nullptr);
    for (size_t i = 0; i < nodes.size(); ++i) {
        const PlainNode &n = nodes[i];
        QWidget *p = n.parent < 0 ? parent : made[size_t(n.parent)];
        QWidget *w = factories().at(n.qtClass)(n.role == PlainNode::Child ? p : nullptr);
        if (n.role == PlainNode::TabPage)
            static_cast<QTabWidget *>(p)->addTab(w, n.text);
        else if (n.role == PlainNode::ScrollContent)
            static_cast<QScrollArea *>(p)->setWidget(w);
        else
            setText(w, n.text);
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
        w->setGeometry(n.geometry);
        if (n.hidden && n.role == PlainNode::Child)
            w->hide();
        made[i] = w;
    }
    return made.empty() ? nullptr : made.front();
}

void writeTree(const QString &file, const std::vector<PlainNode> &nodes)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + file.toStdString());
    QDataStream out(&f);
    out << qint32(nodes.size());
    for (const PlainNode &n : nodes)
        out << n.qtClass << qint32(n.parent) << qint32(n.role) << n.geometry << n.hidden << n.text << n.font
            << n.styleSheet << n.icon;
}

std::vector<PlainNode> readTree(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + file.toStdString());
    QDataStream in(&f);
    qint32 count = 0;
    in >> count;
    std::vector<PlainNode> nodes(size_t(std::max(0, count)));
    for (PlainNode &n : nodes) {
        qint32 parent = 0, role = 0;
        in >> n.qtClass >> parent >> role >> n.geometry >> n.hidden >> n.text >> n.font >> n.styleSheet >> n.icon;
        n.parent = parent;
        n.role = PlainNode::Role(role);
    }
    return nodes;
}

} // namespace bench
