#pragma once
// The login for a database on a server, asked of the user when neither the
// caller's parameters nor the environment (ISC_USER and ISC_PASSWORD) give
// it. The password lives only in the dialog and in the connection's
// parameters in memory: it is never written to a file, shown, printed, put
// into the environment or into a process argument.
#include "formkit/Export.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;

namespace fbd { class Connection; }

namespace fk {

// The dialog itself: "登录数据库" with the location, the user name, the
// password (never echoed) and, after a refusal, the reason in Chinese with
// the server's own text below it.
class FORMKIT_EXPORT LoginDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LoginDialog(const QString &location, QWidget *parent = nullptr);

    void setUserName(const QString &user);
    QString userName() const;
    QString password() const;
    // The reason the last attempt was refused; empty hides it.
    void setRefusal(const QString &headline, const QString &detail);

private:
    QLineEdit *m_user;
    QLineEdit *m_password;
    QLabel *m_refusal;
};

// True when the environment gives the whole login (ISC_USER and
// ISC_PASSWORD); it then wins over anything remembered.
FORMKIT_EXPORT bool environmentGivesLogin();

// Whether a dialog may be shown at all (false in unattended runs: the
// connection is then opened with what it has, and its error stands).
FORMKIT_EXPORT void setLoginPromptsAllowed(bool allowed);
FORMKIT_EXPORT bool loginPromptsAllowed();

enum class LoginOutcome {
    Opened,          // opened with what the connection or the environment had
    OpenedAsLoggedIn,// opened with the user name and password the user gave
    Cancelled,       // the user cancelled the dialog; the connection is closed
};

// Opens `connection` (database name and parameters set). For a server
// location whose password neither its parameters nor the environment give,
// asks for the login first (user name prefilled with `*user`), and again
// with the reason after the server refused it. On OpenedAsLoggedIn `*user`
// is the name that worked, and the connection keeps the login in its
// parameters (in memory) for reattaching. Other failures throw as open()
// does.
FORMKIT_EXPORT LoginOutcome openAskingLogin(fbd::Connection &connection, QString *user,
                                           QWidget *parent = nullptr);

} // namespace fk
