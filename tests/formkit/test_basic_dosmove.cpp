// Enter as Tab.
#include "FormkitTestUtil.h"

#include "formkit/DosMove.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

using fktest::ActiveWindow;
using fktest::pressKey;

namespace {

// Checks that a DosMove turns Enter into a focus move while active and otherwise leaves the key to
// the focused control. Each test builds its own MoverWindow, sends keys with pressKey, then reads
// the focus widget, the returnPressed count or the memo's text. Focus is application-wide, so a
// window is shown active before its first setFocus.
struct MoverWindow
{
    // Must stay the first member, since the initialisers below pass &w as parent.
    ActiveWindow w;
    // Qt's default tab order is creation order, so reordering these fields changes where Tab goes.
    QLineEdit *a = new QLineEdit(&w);
    QLineEdit *b = new QLineEdit(&w);
    QPlainTextEdit *memo = new QPlainTextEdit(&w);
    QLineEdit *c = new QLineEdit(&w);
    fk::DosMove *mover = new fk::DosMove(&w);

    MoverWindow()
    {
        auto *l = new QVBoxLayout(&w);
        l->addWidget(a);
        l->addWidget(b);
        l->addWidget(memo);
        l->addWidget(c);
        w.showActive();
        a->setFocus();
    }
};

} // namespace

TEST(DosMove, EnterMovesTheFocusAsTabWhileActive)
{
    MoverWindow m;
    ASSERT_TRUE(m.mover->active()); // active as laid out
    ASSERT_EQ(QApplication::focusWidget(), m.a);
    int returns = 0;
    QObject::connect(m.a, &QLineEdit::returnPressed, [&] { ++returns; });

    pressKey(m.a, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), m.b);
    EXPECT_EQ(returns, 0); // the control never saw the key
    pressKey(m.b, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(QApplication::focusWidget(), m.memo);
    pressKey(m.memo, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), m.c);
    // A Return that reached the memo would have left a line break here.
    EXPECT_TRUE(m.memo->toPlainText().isEmpty());
}

TEST(DosMove, InactiveLetsEnterReachTheControl)
{
    MoverWindow m;
    // Set by name: without a declared "Active" property this would only add a dynamic one, and
    // active() would stay true.
    m.mover->setProperty("Active", false);
    EXPECT_FALSE(m.mover->active());
    int returns = 0;
    QObject::connect(m.a, &QLineEdit::returnPressed, [&] { ++returns; });
    pressKey(m.a, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), m.a);
    EXPECT_EQ(returns, 1);

    m.memo->setFocus();
    pressKey(m.memo, Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(QApplication::focusWidget(), m.memo);
    EXPECT_EQ(m.memo->blockCount(), 2); // a new line

    // Active again (as the memo's exit handler does): Enter moves on.
    m.mover->setActive(true);
    m.a->setFocus();
    pressKey(m.a, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), m.b);
}

TEST(DosMove, OnlyItsOwnWindowIsAffected)
{
    MoverWindow m;
    ActiveWindow other;
    auto *x = new QLineEdit(&other);
    auto *y = new QLineEdit(&other);
    auto *l = new QVBoxLayout(&other);
    l->addWidget(x);
    l->addWidget(y);
    other.showActive();
    x->setFocus();
    int returns = 0;
    QObject::connect(x, &QLineEdit::returnPressed, [&] { ++returns; });
    // The mover in m is still active here, so only its window limit lets x receive the key.
    pressKey(x, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), x);
    EXPECT_EQ(returns, 1);
}
