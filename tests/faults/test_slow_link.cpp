// A link to the server that is slow or stalls: the relay that stands for
// such a link (its delay each way, its turn and byte counts, its stall),
// and the editor on it: a call that does not answer shows the waiting
// notice, whose button ends the wait with the user's entries kept.
#include "FaultSuite.h"
#include "PrivateServer.h"
#include "Relay.h"

#include "fbdata/Waiting.h"
#include "formkit/WaitNotice.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <atomic>
#include <future>
#include <thread>

using faults::AnyMessages;
using faults::expectKept;
using testsupport::PrivateServer;

namespace {

// A server on the loopback interface that answers every message with the
// same bytes, for one connection, on a thread of its own.
class EchoServer
{
public:
    EchoServer()
    {
        std::promise<quint16> listening;
        std::future<quint16> port = listening.get_future();
        m_thread = std::thread([this, &listening] {
            QTcpServer server;
            server.listen(QHostAddress::LocalHost);
            listening.set_value(server.serverPort());
            while (!m_stop.load() && !server.waitForNewConnection(50)) {
            }
            QTcpSocket *c = server.nextPendingConnection();
            while (c && !m_stop.load() && c->state() == QAbstractSocket::ConnectedState) {
                if (c->waitForReadyRead(50)) {
                    c->write(c->readAll());
                    c->waitForBytesWritten(5000);
                }
            }
        });
        m_port = port.get();
    }
    ~EchoServer()
    {
        m_stop.store(true);
        m_thread.join();
    }
    quint16 port() const { return m_port; }

private:
    std::atomic<bool> m_stop{false};
    quint16 m_port = 0;
    std::thread m_thread;
};

// A client connection to the port, used with the blocking calls.
std::unique_ptr<QTcpSocket> connectTo(quint16 port)
{
    auto s = std::make_unique<QTcpSocket>();
    s->connectToHost(QHostAddress::LocalHost, port);
    if (!s->waitForConnected(5000))
        return nullptr;
    return s;
}

bool sendAll(QTcpSocket &s, const QByteArray &bytes)
{
    return s.write(bytes) == bytes.size() && s.waitForBytesWritten(5000);
}

// Bytes that arrive within timeoutMs.
QByteArray receive(QTcpSocket &s, qsizetype want, int timeoutMs)
{
    QByteArray got = s.readAll();
    QElapsedTimer t;
    t.start();
    while (got.size() < want && t.elapsed() < timeoutMs) {
        if (!s.waitForReadyRead(int(std::max<qint64>(1, timeoutMs - t.elapsed()))))
            break;
        got.append(s.readAll());
    }
    return got;
}

TEST(Relay, HoldsEachDirectionForItsDelayAndCountsTurnsAndBytes)
{
    EchoServer echo;
    bench::Relay relay(echo.port(), 40);
    const std::unique_ptr<QTcpSocket> s = connectTo(relay.port());
    ASSERT_TRUE(s);
    const QByteArray messages[] = {"first", "second message", "3"};
    qsizetype sent = 0;
    for (const QByteArray &m : messages) {
        QElapsedTimer t;
        t.start();
        ASSERT_TRUE(sendAll(*s, m));
        EXPECT_EQ(receive(*s, m.size(), 5000), m);
        // Held 40 ms on the way there and 40 ms on the way back.
        EXPECT_GE(t.elapsed(), 80) << m.constData();
        sent += m.size();
    }
    s->close();
    const bench::Relay::Counts c = relay.counts();
    EXPECT_EQ(c.turns, 3u);
    EXPECT_EQ(c.toServer, std::uint64_t(sent));
    EXPECT_EQ(c.fromServer, std::uint64_t(sent));
    EXPECT_EQ(c.connections, 1u);
    relay.resetCounts();
    EXPECT_EQ(relay.counts().turns, 0u);
}

TEST(Relay, ManySendsBeforeTheAnswerAreOneTurn)
{
    EchoServer echo;
    bench::Relay relay(echo.port(), 20);
    const std::unique_ptr<QTcpSocket> s = connectTo(relay.port());
    ASSERT_TRUE(s);
    for (const char *part : {"a", "b", "c"}) {
        ASSERT_TRUE(sendAll(*s, part));
        QThread::msleep(5); // separate sends, all before the first answer
    }
    EXPECT_EQ(receive(*s, 3, 5000), QByteArray("abc"));
    s->close();
    EXPECT_EQ(relay.counts().turns, 1u);
}

TEST(Relay, PassesNothingWhileStalledAndAllOfItAfterwards)
{
    EchoServer echo;
    bench::Relay relay(echo.port());
    const std::unique_ptr<QTcpSocket> s = connectTo(relay.port());
    ASSERT_TRUE(s);
    relay.setStalled(true);
    ASSERT_TRUE(sendAll(*s, "held"));
    EXPECT_EQ(receive(*s, 4, 300), QByteArray());
    relay.setStalled(false);
    EXPECT_EQ(receive(*s, 4, 5000), QByteArray("held"));
    s->close();
}

class SlowLink : public faults::FaultFixture
{
protected:
    void SetUp() override
    {
        if (PrivateServer::credentialsMissing())
            GTEST_SKIP() << "ISC_USER / ISC_PASSWORD not set (the test command sets them)";
        ASSERT_TRUE(server.start());
        relay = std::make_unique<bench::Relay>(server.port());
    }
    void TearDown() override
    {
        if (relay)
            relay->setStalled(false);
    }
    PrivateServer server;
    std::unique_ptr<bench::Relay> relay;
};

TEST_F(SlowLink, EveryStatementThroughTheRelayIsCounted)
{
    makeDatabase(demodb::Seed::Demo);
    fbd::Connection c;
    c.setDatabaseName(relay->name(testsupport::serverPath(db->path())));
    ASSERT_NO_THROW(c.open());
    fbd::Transaction t;
    t.setDefaultDatabase(&c);
    t.start();
    const bench::Relay::Counts before = relay->counts();
    fbd::Query q;
    q.setDatabase(&c);
    q.setTransaction(&t);
    q.setSql(QStringLiteral("select count(*) from tbwyprojects"));
    q.open();
    EXPECT_FALSE(q.eof());
    q.close();
    t.commit();
    const bench::Relay::Counts after = relay->counts();
    EXPECT_GE(after.turns - before.turns, 1u);
    EXPECT_GT(after.fromServer, before.fromServer);
    c.close();
}

// The link stalls in the middle of a save: after about half a second the
// notice appears while the window goes on repainting; its button ends the
// wait. The name typed stays in the window, and once the link is back the
// next save stores it.
TEST_F(SlowLink, TheNoticeAppearsOnAStalledLinkAndItsButtonEndsTheWaitWithTheEntriesKept)
{
    faults::FaultScope fault;
    makeDatabase(demodb::Seed::Demo);
    ASSERT_NO_FATAL_FAILURE(launchOn(relay->name(testsupport::serverPath(db->path()))));
    activate();
    const QString entered = QStringLiteral("链路停顿时输入的名称");
    ASSERT_NO_FATAL_FAILURE(typeName(entered));
    ASSERT_TRUE(recordEditing());

    QString noticeText;
    bool noticeModal = false;
    int paintsWhileWaiting = 0;
    struct PaintCounter : QObject
    {
        int *count;
        explicit PaintCounter(int *c) : count(c) {}
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                ++*count;
            return false;
        }
    } counter(&paintsWhileWaiting);
    QElapsedTimer sinceStall;
    qint64 noticeAfterMs = -1;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *notice = qobject_cast<fk::WaitNotice *>(QApplication::activeModalWidget());
        if (!notice || !notice->isVisible())
            return;
        if (noticeAfterMs < 0) {
            noticeAfterMs = sinceStall.elapsed();
            noticeText = notice->findChild<QLabel *>(QStringLiteral("WaitNoticeText"))->text();
            noticeModal = notice->isModal();
            editor->installEventFilter(&counter);
            editor->update();
            return; // let the window repaint once before the cancel
        }
        if (paintsWhileWaiting > 0 && notice->cancelButton()->isEnabled())
            notice->cancelButton()->click();
    });
    {
        AnyMessages boxes;
        fk::testing::CapturedErrors errors;
        relay->setStalled(true);
        sinceStall.start();
        poll.start();
        clickSave();
        poll.stop();
        editor->removeEventFilter(&counter);
        relay->setStalled(false);
        EXPECT_GE(noticeAfterMs, 400) << "the notice came before the call had waited";
        EXPECT_EQ(noticeText, QStringLiteral("正在等待数据库服务器…"));
        EXPECT_TRUE(noticeModal);
        EXPECT_GT(paintsWhileWaiting, 0) << "the window did not repaint while it waited";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the notice stayed";
        // The server could not be reached, so the connection was closed on
        // this side: the save tells so, as for any lost connection.
        ASSERT_EQ(boxes.texts().size(), 1) << boxes.texts().join('\n').toStdString();
        EXPECT_TRUE(boxes.texts().first().startsWith(QStringLiteral("与数据库的连接已断开，本次保存没有完成。")))
            << boxes.texts().first().toStdString();
        EXPECT_EQ(errors.messages(), std::vector<QString>());
        expectKept(nameEdit()->text(), entered, "the name edit lost the entry");
        expectKept(fieldText(QStringLiteral("CORPNAME")), entered, "the record lost the entry");
        expectKept(recordEditing(), true, "the record left editing");
    }
    {
        AnyMessages boxes;
        clickSave();
        EXPECT_EQ(boxes.texts(), QStringList());
        EXPECT_FALSE(recordEditing());
    }
    EXPECT_EQ(stored(QStringLiteral("select CORPNAME from tbwycorpbasicinfo")), QStringList{entered});
}

} // namespace
