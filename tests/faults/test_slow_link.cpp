// A link to the server that is slow or stalls: the relay that stands for
// such a link (its delay each way, its turn and byte counts, its stall),
// and the editor on it: a call that does not answer shows the waiting
// notice, whose button ends the wait with the user's entries kept.
#include "FaultSuite.h"
#include "PrivateServer.h"
#include "Relay.h"

#include "fbdata/Trace.h"
#include "fbdata/Waiting.h"
#include "formkit/ImageView.h"
#include "formkit/WaitNotice.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <atomic>
#include <future>
#include <map>
#include <thread>
#include <variant>

using faults::AnyMessages;
using faults::expectKept;
using testsupport::PrivateServer;

namespace {

std::vector<fbd::FieldDef> describedColumns(const fbd::DataSet &open)
{
    std::vector<fbd::FieldDef> out;
    for (const auto &f : open.fields())
        out.push_back(f->def());
    return out;
}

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

// XDR words as the client library writes them: big-endian, a counted
// string padded to four bytes.
QByteArray xdr(std::initializer_list<std::variant<std::uint32_t, QByteArray>> items)
{
    QByteArray out;
    auto word = [&out](std::uint32_t w) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.append(char((w >> shift) & 0xff));
    };
    for (const auto &item : items) {
        if (const auto *w = std::get_if<std::uint32_t>(&item)) {
            word(*w);
        } else {
            const QByteArray &b = std::get<QByteArray>(item);
            word(std::uint32_t(b.size()));
            out.append(b);
            while (out.size() % 4)
                out.append('\0');
        }
    }
    return out;
}

// The names of the wire operations at the start of a send: the packets a
// lazy client sends together, up to one whose layout needs the
// statement's message format.
TEST(Relay, NamesTheWireOperationsOfASend)
{
    struct Case
    {
        const char *what;
        QByteArray bytes;
        std::string names;
    };
    const QByteArray sql = "select 1 from rdb$database";
    const Case cases[] = {
        {"a prepare after a freed statement",
         xdr({67u, 5u, 2u, 62u, 0u, 68u, 1u, 0xffffu, 3u, sql, QByteArray("\x15\x04", 2), 65535u}),
         "free_statement allocate_statement prepare_statement"},
        {"an execute and its first fetch", xdr({63u, 4u, 1u, QByteArray(), 0u, 0u, 65u, 4u, QByteArray("blr"), 0u, 200u}),
         "execute fetch"},
        {"an execute with a message", xdr({63u, 4u, 1u, QByteArray("blr"), 0u, 1u, 7u, 7u}), "execute(message)"},
        {"a blob closed, the next opened", xdr({39u, 9u, 56u, 1u, 0u, 77u, QByteArray()}), "close_blob open_blob2"},
        {"a segment asked for", xdr({36u, 10u, 65535u, QByteArray()}), "get_segment"},
        {"one request to prepare, run and answer",
         xdr({75u, QByteArray(), 0u, 0u, QByteArray("out"), 1u, 1u, 0xffffu, 3u, sql, QByteArray(), 0u, 50u, 7u}),
         "exec_immediate2 commit_retaining"},
        {"the same with parameters", xdr({75u, QByteArray("in"), 0u, 1u, 5u}), "exec_immediate2(message)"},
        {"a commit retaining", xdr({50u, 1u}), "commit_retaining"},
        {"not an operation", xdr({4000u}), " ?"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(bench::Relay::wireOperations(c.bytes.constData(), size_t(c.bytes.size())), c.names) << c.what;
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

// What one open of a query costs on the link, and what it gives.
struct Opened
{
    std::uint64_t turns = 0;
    std::vector<QStringList> rows; // every row, each column as text
};

Opened openThrough(bench::Relay &relay, fbd::Connection &c, fbd::Transaction &t, const QString &sql,
                   const std::vector<fbd::FieldDef> &columns, const QString &param = QString())
{
    fbd::Query q;
    q.setDatabase(&c);
    q.setTransaction(&t);
    q.setSql(sql);
    if (!columns.empty())
        q.setSingletonColumns(columns);
    if (!param.isNull())
        q.paramByName(QStringLiteral("Code")).setString(param);
    const std::uint64_t before = relay.counts().turns;
    q.open();
    Opened o;
    for (q.first(); !q.eof(); q.next()) {
        QStringList row;
        for (const auto &f : q.fields())
            row << (f->isNull() ? QStringLiteral("<null>") : f->asString());
        o.rows.push_back(row);
    }
    q.close();
    o.turns = relay.counts().turns - before;
    return o;
}

fbd::FieldDef column(const char *name, fbd::FieldKind kind, int size = 0)
{
    fbd::FieldDef d;
    d.name = QString::fromLatin1(name);
    d.kind = kind;
    d.size = size;
    if (kind == fbd::FieldKind::String)
        d.charSet = 67; // GBK
    return d;
}

// A select of one row with its columns described takes one request and
// answer; what it gives is what the prepared way gives, also where the
// description does not fit the table or the select finds no row or more
// than one.
TEST_F(SlowLink, ADescribedOneRowSelectIsOneTurnAndGivesWhatThePreparedOneGives)
{
    makeDatabase(demodb::Seed::Demo);
    fbd::Connection c;
    c.setDatabaseName(relay->name(testsupport::serverPath(db->path())));
    ASSERT_NO_THROW(c.open());
    fbd::Transaction t;
    t.setDefaultDatabase(&c);
    t.start();
    using K = fbd::FieldKind;
    const auto name = column("NAME", K::String, 50);
    const auto seq = column("STAFFSEQ", K::Integer);
    const QString byCode = QStringLiteral("select * from tbRegisterTypeDic where RegisterTypeNum = :Code");
    // The register types' columns as a prepare describes them.
    fbd::Query all;
    all.setDatabase(&c);
    all.setTransaction(&t);
    all.setSql(QStringLiteral("select * from tbRegisterTypeDic"));
    all.open();
    const std::vector<fbd::FieldDef> registerColumns = describedColumns(all);
    ASSERT_FALSE(registerColumns.empty());
    all.first();
    const QString code = all.fields().front()->asString();
    all.close();
    // The enterprise record's: texts, long texts, dates, numbers.
    all.setSql(QStringLiteral("select * from tbwycorpbasicinfo"));
    all.open();
    const std::vector<fbd::FieldDef> recordColumns = describedColumns(all);
    all.close();
    struct Case
    {
        const char *what;
        QString sql;
        std::vector<fbd::FieldDef> columns;
        QString param;
        std::uint64_t turns; // with the description
    };
    const Case cases[] = {
        {"one row", QStringLiteral("select name from tbWYManagementStaff where StaffSeq=1"), {name}, {}, 1},
        {"two columns", QStringLiteral("select t1.Name, t1.StaffSeq from tbWYManagementStaff t1 where t1.StaffSeq=2"),
         {name, seq}, {}, 1},
        {"no row", QStringLiteral("select name from tbWYManagementStaff where StaffSeq=-1"), {name}, {}, 1},
        {"a count", QStringLiteral("select count(*) from tbwyprojects"), {column("COUNT", K::BigInt)}, {}, 1},
        {"sums as double precision",
         QStringLiteral("select sum(MULTISTOREIESHOUSE) as M, sum(OfficeBuilding) as O from TBWYPROJECTS"),
         {column("M", K::Double), column("O", K::Double)}, {}, 1},
        {"a parameter", byCode, registerColumns, code, 1},
        {"the record, locked", QStringLiteral("select * from tbwycorpbasicinfo with lock"), recordColumns, {}, 1},
        // Refused by the engine, then the prepared way: one turn more.
        {"more rows than one", QStringLiteral("select name from tbWYManagementStaff order by StaffSeq"), {name}, {}, 3},
        {"fewer columns described", QStringLiteral("select t1.Name, t1.StaffSeq from tbWYManagementStaff t1 where t1.StaffSeq=1"),
         {name}, {}, 3},
        {"a value wider than described", QStringLiteral("select name from tbWYManagementStaff where StaffSeq=1"),
         {column("NAME", K::String, 1)}, {}, 3},
        {"text described as a number", QStringLiteral("select name from tbWYManagementStaff where StaffSeq=1"),
         {seq}, {}, 3},
    };
    int n = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // A text of its own for each case (the connection keeps prepared
        // statements by their text), described first: prepared once, a
        // text runs the prepared way from then on.
        const QString sql = k.sql + QString(++n, QLatin1Char(' '));
        const Opened described = openThrough(*relay, c, t, sql, k.columns, k.param);
        const Opened prepared = openThrough(*relay, c, t, sql, {}, k.param);
        EXPECT_EQ(described.turns, k.turns);
        if (QByteArray(k.what) == "sums as double precision") {
            // The same figures, as numbers.
            ASSERT_EQ(described.rows.size(), 1u);
            ASSERT_EQ(prepared.rows.size(), 1u);
            for (int i = 0; i < 2; ++i)
                EXPECT_DOUBLE_EQ(described.rows[0][i].toDouble(), prepared.rows[0][i].toDouble());
        } else {
            EXPECT_EQ(described.rows, prepared.rows);
        }
        if (QByteArray(k.what) == "no row")
            EXPECT_TRUE(described.rows.empty());
        if (QByteArray(k.what) == "more rows than one")
            EXPECT_GT(described.rows.size(), 1u);
    }
    t.commit();
    c.close();
}

// The save of a changed name over a network: one request and answer per
// statement of the save and little more, and what was typed is stored,
// the long texts too (sent as text for the engine to store as blobs).
TEST_F(SlowLink, ASaveOfAChangedNameTakesAboutOneTurnPerStatement)
{
    makeDatabase(demodb::Seed::Demo);
    ASSERT_NO_FATAL_FAILURE(launchOn(relay->name(testsupport::serverPath(db->path()))));
    activate();
    const QString entered = QStringLiteral("网络上保存的名称");
    ASSERT_NO_FATAL_FAILURE(typeName(entered));
    ASSERT_TRUE(recordEditing());
    int statements = 0;
    relay->resetCounts();
    {
        AnyMessages boxes;
        fk::testing::CapturedErrors errors;
        auto previous = fbd::setTraceHandler([&statements](const fbd::TraceEvent &e) {
            if (e.kind != fbd::TraceEvent::Closed)
                ++statements;
        });
        clickSave();
        fbd::setTraceHandler(previous);
        EXPECT_EQ(boxes.texts(), QStringList());
        EXPECT_EQ(errors.messages(), std::vector<QString>());
    }
    const std::uint64_t turns = relay->counts().turns;
    EXPECT_FALSE(recordEditing());
    // Eight statements: the record read with lock, two staff roles, the
    // system information twice, the modify, the commit and the identity
    // join, and the start of the connection's default transaction.
    EXPECT_EQ(statements, 8);
    EXPECT_LE(turns, 10u);
    EXPECT_LE(double(turns), 1.3 * statements);
    EXPECT_EQ(stored(QStringLiteral("select CORPNAME from tbwycorpbasicinfo")), QStringList{entered});

    // A long text changed: stored as typed, line breaks inside included.
    const QString intro = QStringLiteral("第一行介绍\n第二行介绍");
    record()->edit();
    record()->fieldByName(QStringLiteral("CORPINTRO"))->setString(intro);
    {
        AnyMessages boxes;
        clickSave();
        EXPECT_EQ(boxes.texts(), QStringList());
    }
    EXPECT_FALSE(recordEditing());
    EXPECT_EQ(stored(QStringLiteral("select CORPINTRO from tbwycorpbasicinfo")), QStringList{intro});
}

// A JPEG of one colour with a band of another, distinct per seed.
QByteArray pictureBytes(int seed)
{
    QImage img(160, 120, QImage::Format_RGB32);
    img.fill(QColor::fromHsv((seed * 47) % 360, 200, 220));
    for (int y = 40; y < 80; ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb((seed * 13) % 256, 40, 200 - seed));
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG", 80);
    return out;
}

// Opening the editor again in the same host process: a picture whose row
// is unchanged is not read again, and what another client replaced,
// removed or added in between is what the next open shows.
TEST_F(SlowLink, AnUnchangedPictureIsNotReadAgainAndWhatAnotherClientChangedIs)
{
    makeDatabase(demodb::Seed::Demo);
    const QString other = server.name(db->path());
    auto store = [&](const QStringList &sql, const std::map<int, QByteArray> &pictures) {
        if (sql.isEmpty() && pictures.empty())
            return;
        testsupport::onDatabase(other, [&](fbd::Query &q) {
            for (const QString &text : sql) {
                q.setSql(text);
                q.execSql();
            }
            for (const auto &[slot, bytes] : pictures) {
                q.setSql(QStringLiteral("update or insert into tbwypicture (CORPPICNUM, CORPPIC) values (:N, :P) "
                                        "matching (CORPPICNUM)"));
                q.paramByName(QStringLiteral("N")).setInteger(slot);
                q.paramByName(QStringLiteral("P")).setBytes(bytes);
                q.execSql();
            }
        });
    };
    std::map<int, QByteArray> shown{{1, pictureBytes(1)}, {2, pictureBytes(2)}, {3, pictureBytes(3)},
                                    {4, pictureBytes(4)}};
    auto reopen = [&] {
        destroyEditor();
        orva::IORVACorpInfo *obj = testsupport::createCorpInfo();
        ASSERT_NE(obj, nullptr);
        ASSERT_EQ(obj->ShowForm(&host), orva::S_OK);
        obj->Release();
        const QList<QMdiSubWindow *> subs = main->area->subWindowList();
        ASSERT_EQ(subs.size(), 1);
        editor = subs.first()->widget();
        QApplication::processEvents();
    };
    auto expectShown = [&](const std::map<int, QByteArray> &pictures, const char *when) {
        for (int slot = 1; slot <= 4; ++slot) {
            fk::ImageView *v = find<fk::ImageView>(QStringLiteral("PMultiImage%1").arg(slot));
            ASSERT_NE(v, nullptr);
            const auto p = pictures.find(slot);
            if (p == pictures.end()) {
                EXPECT_FALSE(v->hasImage()) << when << ", slot " << slot;
                continue;
            }
            EXPECT_TRUE(v->hasImage()) << when << ", slot " << slot;
            EXPECT_TRUE(v->image() == fk::ImageView::readImage(p->second, "jpg")) << when << ", slot " << slot;
        }
    };

    struct Case
    {
        const char *what;
        QStringList sql;                     // another client's statements, committed before the open
        std::map<int, QByteArray> pictures;  // and the pictures it stores
        std::map<int, QByteArray> expected;  // what the open shows then
        std::uint64_t blobsRead;             // the pictures the open reads
    };
    std::map<int, QByteArray> replaced = shown;
    replaced[2] = pictureBytes(12);
    std::map<int, QByteArray> rowGone = replaced;
    rowGone.erase(3);
    std::map<int, QByteArray> rowAdded = rowGone;
    rowAdded[4] = pictureBytes(14);
    // Another picture of the very same length as slot 1's: both padded by a
    // comment segment after the start marker.
    auto padded = [](const QByteArray &jpeg, qsizetype size) {
        QByteArray com;
        for (qsizetype left = size - jpeg.size(); left > 0;) {
            qsizetype payload = std::min<qsizetype>(60000, left - 4);
            if (left - payload - 4 > 0 && left - payload - 4 < 4)
                payload = 50000;
            com.append("\xFF\xFE", 2).append(char((payload + 2) >> 8)).append(char((payload + 2) & 0xFF));
            com.append(payload, 'x');
            left -= payload + 4;
        }
        return jpeg.left(2) + com + jpeg.mid(2);
    };
    const qsizetype common = std::max(pictureBytes(1).size(), pictureBytes(21).size()) + 200;
    shown[1] = padded(pictureBytes(1), common);
    const QByteArray sameLength = padded(pictureBytes(21), common);
    ASSERT_EQ(shown[1].size(), sameLength.size());
    replaced[1] = rowGone[1] = rowAdded[1] = shown[1];
    std::map<int, QByteArray> sameLengthShown = rowAdded;
    sameLengthShown[1] = sameLength;
    // A picture larger than any this editor stores is not kept.
    std::map<int, QByteArray> large = sameLengthShown;
    large[2] = padded(pictureBytes(30), 300 * 1024);
    ASSERT_EQ(large[2].size(), 300 * 1024);
    store({}, shown);
    ASSERT_NO_FATAL_FAILURE(launchOn(relay->name(testsupport::serverPath(db->path()))));
    expectShown(shown, "first open");

    const std::vector<Case> cases = {
        {"nothing changed", {}, {}, shown, 0},
        {"another client replaced slot 2", {}, {{2, replaced[2]}}, replaced, 1},
        {"and deleted the row of slot 3", {QStringLiteral("delete from tbwypicture where CORPPICNUM=3")}, {}, rowGone, 0},
        {"and replaced the row of slot 4",
         {QStringLiteral("delete from tbwypicture where CORPPICNUM=4")}, {{4, rowAdded[4]}}, rowAdded, 1},
        {"and stored bytes of the same length in slot 1", {}, {{1, sameLength}}, sameLengthShown, 1},
        {"nothing changed again", {}, {}, sameLengthShown, 0},
        {"another client stored a picture of 300 KB in slot 2", {}, {{2, large[2]}}, large, 1},
        {"which is read again at the next open", {}, {}, large, 1},
    };
    for (const Case &c : cases) {
        store(c.sql, c.pictures);
        const std::uint64_t before = fbd::blobsRead();
        ASSERT_NO_FATAL_FAILURE(reopen());
        EXPECT_EQ(fbd::blobsRead() - before, c.blobsRead) << c.what;
        expectShown(c.expected, c.what);
    }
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
