/*
 * Opens a database connection, asking for user name and password in a modal dialog when a server
 * database has no login from elsewhere. openAskingLogin decides whether to ask, then loops: show
 * the dialog, put the entered login into the connection's parameters, try to open, and show a
 * refusal in the same dialog until it succeeds or the user cancels. A failed or cancelled attempt
 * leaves the connection with the parameters it came with.
 */
#include "formkit/LoginDialog.h"

#include "fbdata/Connection.h"
#include "fbdata/Error.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace fk {

namespace {

// The engine's "user name and password are not defined" (isc_login).
constexpr long kLoginRefused = 335544472L;

// Process-wide and read at each openAskingLogin call; when off, connections are opened without
// asking.
bool loginPromptsOn = true;

// The key must be given in lower case, since only the parameter's side is lowered. An empty value
// counts as absent: "password=" gives false, while "Password = a=b" gives true, everything after
// the first '=' being the value.
bool hasParam(const QStringList &params, const char *key)
{
    for (const QString &p : params) {
        const QString k = p.section(QLatin1Char('='), 0, 0).trimmed().toLower();
        if (k == QLatin1String(key) && !p.section(QLatin1Char('='), 1).isEmpty())
            return true;
    }
    return false;
}

// Drops both spellings of the user name, so that the login appended afterwards is the only one in
// the list. The other parameters keep their order.
QStringList withoutLogin(const QStringList &params)
{
    QStringList out;
    for (const QString &p : params) {
        const QString k = p.section(QLatin1Char('='), 0, 0).trimmed().toLower();
        if (k != QLatin1String("user_name") && k != QLatin1String("user") && k != QLatin1String("password"))
            out << p;
    }
    return out;
}

} // namespace

LoginDialog::LoginDialog(const QString &location, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("LoginDialog"));
    setWindowTitle(QStringLiteral("登录数据库"));
    setModal(true);

    auto *where = new QLabel(QStringLiteral("数据库 %1 需要登录。").arg(location), this);
    where->setObjectName(QStringLiteral("LoginLocation"));
    where->setWordWrap(true);
    where->setTextFormat(Qt::PlainText);

    m_user = new QLineEdit(this);
    m_user->setObjectName(QStringLiteral("UserName"));
    m_user->setAccessibleName(QStringLiteral("用户名"));
    m_user->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhLatinOnly);
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("Password"));
    m_password->setAccessibleName(QStringLiteral("口令"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);

    m_refusal = new QLabel(this);
    m_refusal->setObjectName(QStringLiteral("LoginRefusal"));
    m_refusal->setWordWrap(true);
    // Plain text, so that markup characters in a server message are shown as they are.
    m_refusal->setTextFormat(Qt::PlainText);
    m_refusal->setStyleSheet(QStringLiteral("color: #b00020;"));
    m_refusal->hide();

    auto *form = new QFormLayout;
    auto *userLabel = new QLabel(QStringLiteral("用户名(&U)："), this);
    // The buddy makes the label's Alt+U shortcut move the focus to the field.
    userLabel->setBuddy(m_user);
    auto *passwordLabel = new QLabel(QStringLiteral("口令(&P)："), this);
    passwordLabel->setBuddy(m_password);
    form->addRow(userLabel, m_user);
    form->addRow(passwordLabel, m_password);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("LoginOk"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("LoginCancel"));
    // OK accepts whatever was typed, an empty name included; openAskingLogin words its refusal for
    // that case.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(where);
    layout->addLayout(form);
    layout->addWidget(m_refusal);
    layout->addWidget(buttons);
    setMinimumWidth(360);
}

void LoginDialog::setUserName(const QString &user)
{
    m_user->setText(user);
    // The first empty field takes the keys.
    (user.isEmpty() ? m_user : m_password)->setFocus();
}

QString LoginDialog::userName() const
{
    // Blanks around the name are dropped, while password() returns its text untouched because
    // blanks may belong to it.
    return m_user->text().trimmed();
}

QString LoginDialog::password() const
{
    return m_password->text();
}

void LoginDialog::setRefusal(const QString &headline, const QString &detail)
{
    m_refusal->setText(detail.isEmpty() ? headline : headline + QStringLiteral("\n（") + detail + QStringLiteral("）"));
    // An empty headline hides the label again, even when a detail is given.
    m_refusal->setVisible(!headline.isEmpty());
    m_refusal->setAccessibleName(headline);
    // The user name stays, so only the password has to be typed again.
    m_password->clear();
    m_password->setFocus();
}

bool environmentGivesLogin()
{
    // Both variables must be set and not empty; a name alone still leads to the dialog.
    return !qEnvironmentVariableIsEmpty("ISC_USER") && !qEnvironmentVariableIsEmpty("ISC_PASSWORD");
}

void setLoginPromptsAllowed(bool allowed)
{
    loginPromptsOn = allowed;
}

bool loginPromptsAllowed()
{
    return loginPromptsOn;
}

LoginOutcome openAskingLogin(fbd::Connection &connection, QString *user, QWidget *parent)
{
    // The parameters as the caller set them: each attempt starts from this copy, and each failure
    // puts it back.
    const QStringList params = connection.params();
    // The dialog also needs a QApplication; a console or QGuiApplication program goes straight to
    // open().
    const bool asked = fbd::Connection::isServerName(connection.databaseName()) && !environmentGivesLogin() &&
                       !hasParam(params, "password") && loginPromptsOn &&
                       qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!asked) {
        // Without a dialog, any error from open() goes to the caller, a refused login included.
        connection.open();
        return LoginOutcome::Opened;
    }

    LoginDialog dialog(connection.databaseName(), parent);
    // `user` may be null. A name given there goes before ISC_USER, which can be set here without
    // ISC_PASSWORD.
    QString name = user && !user->isEmpty() ? *user : qEnvironmentVariable("ISC_USER");
    dialog.setUserName(name);
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor); // whatever a caller's wait cursor says
    struct RestoreCursor
    {
        // Takes the arrow off the cursor stack on every way out, the rethrow below included, so
        // the caller's own cursor shows again.
        ~RestoreCursor() { QGuiApplication::restoreOverrideCursor(); }
    } restore;
    for (;;) {
        if (dialog.exec() != QDialog::Accepted) {
            connection.setParams(params);
            return LoginOutcome::Cancelled;
        }
        name = dialog.userName();
        // Built from the original list, so a refused login leaves nothing behind in the next
        // attempt.
        QStringList login = withoutLogin(params);
        login << QStringLiteral("user_name=") + name << QStringLiteral("password=") + dialog.password();
        connection.setParams(login);
        try {
            connection.open();
        } catch (const fbd::Error &e) {
            // Restored before the error is looked at, so the caller also gets the original
            // parameters back when it is rethrown.
            connection.setParams(params);
            // Only a refused login is worth asking again; any other error would not be cured by a
            // new password.
            if (!e.hasEngineCode(kLoginRefused))
                throw;
            dialog.setRefusal(name.isEmpty() ? QStringLiteral("请填写用户名和口令。")
                                             : QStringLiteral("服务器拒绝了登录：用户名或口令不对，请重新输入。"),
                              e.message());
            continue;
        }
        // Written only after a successful open, so a refused or cancelled name never reaches the
        // caller. The connection keeps the login in its parameters.
        if (user)
            *user = name;
        return LoginOutcome::OpenedAsLoggedIn;
    }
}

} // namespace fk
