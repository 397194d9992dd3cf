#pragma once
// The editor on a database of a private server, and other clients of the
// same database, for the tests of several users at once.
#include "FaultSuite.h"
#include "PrivateServer.h"

namespace faults {

class ServerFixture : public FaultFixture
{
protected:
    void SetUp() override
    {
        if (testsupport::PrivateServer::credentialsMissing())
            GTEST_SKIP() << "ISC_USER / ISC_PASSWORD not set (the test command sets them)";
        ASSERT_TRUE(server.start());
    }

    // A demo database made on a local file, then opened through the
    // server (which runs as this user and so can open the file).
    void openThroughServer(const QStringList &sql = {})
    {
        makeDatabase(demodb::Seed::Demo, sql);
        launchOn(server.name(db->path()));
        activate();
    }

    // A second client: its own connection and transaction on the same
    // database, with the window's transaction settings.
    struct OtherClient
    {
        explicit OtherClient(const QString &name)
        {
            c.setDatabaseName(name);
            c.open();
            t.setDefaultDatabase(&c);
            t.setParams({"read_committed", "rec_version", "nowait"});
            t.start();
        }
        ~OtherClient()
        {
            if (t.inTransaction())
                t.rollback();
            c.close();
        }
        void exec(const QString &sql)
        {
            fbd::Query q;
            q.setDatabase(&c);
            q.setTransaction(&t);
            q.setSql(sql);
            q.execSql();
        }
        fbd::Connection c;
        fbd::Transaction t;
    };

    // The window as a failed save must leave it: open, the entry in the
    // edit and in the record, the record in editing, save enabled, and
    // nothing sent to the default error display.
    void expectEntryKept(const QString &entered, const fk::testing::CapturedErrors &errors)
    {
        ASSERT_FALSE(editor.isNull()) << "the window is gone";
        EXPECT_TRUE(editor->isVisible());
        EXPECT_TRUE(main->isVisible()) << "the host's window is gone";
        EXPECT_EQ(errors.messages(), std::vector<QString>()) << "an error escaped the save";
        expectKept(nameEdit()->text(), entered, "the name edit lost the entry");
        expectKept(record()->active() ? fieldText(QStringLiteral("CORPNAME")) : QStringLiteral("<closed>"), entered,
                   "the record lost the entry");
        expectKept(recordEditing(), true, "the record left editing");
        expectKept(saveButton()->isEnabled(), true, "save is no longer offered");
    }

    testsupport::PrivateServer server;
};

} // namespace faults
