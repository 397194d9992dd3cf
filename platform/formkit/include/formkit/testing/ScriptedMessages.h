#pragma once
// Test helpers for the message and error seams (header only; needs gtest).
//
//   fk::testing::ScriptedMessages msgs({fk::mrYes});
//   ... code that asks one question ...
//   EXPECT_EQ(msgs.requests().size(), 1u);
//
// A box asked with no answer left fails the running test and answers
// unansweredResult (mrCancel unless set), so no test waits on a box.
// installFailingDefaults() puts that behaviour in place for a whole test
// program, for boxes asked outside any script.
#include "formkit/Guard.h"
#include "formkit/MessageDlg.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace fk::testing {

class ScriptedMessages
{
public:
    explicit ScriptedMessages(std::initializer_list<int> answers = {})
        : m_answers(answers)
    {
        m_previous = setMessageDlgHandler([this](const MessageRequest &r) { return answer(r); });
    }
    ~ScriptedMessages()
    {
        setMessageDlgHandler(std::move(m_previous));
        if (m_expectAllUsed && !m_answers.empty())
            ADD_FAILURE() << m_answers.size() << " scripted message answer(s) were not used";
    }
    ScriptedMessages(const ScriptedMessages &) = delete;
    ScriptedMessages &operator=(const ScriptedMessages &) = delete;

    void push(int answer) { m_answers.push_back(answer); }
    const std::vector<MessageRequest> &requests() const { return m_requests; }
    // The text of the last request, "" when none.
    QString lastText() const { return m_requests.empty() ? QString() : m_requests.back().text; }
    void clear() { m_requests.clear(); }
    int pending() const { return int(m_answers.size()); }
    // Whether unused answers fail the test at the end (yes by default).
    void setExpectAllUsed(bool on) { m_expectAllUsed = on; }
    void setUnansweredResult(int r) { m_unanswered = r; }

private:
    int answer(const MessageRequest &r)
    {
        m_requests.push_back(r);
        if (m_answers.empty()) {
            ADD_FAILURE() << "unexpected message box: " << r.text.toStdString();
            return m_unanswered;
        }
        const int a = m_answers.front();
        m_answers.pop_front();
        return a;
    }

    std::deque<int> m_answers;
    std::vector<MessageRequest> m_requests;
    MessageDlgHandler m_previous;
    bool m_expectAllUsed = true;
    int m_unanswered = mrCancel;
};

// Records what the default error display would have shown.
class CapturedErrors
{
public:
    CapturedErrors()
    {
        m_previous = setErrorDisplayHandler(
            [this](const QString &m, QObject *) { m_messages.push_back(m); });
    }
    ~CapturedErrors() { setErrorDisplayHandler(std::move(m_previous)); }
    CapturedErrors(const CapturedErrors &) = delete;
    CapturedErrors &operator=(const CapturedErrors &) = delete;

    const std::vector<QString> &messages() const { return m_messages; }

private:
    std::vector<QString> m_messages;
    ErrorDisplayHandler m_previous;
};

// For a whole test program: any box or error shown outside a script fails
// the running test instead of waiting for a click.
inline void installFailingDefaults()
{
    setMessageDlgHandler([](const MessageRequest &r) {
        ADD_FAILURE() << "message box outside a script: " << r.text.toStdString();
        return int(mrCancel);
    });
    setErrorDisplayHandler([](const QString &m, QObject *) {
        ADD_FAILURE() << "error display outside a script: " << m.toStdString();
    });
}

// Registers installFailingDefaults() as a gtest environment; put
//   static auto *env = fk::testing::registerFailingDefaults();
// in one file of a test program.
inline ::testing::Environment *registerFailingDefaults()
{
    struct Env : ::testing::Environment
    {
        void SetUp() override { installFailingDefaults(); }
    };
    return ::testing::AddGlobalTestEnvironment(new Env);
}

} // namespace fk::testing
