// What a write stores is what the user entered, or it is refused: numbers
// against the column's declared precision, text bytes that do not decode
// written back untouched, a modify that finds no row reported as a failure,
// and another transaction's lock told apart from other failures. Results
// are read back with isql-fb, an independent reader.
#include "TestSupport.h"

#include "fbdata/Gbk.h"
#include "fbdata/Query.h"
#include "fbdata/Transaction.h"
#include "fbdata/UpdateSql.h"

#include <QRegularExpression>

#include <cmath>

using namespace fbd;
using testsupport::TempDatabase;

namespace {

QStringList isqlRows(const QString &path, const QString &sql)
{
    return testsupport::markedRows(testsupport::isqlOutput(path, sql));
}

// Rows of a query whose one column is binary (isql-fb prints it in hex),
// as the bytes they hold.
QList<QByteArray> isqlBytes(const QString &path, const QString &sql)
{
    QList<QByteArray> rows;
    static const QRegularExpression hex(QStringLiteral("^([0-9A-F]{2})+$"));
    for (const QString &line : testsupport::isqlOutput(path, sql, QString()).split(QLatin1Char('\n')))
        if (hex.match(line.trimmed()).hasMatch())
            rows << QByteArray::fromHex(line.trimmed().toLatin1());
    return rows;
}

struct Session
{
    std::unique_ptr<Connection> conn;
    Transaction tr;
    UpdateSql upd;
    std::unique_ptr<Query> q;
    Session(const TempDatabase &db, const QString &select, const QString &modify, const QString &insert = {})
        : conn(db.connect())
    {
        tr.setDefaultDatabase(conn.get());
        tr.setParams({"read_committed", "rec_version", "nowait"});
        conn->setDefaultTransaction(&tr);
        upd.modifySql = modify;
        upd.insertSql = insert;
        q = std::make_unique<Query>();
        q->setDatabase(conn.get());
        q->setTransaction(&tr);
        q->setSql(select);
        q->setUpdateObject(&upd);
        q->open();
    }
    void finish()
    {
        q->close();
        if (tr.inTransaction())
            tr.commit();
        conn->close();
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Numbers.

struct NumberCase
{
    const char *input;
    const char *numeric; // stored in NUMERIC(15,2), nullptr = refused
    bool doubleTaken;    // DOUBLE PRECISION takes it (as the double of the text)
};

TEST(ExactNumbers, TextIsStoredExactlyOrRefusedNeverChanged)
{
    const NumberCase cases[] = {
        {"1e17", nullptr, true},
        {"2e17", nullptr, true},
        {"9e18", nullptr, true},
        {"1e30", nullptr, true},
        {"99999999999999999999", nullptr, true},
        {"-1e17", nullptr, true},
        {"1e400", nullptr, false},
        {"12345678901234.5", nullptr, true},
        {"1e15", nullptr, true},
        {"1e12", "1000000000000.00", true},
        {"9999999999999.99", "9999999999999.99", true},
        {"9999999999999.995", nullptr, true}, // rounds to 14 integer digits
        {"-9999999999999.99", "-9999999999999.99", true},
        {"0.005", "0.01", true},
        {"-0.005", "-0.01", true},
        {"-0", "0.00", true},
        {"1.5e-1", "0.15", true},
        {"1,234", nullptr, false},
        {"12a", nullptr, false},
        {".", nullptr, false},
    };
    TempDatabase db({"create table T (ID integer not null primary key, N numeric(15,2), D double precision)"});
    {
        QStringList rows;
        for (int i = 0; i < int(std::size(cases)); ++i)
            rows << QStringLiteral("insert into T (ID) values (%1)").arg(i);
        db.exec(rows);
    }
    {
        Session s(db, "select * from T order by ID", "update T set N = :N, D = :D where ID = :OLD_ID");
        for (int i = 0; i < int(std::size(cases)); ++i) {
            const NumberCase &c = cases[i];
            SCOPED_TRACE(c.input);
            ASSERT_EQ(s.q->fieldByName("ID")->asInteger(), i);
            s.q->edit();
            Field *n = s.q->fieldByName("N");
            Field *d = s.q->fieldByName("D");
            try {
                n->setString(c.input);
                EXPECT_NE(c.numeric, nullptr) << "NUMERIC took " << n->asString().toStdString();
            } catch (const Error &e) {
                EXPECT_EQ(c.numeric, nullptr) << e.message().toStdString();
                EXPECT_TRUE(e.isBadValue());
                EXPECT_TRUE(n->isNull()) << "a refused number changed the field";
            }
            try {
                d->setString(c.input);
                EXPECT_TRUE(c.doubleTaken);
            } catch (const Error &e) {
                EXPECT_FALSE(c.doubleTaken) << e.message().toStdString();
                EXPECT_TRUE(e.isBadValue());
            }
            FBD_CHECK(s.q->post());
            s.q->next();
        }
        EXPECT_EQ(s.q->fieldByName("N")->precision(), 15) << "the declared precision, not the storage's 18";
        s.finish();
    }
    const QStringList stored =
        isqlRows(db.path(), "select '<' || ID || '|' || coalesce(cast(N as varchar(30)), 'null') || '|' || "
                            "coalesce(cast(D as varchar(40)), 'null') || '>' from T order by ID");
    ASSERT_EQ(stored.size(), int(std::size(cases)));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const NumberCase &c = cases[i];
        SCOPED_TRACE(c.input);
        const QStringList cols = stored[i].split(QLatin1Char('|'));
        ASSERT_EQ(cols.size(), 3);
        EXPECT_EQ(cols[1], c.numeric ? QString::fromLatin1(c.numeric) : QStringLiteral("null"));
        if (c.doubleTaken) {
            // isql-fb prints sixteen significant digits.
            const double want = QString::fromLatin1(c.input).toDouble();
            EXPECT_NEAR(cols[2].toDouble(), want, std::fabs(want) * 1e-15) << cols[2].toStdString();
        }
        else
            EXPECT_EQ(cols[2], "null");
    }
}

TEST(ExactNumbers, NumericFormatsFromItsDigitsAndSmallPrecisionsHold)
{
    TempDatabase db({"create table T (ID integer, N numeric(18,2), S numeric(4,1), I integer)",
                     "insert into T values (1, 0, 0, 0)"});
    Session s(db, "select * from T", "update T set N = :N, S = :S, I = :I");
    s.q->edit();
    Field *n = s.q->fieldByName("N");
    n->setString("9999999999999999.99"); // beyond what a double holds exactly
    EXPECT_EQ(n->asString(), "9999999999999999.99");
    EXPECT_THROW(n->setString("99999999999999999"), Error);
    Field *sm = s.q->fieldByName("S");
    sm->setString("999.9");
    EXPECT_EQ(sm->asString(), "999.9");
    EXPECT_THROW(sm->setString("1000"), Error);
    EXPECT_THROW(sm->setString("999.96"), Error);
    Field *i = s.q->fieldByName("I");
    EXPECT_THROW(i->setString("3000000000"), Error);
    i->setString("-2147483648");
    FBD_CHECK(s.q->post());
    s.finish();
    EXPECT_EQ(isqlRows(db.path(), "select '<' || N || '|' || S || '|' || I || '>' from T"),
              QStringList{"9999999999999999.99|999.9|-2147483648"});
}

// ---------------------------------------------------------------------------
// Text whose bytes do not decode.

namespace {

// Columns of character set NONE as older programs filled them: a GBK lead
// byte before a blank, a lone lead byte at the end, 0xFF, a GB18030
// four-byte sequence, UTF-8 bytes of "中" (its last byte is a lone lead).
const char *const kBadBytes[] = {"8120", "B0", "FF41", "81308130", "E4B8AD"};

QStringList noneColumnsDatabase()
{
    QStringList sql = {"create table T (ID integer not null primary key, NAME varchar(20), "
                       "CARRIED varchar(20) character set none, SHOWN varchar(20) character set none, "
                       "MEMO blob sub_type text character set none)"};
    for (int i = 0; i < int(std::size(kBadBytes)); ++i)
        sql << QStringLiteral("insert into T values (%1, 'n', x'41%2', x'%2', x'0D0A%2')").arg(i).arg(kBadBytes[i]);
    return sql;
}

// The three columns' bytes, as one binary value per row.
const QString kBytes = QStringLiteral(
    "select cast(CARRIED as varchar(20) character set octets) || x'7C' || "
    "cast(SHOWN as varchar(20) character set octets) || x'7C' || "
    "cast(cast(MEMO as varchar(40) character set none) as varchar(40) character set octets) "
    "from T order by ID");

} // namespace

TEST(UndecodedBytes, UnchangedFieldsGoBackByteForByteAndOnlyEditedTextIsEncoded)
{
    TempDatabase db(noneColumnsDatabase());
    {
        Session s(db, "select * from T order by ID",
                  "update T set ID = :ID, NAME = :NAME, CARRIED = :CARRIED, SHOWN = :SHOWN, MEMO = :MEMO "
                  "where ID = :OLD_ID");
        for (int i = 0; i < int(std::size(kBadBytes)); ++i) {
            SCOPED_TRACE(kBadBytes[i]);
            Field *shown = s.q->fieldByName("SHOWN");
            EXPECT_TRUE(shown->hasUndecodedBytes());
            EXPECT_EQ(shown->bytesAsRead(), QByteArray::fromHex(kBadBytes[i]));
            EXPECT_TRUE(shown->asString().contains(QChar(gbk::kUndecodedMark))) << shown->asString().toStdString();
            s.q->edit();
            s.q->fieldByName("NAME")->setString("名称");
            // Only what the user changed is checked against GBK.
            EXPECT_EQ(s.q->firstUnencodableField(), "");
            if (i == 0) {
                // The shown field edited: its new text is encoded as GBK, and
                // text still holding a mark is refused as unencodable.
                shown->setString(shown->asString() + "x");
                EXPECT_EQ(s.q->firstUnencodableField(), "SHOWN");
                shown->setString("传真");
                EXPECT_FALSE(shown->hasUndecodedBytes());
            }
            FBD_CHECK(s.q->post());
            s.q->next();
        }
        s.finish();
    }
    QList<QByteArray> expected;
    for (int i = 0; i < int(std::size(kBadBytes)); ++i) {
        const QByteArray bad = QByteArray::fromHex(kBadBytes[i]);
        const QByteArray shown = i == 0 ? gbk::encode("传真") : bad;
        expected << "A" + bad + "|" + shown + "|\r\n" + bad;
    }
    EXPECT_EQ(isqlBytes(db.path(), kBytes), expected);
    EXPECT_EQ(isqlRows(db.path(), "select '<' || count(*) || '>' from T where NAME = '名称'"), QStringList{"5"});
}

// ---------------------------------------------------------------------------
// Writes that find no row, and another transaction's lock.

TEST(WriteOutcome, AModifyThatFindsNoRowFailsAndKeepsTheEntries)
{
    TempDatabase db({"create table T (ID integer not null primary key, NAME varchar(20))",
                     "insert into T values (1, 'a')"});
    Session s(db, "select * from T", "update T set NAME = :NAME where ID = :OLD_ID");
    s.q->edit();
    s.q->fieldByName("NAME")->setString("本用户");
    {
        Query del;
        del.setDatabase(s.conn.get());
        del.setTransaction(&s.tr);
        del.setSql("delete from T");
        del.execSql();
        EXPECT_EQ(del.rowsAffected(), 1);
    }
    try {
        s.q->post();
        FAIL() << "a write of no row was taken for a success";
    } catch (const Error &e) {
        EXPECT_TRUE(e.isRowGone()) << e.describe().toStdString();
    }
    EXPECT_EQ(s.q->rowsAffected(), 0);
    EXPECT_EQ(s.q->state(), DataSetState::Edit);
    EXPECT_EQ(s.q->fieldByName("NAME")->asString(), "本用户");
    // Stored again as a new row, its values as read still beside it.
    s.upd.insertSql = "insert into T (ID, NAME) values (:ID, :NAME)";
    s.q->turnEditIntoInsert();
    EXPECT_EQ(s.q->state(), DataSetState::Insert);
    FBD_CHECK(s.q->post());
    s.finish();
    EXPECT_EQ(isqlRows(db.path(), "select '<' || ID || '|' || NAME || '>' from T"), QStringList{"1|本用户"});
}

TEST(WriteOutcome, AnotherTransactionsUncommittedChangeIsAConflict)
{
    TempDatabase db({"create table T (ID integer not null primary key, NAME varchar(20))",
                     "insert into T values (1, 'a')"});
    // Two attachments need a server or one process: both are in this one.
    Session a(db, "select * from T", "update T set NAME = :NAME where ID = :OLD_ID");
    Session b(db, "select * from T", "update T set NAME = :NAME where ID = :OLD_ID");
    b.q->edit();
    b.q->fieldByName("NAME")->setString("b");
    FBD_CHECK(b.q->post()); // not committed
    a.q->edit();
    a.q->fieldByName("NAME")->setString("a2");
    try {
        a.q->post();
        FAIL() << "the locked row was written";
    } catch (const Error &e) {
        EXPECT_TRUE(e.isConflict()) << e.describe().toStdString();
        EXPECT_FALSE(e.isConnectionLost());
        EXPECT_FALSE(e.isRowGone());
    }
    EXPECT_EQ(a.q->state(), DataSetState::Edit);
    b.finish();
    FBD_CHECK(a.q->post()); // the lock is gone: the same entry goes through
    a.finish();
    EXPECT_EQ(isqlRows(db.path(), "select '<' || NAME || '>' from T"), QStringList{"a2"});
}
