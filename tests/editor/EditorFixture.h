#pragma once
// The editor as users meet it: the real plug-in loaded by a small host with
// an MDI main window and its own connection to a throw-away database with
// the host's schema. Controls are found by their object names.
#include "ConfigHome.h"
#include "PluginHost.h"
#include "TestSupport.h"

#include "fbdata/Field.h"
#include "fbdata/Query.h"
#include "fbdata/Transaction.h"
#include "formkit/testing/ScriptedMessages.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QProcess>
#include <QPointer>

#include <memory>
#include <optional>

namespace testsupport {

class EditorFixture : public ::testing::Test
{
protected:
    // Creates the database with `seed`, runs `sql` on it (committed), opens
    // the host's connection and launches the editor through ShowForm.
    void openEditor(demodb::Seed seed = demodb::Seed::Demo, const QStringList &sql = {})
    {
        makeDatabase(seed, sql);
        launch();
    }

    void makeDatabase(demodb::Seed seed, const QStringList &sql = {})
    {
        db = std::make_unique<TempDatabase>(seed);
        if (!sql.isEmpty())
            db->exec(sql);
    }

    void launch()
    {
        conn = db->connect();
        hostTransaction.setDefaultDatabase(conn.get());
        hostTransaction.setParams({"read_committed", "rec_version", "nowait"});
        conn->setDefaultTransaction(&hostTransaction);
        main = std::make_unique<MdiMainWindow>();
        host.mainForm = main.get();
        host.database = conn.get();
        orva::IORVACorpInfo *obj = createCorpInfo();
        ASSERT_NE(obj, nullptr) << Module::get().error.toStdString();
        ASSERT_EQ(obj->ShowForm(&host), orva::S_OK);
        obj->Release();
        const QList<QMdiSubWindow *> subs = main->area->subWindowList();
        ASSERT_EQ(subs.size(), 1);
        editor = subs.first()->widget();
        ASSERT_NE(editor.data(), nullptr);
        QApplication::processEvents();
    }

    // Frees the window without asking anything (a test that wants the close
    // question closes through the window instead).
    void destroyEditor()
    {
        if (editor) {
            QWidget *sub = editor->parentWidget();
            delete editor.data();
            delete sub;
        }
        QApplication::processEvents();
    }

    void TearDown() override
    {
        destroyEditor();
        main.reset();
        if (conn) {
            if (hostTransaction.inTransaction())
                hostTransaction.rollback();
            conn->close();
        }
    }

    template <typename T = QWidget>
    T *find(const QString &name) const
    {
        T *w = editor ? editor->findChild<T *>(name) : nullptr;
        EXPECT_NE(w, nullptr) << "no " << name.toStdString() << " in the editor";
        return w;
    }
    fbd::Query *query(const QString &name) const { return find<fbd::Query>(name); }

    // Committed data as a second connection of this process sees it: the
    // first column of every row, or the columns joined by '|'.
    QStringList committed(const QString &sql) const { return committedRows(db->path(), sql); }

    // Stores a slot's picture, committed, through a second connection (a
    // null QVariant stores null); the row is made when it is missing.
    void storePicture(int slot, const QVariant &bytes)
    {
        onDatabase(db->path(), [&](fbd::Query &q) {
            q.setSql(QStringLiteral("update or insert into tbwypicture (CORPPICNUM, CORPPIC) values (:N, :P) "
                                    "matching (CORPPICNUM)"));
            q.paramByName(QStringLiteral("N")).setInteger(slot);
            if (bytes.isValid())
                q.paramByName(QStringLiteral("P")).setBytes(bytes.toByteArray());
            else
                q.paramByName(QStringLiteral("P")).setNull();
            q.execSql();
        });
    }

    // The committed picture of a slot; nullopt for null or no row.
    std::optional<QByteArray> storedPicture(int slot) const
    {
        return onDatabase(db->path(), [&](fbd::Query &q) {
            q.setSql(QStringLiteral("select CORPPIC from tbwypicture where CORPPICNUM=") + QString::number(slot));
            q.open();
            std::optional<QByteArray> out;
            if (!q.isEmpty() && !q.fieldByName(QStringLiteral("CORPPIC"))->isNull())
                out = q.fieldByName(QStringLiteral("CORPPIC"))->asBytes();
            return out;
        });
    }

    // Firebird's own isql-fb on the file, as an independent reader. The
    // embedded engine lets one process at a time open a file, so every
    // attachment of this process is closed first (the editor included).
    QString isql(const QString &sql)
    {
        destroyEditor();
        main.reset();
        if (conn && conn->connected()) {
            if (hostTransaction.inTransaction())
                hostTransaction.commit();
            conn->close();
        }
        return runIsql({QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), db->path()},
                       sql + QStringLiteral(";\n"))
            .out;
    }

    ConfigHome home;
    std::unique_ptr<TempDatabase> db;
    std::unique_ptr<fbd::Connection> conn;
    fbd::Transaction hostTransaction;
    TestHost host;
    std::unique_ptr<MdiMainWindow> main;
    QPointer<QWidget> editor;
};

} // namespace testsupport
