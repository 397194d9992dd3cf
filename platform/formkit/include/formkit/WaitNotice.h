#pragma once
// The small modal notice shown while a call to the database server has not
// answered: "正在等待数据库服务器…" with a button that cancels the waiting
// call. It closes by itself when the call ends; meanwhile the windows
// repaint and no other input reaches them.
#include "formkit/Export.h"

#include <QDialog>

namespace fbd { class PendingCall; }
class QLabel;
class QPushButton;

namespace fk {

class FORMKIT_EXPORT WaitNotice : public QDialog
{
    Q_OBJECT
public:
    explicit WaitNotice(fbd::PendingCall &call, QWidget *parent = nullptr);
    QPushButton *cancelButton() const { return m_cancel; }

protected:
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void cancelCall();

    fbd::PendingCall &m_call;
    QLabel *m_text;
    QPushButton *m_cancel;
};

// Makes every waited-for server call of this process show the notice
// (fbd::setWaitHandler). The host and the module call it at start; calling
// it again changes nothing.
FORMKIT_EXPORT void installWaitNotice();

} // namespace fk
