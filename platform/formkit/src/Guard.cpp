/*
 * Runs callbacks so that their exceptions end as a message on the screen. guarded catches what the
 * callback throws, describeError chooses a headline and detail by the exception's type, and
 * showError passes the text to the installed handler or, without one, to a modal message box. The
 * handler and the list of messages being shown are shared by the whole process.
 */
#include "formkit/Guard.h"

#include "formkit/JpegWriter.h"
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

// Returns the handler that was set, so that a caller can put it back; an empty one brings back the
// message box.
ErrorDisplayHandler setErrorDisplayHandler(ErrorDisplayHandler handler)
{
    ErrorDisplayHandler previous = std::move(errorSlot());
    errorSlot() = std::move(handler);
    return previous;
}

void showError(const QString &message, QObject *context)
{
    // While an error is on the screen, the modal box runs events; a handler
    // that fails again the same way then (a focus change, a repaint) shows
    // nothing more: each failure is shown once.
    static QStringList onScreen;
    if (onScreen.contains(message))
        return;
    onScreen.append(message);
    struct Done
    {
        // The destructor also runs when the display throws, or the message would stay suppressed.
        // Nested calls end in reverse order, so the last entry is this call's own.
        ~Done() { onScreen.removeLast(); }
    } done;
    if (errorSlot()) {
        // The copy stays alive should the handler replace itself while it runs.
        ErrorDisplayHandler h = errorSlot();
        h(message, context);
        return;
    }
    MessageDlg(message, mtError, {mbOK}, 0);
}

QString ErrorText::text() const
{
    if (detail.isEmpty() || detail == headline)
        return headline;
    return headline + QStringLiteral("\n\n") + detail;
}

ErrorText describeError(const std::exception &e)
{
    ErrorText t;
    if (const auto *db = dynamic_cast<const fbd::Error *>(&e)) {
        t.detail = db->message().isEmpty() ? QString::fromUtf8(e.what()) : db->message();
        // The first test that holds decides, so the general engine failure comes after the
        // particular states.
        if (db->isNotConnected())
            t.headline = QStringLiteral("数据库未连接");
        else if (db->isConnectionLost())
            t.headline = QStringLiteral("与数据库的连接已断开，请稍后再试");
        else if (db->isConflict())
            t.headline = QStringLiteral("数据正被其他用户修改，请稍后再试");
        else if (db->isWrongOnDiskStructure())
            t.headline = QStringLiteral("数据库文件的格式与本程序不符");
        else if (!db->engineCodes().isEmpty())
            t.headline = QStringLiteral("数据库操作失败");
        else
            t.headline = QStringLiteral("数据无法处理");
        return t;
    }
    t.detail = QString::fromUtf8(e.what());
    if (const auto *img = dynamic_cast<const ImageError *>(&e)) {
        t.headline = QStringLiteral("图片无法处理");
        t.detail = img->message();
    } else {
        t.headline = QStringLiteral("操作未能完成");
    }
    return t;
}

bool guarded(QObject *context, const std::function<void()> &fn)
{
    QString message;
    try {
        fn();
        return true;
    } catch (const std::exception &e) {
        message = describeError(e).text();
    } catch (...) {
        message = QStringLiteral("操作未能完成，原因不明");
    }
    // Shown only after the catch block is left, so the exception is already gone while the modal
    // box runs events.
    try {
        showError(message, context);
    } catch (...) {
        // The error display itself failed; nothing more can be shown.
    }
    return false;
}

} // namespace fk
