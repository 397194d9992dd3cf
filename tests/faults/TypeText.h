#pragma once
// Typing as a user does: ASCII as key clicks, anything else as the input
// method's committed text, one character at a time.
#include <QApplication>
#include <QInputMethodEvent>
#include <QString>
#include <QTest>
#include <QWidget>

namespace faults {

inline void enterText(QWidget *w, const QString &text)
{
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString ch = text.mid(i, n);
        if (n == 1 && ch[0].unicode() >= 0x20 && ch[0].unicode() < 0x7f) {
            QTest::keyClick(w, ch[0].toLatin1());
        } else {
            QInputMethodEvent e;
            e.setCommitString(ch);
            QApplication::sendEvent(w, &e);
        }
        i += n;
    }
}

} // namespace faults
