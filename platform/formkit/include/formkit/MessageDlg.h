#pragma once
// The modal message box every user-facing message goes through: a text, a
// kind, a set of buttons, and the button pressed as the result. Tests answer
// the boxes through one seam (setMessageDlgHandler) instead of the screen.
#include "formkit/Export.h"

#include <QString>

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

namespace fk {

// Kinds, by ordinal.
enum MsgDlgType { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };

// Buttons, by bit number.
enum MsgDlgBtn {
    mbYes = 0, mbNo = 1, mbOK = 2, mbCancel = 3, mbAbort = 4, mbRetry = 5,
    mbIgnore = 6, mbAll = 7, mbNoToAll = 8, mbYesToAll = 9, mbHelp = 10
};

// A set of buttons: bit n stands for the button with ordinal n.
class MsgDlgButtons
{
public:
    constexpr MsgDlgButtons() = default;
    constexpr MsgDlgButtons(std::initializer_list<MsgDlgBtn> buttons)
    {
        for (MsgDlgBtn b : buttons)
            m_bits |= 1u << unsigned(b);
    }
    static constexpr MsgDlgButtons fromBits(unsigned bits)
    {
        MsgDlgButtons s;
        s.m_bits = bits & 0x7ffu;
        return s;
    }
    constexpr bool contains(MsgDlgBtn b) const { return m_bits & (1u << unsigned(b)); }
    constexpr unsigned bits() const { return m_bits; }
    constexpr bool isEmpty() const { return m_bits == 0; }
    constexpr bool operator==(const MsgDlgButtons &) const = default;

private:
    unsigned m_bits = 0;
};

// Modal results.
enum ModalResult {
    mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
    mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10
};

// The result a button gives (mbHelp gives mrNone: it does not close).
FORMKIT_EXPORT int modalResultOf(MsgDlgBtn b);
// The Chinese caption of a button ("是", "否", "确定", ...).
FORMKIT_EXPORT QString buttonText(MsgDlgBtn b);
// The Chinese caption of a box of that kind ("警告", "错误", "信息",
// "确认"; the application's name for mtCustom).
FORMKIT_EXPORT QString captionOf(MsgDlgType type);

// What a box asked.
struct MessageRequest
{
    QString text;
    MsgDlgType type = mtInformation;
    MsgDlgButtons buttons;
    int helpCtx = 0;
    QString caption;
    // Buttons shown under captions of their own ("恢复" on Yes), by button.
    std::vector<std::pair<MsgDlgBtn, QString>> buttonCaptions;
    // The caption the box shows on a button.
    FORMKIT_EXPORT QString captionOfButton(MsgDlgBtn b) const;
};

// Shows text in a modal box and returns the result of the button pressed;
// the box's close button (or Escape) gives mrCancel when Cancel is offered,
// else mrNo when No is offered, else mrOk with OK, else the first button's.
FORMKIT_EXPORT int MessageDlg(const QString &text, MsgDlgType type, MsgDlgButtons buttons,
                              int helpCtx = 0);

// The same with captions of the box's own on some buttons, for a question
// whose answers are actions ("恢复", "放弃"); the result is still the
// button's (mrYes for the button shown as "恢复" on mbYes).
FORMKIT_EXPORT int MessageDlg(const QString &text, MsgDlgType type, MsgDlgButtons buttons,
                              std::vector<std::pair<MsgDlgBtn, QString>> captions);

// The seam: when a handler is set, MessageDlg asks it instead of showing a
// box. Returns the handler that was set before (empty for the screen).
using MessageDlgHandler = std::function<int(const MessageRequest &)>;
FORMKIT_EXPORT MessageDlgHandler setMessageDlgHandler(MessageDlgHandler handler);

} // namespace fk
