/*
 * Holds one attachment to a Firebird database and everything that lives and dies with it. open()
 * builds a parameter block and attaches; other code reaches the engine through attachment(), which
 * attaches again on demand after a lost connection. close() ends the attachment on purpose, while
 * handleError() drops one whose server has gone and leaves the mark that makes attachment()
 * reattach. Prepared statements parked in m_kept belong to the current attachment, so both paths
 * empty that list. The last part builds a private engine root and points FIREBIRD at it, which has
 * to happen before the engine is first used.
 */
#include "fbdata/Connection.h"

#include "CallWorker.h"
#include "Statement.h"
#include "fbdata/Transaction.h"

#include "Engine.h"
#include "fbdata/Gbk.h"
#include "fbdata/Transaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

using namespace Firebird;

namespace fbd {

using detail::guard;

namespace {

// An empty user, password or role is left out of the parameter block; the charset is sent in every
// case, GBK unless lc_ctype names another.
struct DpbParams
{
    QString user, password, role, charset = QStringLiteral("GBK");
};

// Splits each entry at its first '=', so "password=a=b" gives the value "a=b". Keys are trimmed
// and compared in lower case, values are taken exactly as written, unknown keys are passed over
// and the last of several equal keys wins.
DpbParams parseParams(const QStringList &params)
{
    DpbParams p;
    for (const QString &item : params) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        const QString key = (eq < 0 ? item : item.left(eq)).trimmed().toLower();
        const QString value = eq < 0 ? QString() : item.mid(eq + 1);
        if (key == QLatin1String("user_name") || key == QLatin1String("user"))
            p.user = value;
        else if (key == QLatin1String("password"))
            p.password = value;
        else if (key == QLatin1String("sql_role_name") || key == QLatin1String("role"))
            p.role = value;
        else if (key == QLatin1String("lc_ctype"))
            p.charset = value;
    }
    return p;
}

// Builds the parameter block shared by attach and create.
IXpbBuilder *buildDpb(ThrowStatusWrapper *st, const QString &name, const QStringList &params, bool attaching = false)
{
    // The caller owns the returned builder and has to dispose() it after the attach or create
    // call, on the failing path too.
    const DpbParams p = parseParams(params);
    IXpbBuilder *dpb = detail::util()->getXpbBuilder(st, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(st, isc_dpb_lc_ctype, p.charset.toLatin1().constData());
    if (!p.user.isEmpty())
        dpb->insertString(st, isc_dpb_user_name, p.user.toUtf8().constData());
    if (!p.password.isEmpty())
        dpb->insertString(st, isc_dpb_password, p.password.toUtf8().constData());
    if (!p.role.isEmpty())
        dpb->insertString(st, isc_dpb_sql_role_name, p.role.toUtf8().constData());
    // A plain path is opened in-process; never retried over a local server,
    // so a missing file or right reports the engine's own reason.
    if (!Connection::isServerName(name)) {
        QByteArray config = "Providers=Engine12";
        // The in-process engine's page cache for the file (in the engine's
        // super-server mode set by the process's first attachment of it,
        // in its shared mode each attachment's own), sized for what this
        // program reads: the super-server default of 2048 pages fills up
        // with one scan of the projects table. The engine takes the size from the
        // attachment's configuration (it passes over isc_dpb_num_buffers
        // here); a size stored in the database's header (gfix -buffers)
        // still comes first. A server's cache is the server's.
        if (attaching)
            config += "\nDefaultDbCachePages=" + QByteArray::number(Connection::kEmbeddedPageBuffers);
        dpb->insertString(st, isc_dpb_config, config.constData());
    }
    return dpb;
}

QByteArray fileNameBytes(const QString &name)
{
    return name.toLocal8Bit();
}

} // namespace

Connection::Connection(QObject *parent) : QObject(parent) {}

// close() emits signals and calls the engine, either of which can throw; an exception leaving a
// destructor would end the program.
Connection::~Connection()
{
    try {
        close();
    } catch (...) {
    }
}

// A recorded reason for being unavailable belongs to the old name, so only a different name clears
// it. An attachment already open stays on its database; the new name counts from the next open().
void Connection::setDatabaseName(const QString &name)
{
    if (name != m_databaseName)
        m_unavailableReason.clear();
    m_databaseName = name;
}

// "db1/3050:/data/a.fdb" and "db1:a" match. "C:\a.fdb" does not, having one character before the
// colon, nor does "/data/a:b", because the host part may not contain a slash.
bool Connection::isServerName(const QString &name)
{
    // host:path or host/port:path; a single letter before the colon is a
    // drive letter of a plain Windows path.
    static const QRegularExpression re(QStringLiteral("^[^/\\\\:]{2,}(/[^:]*)?:.+$"));
    return re.match(name).hasMatch();
}

// Does nothing when already attached. m_attachment is assigned only once the whole call has
// succeeded, so a failed attempt leaves the connection closed.
void Connection::open()
{
    if (m_attachment)
        return;
    if (m_databaseName.isEmpty())
        throw Error(QStringLiteral("未指定数据库 (database name is empty)"));
    const QByteArray file = fileNameBytes(m_databaseName);
    // The job may run on the worker thread; capturing locals by reference works because the caller
    // waits until it has ended, and waited() rethrows its exception here.
    m_attachment = detail::waited(this, [&] { return guard(QString(), [&](ThrowStatusWrapper *st) {
        IXpbBuilder *dpb = buildDpb(st, m_databaseName, m_params, true);
        IAttachment *att = nullptr;
        try {

            IProvider *prov = detail::master()->getDispatcher();
            att = prov->attachDatabase(st, file.constData(), dpb->getBufferLength(st), dpb->getBuffer(st));
            prov->release();
        } catch (...) {
            // The builder is not reference counted: it needs an explicit dispose() both here and
            // after success.
            dpb->dispose();
            throw;
        }
        dpb->dispose();
        return att;
    }); });
    m_unavailableReason.clear();
}

// Hands over the most recently kept statement for this text and removes it from the list, so the
// caller owns it from then on. Null means that none is kept and the text has to be prepared.
Firebird::IStatement *Connection::takePrepared(const QByteArray &engineText)
{
    for (auto it = m_kept.rbegin(); it != m_kept.rend(); ++it)
        if (it->first == engineText) {
            IStatement *s = it->second;
            // erase() needs a forward iterator, and base() of a reverse iterator points one
            // element further on. For the element at index 2, it.base() is index 3 and
            // std::next(it).base() is index 2.
            m_kept.erase(std::next(it).base());
            return s;
        }
    return nullptr;
}

bool Connection::keepsPrepared(const QByteArray &engineText) const
{
    for (const auto &kept : m_kept)
        if (kept.first == engineText)
            return true;
    return false;
}

// Returns true when the list has taken over the statement. On false the caller still owns it and
// has to free it.
bool Connection::keepPrepared(const QByteArray &engineText, Firebird::IStatement *statement)
{
    if (!m_attachment || engineText.isEmpty())
        return false;
    // The list is in order of arrival, so the front entry is the one parked longest and makes room
    // for the new one.
    if (int(m_kept.size()) >= kKeptStatements) {
        IStatement *oldest = m_kept.front().second;
        m_kept.erase(m_kept.begin());
        detail::Status st;
        try {
            // A successful free() also gives up the interface reference; only when it throws is
            // there still one to release.
            oldest->free(&st);
        } catch (...) {
            oldest->release();
        }
    }
    m_kept.emplace_back(engineText, statement);
    return true;
}

// Kept statements go before their attachment; when it is lost they are
// forgotten without a call to the engine.
void Connection::freeKept(bool callEngine)
{
    for (auto &[text, s] : m_kept) {
        if (!callEngine) {
            continue;
        }
        detail::Status st;
        try {
            s->free(&st);
        } catch (...) {
            s->release();
        }
    }
    m_kept.clear();
}

void Connection::close()
{
    // Cleared even when nothing is attached: after a deliberate close, attachment() must report a
    // closed connection and not quietly attach again.
    m_lost = false;
    if (!m_attachment)
        return;
    // Listeners are told while the attachment still works, so they can end what they have open on
    // it. Kept statements go next and the detach comes last.
    emit aboutToDisconnect();
    freeKept(true);
    IAttachment *att = m_attachment;
    // Cleared before the detach, since the application's event loop may run during the wait and
    // code called from it must not pick up an attachment that is going away.
    m_attachment = nullptr;
    try {
        detail::waited(this, [att] {
            detail::Status st;
            att->detach(&st);
        });
    } catch (const FbException &) {
        // Detaching a connection whose server is gone fails; drop it anyway.
        try {
            detail::Status st2;
            att->release();
        } catch (...) {
        }
    }
}

// Never returns null: it gives a usable pointer or throws. The const_casts are there because a
// lost connection is reopened inside this const getter.
IAttachment *Connection::attachment() const
{
    if (!m_attachment && m_lost) {
        // Reattach after a lost connection; throws while the server is away.
        const_cast<Connection *>(this)->open();
        // Reached only when open() succeeded; after a failed attempt the mark stays, so the next
        // call tries again.
        const_cast<Connection *>(this)->m_lost = false;
    }
    if (!m_attachment && !m_unavailableReason.isEmpty())
        throw Error(m_unavailableReason, 0, isc_bad_db_handle);
    if (!m_attachment)
        throw Error(m_databaseName.isEmpty() ? QStringLiteral("没有打开与数据库的连接。")
                                             : QStringLiteral("没有打开与数据库 %1 的连接。").arg(m_databaseName),
                    0, isc_bad_db_handle);
    return m_attachment;
}

// Errors other than a lost connection change nothing here.
void Connection::handleError(const Error &e)
{
    if (!e.isConnectionLost() || !m_attachment)
        return;
    IAttachment *att = m_attachment;
    // The state changes before the signal goes out, so a listener that calls attachment() triggers
    // a fresh attach and does not receive the dead pointer.
    m_attachment = nullptr;
    m_lost = true;
    freeKept(false);
    emit connectionLost();
    try {
        // Gives up this side's reference without a detach, which would need the server.
        att->release();
    } catch (...) {
    }
}

// Created on first use, so a connection whose calls all run directly never starts a thread.
detail::CallWorker &Connection::callWorker()
{
    if (!m_worker)
        m_worker = std::make_unique<detail::CallWorker>();
    return *m_worker;
}

IMaster *Connection::master()
{
    return detail::master();
}

// Runs on the calling thread, without the waiting notice, and detaches at once: the new database
// still has to be opened through a Connection.
void Connection::createDatabase(const QString &name, const QStringList &params, int pageSize)
{
    const QByteArray file = fileNameBytes(name);
    guard(QString(), [&](ThrowStatusWrapper *st) {
        IXpbBuilder *dpb = buildDpb(st, name, params);
        try {
            dpb->insertInt(st, isc_dpb_sql_dialect, 3);
            dpb->insertInt(st, isc_dpb_page_size, pageSize);
            // This is the default character set stored in the database; the one of the connection
            // comes from lc_ctype in the parameters.
            dpb->insertString(st, isc_dpb_set_db_charset, "GBK");
            IProvider *prov = detail::master()->getDispatcher();
            IAttachment *att = prov->createDatabase(st, file.constData(), dpb->getBufferLength(st),
                                                    dpb->getBuffer(st));
            prov->release();
            att->detach(st);
        } catch (...) {
            dpb->dispose();
            throw;
        }
        dpb->dispose();
    });
}

void shutdownClient()
{
    fb_shutdown(0, fb_shutrsn_app_stopped);
}

// Gives the declared total of digits, 15 for a NUMERIC(15,2) column, and 0 when the column is not
// found or has none. Names must be spelled as the system tables store them. Results are cached, a
// 0 from the query included.
int Connection::declaredPrecision(const QString &relation, const QString &column, Transaction *t)
{
    const QString key = relation + QLatin1Char('.') + column;
    const auto it = m_precisions.constFind(key);
    if (it != m_precisions.constEnd())
        return *it;
    // Not cached, so a later call that brings a transaction can still look the value up.
    if (!t)
        return 0;
    // A transaction started here is left running for the caller to end.
    if (!t->inTransaction())
        t->start();
    Statement s(this, QStringLiteral("select f.RDB$FIELD_PRECISION from RDB$RELATION_FIELDS rf "
                                     "join RDB$FIELDS f on f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
                                     "where rf.RDB$RELATION_NAME = :RELATION and rf.RDB$FIELD_NAME = :COLUMN"));
    s.open(t, {relation, column});
    Row row;
    int precision = 0;
    if (s.fetch(row) && !row.values.empty() && row.values[0].isValid() && !row.values[0].isNull())
        precision = int(row.values[0].toLongLong());
    s.closeCursor();
    m_precisions.insert(key, precision);
    return precision;
}

namespace {

// `link` made a symbolic link to `target`, unless it is one already.
bool linkTo(const QString &target, const QString &link)
{
    const QFileInfo existing(link);
    if (existing.isSymLink() && existing.symLinkTarget() == QFileInfo(target).absoluteFilePath())
        return true;
    // QFile::link() does not replace an existing file, so an outdated link has to go first.
    QFile::remove(link);
    return QFile::link(target, link);
}

// `copy` made a copy of `original`, unless it is one of the same size and
// time already (a package upgrade changes both).
bool copyOf(const QString &original, const QString &copy)
{
    const QFileInfo from(original), to(copy);
    // isFile() follows links, hence the separate test: a symbolic link to the original would
    // otherwise pass as a copy.
    if (to.isFile() && !to.isSymLink() && to.size() == from.size() && to.lastModified() == from.lastModified())
        return true;
    // The copy grows under another name and is renamed when complete, so an interrupted run leaves
    // no partial file under the final name.
    const QString part = copy + QStringLiteral(".part");
    QFile::remove(part);
    if (!QFile::copy(original, part))
        return false;
    QFile f(part);
    // Without the original's time on it, the copy would fail the comparison above and be made
    // again on every start.
    if (!f.open(QIODevice::ReadWrite) || !f.setFileTime(from.lastModified(), QFileDevice::FileModificationTime))
        return false;
    f.close();
    QFile::remove(copy);
    return QFile::rename(part, copy);
}

} // namespace

// Returns the private root, or an empty string with the reason in *why when why is given. A second
// call in the same process also returns empty, because the first one has set FIREBIRD.
QString shareEmbeddedDatabases(const QString &privateRoot, QString *why)
{
    auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return QString();
    };
    if (!qEnvironmentVariableIsEmpty("FIREBIRD"))
        return fail(QStringLiteral("FIREBIRD names the engine's root already"));
    const QDir system(QStringLiteral(FBDATA_FIREBIRD_ROOT));
    if (!QFileInfo(system.filePath(QStringLiteral("plugins"))).isDir() ||
        !QFileInfo(system.filePath(QStringLiteral("firebird.msg"))).isFile() ||
        !QFileInfo(system.filePath(QStringLiteral("firebird.conf"))).isFile())
        return fail(QStringLiteral("no engine root at %1").arg(system.path()));
    const QDir root(privateRoot);
    if (privateRoot.isEmpty() || !QDir().mkpath(root.filePath(QStringLiteral("intl"))))
        return fail(QStringLiteral("cannot create %1").arg(privateRoot));
    QFile::setPermissions(root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QDir::Filters all = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System;
    // Everything in the system's root is linked except firebird.conf, which is written below, and
    // intl, whose files are copied.
    for (const QFileInfo &e : system.entryInfoList(all)) {
        const QString name = e.fileName();
        if (name == QLatin1String("firebird.conf") || name == QLatin1String("intl"))
            continue;
        if (!linkTo(e.absoluteFilePath(), root.filePath(name)))
            return fail(QStringLiteral("cannot link %1").arg(root.filePath(name)));
    }
    const QDir intl(system.filePath(QStringLiteral("intl")));
    for (const QFileInfo &e : intl.entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
        if (!copyOf(e.absoluteFilePath(), root.filePath(QStringLiteral("intl/") + e.fileName())))
            return fail(QStringLiteral("cannot copy %1").arg(e.absoluteFilePath()));
    }
    // The first value of a name is the one in force: the mode comes before
    // the system's settings, which apply as they are.
    const QByteArray conf = "# Written by the program on every start: the system's engine settings,\n"
                            "# with database files shared between processes.\n"
                            "ServerMode = SuperClassic\n"
                            "include " + QFile::encodeName(system.filePath(QStringLiteral("firebird.conf"))) + "\n";
    const QString confFile = root.filePath(QStringLiteral("firebird.conf"));
    QFile current(confFile);
    // Rewritten only when missing or different. QSaveFile replaces the file in one step at
    // commit(), so another process starting meanwhile does not read half of it.
    if (!current.open(QIODevice::ReadOnly) || current.readAll() != conf) {
        current.close();
        QSaveFile out(confFile);
        if (!out.open(QIODevice::WriteOnly) || out.write(conf) != conf.size() || !out.commit())
            return fail(QStringLiteral("cannot write %1").arg(confFile));
    }
    // Set last, so that any failure above leaves the environment, and with it the engine's usual
    // root, unchanged.
    qputenv("FIREBIRD", QFile::encodeName(root.path()));
    return root.path();
}

} // namespace fbd
