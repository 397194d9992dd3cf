#pragma once
// Helpers shared by the form kit tests: a shown, active window to give real
// focus changes, and user-like input.
#include "formkit/testing/ScriptedMessages.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <ostream>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace fktest {

// A top-level window that is shown and active, so that setFocus() moves the
// focus and sends focus events as a user's click would.
class ActiveWindow : public QWidget
{
public:
    ActiveWindow()
    {
        resize(640, 480);
    }
    void showActive()
    {
        show();
        activateWindow();
        QApplication::setActiveWindow(this);
        QApplication::processEvents();
    }
};

// Types text into w as key presses carrying the characters (what a
// keyboard or input method delivers one character at a time).
inline void typeText(QWidget *w, const QString &text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, c.isLetterOrNumber() && c.unicode() < 128
                                                  ? int(c.toUpper().unicode())
                                                  : int(Qt::Key_unknown),
                        Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

inline void pressKey(QWidget *w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
                     const QString &text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &release);
}

} // namespace fktest
