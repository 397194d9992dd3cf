// The kit without widgets of its own: process date formats, number
// patterns, the message dialog and its seam, the guard and its error
// display.
#include "FormkitTestUtil.h"

#include "formkit/Formats.h"
#include "formkit/Guard.h"
#include "formkit/MessageDlg.h"
#include "formkit/NumberFormat.h"

#include "fbdata/Error.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using namespace fk;

// Any box or error shown outside a script fails the test instead of waiting.
static auto *const kFailingDefaults = fk::testing::registerFailingDefaults();

namespace {

// Restores the process formats after a test that changes them.
struct FormatsGuard
{
    DateTimeFormats saved = processFormats();
    ~FormatsGuard() { processFormats() = saved; }
};

} // namespace

TEST(Formats, ShortDateFormatDrivesFormattingMaskAndParsing)
{
    FormatsGuard g;
    EXPECT_EQ(formatDate(QDate(2023, 1, 5)), "2023-01-05");
    EXPECT_EQ(formatDate(QDate()), "");
    EXPECT_EQ(dateEditFormat(), "yyyy-MM-dd");
    EXPECT_EQ(dateEditMask(), "0000\\-00\\-00; ");
    EXPECT_EQ(emptyDateEditText(), "    -  -  ");
    EXPECT_EQ(emptyDateEditText().trimmed(), "-  -");

    processFormats().shortDateFormat = "dd/MM/yy";
    processFormats().dateSeparator = '/';
    EXPECT_EQ(dateEditFormat(), "dd/MM/yyyy"); // four-digit years in edits
    EXPECT_EQ(emptyDateEditText(), "  /  /    ");
    EXPECT_EQ(parseDateTime("05/01/2023").date(), QDate(2023, 1, 5));
    EXPECT_FALSE(parseDateTime("2023-01-05").isValid());
}

TEST(Formats, ParseDateTimeAcceptsADateWithOptionalTimeAndRejectsTheRest)
{
    FormatsGuard g;
    struct Case
    {
        const char *text;
        QDateTime expected; // invalid: rejected
    };
    const Case cases[] = {
        {"2023-01-05", QDateTime(QDate(2023, 1, 5), QTime(0, 0))},
        {"2023-1-5", QDateTime(QDate(2023, 1, 5), QTime(0, 0))},
        {" 2023-01-05 ", QDateTime(QDate(2023, 1, 5), QTime(0, 0))},
        {"2023-01-05 13:45", QDateTime(QDate(2023, 1, 5), QTime(13, 45))},
        {"2023-01-05 13:45:07", QDateTime(QDate(2023, 1, 5), QTime(13, 45, 7))},
        {"2024-02-29", QDateTime(QDate(2024, 2, 29), QTime(0, 0))},
        {"2023-02-29", QDateTime()},
        {"2023-13-01", QDateTime()},
        {"2023-1 -  ", QDateTime()},   // partly typed in a date edit
        {"    -  -  ", QDateTime()},   // an empty date edit
        {"2023-01-05x", QDateTime()},
        {"2023-01-05 25:00", QDateTime()},
        {"20230105", QDateTime()},
        {"", QDateTime()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QDateTime got = parseDateTime(QString::fromUtf8(c.text));
        EXPECT_EQ(got.isValid(), c.expected.isValid());
        if (c.expected.isValid())
            EXPECT_EQ(got, c.expected);
    }
}

TEST(NumberFormat, PatternsRoundHalfAwayFromZero)
{
    struct Case
    {
        const char *pattern;
        double value;
        const char *expected;
    };
    const Case cases[] = {
        {"0.00", 12.3456, "12.35"}, {"0.00", 12.3449, "12.34"}, {"0.00", 12.345, "12.35"},
        {"0.00", 2.675, "2.68"},    {"0.00", 0, "0.00"},        {"0.00", -1.005, "-1.01"},
        {"0.00", 7, "7.00"},        {"0.00", 0.004, "0.00"},    {"0.00", -0.004, "0.00"},
        {"0.##", 1.5, "1.5"},       {"0.##", 2, "2"},           {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"0", 2.5, "3"},            {"0.00", 99.995, "100.00"}, {"0.00", 1e-7, "0.00"},
        {"0.00", 123456789012.5, "123456789012.50"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + std::to_string(c.value));
        EXPECT_EQ(formatFloat(QString::fromLatin1(c.pattern), c.value), QString::fromLatin1(c.expected));
    }
}

// NUMERIC values are formatted from their exact digits: beyond what a double
// holds (sixteen and more digits), and with the same rounding as doubles.
TEST(NumberFormat, DecimalTextIsFormattedDigitByDigit)
{
    struct Case
    {
        const char *pattern;
        const char *value;
        const char *expected;
    };
    const Case cases[] = {
        {"0.00", "9999999999999999.99", "9999999999999999.99"},
        {"0.00", "-12345678901234567.85", "-12345678901234567.85"},
        {"#,##0.00", "-12345678901234.5", "-12,345,678,901,234.50"},
        {"0.00", "2.675", "2.68"},
        {"0.00", "-0.004", "0.00"},
        {"0.00", "99.995", "100.00"},
        {"0", "0.00", "0"},
        {"0.00", "not a number", "not a number"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.value);
        EXPECT_EQ(formatDecimal(QString::fromLatin1(c.pattern), QString::fromLatin1(c.value)),
                  QString::fromLatin1(c.expected));
    }
}

TEST(MessageDlg, SeamAnswersAndRecordsEveryBox)
{
    fk::testing::ScriptedMessages msgs({mrYes, mrCancel, mrOk});
    EXPECT_EQ(MessageDlg("数据已经更改，是否保存？", mtConfirmation, {mbYes, mbNo, mbCancel}, 0), mrYes);
    EXPECT_EQ(MessageDlg("确定要删除企业图片一吗？", mtConfirmation, {mbOK, mbCancel}, 0), mrCancel);
    EXPECT_EQ(MessageDlg("企业名称不能为空，请输入企业名称!", mtInformation, {mbOK}, 0), mrOk);
    ASSERT_EQ(msgs.requests().size(), 3u);
    const MessageRequest &first = msgs.requests().front();
    EXPECT_EQ(first.type, mtConfirmation);
    EXPECT_EQ(first.buttons.bits(), (1u << mbYes) | (1u << mbNo) | (1u << mbCancel));
    EXPECT_EQ(first.caption, "确认");
    EXPECT_EQ(first.helpCtx, 0);
    EXPECT_EQ(msgs.requests().back().caption, "信息");
}

TEST(MessageDlg, OrdinalsAndButtonTextsAreFixed)
{
    EXPECT_EQ(int(mtWarning), 0);
    EXPECT_EQ(int(mtCustom), 4);
    EXPECT_EQ(int(mbHelp), 10);
    EXPECT_EQ(MsgDlgButtons::fromBits(0x7ff).bits(), 0x7ffu);
    const struct
    {
        MsgDlgBtn b;
        const char *text;
        int result;
    } table[] = {{mbYes, "是", 6},     {mbNo, "否", 7},      {mbOK, "确定", 1},    {mbCancel, "取消", 2},
                 {mbAbort, "中止", 3}, {mbRetry, "重试", 4}, {mbIgnore, "忽略", 5}, {mbAll, "全部", 8},
                 {mbNoToAll, "全否", 9}, {mbYesToAll, "全是", 10}, {mbHelp, "帮助", 0}};
    for (const auto &t : table) {
        EXPECT_EQ(buttonText(t.b), QString::fromUtf8(t.text));
        EXPECT_EQ(modalResultOf(t.b), t.result);
    }
    EXPECT_EQ(captionOf(mtWarning), "警告");
    EXPECT_EQ(captionOf(mtError), "错误");
}

TEST(MessageDlg, RealBoxShowsChineseButtonsAndReturnsTheClickedOne)
{
    // No handler: the real modal box. A queued call answers it from inside
    // its own event loop; if the box is not found, every visible box is
    // closed so that nothing waits.
    MessageDlgHandler saved = setMessageDlgHandler(nullptr);
    QStringList seenButtons;
    QString seenCaption;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box) {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *b = qobject_cast<QMessageBox *>(w))
                        b->reject();
                return;
            }
            seenCaption = box->windowTitle();
            for (QAbstractButton *b : box->buttons())
                seenButtons << b->text();
            for (QAbstractButton *b : box->buttons())
                if (b->text() == "否")
                    b->click();
        },
        Qt::QueuedConnection);
    const int r = MessageDlg("您确定要取消吗?", mtConfirmation, {mbYes, mbNo}, 0);
    setMessageDlgHandler(std::move(saved));
    EXPECT_EQ(r, mrNo);
    EXPECT_EQ(seenCaption, "确认");
    seenButtons.sort();
    QStringList expected{"是", "否"};
    expected.sort();
    EXPECT_EQ(seenButtons, expected);
}

TEST(Guard, EscapedErrorsReachTheDefaultErrorDisplay)
{
    fk::testing::CapturedErrors errors;
    QObject ctx;
    EXPECT_TRUE(guarded(&ctx, [] {}));
    EXPECT_FALSE(guarded(&ctx, [] { throw fbd::Error("lock conflict on no wait transaction", -913); }));
    EXPECT_FALSE(guarded(&ctx, [] { throw std::runtime_error("磁盘已满"); }));
    EXPECT_FALSE(guarded(&ctx, [] { throw 42; }));
    ASSERT_EQ(errors.messages().size(), 3u);
    EXPECT_EQ(errors.messages()[0], "lock conflict on no wait transaction");
    EXPECT_EQ(errors.messages()[1], "磁盘已满");
}

TEST(Guard, ConnectedSlotsAndCallbacksRunGuarded)
{
    fk::testing::CapturedErrors errors;
    QTimer sender; // any object with a signal; never started
    QObject ctx;
    int runs = 0;
    connectGuarded(&sender, &QTimer::objectNameChanged, &ctx, [&](const QString &name) {
        ++runs;
        if (name == "bad")
            throw fbd::Error("写入失败");
    });
    sender.setObjectName("good");
    sender.setObjectName("bad");
    EXPECT_EQ(runs, 2);
    ASSERT_EQ(errors.messages().size(), 1u);
    EXPECT_EQ(errors.messages()[0], "写入失败");

    std::function<void(int)> cb = guardedCallback<int>(&ctx, [](int v) {
        if (v < 0)
            throw std::invalid_argument("negative");
    });
    cb(1);
    cb(-1);
    EXPECT_EQ(errors.messages().size(), 2u);
}

TEST(Guard, DefaultErrorDisplayIsAnErrorBoxThroughTheMessageSeam)
{
    // Without an error display handler the error shows as a MessageDlg of
    // kind error with an OK button.
    ErrorDisplayHandler saved = setErrorDisplayHandler(nullptr);
    {
        fk::testing::ScriptedMessages msgs({mrOk});
        guarded(nullptr, [] { throw fbd::Error("连接已断开"); });
        ASSERT_EQ(msgs.requests().size(), 1u);
        EXPECT_EQ(msgs.requests()[0].text, "连接已断开");
        EXPECT_EQ(msgs.requests()[0].type, mtError);
        EXPECT_EQ(msgs.requests()[0].buttons.bits(), 1u << mbOK);
    }
    setErrorDisplayHandler(std::move(saved));
}
