/*
 * Holds the counters that the fault tests share and prints them after the last test. To judge what
 * a fault left behind, tests can compare a table's rows as text or run gfix over the database
 * file. Failed gfix checks go through expectKept and expectKeptTrue, so they also raise the
 * lost-record count in the summary.
 */
#include "FaultSuite.h"

#include <QProcess>

#include <cstdio>

namespace faults {

Tally &tally()
{
    // Built on first call, so it is ready even for code that runs during static initialization.
    static Tally t;
    return t;
}

void countFault()
{
    ++tally().faultsTried;
    if (!::testing::Test::HasFailure())
        ++tally().faultsSurvived;
}

namespace {

template <typename RowFn>
void readRows(const QString &name, const QString &sql, RowFn onRow)
{
    testsupport::onDatabase(name, [&](fbd::Query &q) {
        q.setSql(sql);
        q.open();
        for (; !q.eof(); q.next())
            onRow(q);
    });
}

// The closing line of the suite, whatever ran.
class SummaryLine : public ::testing::Environment
{
public:
    void TearDown() override
    {
        const Tally &t = tally();
        std::printf("fault suite: %d of %d faults survived, %d bad inputs tried, %d records lost\n",
                    t.faultsSurvived, t.faultsTried, t.badInputs, t.recordsLost);
        std::fflush(stdout);
    }
};

// Registered before main runs the tests; googletest takes ownership, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment *const g_summary = ::testing::AddGlobalTestEnvironment(new SummaryLine);

} // namespace

std::vector<QStringList> storedTable(const QString &name, const QString &table, const QStringList &skip)
{
    std::vector<QStringList> out;
    readRows(name, QStringLiteral("select * from ") + table, [&](fbd::Query &q) {
        QStringList cols;
        for (const auto &f : q.fields()) {
            bool skipped = false;
            for (const QString &s : skip)
                skipped = skipped || f->name().compare(s, Qt::CaseInsensitive) == 0;
            // A null reads COL=<null> and an empty string COL=, so a change from one to the other
            // shows up in a comparison.
            if (!skipped)
                cols << f->name() + QLatin1Char('=') + (f->isNull() ? QStringLiteral("<null>") : f->asString());
        }
        out.push_back(cols);
    });
    return out;
}

QString validate(const QString &file, int *exitCode)
{
    const testsupport::IsqlRun r =
        testsupport::runGfix({QStringLiteral("-v"), QStringLiteral("-full"), QStringLiteral("-user"),
                              QStringLiteral("SYSDBA"), file});
    *exitCode = r.exitCode;
    return r.out.isEmpty() ? r.err : r.out;
}

void expectValidates(const QString &file)
{
    int exitCode = 0;
    const QString report = validate(file, &exitCode);
    // An empty report would pass the text check below; the exit code catches a run that never
    // finished.
    expectKept(exitCode, 0, "gfix -v -full failed on the file");
    expectKeptTrue(!report.contains(QStringLiteral("error"), Qt::CaseInsensitive)
                       && !report.contains(QStringLiteral("corrupt"), Qt::CaseInsensitive),
                   qPrintable(QStringLiteral("gfix found damage:\n") + report));
}

} // namespace faults
