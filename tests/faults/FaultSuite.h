#pragma once
// Shared parts of the fault and bad-input tests: the suite's tally (printed
// as one closing line when the program ends), a message seam that answers
// every box without failing the test, and the editor fixture on a database
// reached by name (a plain file or a server).
#include "EditorFixture.h"
#include "TypeText.h"

#include "fbdata/Connection.h"
#include "fbdata/Field.h"
#include "fbdata/Query.h"
#include "fbdata/Transaction.h"
#include "formkit/DBEdit.h"
#include "formkit/MessageDlg.h"

#include <QApplication>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QTest>
#include <QToolButton>

#include <ostream>
#include <vector>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace faults {

// What the suite went through: faults whose test ended without a failure,
// bad inputs tried, and checks that found something entered or stored
// missing afterwards.
struct Tally
{
    int faultsSurvived = 0;
    int faultsTried = 0;
    int badInputs = 0;
    int recordsLost = 0;
};
Tally &tally();

// Counts one fault scenario; it survived when the running test has no
// failure so far.
void countFault();
// Counts the fault scenario of the running test when the test ends, also
// when it ends early on a fatal failure.
struct FaultScope
{
    FaultScope() = default;
    FaultScope(const FaultScope &) = delete;
    FaultScope &operator=(const FaultScope &) = delete;
    ~FaultScope() { countFault(); }
};
// Counts one bad input tried.
inline void countBadInput() { ++tally().badInputs; }

// Checks that something the user entered or the database held is still
// there; a mismatch fails the test and counts as a lost record.
template <typename A, typename B>
void expectKept(const A &actual, const B &expected, const char *what)
{
    EXPECT_EQ(actual, expected) << what;
    if (!(actual == expected))
        ++tally().recordsLost;
}
inline void expectKeptTrue(bool ok, const char *what)
{
    EXPECT_TRUE(ok) << what;
    if (!ok)
        ++tally().recordsLost;
}

// Answers every message box without failing the test: questions with
// `questionAnswer`, notices with OK. Records what was asked.
class AnyMessages
{
public:
    explicit AnyMessages(int questionAnswer = fk::mrYes) : m_question(questionAnswer)
    {
        m_previous = fk::setMessageDlgHandler([this](const fk::MessageRequest &r) {
            m_requests.push_back(r);
            return r.type == fk::mtConfirmation ? m_question : int(fk::mrOk);
        });
    }
    ~AnyMessages() { fk::setMessageDlgHandler(std::move(m_previous)); }
    AnyMessages(const AnyMessages &) = delete;
    AnyMessages &operator=(const AnyMessages &) = delete;

    const std::vector<fk::MessageRequest> &requests() const { return m_requests; }
    QStringList texts() const
    {
        QStringList out;
        for (const auto &r : m_requests)
            out << r.text;
        return out;
    }
    void clear() { m_requests.clear(); }

private:
    int m_question;
    std::vector<fk::MessageRequest> m_requests;
    fk::MessageDlgHandler m_previous;
};

class FaultFixture : public testsupport::EditorFixture
{
protected:
    // Opens the host's connection to `name` and launches the editor
    // through ShowForm, as launch() does for the fixture's own file.
    void launchOn(const QString &name)
    {
        m_name = name;
        conn = std::make_unique<fbd::Connection>();
        conn->setDatabaseName(name);
        ASSERT_NO_THROW(conn->open());
        hostTransaction.setDefaultDatabase(conn.get());
        hostTransaction.setParams({"read_committed", "rec_version", "nowait"});
        conn->setDefaultTransaction(&hostTransaction);
        main = std::make_unique<testsupport::MdiMainWindow>();
        host.mainForm = main.get();
        host.database = conn.get();
        orva::IORVACorpInfo *obj = testsupport::createCorpInfo();
        ASSERT_NE(obj, nullptr) << testsupport::Module::get().error.toStdString();
        ASSERT_EQ(obj->ShowForm(&host), orva::S_OK);
        obj->Release();
        const QList<QMdiSubWindow *> subs = main->area->subWindowList();
        ASSERT_EQ(subs.size(), 1);
        editor = subs.first()->widget();
        ASSERT_NE(editor.data(), nullptr);
        QApplication::processEvents();
    }
    void launchOnFile()
    {
        launchOn(db->path());
    }

    // Committed rows through a connection of its own to the database the
    // editor works on.
    QStringList stored(const QString &sql) const { return testsupport::committedRows(m_name.isEmpty() ? db->path() : m_name, sql); }

    // Makes the host's main window active so that focus changes send real
    // focus events.
    void activate()
    {
        main->activateWindow();
        QApplication::setActiveWindow(main.get());
        QApplication::processEvents();
    }

    fbd::Query *record() const { return query(QStringLiteral("IBQ_CorpInfo")); }
    bool recordEditing() const { return record()->isEditing(); }
    QString fieldText(const QString &name) const
    {
        fbd::Field *f = record()->fieldByName(name);
        return f->isNull() ? QStringLiteral("<null>") : f->asString();
    }
    QToolButton *saveButton() const { return find<QToolButton>(QStringLiteral("btnSave")); }
    fk::DBEdit *nameEdit() const { return find<fk::DBEdit>(QStringLiteral("DBEdit1")); }

    // Replaces the enterprise name as the user does: select all, type
    // (Chinese text arrives from the input method).
    void typeName(const QString &text)
    {
        fk::DBEdit *e = nameEdit();
        ASSERT_NE(e, nullptr);
        e->setFocus();
        e->selectAll();
        enterText(e, text);
        QApplication::processEvents();
    }
    void clickSave()
    {
        saveButton()->click();
        QApplication::processEvents();
    }

    QString m_name;
};

// Every committed row of `table` as "COLUMN=value" texts, leaving out the
// columns named in `skip`, for comparing what a fault left with what was
// there before.
std::vector<QStringList> storedTable(const QString &name, const QString &table, const QStringList &skip = {});

// Firebird's validation of the whole file with the embedded engine
// (gfix -v -full): its report; `exitCode` -1 when it did not finish.
QString validate(const QString &file, int *exitCode);
// Checks that validation ran and found nothing wrong.
void expectValidates(const QString &file);

} // namespace faults
