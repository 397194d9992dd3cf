/*
 * Builds throw-away folders and databases for tests and looks at them from outside, through fresh
 * connections or Firebird's command-line tools. A TempDatabase keeps a folder and a path but no
 * connection; exec() and committedRows() open their own and close it, which leaves the file free
 * for another process. On Windows the tools are reached through linuxAgent(), which trades JSON
 * files with an agent in a shared folder, and serverPath() turns drive Z: names into Linux ones.
 * Elsewhere the tools run as child processes.
 */
#include "TestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <QProcess>
#include <QStandardPaths>

#include <atomic>

#include "fbdata/Field.h"

namespace testsupport {

TempDir::TempDir() : m_dir(QDir::tempPath() + QStringLiteral("/orvatest-XXXXXX"))
{
    // QTemporaryDir reports a failure only through isValid(); throwing here stops the test before
    // it works with a folder that does not exist.
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
}

TempDatabase::TempDatabase(const QStringList &ddl)
    : m_path(m_dir.file(QStringLiteral("test.fdb")))
{
    fbd::Connection::createDatabase(m_path);
    if (!ddl.isEmpty())
        exec(ddl);
}

TempDatabase::TempDatabase(demodb::Seed seed) : m_path(m_dir.file(QStringLiteral("test.fdb")))
{
    demodb::createDatabase(m_path.toStdString(), seed);
}

std::unique_ptr<fbd::Connection> TempDatabase::connect() const
{
    auto c = std::make_unique<fbd::Connection>();
    c->setDatabaseName(m_path);
    c->open();
    return c;
}

void TempDatabase::exec(const QStringList &statements) const
{
    auto c = connect();
    // Declared after the connection, so when a statement throws the transaction is destroyed
    // first, while its connection still exists.
    fbd::Transaction t;
    t.setDefaultDatabase(c.get());
    t.start();
    for (const QString &s : statements) {
        fbd::Query q;
        q.setDatabase(c.get());
        q.setTransaction(&t);
        q.setSql(s);
        q.execSql();
        // DDL must be committed before later statements can use it.
        t.commitRetaining();
    }
    t.commit();
    c->close();
}

QStringList committedRows(const QString &database, const QString &sql)
{
    return onDatabase(database, [&](fbd::Query &q) {
        q.setSql(sql);
        q.open();
        QStringList out;
        for (; !q.eof(); q.next()) {
            QStringList cols;
            // A row of 'a', null and an empty text becomes "a|<null>|", so null and empty stay
            // distinct.
            for (const auto &f : q.fields())
                cols << (f->isNull() ? QStringLiteral("<null>") : f->asString());
            out << cols.join(QLatin1Char('|'));
        }
        return out;
    });
}

QByteArray encodedImage(const QImage &img, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    if (!img.save(&b, format, quality))
        return {};
    return bytes;
}

QByteArray pngChunk(const char *type, const QByteArray &data)
{
    // The checksum covers type and data but not the length, so these two are joined first. With no
    // data the chunk is 12 bytes: four zero length bytes, the type's four letters and the
    // checksum.
    const QByteArray body = QByteArray(type) + data;
    quint32 c = 0xffffffffu; // CRC-32, polynomial 0xEDB88320
    for (char ch : body) {
        // Through quint8, since a plain char may be negative and would then spread its sign into
        // the upper 24 bits.
        c ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    }
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), out.data());
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(c ^ 0xffffffffu, crc.data());
    return out + body + crc;
}

bool setOdsMajorVersion(const QString &path, int odsMajor)
{
    // Header page: a 16-byte page header, the page size (2 bytes), then the
    // ODS version, little-endian, with the Firebird flag 0x8000.
    QFile f(path);
    // ReadWrite, because WriteOnly alone would empty the database file on opening.
    if (!f.open(QIODevice::ReadWrite) || !f.seek(0x12))
        return false;
    // For 11 this is 0x800B, written low byte first as 0B 80.
    const quint16 version = quint16(0x8000 | odsMajor);
    const char bytes[2] = {char(version & 0xff), char(version >> 8)};
    return f.write(bytes, 2) == 2 && f.flush();
}

#ifdef _WIN32
QJsonObject linuxAgent(const QJsonObject &request)
{
    // Together with the process id the counter makes each request's file names unique, also among
    // threads and among test programs that share the folder.
    static std::atomic<int> requests{0};
    const QString dir = qEnvironmentVariable("ORVA_LINUX_AGENT");
    if (dir.isEmpty())
        return {};
    const QString stem = QStringLiteral("%1/%2-%3")
                             .arg(dir)
                             .arg(QCoreApplication::applicationPid())
                             .arg(++requests);
    {
        // The block closes the file before the rename, so the name ending in .req appears only on
        // a completely written request.
        QFile part(stem + QStringLiteral(".part"));
        if (!part.open(QIODevice::WriteOnly) || part.write(QJsonDocument(request).toJson()) < 0)
            return {};
    }
    if (!QFile::rename(stem + QStringLiteral(".part"), stem + QStringLiteral(".req")))
        return {};
    QFile reply(stem + QStringLiteral(".reply"));
    QElapsedTimer waited;
    waited.start();
    while (!reply.exists() && waited.elapsed() < 180000)
        QThread::msleep(20);
    if (!reply.open(QIODevice::ReadOnly))
        return {};
    // Text that is no JSON object yields an empty object, which callers treat like a missing
    // answer.
    const QJsonObject answer = QJsonDocument::fromJson(reply.readAll()).object();
    reply.close();
    reply.remove();
    return answer;
}
#endif

QString serverPath(const QString &file)
{
#ifdef _WIN32
    const QString native = QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
    if (!native.startsWith(QLatin1String("Z:\\"), Qt::CaseInsensitive))
        return file;
    // Each part as the folder spells it: Windows names match without regard
    // to case, Linux names do not, and Firebird's Windows build writes a new
    // database's name in capitals.
    QString linux;
    // mid(3) drops "Z:\". A part that is not found in its folder keeps the spelling it came with,
    // so a file that does not exist yet can be named too.
    for (const QString &part : native.mid(3).split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        QString spelt = part;
        // Lists the folder under the spelling found so far, not the one asked for.
        const QDir folder(QStringLiteral("Z:") + (linux.isEmpty() ? QStringLiteral("/") : linux));
        for (const QString &entry : folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            if (entry.compare(part, Qt::CaseInsensitive) == 0) {
                spelt = entry;
                // An exact match ends the search. With a.fdb and A.FDB side by side, asking for
                // A.FDB gives A.FDB in whatever order they are listed.
                if (entry == part)
                    break;
            }
        linux += QLatin1Char('/') + spelt;
    }
    return linux;
#else
    return file;
#endif
}

IsqlRun runIsql(const QStringList &args, const QString &input, bool mergeErrors)
{
    IsqlRun r;
#ifdef _WIN32
    const QJsonObject answer = linuxAgent({{QStringLiteral("verb"), QStringLiteral("isql")},
                                           {QStringLiteral("args"), QJsonArray::fromStringList(args)},
                                           {QStringLiteral("input"), input},
                                           {QStringLiteral("merge"), mergeErrors}});
    if (answer.isEmpty()) {
        r.err = QStringLiteral("no answer from the Linux agent (ORVA_LINUX_AGENT)");
        return r;
    }
    r.exitCode = answer.value(QStringLiteral("code")).toInt(-1);
    r.out = answer.value(QStringLiteral("out")).toString();
    r.err = answer.value(QStringLiteral("err")).toString();
#else
    QProcess p;
    p.setProcessChannelMode(mergeErrors ? QProcess::MergedChannels : QProcess::SeparateChannels);
    p.start(QStringLiteral("isql-fb"), args);
    if (!p.waitForStarted())
        return r;
    p.write(input.toUtf8());
    // The end of input is what ends isql when the statements do not; without it the program would
    // go on waiting for more.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    // An exit code means nothing after a crash, so that is reported as -1, like a program that did
    // not start.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
#endif
    return r;
}

IsqlRun runGfix(const QStringList &args)
{
    IsqlRun r;
#ifdef _WIN32
    const QJsonObject answer = linuxAgent({{QStringLiteral("verb"), QStringLiteral("gfix")},
                                           {QStringLiteral("args"), QJsonArray::fromStringList(args)}});
    if (answer.isEmpty()) {
        r.err = QStringLiteral("no answer from the Linux agent (ORVA_LINUX_AGENT)");
        return r;
    }
    r.exitCode = answer.value(QStringLiteral("code")).toInt(-1);
    r.out = answer.value(QStringLiteral("out")).toString();
#else
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("gfix"), args);
    if (!p.waitForFinished(120000)) {
        r.out = QStringLiteral("gfix did not finish");
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAll());
#endif
    return r;
}

bool gfixAvailable()
{
#ifdef _WIN32
    return !qEnvironmentVariableIsEmpty("ORVA_LINUX_AGENT");
#else
    return !QStandardPaths::findExecutable(QStringLiteral("gfix")).isEmpty();
#endif
}

QString isqlOutput(const QString &database, const QString &sql, const QString &charset)
{
    QStringList args{QStringLiteral("-q")};
    if (!charset.isEmpty())
        args << QStringLiteral("-ch") << charset;
    // The terminator is added here, so sql comes without one. Errors are merged into the returned
    // text by runIsql()'s default.
    return runIsql(args << database, sql + QStringLiteral(";\n")).out;
}

QStringList markedRows(const QString &isqlOutput)
{
    QStringList rows;
    for (const QString &line : isqlOutput.split(QLatin1Char('\n'))) {
        // Searching from both ends keeps marks inside the text: "<a>b>" gives "a>b", and "<>"
        // gives an empty row rather than none.
        const qsizetype a = line.indexOf(QLatin1Char('<')), b = line.lastIndexOf(QLatin1Char('>'));
        if (a >= 0 && b > a)
            rows << line.mid(a + 1, b - a - 1);
        else if (line.contains(QLatin1String("Statement failed")))
            rows << line;
    }
    return rows;
}

} // namespace testsupport
