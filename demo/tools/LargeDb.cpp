// demo-largedb: makes the large benchmark database. It holds the demo seed
// (all divisions, the dictionaries, one enterprise), N generated projects in
// place of the demo projects, and a JPEG of about the given size in each of
// the four picture slots.

#include "DemoDbInternal.h"
#include "SyntheticJpeg.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <string>
#include <vector>

namespace {

using demodb::detail::Row;
using demodb::detail::Session;
using demodb::detail::Value;
using demodb::tools::PictureKind;

// parseOptions fills this once. After it returns true, path is not empty and licencePictureBytes
// is no longer 0, so the later steps use both sizes as they stand.
struct Options {
    std::string path;
    long long projects = 100000;
    std::size_t pictureBytes = 100 * 1024;
    std::size_t licencePictureBytes = 0; // 0: same as pictureBytes
};

void usage(std::FILE *to)
{
    std::fprintf(to,
                 "usage: demo-largedb [--projects N] [--picture-bytes N] [--licence-picture-bytes N] FILE.fdb\n"
                 "\n"
                 "Creates FILE.fdb (it must not exist) with the demo seed, N generated projects\n"
                 "(default 100000) and four pictures. Pictures 1 and 2 are made as close to\n"
                 "--picture-bytes as possible without exceeding it (default 102400); pictures 3\n"
                 "and 4 to --licence-picture-bytes (default: the same).\n");
}

// Accepts a value only if the whole text is a decimal number within min and max. "12x" stops at
// the x and is refused, and so is an empty string, where end equals text. A number too long for
// long long comes back as the type's limit, which lies outside the ranges used here. On false, out
// keeps its old value.
bool parseCount(const char *text, long long min, long long max, long long &out)
{
    char *end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || v < min || v > max)
        return false;
    out = v;
    return true;
}

// Options and the file name may come in any order, and a repeated option overrides the earlier
// one. A second file name is refused because path is already set. An option that needs a value but
// stands last fails the i + 1 < argc test and ends up as an unexpected argument.
bool parseOptions(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        long long v = 0;
        if (a == "-h" || a == "--help") {
            usage(stdout);
            std::exit(0);
        } else if ((a == "--projects" || a == "--picture-bytes" || a == "--licence-picture-bytes") && i + 1 < argc) {
            const bool projects = a == "--projects";
            // The lower limit of 1024 for sizes keeps 0 free to mean "not given" in
            // licencePictureBytes.
            if (!parseCount(argv[++i], projects ? 0 : 1024, projects ? 100000000LL : 64LL * 1024 * 1024, v)) {
                std::fprintf(stderr, "demo-largedb: bad value for %s: %s\n", a.c_str(), argv[i]);
                return false;
            }
            if (projects)
                o.projects = v;
            else if (a == "--picture-bytes")
                o.pictureBytes = static_cast<std::size_t>(v);
            else
                o.licencePictureBytes = static_cast<std::size_t>(v);
        } else if (!a.empty() && a[0] != '-' && o.path.empty()) {
            o.path = a;
        } else {
            std::fprintf(stderr, "demo-largedb: unexpected argument: %s\n", a.c_str());
            return false;
        }
    }
    if (o.path.empty()) {
        std::fprintf(stderr, "demo-largedb: no database file given\n");
        return false;
    }
    // Done after the loop, so --picture-bytes counts for the licence pictures wherever it stands
    // on the command line.
    if (o.licencePictureBytes == 0)
        o.licencePictureBytes = o.pictureBytes;
    return true;
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Returns an empty string in about nullPercent of the calls, else a decimal text with two places
// built from whole hundredths: 1205 becomes "12.05" and 7 becomes "0.07". The smallest value is 1,
// so "0.00" does not occur.
std::string area(std::mt19937 &rng, int nullPercent, int maxHundredths)
{
    std::uniform_int_distribution<int> pct(0, 99), value(1, maxHundredths);
    if (pct(rng) < nullPercent)
        return {};
    const int v = value(rng);
    return std::to_string(v / 100) + "." + (v % 100 < 10 ? "0" : "") + std::to_string(v % 100);
}

Value areaValue(std::mt19937 &rng, int nullPercent, int maxHundredths)
{
    std::string a = area(rng, nullPercent, maxHundredths);
    return a.empty() ? Value() : Value(std::move(a));
}

// Replaces whatever projects the seed put in. With count 0 the table is left empty and no commit
// happens here; the next one is at the end of storePictures.
void insertProjects(Session &db, long long count)
{
    db.execute("delete from TBWYPROJECTS");
    if (count == 0)
        return;

    // Project names and regions come from the enterprise's own province.
    std::vector<Row> regions = db.query("select REGIONNUM, REGIONNAME from TBREGIONDIC "
                                        "where ProvinceNum = '440000' order by REGIONNUM");
    // The province filter may match nothing; then regions of the whole dictionary serve, without
    // the 000000 entry.
    if (regions.empty())
        regions = db.query("select REGIONNUM, REGIONNAME from TBREGIONDIC where REGIONNUM <> '000000'");
    static const char *const kinds[] = {"花园", "小区", "大厦", "广场", "公寓", "苑", "商务中心", "工业园"};
    static const char *const streets[] = {"中山路", "人民路", "解放路", "建设路", "环城路", "滨江路"};
    static const char *const reasons[] = {"01", "02", "03", "04", "05"};

    demodb::detail::Statement insert = db.prepare(
        "insert into TBWYPROJECTS (PRJNUM, PRJNAME, PRJADDRESS, REGIONNUM, PRJSTARTDATE, MULTISTOREIESHOUSE, "
        "HIGHSTOREIESHOUSE, ApartmentVilla, OfficeBuilding, BusinessBuidling, IndustrialBuiding, OtherBuilding, "
        "PRJLOSEREASONNUM, PRJLOSEDATE) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");

    // The fixed seed makes runs with the same standard library draw the same numbers. An added,
    // dropped or moved draw changes the rows that follow it.
    std::mt19937 rng(20240101);
    std::uniform_int_distribution<std::size_t> pickRegion(0, regions.size() - 1);
    // The upper bounds of the three picks are the lengths of the arrays above less one, so they
    // must change together with them. Days stop at 28 to be valid in every month, February
    // included.
    std::uniform_int_distribution<int> pickKind(0, 7), pickStreet(0, 5), pickReason(0, 4), pct(0, 99),
        number(1, 999), year(1995, 2023), month(1, 12), day(1, 28);
    const auto date = [&](int y) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, month(rng), day(rng));
        return std::string(buf);
    };

    const auto started = std::chrono::steady_clock::now();
    // With 120000 projects there are commits after 50000 and 100000 rows, and the one after the
    // loop takes the last 20000.
    constexpr long long batch = 50000; // rows per transaction
    // Reused for each row, in the column order of the insert. Both branches below set p[12] and
    // p[13], so nothing is carried over from the row before.
    std::vector<Value> p(14);
    for (long long i = 1; i <= count; ++i) {
        const Row &region = regions[pickRegion(rng)];
        char code[24];
        // Counting from 1 gives G00000001 first and keeps the codes distinct. The largest allowed
        // count needs nine digits, which makes ten characters.
        std::snprintf(code, sizeof code, "G%08lld", i);
        const int n = number(rng);
        const int started_ = year(rng);
        // One roll splits the rows: 0 to 9 are lost projects, 10 to 14 get a reason of two blanks,
        // and 15 to 99 get no reason at all.
        const int lossRoll = pct(rng);
        p[0] = Value(code);
        // The phase number runs from 1 to 97 and starts over: project 96 gets 97, project 97 gets
        // 1. Names can repeat; PRJNUM tells the rows apart.
        p[1] = Value(*region[1] + kinds[pickKind(rng)] + std::to_string(i % 97 + 1) + "期");
        p[2] = Value(*region[1] + streets[pickStreet(rng)] + std::to_string(n) + "号");
        p[3] = Value(*region[0]);
        p[4] = Value(date(started_));
        p[5] = areaValue(rng, 30, 2000);
        p[6] = areaValue(rng, 40, 3000);
        p[7] = areaValue(rng, 70, 800);
        p[8] = areaValue(rng, 60, 1500);
        p[9] = areaValue(rng, 40, 600);
        p[10] = areaValue(rng, 85, 1200);
        p[11] = areaValue(rng, 60, 300);
        if (lossRoll < 10) { // lost
            p[12] = Value(reasons[pickReason(rng)]);
            // pickReason serves here as a plain 0 to 4, so the loss falls one to five years after
            // the start, capped at 2024. Start years end at 2023, so the loss year is later than
            // the start year even when capped.
            p[13] = Value(date(std::min(2024, started_ + 1 + pickReason(rng))));
        } else {
            p[12] = lossRoll < 15 ? Value("  ") : Value();
            p[13] = Value();
        }
        insert.execute(p);
        if (i % batch == 0) {
            db.commit();
            std::fprintf(stderr, "  %lld projects (%.1f s)\n", i, seconds(started));
        }
    }
    db.commit();
}

// Only updates, so the four rows of TBWYPICTURE must be there from the seed. The slot number goes
// into the random seed (1001 to 1004), which makes pictures 1 and 2 differ although kind and size
// are the same.
void storePictures(Session &db, const Options &o)
{
    struct Slot {
        int number;
        PictureKind kind;
        std::size_t bytes;
    };
    const Slot slots[] = {
        {1, PictureKind::Photo, o.pictureBytes},
        {2, PictureKind::Photo, o.pictureBytes},
        {3, PictureKind::Document, o.licencePictureBytes},
        {4, PictureKind::Document, o.licencePictureBytes},
    };
    demodb::detail::Statement update = db.prepare("update TBWYPICTURE set CORPPIC=? where CORPPICNUM=?");
    for (const Slot &s : slots) {
        const std::vector<unsigned char> jpeg =
            demodb::tools::makeJpeg(s.kind, s.bytes, static_cast<std::uint32_t>(1000 + s.number));
        // The row holds just the blob's id, so the blob is written first. Firebird drops a blob
        // that no row refers to when its transaction ends, hence no commit between these two
        // steps.
        const ISC_QUAD id = db.createBlob(jpeg.data(), jpeg.size());
        update.execute({Value::blobId(id), Value(s.number)});
        std::fprintf(stderr, "  picture %d: %zu bytes\n", s.number, jpeg.size());
    }
    db.commit();
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    if (!parseOptions(argc, argv, o)) {
        usage(stderr);
        return 2;
    }
    try {
        const auto started = std::chrono::steady_clock::now();
        {
            // Synchronous writes off while filling; switched on again below.
            Session db = demodb::detail::createSeeded(o.path, demodb::Seed::Demo,
                                                      demodb::detail::CreateParams{demodb::kPageSize, false});
            std::fprintf(stderr, "demo seed: %.1f s\n", seconds(started));
            // From here on the file exists. If filling it fails, the database is dropped so that
            // no half-filled file stays behind, and an error from the drop is swallowed so that
            // the first one gets reported.
            try {
                insertProjects(db, o.projects);
                std::fprintf(stderr, "%lld projects: %.1f s\n", o.projects, seconds(started));
                storePictures(db, o);
                // Detached explicitly, so that an error in closing is still caught by the handler
                // below.
                db.detach();
            } catch (...) {
                try {
                    db.dropDatabase();
                } catch (const std::exception &) {
                }
                throw;
            }
        }
        // Attached just to turn synchronous writes back on. This is outside the inner try, so a
        // failure here ends with code 1 but keeps the filled database.
        Session::attach(o.path, "UTF8", true).detach();
        std::fprintf(stderr, "done: %s in %.1f s\n", o.path.c_str(), seconds(started));
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "demo-largedb: %s\n", e.what());
        return 1;
    }
}
