#pragma once
// Helpers for tests that work the record form of the editor as a user does:
// an active window so that focus changes send real focus events, the
// record's fields as text, the entries of a lookup list, and a recorder of
// the statements the window opens.
#include "EditorFixture.h"

#include "fbdata/Field.h"
#include "fbdata/Trace.h"
#include "formkit/DBLookupCombo.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace testsupport {

// Every statement opened while it exists, with its parameter values.
class StatementRecorder
{
public:
    struct Opened
    {
        QString sql;
        QStringList params; // "<null>" for a null value
    };

    StatementRecorder()
    {
        m_previous = fbd::setTraceHandler([this](const fbd::TraceEvent &e) {
            if (e.kind == fbd::TraceEvent::Closed) {
                m_closed.push_back({e.sql, e.rows});
                return;
            }
            if (e.kind != fbd::TraceEvent::Open)
                return;
            Opened o{e.sql, {}};
            for (const QVariant &v : e.params)
                o.params << (v.isValid() && !v.isNull() ? v.toString() : QStringLiteral("<null>"));
            m_opened.push_back(o);
        });
    }
    ~StatementRecorder() { fbd::setTraceHandler(std::move(m_previous)); }
    StatementRecorder(const StatementRecorder &) = delete;
    StatementRecorder &operator=(const StatementRecorder &) = delete;

    const std::vector<Opened> &opened() const { return m_opened; }
    void clear()
    {
        m_opened.clear();
        m_closed.clear();
    }
    // Rows fetched from each cursor of that statement, in the order the
    // cursors closed (at their end or when the query was closed).
    QList<int> fetched(const QString &sql) const
    {
        QList<int> out;
        for (const auto &[s, rows] : m_closed)
            if (s == sql)
                out << rows;
        return out;
    }
    int count(const QString &sql) const
    {
        int n = 0;
        for (const Opened &o : m_opened)
            n += o.sql == sql;
        return n;
    }
    // The opened statements that are one of `sqls`, in order, as
    // "statement [param, param]".
    QStringList among(const QStringList &sqls) const
    {
        QStringList out;
        for (const Opened &o : m_opened)
            if (sqls.contains(o.sql))
                out << o.sql + QStringLiteral(" [") + o.params.join(QStringLiteral(", ")) + QLatin1Char(']');
        return out;
    }

private:
    std::vector<Opened> m_opened;
    std::vector<std::pair<QString, int>> m_closed;
    fbd::TraceHandler m_previous;
};

// Types text into w one character at a time, as key presses carrying the
// characters (what a keyboard or an input method delivers).
inline void typeText(QWidget *w, const QString &text)
{
    for (QChar c : text) {
        const int key = c.unicode() < 128 && c.isLetterOrNumber() ? int(c.toUpper().unicode()) : int(Qt::Key_unknown);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

class RecordFormFixture : public EditorFixture
{
protected:
    // Makes the host's main window the active window, so that setFocus()
    // moves the focus and the controls see focus-in and focus-out.
    void activate()
    {
        main->activateWindow();
        QApplication::setActiveWindow(main.get());
        QApplication::processEvents();
    }

    // Closes the window without asking and opens a new one on a new
    // database.
    void reopenEditor(demodb::Seed seed, const QStringList &sql = {})
    {
        TearDown();
        conn.reset();
        db.reset();
        openEditor(seed, sql);
    }

    fbd::Query *record() const { return query(QStringLiteral("IBQ_CorpInfo")); }
    fbd::Field *field(const QString &name) const { return record()->fieldByName(name); }
    // The record's field as text, "<null>" for null.
    QString value(const QString &name) const
    {
        fbd::Field *f = field(name);
        return f->isNull() ? QStringLiteral("<null>") : f->asString();
    }

    static QStringList items(const QComboBox *c)
    {
        QStringList out;
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
        return out;
    }
    // Chooses the entry with that text as the user does.
    static void choose(fk::DBLookupCombo *c, const QString &text)
    {
        const int i = c->findText(text);
        ASSERT_GE(i, 0) << "no entry " << text.toStdString();
        c->choose(i);
        QApplication::processEvents();
    }

    // The first column of every row, sorted, as another connection sees the
    // committed data.
    QStringList sortedColumn(const QString &sql) const
    {
        QStringList out;
        for (const QString &row : committed(sql))
            out << row.section(QLatin1Char('|'), 0, 0);
        out.sort();
        return out;
    }
    static QStringList sorted(QStringList l)
    {
        l.sort();
        return l;
    }
};

} // namespace testsupport
