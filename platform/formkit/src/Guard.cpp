#include "formkit/Guard.h"

#include "formkit/MessageDlg.h"

#include "fbdata/Error.h"

#include <exception>

namespace fk {

namespace {

ErrorDisplayHandler &errorSlot()
{
    static ErrorDisplayHandler h;
    return h;
}

} // namespace

ErrorDisplayHandler setErrorDisplayHandler(ErrorDisplayHandler handler)
{
    ErrorDisplayHandler previous = std::move(errorSlot());
    errorSlot() = std::move(handler);
    return previous;
}

void showError(const QString &message, QObject *context)
{
    if (errorSlot()) {
        ErrorDisplayHandler h = errorSlot();
        h(message, context);
        return;
    }
    MessageDlg(message, mtError, {mbOK}, 0);
}

bool guarded(QObject *context, const std::function<void()> &fn)
{
    QString message;
    try {
        fn();
        return true;
    } catch (const fbd::Error &e) {
        message = e.message();
        if (message.isEmpty())
            message = QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("未知错误");
    }
    try {
        showError(message, context);
    } catch (...) {
        // The error display itself failed; nothing more can be shown.
    }
    return false;
}

} // namespace fk
