// Values as the database holds them: GBK text, every column type the host's
// tables declare, and blobs.
#include "TestSupport.h"

#include "fbdata/Gbk.h"
#include "fbdata/Query.h"
#include "fbdata/Transaction.h"
#include "fbdata/UpdateSql.h"

using namespace fbd;
using testsupport::TempDatabase;

namespace {

// One connection with one transaction for a test. The order of the members matters: conn is built
// before tr and destroyed after it, so the transaction never outlives the connection it points to.
struct Session
{
    std::unique_ptr<Connection> conn;
    Transaction tr;
    explicit Session(const TempDatabase &db) : conn(db.connect())
    {
        // The link goes both ways: the transaction learns its connection and the connection its
        // default transaction, both through raw pointers into this object.
        tr.setDefaultDatabase(conn.get());
        conn->setDefaultTransaction(&tr);
    }
    // Returns the query unopened, so the caller can attach an UpdateSql or set parameters first.
    // The query keeps pointers to conn and tr, so it must be gone before the Session is; the tests
    // declare it after the Session for that.
    std::unique_ptr<Query> query(const QString &sql)
    {
        auto q = std::make_unique<Query>();
        q->setDatabase(conn.get());
        q->setTransaction(&tr);
        q->setSql(sql);
        return q;
    }
    // The first column of the first row as text. It reads in the session's own transaction, so it
    // also sees changes that are not committed yet. Use it for statements that return a row, such
    // as a count.
    QString scalar(const QString &sql)
    {
        auto q = query(sql);
        q->open();
        return q->fields().front()->asString();
    }
};

} // namespace

TEST(Gbk, EncodesTwoBytesPerChineseCharacterAndRefusesTheRest)
{
    // Two characters of two bytes each.
    EXPECT_EQ(gbk::encode("物业").size(), 4);
    EXPECT_EQ(gbk::decode(gbk::encode("股份有限公司 A")), "股份有限公司 A");
    // Two ASCII bytes and two characters of two bytes: 2 + 4 = 6.
    EXPECT_EQ(gbk::byteLength("ab物业"), 6);
    // 物 ends at byte 4 and 业 would need byte 6, so the limit of 5 leaves one byte unused rather
    // than half a character.
    EXPECT_EQ(gbk::truncateToBytes("ab物业", 5), "ab物");
    // Byte 3 would be the first half of 物, so the cut falls back to 2 bytes.
    EXPECT_EQ(gbk::truncateToBytes("ab物业", 3), "ab");
    EXPECT_FALSE(gbk::canEncode(QString::fromUtf8("企业😀")));
    try {
        // The second argument is the field's name for the user, expected in the message together
        // with the character that was refused.
        gbk::encode(QString::fromUtf8("企业😀"), "企业名称");
        FAIL();
    } catch (const Error &e) {
        EXPECT_TRUE(e.message().contains("企业名称"));
        EXPECT_TRUE(e.message().contains(QString::fromUtf8("😀")));
    }
}

TEST(Text, RoundTripsThroughGbkAndNoneColumnsWithDeclaredWidths)
{
    // G takes the database's character set and counts its width in characters; N is character set
    // NONE, where the width counts bytes. C is there for the padding of a fixed-width column, M
    // for text kept in a blob.
    TempDatabase db({"create table T (ID integer, G varchar(10), N varchar(12) character set NONE,"
                     " C char(4), M blob sub_type text)"});
    Session s(db);
    auto q = s.query("select * from T");
    UpdateSql u;
    // The select itself writes nothing; post() sends the new record through this statement, whose
    // parameters are named after the fields.
    u.insertSql = "insert into T values (:ID, :G, :N, :C, :M)";
    q->setUpdateObject(&u);
    // octet_length shows what really lies in the columns. G holds 18 bytes although it is declared
    // as 10, because its width is in characters; the five characters in N take 10 of its 12 bytes.
    // Closing and opening again makes the later checks read from the database and not from the
    // record buffer. C comes back as "ab  ", filled up to its four characters.
    FBD_CHECK({
        q->open();
        EXPECT_EQ(q->fieldByName("G")->size(), 10);
        EXPECT_EQ(q->fieldByName("N")->size(), 12);
        EXPECT_EQ(q->fieldByName("G")->kind(), FieldKind::String);
        EXPECT_EQ(q->fieldByName("M")->kind(), FieldKind::Memo);
        q->append();
        q->fieldByName("ID")->setInteger(1);
        q->fieldByName("G")->setString("物业管理企业基本信");   // 10 characters
        q->fieldByName("N")->setString("旧库的中文");          // GBK bytes in a NONE column
        q->fieldByName("C")->setString("ab");
        q->fieldByName("M")->setString("第一行\r\n第二行");
        q->post();
        s.tr.commitRetaining();
        EXPECT_EQ(s.scalar("select octet_length(G) from T"), "18");
        EXPECT_EQ(s.scalar("select octet_length(N) from T"), "10");
        q->close();
        q->open();
        EXPECT_EQ(q->fieldByName("G")->asString(), "物业管理企业基本信");
        EXPECT_EQ(q->fieldByName("N")->asString(), "旧库的中文");
        EXPECT_EQ(q->fieldByName("C")->asString(), "ab  ");
        EXPECT_EQ(q->fieldByName("M")->asString(), "第一行\r\n第二行");
    });
}

TEST(Text, UnencodableCharacterIsRefusedNamingTheFieldAndNothingIsWritten)
{
    TempDatabase db({"create table T (CORPNAME varchar(40))"});
    Session s(db);
    auto q = s.query("select * from T");
    UpdateSql u;
    u.insertSql = "insert into T values (:CORPNAME)";
    q->setUpdateObject(&u);
    FBD_CHECK(q->open());
    // The refusal is checked on a record that is still being entered, as a user would meet it.
    q->append();
    q->fieldByName("CORPNAME")->setString(QString::fromUtf8("星光😀物业"));
    // The field can be found before posting, so a form can point at it without provoking the
    // error.
    EXPECT_EQ(q->firstUnencodableField(), "CORPNAME");
    try {
        q->post();
        FAIL() << "emoji written";
    } catch (const Error &e) {
        EXPECT_TRUE(e.message().contains("CORPNAME")) << e.message().toStdString();
    }
    // A refused post leaves the record in Insert state with the text as typed, so the user can
    // correct it and post again.
    EXPECT_EQ(q->state(), DataSetState::Insert);
    EXPECT_EQ(q->fieldByName("CORPNAME")->asString(), QString::fromUtf8("星光😀物业"));
    // The count runs in the same transaction, so 0 means that not even an uncommitted row was left
    // behind.
    FBD_CHECK(EXPECT_EQ(s.scalar("select count(*) from T"), "0"));
}

TEST(Types, EveryDeclaredKindReadsAndWritesBackUnchanged)
{
    // The values sit where conversions tend to lose something: 9000000000 does not fit in 32 bits,
    // -0.0001 is the smallest step of four decimals and has its sign on a zero whole part, and
    // 2024-02-29 is a leap day.
    TempDatabase db({"create table T (ID integer, SI smallint, BI bigint, F float, D double precision,"
                     " N numeric(15,2), N4 decimal(9,4), DT date, TM time, TS timestamp, B boolean,"
                     " BL blob sub_type 0, V varchar(20))",
                     "insert into T values (1, -7, 9000000000, 1.5, 2.25, 12345.67, -0.0001, '2024-02-29',"
                     " '13:45:10', '2023-12-31 23:59:58', true, null, '原值')"});
    Session s(db);
    auto q = s.query("select * from T");
    UpdateSql u;
    // Sets every column except ID, so changing V alone sends all the others back through their
    // conversions. That is what makes the second round of checks below meaningful.
    u.modifySql = "update T set SI=:SI, BI=:BI, F=:F, D=:D, N=:N, N4=:N4, DT=:DT, TM=:TM, TS=:TS, B=:B,"
                  " BL=:BL, V=:V where ID=:OLD_ID";
    q->setUpdateObject(&u);
    // The decimals are compared as text, so a rounding through double would show. 1.5 and 2.25 are
    // exact in binary, which is why F may be compared for equality. The null in BL must come back
    // as null and not as an empty blob.
    FBD_CHECK({
        q->open();
        EXPECT_EQ(q->fieldByName("SI")->kind(), FieldKind::SmallInt);
        EXPECT_EQ(q->fieldByName("BI")->asInteger(), 9000000000LL);
        EXPECT_EQ(q->fieldByName("F")->kind(), FieldKind::Float);
        EXPECT_DOUBLE_EQ(q->fieldByName("D")->asFloat(), 2.25);
        EXPECT_EQ(q->fieldByName("N")->kind(), FieldKind::Numeric);
        EXPECT_EQ(q->fieldByName("N")->scale(), 2);
        EXPECT_TRUE(q->fieldByName("N")->isFloatingOrDecimal());
        EXPECT_FALSE(q->fieldByName("SI")->isFloatingOrDecimal());
        EXPECT_EQ(q->fieldByName("N4")->asString(), "-0.0001");
        EXPECT_EQ(q->fieldByName("DT")->asDate(), QDate(2024, 2, 29));
        EXPECT_EQ(q->fieldByName("TM")->value().toTime(), QTime(13, 45, 10));
        EXPECT_EQ(q->fieldByName("TS")->asDateTime(), QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58)));
        EXPECT_TRUE(q->fieldByName("B")->asBoolean());
        EXPECT_TRUE(q->fieldByName("BL")->isNull());
        // Post with one change: the others go back exactly as read.
        q->edit();
        q->fieldByName("V")->setString("新值");
        q->post();
        s.tr.commitRetaining();
        q->close();
        q->open();
        EXPECT_EQ(q->fieldByName("SI")->asInteger(), -7);
        EXPECT_EQ(q->fieldByName("BI")->asString(), "9000000000");
        EXPECT_EQ(q->fieldByName("F")->asFloat(), 1.5);
        EXPECT_EQ(q->fieldByName("N")->asString(), "12345.67");
        EXPECT_EQ(q->fieldByName("N4")->asString(), "-0.0001");
        EXPECT_EQ(q->fieldByName("DT")->asDate(), QDate(2024, 2, 29));
        EXPECT_EQ(q->fieldByName("TS")->asDateTime(), QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58)));
        EXPECT_TRUE(q->fieldByName("B")->asBoolean());
        EXPECT_TRUE(q->fieldByName("BL")->isNull());
        EXPECT_EQ(q->fieldByName("V")->asString(), "新值");
    });
}

TEST(Types, MalformedValuesRaiseInsteadOfStoringGarbage)
{
    TempDatabase db({"create table T (I integer, N numeric(9,2), D date)"});
    Session s(db);
    auto q = s.query("select * from T");
    FBD_CHECK(q->open());
    // The table is empty and the query has no update object: nothing is posted here. The errors
    // have to come from the assignment itself, before any statement is involved.
    q->edit();
    EXPECT_THROW(q->fieldByName("I")->setString("12a"), Error);
    // The comma is not accepted as a decimal point, nor is the text cut down to 1.
    EXPECT_THROW(q->fieldByName("N")->setString("1,5"), Error);
    // Written in the right form, but there is no month 13.
    EXPECT_THROW(q->fieldByName("D")->setString("2024-13-01"), Error);
    // A blank text counts as no value: it empties the field and does not raise an error.
    q->fieldByName("N")->setString(" ");
    EXPECT_TRUE(q->fieldByName("N")->isNull());
}

TEST(Blobs, NullEmptyAndOneMegabyteRoundTrip)
{
    // All three rows start out null, so a value read later can come only from the update below.
    TempDatabase db({"create table P (N integer, B blob sub_type 0)",
                     "insert into P values (1, null)", "insert into P values (2, null)",
                     "insert into P values (3, null)"});
    Session s(db);
    // The buffer starts with undefined contents and must be filled completely before it is used as
    // a value.
    QByteArray big(1024 * 1024, Qt::Uninitialized);
    for (int i = 0; i < big.size(); ++i)
        big[i] = char((i * 7919) & 0xff);
    // Null and empty have to stay apart: the invalid QVariant must read back as null, while the
    // empty QByteArray must read back as not null with size 0. The rows are read ordered by N, so
    // each next() meets the value written for that number.
    FBD_CHECK({
        auto w = s.query("update P set B=:B where N=:N");
        const std::vector<QVariant> values = {QVariant(), QVariant(QByteArray("")), QVariant(big)};
        for (int n = 1; n <= 3; ++n) {
            // The same query object runs three times, so both parameters are set anew in each
            // round.
            w->paramByName("N").setInteger(n);
            // N counts from 1 and the list from 0: N = 2 takes values[1], the empty bytes.
            w->paramByName("B").setValue(values[size_t(n - 1)]);
            w->execSql();
        }
        s.tr.commitRetaining();
        auto r = s.query("select * from P order by N");
        r->open();
        EXPECT_TRUE(r->fieldByName("B")->isNull());
        r->next();
        EXPECT_FALSE(r->fieldByName("B")->isNull());
        EXPECT_EQ(r->fieldByName("B")->asBytes().size(), 0);
        r->next();
        EXPECT_EQ(r->fieldByName("B")->asBytes(), big);
    });
}
