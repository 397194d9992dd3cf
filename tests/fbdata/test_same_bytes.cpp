// The bytes in the database file: text of every GBK character class stored
// through the data layer by this build, then read by Firebird's Linux
// isql-fb straight from the file as the independent reader. The Linux and
// the Windows build (under Wine the reader is run by the test command's
// agent on the file the Windows engine wrote) must leave the very same
// bytes; a character GBK cannot hold is refused by both and stores nothing.
#include "TestSupport.h"

#include "fbdata/Connection.h"
#include "fbdata/Error.h"
#include "fbdata/Query.h"
#include "fbdata/Transaction.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace fbd;
using testsupport::TempDatabase;

namespace {

struct StoredCase
{
    const char *what;
    QString text;
    const char *hex; // the column's bytes; nullptr: refused, nothing stored
};

QString codePoint(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

// Rows of a one-column binary query as isql-fb prints them (hex), in order.
QList<QByteArray> fileBytes(const QString &path, const QString &sql)
{
    QList<QByteArray> rows;
    static const QRegularExpression hex(QStringLiteral("^([0-9A-F]{2})+$"));
    for (const QString &line : testsupport::isqlOutput(path, sql, QString()).split(QLatin1Char('\n')))
        if (hex.match(line.trimmed()).hasMatch())
            rows << QByteArray::fromHex(line.trimmed().toLatin1());
    return rows;
}

} // namespace

TEST(SameBytes, EveryCharacterClassLandsInTheFileAsGbkBytesOrIsRefused)
{
    const StoredCase cases[] = {
        {"ASCII", QStringLiteral("AZaz09 ~"), "415a617a3039207e"},
        {"GB2312 Chinese", QStringLiteral("物业管理"), "ceefd2b5b9dcc0ed"},
        {"GBK beyond GB2312", QStringLiteral("堃體"), "88d2f377"},
        {"euro sign", QStringLiteral("€"), "80"},
        {"euro among Chinese and ASCII", QStringLiteral("A物€1"), "41ceef8031"},
        {"user-defined area (U+E000)", codePoint(0xE000), nullptr},
        {"user-defined area (U+E234)", codePoint(0xE234), nullptr},
        {"Hangul", codePoint(0xAC00), nullptr},
        {"outside the Basic Multilingual Plane", codePoint(0x1F600), nullptr},
        {"a refused character after Chinese", QStringLiteral("物业") + codePoint(0xE000), nullptr},
    };
    TempDatabase db({"create table T (ID integer not null primary key, S varchar(20) character set GBK)"});
    QList<QByteArray> expected;
    {
        auto c = db.connect();
        Transaction tr;
        tr.setDefaultDatabase(c.get());
        for (int i = 0; i < int(std::size(cases)); ++i) {
            const StoredCase &k = cases[i];
            SCOPED_TRACE(k.what);
            bool refused = false;
            try {
                Query q;
                q.setDatabase(c.get());
                q.setTransaction(&tr);
                q.setSql(QStringLiteral("insert into T (ID, S) values (:ID, :S)"));
                q.paramByName("ID").setString(QString::number(i));
                q.paramByName("S").setString(k.text);
                q.execSql();
            } catch (const Error &e) {
                refused = true;
                EXPECT_TRUE(e.message().contains(QLatin1String("GBK"))) << e.describe().toStdString();
            }
            EXPECT_EQ(refused, k.hex == nullptr);
            if (k.hex)
                expected << QByteArray::fromHex(k.hex);
        }
        tr.commit();
        c->close();
    }
    EXPECT_EQ(fileBytes(db.path(), QStringLiteral("select cast(S as varchar(40) character set octets) from T order by ID")),
              expected);
}
