/*
 * Asks the user a question in a message box and returns the modal result of the chosen button.
 * Both MessageDlg overloads fill in a missing button set, pack the arguments into a MessageRequest
 * and pass it to showMessage. An installed handler answers in place of the box; otherwise
 * showMessage builds a QMessageBox from the kButtons table. That table ties each button to its
 * text, result and role, so the lookups, the Escape rule and the box agree.
 */
#include "formkit/MessageDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QPushButton>

namespace fk {

namespace {

// The handler lives in a function-local static, built on first use, so it can be set even while
// other globals are being initialised.
MessageDlgHandler &handlerSlot()
{
    static MessageDlgHandler h;
    return h;
}

struct ButtonInfo
{
    MsgDlgBtn button;
    const char *text;
    int result;
    QMessageBox::ButtonRole role;
};

// Button order on the box: the order of the set.
const ButtonInfo kButtons[] = {
    {mbYes, "是", mrYes, QMessageBox::YesRole},
    {mbNo, "否", mrNo, QMessageBox::NoRole},
    {mbOK, "确定", mrOk, QMessageBox::AcceptRole},
    {mbCancel, "取消", mrCancel, QMessageBox::RejectRole},
    {mbAbort, "中止", mrAbort, QMessageBox::RejectRole},
    {mbRetry, "重试", mrRetry, QMessageBox::AcceptRole},
    {mbIgnore, "忽略", mrIgnore, QMessageBox::AcceptRole},
    {mbAll, "全部", mrAll, QMessageBox::YesRole},
    {mbNoToAll, "全否", mrNoToAll, QMessageBox::NoRole},
    {mbYesToAll, "全是", mrYesToAll, QMessageBox::YesRole},
    {mbHelp, "帮助", mrNone, QMessageBox::HelpRole},
};

// Picks the answer for a box closed without a button: Cancel, then No, then OK, then the first
// table entry in the set that has a result. {mbYes, mbNo} gives mrNo; {mbAbort, mbRetry, mbIgnore}
// gives mrAbort.
int escapeResult(MsgDlgButtons buttons)
{
    if (buttons.contains(mbCancel))
        return mrCancel;
    if (buttons.contains(mbNo))
        return mrNo;
    if (buttons.contains(mbOK))
        return mrOk;
    for (const ButtonInfo &b : kButtons)
        if (buttons.contains(b.button) && b.result != mrNone)
            return b.result;
    // Reached when the set holds no button with a result, such as Help alone.
    return mrCancel;
}

QMessageBox::Icon iconOf(MsgDlgType type)
{
    switch (type) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
    }
}

} // namespace

int modalResultOf(MsgDlgBtn b)
{
    for (const ButtonInfo &i : kButtons)
        if (i.button == b)
            return i.result;
    return mrNone;
}

QString buttonText(MsgDlgBtn b)
{
    for (const ButtonInfo &i : kButtons)
        if (i.button == b)
            return QString::fromUtf8(i.text);
    return QString();
}

QString captionOf(MsgDlgType type)
{
    switch (type) {
    case mtWarning: return QStringLiteral("警告");
    case mtError: return QStringLiteral("错误");
    case mtInformation: return QStringLiteral("信息");
    case mtConfirmation: return QStringLiteral("确认");
    default: return QApplication::applicationDisplayName();
    }
}

// Returns the old handler so that a caller can put it back later.
MessageDlgHandler setMessageDlgHandler(MessageDlgHandler handler)
{
    MessageDlgHandler previous = std::move(handlerSlot());
    handlerSlot() = std::move(handler);
    return previous;
}

// The first matching pair wins if a button is listed twice; a button without a pair gets its
// standard text.
QString MessageRequest::captionOfButton(MsgDlgBtn b) const
{
    for (const auto &[button, caption] : buttonCaptions)
        if (button == b)
            return caption;
    return buttonText(b);
}

namespace {
// Declared early for the overloads below; the reopened unnamed namespace is the same one within a
// source file.
int showMessage(MessageRequest req);
}

int MessageDlg(const QString &text, MsgDlgType type, MsgDlgButtons buttons, int helpCtx)
{
    if (buttons.isEmpty())
        buttons = {mbOK};
    // The help context only reaches an installed handler; the box does not read it.
    return showMessage(MessageRequest{text, type, buttons, helpCtx, captionOf(type), {}});
}

int MessageDlg(const QString &text, MsgDlgType type, MsgDlgButtons buttons,
               std::vector<std::pair<MsgDlgBtn, QString>> captions)
{
    if (buttons.isEmpty())
        buttons = {mbOK};
    return showMessage(MessageRequest{text, type, buttons, 0, captionOf(type), std::move(captions)});
}

namespace {

int showMessage(MessageRequest req)
{
    const QString &text = req.text;
    const MsgDlgButtons buttons = req.buttons;
    if (handlerSlot()) {
        // Copy: the handler may replace itself while it runs.
        MessageDlgHandler h = handlerSlot();
        return h(req);
    }

    QMessageBox box(iconOf(req.type), req.caption, text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    // Without this Qt guesses the format, and a message containing tags could be shown as rich
    // text.
    box.setTextFormat(Qt::PlainText);
    // Screen readers announce the box (an alert) by its caption and its
    // description: the message itself.
    box.setAccessibleName(req.caption);
    box.setAccessibleDescription(text);
    QList<QPair<QAbstractButton *, int>> results;
    QPushButton *defaultButton = nullptr;
    QPushButton *escapeButton = nullptr;
    const int onEscape = escapeResult(buttons);
    for (const ButtonInfo &i : kButtons) {
        if (!buttons.contains(i.button))
            continue;
        QPushButton *pb = box.addButton(req.captionOfButton(i.button), i.role);
        results.append({pb, i.result});
        // The default is the first button in table order, whatever order the caller wrote; Help is
        // passed over because it gives no answer.
        if (!defaultButton && i.result != mrNone)
            defaultButton = pb;
        if (i.result == onEscape && !escapeButton)
            escapeButton = pb;
    }
    if (defaultButton)
        box.setDefaultButton(defaultButton);
    if (escapeButton)
        box.setEscapeButton(escapeButton);
    // A box shown while some work holds the wait cursor takes the ordinary
    // one: the user is asked something and can answer.
    struct ArrowWhileAsking
    {
        // Read before the constructor body runs and kept, so the destructor pops the cursor
        // exactly when one was pushed.
        bool on = QApplication::overrideCursor() != nullptr;
        ArrowWhileAsking()
        {
            if (on)
                QApplication::setOverrideCursor(Qt::ArrowCursor);
        }
        ~ArrowWhileAsking()
        {
            if (on)
                QApplication::restoreOverrideCursor();
        }
    } arrow;
    for (;;) {
        box.exec();
        QAbstractButton *clicked = box.clickedButton();
        if (!clicked)
            return onEscape;
        // Help carries mrNone and matches nothing here, so control falls out to the next round of
        // the outer loop.
        for (const auto &r : results) {
            if (r.first == clicked && r.second != mrNone)
                return r.second;
        }
        // Help closes nothing: show the box again.
    }
}

} // namespace

} // namespace fk
