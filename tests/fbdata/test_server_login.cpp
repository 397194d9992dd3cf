// The test server's login (scripts/fbserver.sh): a password with quotes and
// SQL punctuation becomes exactly the login's password, and a user name
// that is no plain identifier is refused before any SQL runs.
#include "PrivateServer.h"
#include "TestSupport.h"

#include "fbdata/Connection.h"
#include "fbdata/Error.h"

#include <optional>

using testsupport::PrivateServer;

namespace {

// Sets (or with no value removes) environment variables for the life of
// the object.
class Environment
{
public:
    Environment(std::initializer_list<std::pair<const char *, std::optional<QByteArray>>> values)
    {
        for (const auto &[name, value] : values) {
            m_old.push_back({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }
    ~Environment()
    {
        for (const auto &[name, value] : m_old) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }

private:
    std::vector<std::pair<const char *, std::optional<QByteArray>>> m_old;
};

} // namespace

TEST(TestServerLogin, APasswordWithQuotesIsThePasswordAsGiven)
{
    if (PrivateServer::credentialsMissing())
        GTEST_SKIP() << "ISC_USER / ISC_PASSWORD not set (the test command sets them)";
    const QByteArray user = "ORVAQUOTE";
    const QByteArray password = "a'b\"c'';--\\x";
    // A server of this test's own, not the test command's.
    Environment env{{"ORVA_TEST_SERVER_DIR", std::nullopt}, {"ORVA_TEST_SERVER_PORT", std::nullopt},
                    {"ISC_USER", user}, {"ISC_PASSWORD", password}};
    PrivateServer server;
    ASSERT_TRUE(server.start());
    testsupport::TempDir dir;
    const QString name = server.name(dir.file(QStringLiteral("quote.fdb")));
    const QStringList login{QStringLiteral("user_name=") + QString::fromLatin1(user),
                            QStringLiteral("password=") + QString::fromLatin1(password)};
    FBD_CHECK(fbd::Connection::createDatabase(name, login));
    {
        fbd::Connection c;
        c.setDatabaseName(name);
        c.setParams(login);
        FBD_CHECK(c.open());
        EXPECT_TRUE(c.connected());
    }
    // The password cut at its first quote is not it.
    fbd::Connection wrong;
    wrong.setDatabaseName(name);
    wrong.setParams({QStringLiteral("user_name=") + QString::fromLatin1(user), QStringLiteral("password=a")});
    EXPECT_THROW(wrong.open(), fbd::Error);
}

TEST(TestServerLogin, AUserNameThatIsNoIdentifierIsRefused)
{
    if (PrivateServer::credentialsMissing())
        GTEST_SKIP() << "ISC_USER / ISC_PASSWORD not set (the test command sets them)";
    Environment env{{"ORVA_TEST_SERVER_DIR", std::nullopt}, {"ORVA_TEST_SERVER_PORT", std::nullopt},
                    {"ISC_USER", QByteArray("X PASSWORD 'p'; DROP USER SYSDBA; --")}, {"ISC_PASSWORD", QByteArray("p")}};
    PrivateServer server;
    EXPECT_FALSE(server.start()) << "a server started with that login";
}
