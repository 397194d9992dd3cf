#pragma once
// Checks a host database for what the enterprise information module needs
// (its tables and columns with compatible types, the ltrim/rtrim functions
// the area sums call, the dictionaries of the editor, the on-disk structure)
// and prepares the trim functions. Every line of a report is Chinese text
// for the administrator; the summary line is plain ASCII for scripts.
#include <QList>
#include <QString>
#include <QStringList>

namespace orva::dbcheck {

enum class Level {
    Ok,      // present and usable
    Note,    // usable, with a difference worth knowing (TIMESTAMP for DATE ...)
    Warning, // usable but slow or incomplete; the module still works
    Problem, // the module cannot work with it
};

struct Line
{
    Level level = Level::Ok;
    QString text;   // one Chinese line
    QString detail; // the engine's message or other technical detail, may be empty
};

struct Report
{
    // False when the database could not be examined at all (unreachable,
    // login refused, no database file): exit status 2.
    bool checked = false;
    QList<Line> lines;

    void add(Level level, const QString &text, const QString &detail = QString())
    {
        lines.append({level, text, detail});
    }
    int count(Level level) const;
    bool ready() const { return checked && count(Level::Problem) == 0; }
    // 0 ready, 1 not ready, 2 could not check.
    int exitStatus() const { return !checked ? 2 : ready() ? 0 : 1; }
    // "summary: READY, 0 problems, 1 warning" and the like.
    QString summaryLine() const;
    // Every line with its detail indented below it, then the summary line.
    QString text() const;
};

// On-disk structure version of a database file as its header page gives it.
struct OdsVersion
{
    bool valid = false;    // the file starts with a database header page
    int major = 0;
    int minor = 0;
    bool firebird = true;  // marked as a Firebird structure (not InterBase)
};

// Reads the header page of a local database file. Not valid when the file
// cannot be read or does not start with a header page.
OdsVersion readOdsVersion(const QString &path);
// "Firebird 2.5" and the like for a version, or an empty text.
QString engineOfOds(const OdsVersion &ods);

// Examines the database at `location` (a file, or host[/port]:path). The
// login is `login` ("user_name=...", "password=..."), what it leaves out
// comes from ISC_USER / ISC_PASSWORD. Changes nothing.
Report check(const QString &location, const QStringList &login = {});

// Replaces the ltrim/rtrim functions that are missing, cannot run here or
// are declared the slow way by PSQL functions of the same names whose
// parameter and result are CHARACTER SET NONE, in one transaction, after
// making sure nothing else in the database uses them; then checks again.
// Touches no row of data.
// The functions' new parameter and result are at least as wide as those
// they replace, and wide enough for TBWYPROJECTS.PRJLOSEREASONNUM.
Report prepare(const QString &location, const QStringList &login = {});

// The PSQL definition that prepare() gives the function `name` ("LTRIM" or
// "RTRIM") for parameters of at most `bytes` bytes.
QString fastTrimFunctionSql(const QString &name, int bytes);

} // namespace orva::dbcheck
