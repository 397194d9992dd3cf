// The kit without widgets of its own: process date formats, number
// patterns, the message dialog and its seam, the guard and its error
// display.
#include "FormkitTestUtil.h"

#include "formkit/FailureMessage.h"
#include "formkit/Formats.h"
#include "formkit/Guard.h"
#include "formkit/MessageDlg.h"
#include "formkit/NumberFormat.h"

#include "fbdata/Connection.h"
#include "fbdata/Error.h"
#include "formkit/JpegWriter.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <firebird/Interface.h>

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

// The default error display: a Chinese headline that fits the failure,
// the engine's or the conversion's own text below it, once per failure.
TEST(Guard, EscapedErrorsReachTheDefaultErrorDisplayWithAChineseHeadline)
{
    auto engine = [](const char *text, QList<long> codes) {
        fbd::Error e(QString::fromUtf8(text), -901, codes.value(0));
        e.setEngineCodes(codes);
        return e;
    };
    fbd::Error lost = engine("Error writing data to the connection.", {isc_network_error});
    lost.setConnectionLost(true);
    struct Case
    {
        const char *what;
        std::function<void()> fail;
        QString shown;
    };
    const Case cases[] = {
        {"lock conflict",
         [&] { throw engine("lock conflict on no wait transaction", {isc_lock_conflict, isc_update_conflict}); },
         "数据正被其他用户修改，请稍后再试\n\nlock conflict on no wait transaction"},
        {"connection lost", [&] { throw lost; },
         "与数据库的连接已断开，请稍后再试\n\nError writing data to the connection."},
        {"foreign file", [&] { throw engine("unsupported on-disk structure for file x.fdb", {isc_wrong_ods}); },
         "数据库文件的格式与本程序不符\n\nunsupported on-disk structure for file x.fdb"},
        {"other engine error",
         [&] { throw engine("Dynamic SQL Error\nColumn unknown\nCORPNAM", {isc_dsql_error}); },
         "数据库操作失败\n\nDynamic SQL Error\nColumn unknown\nCORPNAM"},
        {"the data layer's own", [] { throw fbd::Error("写入失败"); }, "数据无法处理\n\n写入失败"},
        {"a picture", [] { throw fk::ImageError("JPEG 编码失败: out of memory"); },
         "图片无法处理\n\nJPEG 编码失败: out of memory"},
        {"anything else", [] { throw std::runtime_error("磁盘已满"); }, "操作未能完成\n\n磁盘已满"},
        {"no exception object", [] { throw 42; }, "操作未能完成，原因不明"},
    };
    QObject ctx;
    EXPECT_TRUE(guarded(&ctx, [] {}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fk::testing::CapturedErrors errors;
        EXPECT_FALSE(guarded(&ctx, c.fail));
        ASSERT_EQ(errors.messages().size(), 1u);
        EXPECT_EQ(errors.messages()[0], c.shown);
    }

    // Using a connection that is not open: the data layer says so in Chinese.
    fk::testing::CapturedErrors errors;
    fbd::Connection closed;
    closed.setDatabaseName(QStringLiteral("/srv/data/ORVAIS.GDB"));
    EXPECT_FALSE(guarded(&ctx, [&] { closed.attachment(); }));
    ASSERT_EQ(errors.messages().size(), 1u);
    EXPECT_EQ(errors.messages()[0], "数据库未连接\n\n没有打开与数据库 /srv/data/ORVAIS.GDB 的连接。");
}

// A failure that happens again while its box is still shown (the box runs
// events) is shown once; another failure, or the same one later, is shown.
TEST(Guard, AFailureIsShownOnceWhileItsBoxIsOpen)
{
    ErrorDisplayHandler saved = setErrorDisplayHandler(nullptr);
    {
        QObject ctx;
        auto fail = [] { throw fbd::Error("lock conflict on no wait transaction"); };
        int nested = 0;
        std::vector<QString> shown;
        auto previous = setMessageDlgHandler([&](const MessageRequest &r) {
            shown.push_back(r.text);
            if (nested++ == 0) {
                guarded(&ctx, fail);                                    // the same, while shown
                guarded(&ctx, [] { throw std::runtime_error("磁盘已满"); }); // another one
            }
            return int(mrOk);
        });
        guarded(&ctx, fail);
        guarded(&ctx, fail); // later: shown again
        setMessageDlgHandler(std::move(previous));
        EXPECT_EQ(shown, (std::vector<QString>{"数据无法处理\n\nlock conflict on no wait transaction",
                                               "操作未能完成\n\n磁盘已满",
                                               "数据无法处理\n\nlock conflict on no wait transaction"}));
    }
    setErrorDisplayHandler(std::move(saved));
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
    EXPECT_EQ(errors.messages()[0], "数据无法处理\n\n写入失败");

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
        EXPECT_EQ(msgs.requests()[0].text, "数据无法处理\n\n连接已断开");
        EXPECT_EQ(msgs.requests()[0].type, mtError);
        EXPECT_EQ(msgs.requests()[0].buttons.bits(), 1u << mbOK);
    }
    setErrorDisplayHandler(std::move(saved));
}

// The detail of a failure shows an exception's own Chinese text as it was
// made (UTF-8), whatever the system's code page is.
TEST(FailureText, AnExceptionsTextIsReadAsUtf8OrElseInTheLocalCodePage)
{
    const QString chinese = QStringLiteral("本机设置 HKEY_CURRENT_USER\\SOFTWARE\\VRAX\\ORVAISSYS 正被另一个程序写入");
    const std::vector<std::pair<std::string, QString>> cases = {
        {"plain ASCII", QStringLiteral("plain ASCII")},
        {chinese.toStdString(), chinese},
        {"", QString()},
        // Not UTF-8: a text of the system in its own 8-bit code page.
        {"caf\xe9 \xb9\xe3", QString::fromLocal8Bit("caf\xe9 \xb9\xe3")},
    };
    for (const auto &[what, text] : cases) {
        SCOPED_TRACE(what);
        const std::runtime_error e(what);
        EXPECT_EQ(fk::whatText(e), text);
        EXPECT_EQ(fk::technicalText(e), text);
    }
}
