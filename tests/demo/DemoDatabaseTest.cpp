// The databases that demodb::createDatabase makes: their schema, the seed
// data, and how the engine describes GBK text to a client.

#include "TestUtil.h"

#include "demodb/DemoDb.h"

#include <gtest/gtest.h>

#include <fstream>

using demodb::Seed;
using demodb::detail::Session;
using demodb::detail::Value;
using demotest::column;
using demotest::scalar;
using demotest::TempDir;

namespace {

// Creates Firebird databases in a temporary directory and checks them through the system tables
// and ordinary queries. Most tests get a session from the fixture's open(), which creates the file
// and attaches to it; the others call createDatabase themselves, where the steps around it matter.
// The seed fixes what can be asserted: SchemaOnly for structure and for rows a test inserts,
// Dictionaries for the code tables, Demo for the sample enterprise and its projects. The constants
// hold the expected column order and the statistics SQL, whose two filters divide the projects
// between them.
const char *const kCorpColumns[56] = {
    "CERTIFICATENUM", "CORPINTRO", "CORPTYPENUM", "PRINCIPALUNITNUM", "CORPLEVEL", "REGISTERTYPENUM",
    "REGIONNUM", "CORPNAME", "PROVINCENUM", "CORPCODE", "CITYNUM", "OFFICEADDRESS", "BUSINESSREGISTERDATE",
    "REPRESENTATIVEOFCORP", "BUSINESSLICENSENUM", "REGISTERMONEY", "CERTIFICATEISSUEORGNAME", "POSTCODE",
    "MAILINGADDRESS", "TEL", "CERTIFICATEISSUEDATE", "FAX", "WEBSITE", "EMAIL", "BUSINESSENDDATE",
    "YEARLYCHECK", "CERTIFICATEDECLAREDATE", "CERTIFICATEEXPIRATIONDATE", "BUSINESSSCOPE", "FULLCORPCODE",
    "TOTALAREA", "NUMOFDIRECTOR", "NUMOFINTERMEIDATE", "NUMOFSTAFF", "GENERALMANAGER", "REMARK",
    "NUMOFREBUILTOLDCOMMUNITY", "NUMOFCOMMUNITYAREAOVER5", "OTHERBUILDING", "INDUSTRIALBUILDING",
    "BUSINESSBUILDING", "OFFICEBUILDING", "APARTMENTVILLA", "HIGHSTOREIESHOUSE", "MULTISTOREIESHOUSE",
    "PUBEQUIPFIXFUNDSYSTEM", "CONSIGNFUND", "LASTYEARFROFITLOSS", "MANAGERSUM", "CERTIFICATEMANAGERSUM",
    "CORPBIRTHDAY", "CONSIGNFUNDPAYOUT", "LASTYEARTAXAFFIX", "BUSINESSSCORPASSISTANT", "CORPOWNWORD",
    "BUSINESS_STATUS_CODE",
};

// Ends in an open where, so kManaged or kLost has to be appended. BusinessBuidling and
// IndustrialBuiding are the table's own spellings; the aliases give the result the names that the
// enterprise table uses.
const std::string kAreaSums =
    "select sum(MULTISTOREIESHOUSE) as MULTISTOREIESHOUSE,sum(HIGHSTOREIESHOUSE) as HIGHSTOREIESHOUSE,"
    "sum(ApartmentVilla) as ApartmentVilla, sum(OfficeBuilding) as OfficeBuilding,"
    "sum(BusinessBuidling) as BusinessBuilding,sum(IndustrialBuiding) as IndustrialBuilding,"
    "sum(OtherBuilding) as OtherBuilding from TBWYPROJECTS where ";
// Complete after a where, but a bare or: it needs parentheses around the whole before another
// condition can be joined with and. A null reason meets the first half; '   ' trims to '' and
// meets the second.
const std::string kManaged = "(PRJLOSEREASONNUM is null ) or (rtrim(ltrim(PRJLOSEREASONNUM))='')";
// The complement of kManaged. For null the first half is false, so the row is left out whatever
// the comparison yields; ' 01' trims to '01' and is kept.
const std::string kLost = "(PRJLOSEREASONNUM is not null ) and (rtrim(ltrim(PRJLOSEREASONNUM))<>'')";

// Googletest builds a new fixture object for each test, so every test has its own directory and
// none depends on what another left behind.
class DemoDatabase : public ::testing::Test {
protected:
    // Works once per test, since createDatabase throws when the file is already there. The UTF8
    // default lets results be compared with the UTF-8 literals in this source, although the
    // database stores GBK.
    Session open(Seed seed, const char *charset = "UTF8")
    {
        demodb::createDatabase(path, seed);
        return Session::attach(path, charset);
    }

    // Has to stay above path, whose initialiser calls dir.file(): members are initialised in
    // declaration order.
    TempDir dir;
    std::string path = dir.file("demo.fdb");
};

// The ordered query would return the same names if the positions had gaps, so the highest position
// is checked separately: 56 columns numbered from 0 to 55 leave no room for one.
TEST_F(DemoDatabase, EnterpriseTableHasThe56ColumnsInOrder)
{
    Session db = open(Seed::SchemaOnly);
    // The system tables pad names with blanks, hence the trim, and hold unquoted names in upper
    // case, hence the upper-case table name in the comparison.
    const auto names = column(db, "select trim(rdb$field_name) from rdb$relation_fields "
                                  "where rdb$relation_name = 'TBWYCORPBASICINFO' order by rdb$field_position");
    // Must stop the test on a mismatch, because the loop below indexes names up to 55.
    ASSERT_EQ(names.size(), 56u);
    for (int i = 0; i < 56; ++i)
        EXPECT_EQ(names[i], kCorpColumns[i]) << "position " << i + 1;
    // Positions are 0..55 without gaps, as inserts by position need.
    EXPECT_EQ(scalar(db, "select max(rdb$field_position) from rdb$relation_fields "
                         "where rdb$relation_name = 'TBWYCORPBASICINFO'"),
              "55");
}

// Checks the definition first, then follows the module's two steps on it: insert a row with a null
// picture, then fill it with an update.
TEST_F(DemoDatabase, PictureTableHasExactlyIntegerAndBinaryBlob)
{
    Session db = open(Seed::SchemaOnly);
    // rdb$relation_fields does not hold a column's type. Its rdb$field_source names the row of
    // rdb$fields that does, so the two are joined.
    const auto rows = db.query("select trim(rf.rdb$field_name), f.rdb$field_type, f.rdb$field_sub_type "
                               "from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
                               "where rf.rdb$relation_name = 'TBWYPICTURE' order by rf.rdb$field_position");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(*rows[0][0], "CORPPICNUM");
    EXPECT_EQ(*rows[0][1], "8"); // INTEGER
    EXPECT_EQ(*rows[1][0], "CORPPIC");
    EXPECT_EQ(*rows[1][1], "261"); // BLOB
    EXPECT_EQ(*rows[1][2], "0");   // binary

    // The module adds a missing slot by position and stores raw bytes.
    db.execute("insert into tbwypicture values(3,null) ");
    // The length is passed because the data contains zero bytes: without it the string would end
    // after the first four of its eleven bytes.
    const std::string bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11);
    // The blob has to be created first and in the same session, since the update stores only its
    // id.
    db.execute("update TBWYPICTURE set CORPPIC=? where CORPPICNUM=3",
               {Value::blobId(db.createBlob(bytes.data(), bytes.size()))});
    // scalar returns the blob's contents, not its id. Comparing strings covers the length too, so
    // a value cut at a zero byte would be noticed.
    EXPECT_EQ(scalar(db, "select CORPPIC from tbwypicture where corppicnum=3"), bytes);
}

// Every table and column that the enterprise information module names,
// spelt as it spells them (names match without regard to case).
TEST_F(DemoDatabase, EveryTableAndColumnTheModuleUsesExists)
{
    Session db = open(Seed::SchemaOnly);
    // The engine refuses to prepare a statement with an unknown table or column, so these test the
    // names even when a table has no rows. The odd spellings and the repeated CITYNUM are part of
    // the test.
    const char *const selects[] = {
        "select YEARNUM, CONSIGNFUND, CONSIGNFUNDPAYOUT, CONSIGNFUNDAREA, CONSIGNFUNDBALANCE, "
        "PUBEQUIPFIXFUNDSYSTEM from TBConsignFundInfo",
        "select CORPPICNUM, CORPPIC from tbwypicture",
        "select RegisterTypeNum, RegisterTypeName, Parentcode, HasChild, SELECTED from tbRegisterTypeDic",
        "select PROVINCENUM, PROVINCENAME from tbProvinceDic",
        "select CITYNUM, CityNum, CITYNAME, ProvinceNum from TBCITYDIC",
        "select REGIONNUM, REGIONNAME, ProvinceNum, CITYNUM from TBREGIONDIC",
        "select CORPTYPENUM, CORPTYPENAME, CORPTYPERANGE from tbCorpTypeDic",
        "select CORPLEVEL, CORPLEVELNAME from tbcorpleveldic",
        "select PRINCIPALUNITNUM, PRINCIPALUNITNAME from TBPRINCIPALUNITDIC",
        "select StaffSeq, Name from tbWYManagementStaff",
        "select StaffSeq, RoleID from tbWyEmployeeRole",
        "select MANAGESYSTEMTYPENUM from TBCORPMANAGESYSTEMINFO",
        "select MULTISTOREIESHOUSE, HIGHSTOREIESHOUSE, ApartmentVilla, OfficeBuilding, BusinessBuidling, "
        "IndustrialBuiding, OtherBuilding, PRJLOSEREASONNUM from TBWYPROJECTS",
        "select FullCorpCode, CorpCode, DBVERSION from tbsysinfo",
        "select CertificateDeclareDate, RepresentativeOfCorp, GeneralManager, CorpIntro, Remark, "
        "NumOfCommunityAreaOver5, NumOfRebuiltOldCommunity from tbWYCorpBasicInfo",
    };
    for (const char *sql : selects)
        EXPECT_NO_THROW(db.query(sql)) << sql;
}

TEST_F(DemoDatabase, FundYearIsUnique)
{
    Session db = open(Seed::SchemaOnly);
    // The two inserts differ only in PUBEQUIPFIXFUNDSYSTEM, so the year alone has to cause the
    // clash.
    db.execute("insert into TBConsignFundInfo (YEARNUM, PUBEQUIPFIXFUNDSYSTEM) values (2020, 0)");
    try {
        // If this insert succeeds, FAIL returns from the test instead of throwing, so the handler
        // below sees only errors raised by the database layer.
        db.execute("insert into TBConsignFundInfo (YEARNUM, PUBEQUIPFIXFUNDSYSTEM) values (2020, 1)");
        FAIL() << "a second row for 2020 was accepted";
    } catch (const demodb::Error &e) {
        // Looking for PRIMARY ties the error to the key; another failure, such as a misspelt
        // column, would not pass.
        EXPECT_NE(e.message().find("PRIMARY"), std::string::npos) << e.what();
    }
}

// A project is managed while its loss reason is null or blank, and lost
// otherwise; the statements rely on the declared ltrim and rtrim.
TEST_F(DemoDatabase, StatisticsSplitProjectsByTrimmedLossReason)
{
    Session db = open(Seed::SchemaOnly);
    struct Case {
        const char *reason; // nullptr: null
        bool lost;
    };
    // Row n gets the area 2 to the power n, so each sum shows exactly which rows were counted.
    // Rows 1 to 4 are managed and give 2+4+8+16 = 30; rows 5 to 8 are lost and give 32+64+128+256
    // = 480.
    const Case cases[] = {
        {nullptr, false}, {"", false}, {" ", false}, {"   ", false},
        {"01", true},     {" 01", true}, {"01 ", true}, {" x ", true},
    };
    int n = 0;
    for (const Case &c : cases) {
        ++n;
        // A default-constructed Value is null, a different case from the empty string of the
        // second entry.
        db.execute("insert into TBWYPROJECTS (PRJNUM, OtherBuilding, PRJLOSEREASONNUM) values (?, ?, ?)",
                   {Value("C" + std::to_string(n)), Value(std::to_string(1 << n) + ".00"),
                    c.reason ? Value(c.reason) : Value()});
    }
    int managed = 0, lost = 0;
    n = 0;
    // The conditional selects one of the two counters and the addition lands in it. n restarts at
    // 0 above so that the powers match those inserted.
    for (const Case &c : cases)
        (c.lost ? lost : managed) += 1 << ++n;
    // The area column has two decimals, so a sum of 30 comes back as the text 30.00.
    EXPECT_EQ(scalar(db, "select sum(OtherBuilding) from TBWYPROJECTS where " + kManaged),
              std::to_string(managed) + ".00");
    EXPECT_EQ(scalar(db, "select sum(OtherBuilding) from TBWYPROJECTS where " + kLost),
              std::to_string(lost) + ".00");
}

TEST_F(DemoDatabase, DemoProjectsGiveTheExpectedAreaSums)
{
    Session db = open(Seed::Demo);
    const auto managed = db.query(kAreaSums + kManaged);
    const auto lost = db.query(kAreaSums + kLost);
    // An aggregate without group by returns one row even when the filter matches nothing.
    ASSERT_EQ(managed.size(), 1u);
    ASSERT_EQ(lost.size(), 1u);
    using Cells = std::vector<std::optional<std::string>>;
    // The cells follow the select list of kAreaSums. A sum over no values is null, not 0: the
    // managed projects have no industrial area, while the lost ones have 4.60.
    EXPECT_EQ(managed[0], (Cells{"26.85", "19.50", "1.80", "6.80", "4.55", std::nullopt, "0.60"}));
    EXPECT_EQ(lost[0], (Cells{std::nullopt, std::nullopt, "3.20", "0.60", "0.15", "4.60", "0.50"}));
    // The aliases are unquoted and so come back in upper case. Positions 4 and 5 are the two whose
    // alias is spelt differently from the column it sums.
    const auto names = db.prepare(kAreaSums + kManaged).columnNames();
    EXPECT_EQ(names[4], "BUSINESSBUILDING");
    EXPECT_EQ(names[5], "INDUSTRIALBUILDING");

    EXPECT_EQ(scalar(db, "select count(*) as icount from TBCORPMANAGESYSTEMINFO where MANAGESYSTEMTYPENUM='001'"),
              "3");
    EXPECT_EQ(scalar(db, "select count(*) as icount from TBCORPMANAGESYSTEMINFO where MANAGESYSTEMTYPENUM='002'"),
              "2");
}

TEST_F(DemoDatabase, DivisionsHaveCatchAllEntriesAndConsistentCodes)
{
    Session db = open(Seed::Dictionaries);
    // The catch-all is an ordinary row with code 000000, so the consistency queries further down
    // have to exclude it.
    EXPECT_EQ(scalar(db, "select count(*) from TBCITYDIC where CityNum='000000'"), "1");
    EXPECT_EQ(scalar(db, "select count(*) from TBREGIONDIC where REGIONNUM='000000'"), "1");
    EXPECT_EQ(scalar(db, "select CITYNAME from TBCITYDIC where CityNum='000000'"), "其他");

    // Real divisions, all with six-digit codes, every region in a city of
    // its own province and every city in a known province.
    EXPECT_GE(std::stoi(scalar(db, "select count(*) from tbProvinceDic")), 31);
    // A lower bound, so divisions can be added to the seed without changing the test, while a load
    // that stopped early falls below it.
    EXPECT_GE(std::stoi(scalar(db, "select count(*) from TBCITYDIC")), 330);
    EXPECT_GE(std::stoi(scalar(db, "select count(*) from TBREGIONDIC")), 2800);
    // Matching city and province together also catches a region whose city exists but lies in
    // another province.
    EXPECT_EQ(scalar(db, "select count(*) from TBREGIONDIC r where r.REGIONNUM <> '000000' and not exists "
                         "(select 1 from TBCITYDIC c where c.CITYNUM = r.CITYNUM and c.ProvinceNum = r.ProvinceNum)"),
              "0");
    EXPECT_EQ(scalar(db, "select count(*) from TBCITYDIC c where c.CITYNUM <> '000000' and not exists "
                         "(select 1 from tbProvinceDic p where p.PROVINCENUM = c.ProvinceNum)"),
              "0");
    // Covers the parent codes of each region as well as its own, and the catch-all too.
    EXPECT_EQ(scalar(db, "select count(*) from TBREGIONDIC where char_length(REGIONNUM) <> 6 "
                         "or char_length(CITYNUM) <> 6 or char_length(ProvinceNum) <> 6"),
              "0");
    // Municipalities have a city level too.
    EXPECT_EQ(scalar(db, "select count(*) from TBREGIONDIC where ProvinceNum = '110000' and CITYNUM = '110100'"),
              scalar(db, "select count(*) from TBREGIONDIC where ProvinceNum = '110000'"));

    // The narrowing statements of the editor (their named parameters become
    // positional ones in the data layer): a province's cities plus the
    // catch-all, a city's regions plus the catch-all.
    const auto cities = column(db, "Select * from TBCITYDIC where (ProvinceNum =?) or (CityNum='000000')",
                               {Value("440000")});
    // The second half of the or ignores the parameter, so the catch-all comes with any province.
    // An unknown province would return that one row, not an empty list.
    EXPECT_EQ(cities.size(), 22u); // 21 cities of Guangdong and the catch-all
    const auto regions = db.query(
        "select REGIONNAME from TBREGIONDIC where (ProvinceNum =? and CITYNUM=?) or "
        "(REGIONNUM='000000')",
        {Value("440000"), Value("440100")});
    EXPECT_EQ(regions.size(), 12u); // 11 districts of Guangzhou and the catch-all
    EXPECT_EQ(scalar(db, "select REGIONNAME from TBREGIONDIC where REGIONNUM = '440106'"), "天河区");
}

TEST_F(DemoDatabase, RegistrationTypesFormASelectableTree)
{
    Session db = open(Seed::Dictionaries);
    // The same name stands under two groups, so a name alone does not identify a registration
    // type.
    EXPECT_EQ(column(db, "select Parentcode from tbRegisterTypeDic where RegisterTypeName = '股份有限公司' "
                         "order by Parentcode"),
              (std::vector<std::string>{"100", "200"}));
    // Top-level rows have a null parent; every other parent exists.
    EXPECT_EQ(column(db, "select RegisterTypeNum from tbRegisterTypeDic where Parentcode is null "
                         "order by RegisterTypeNum"),
              (std::vector<std::string>{"100", "200", "300"}));
    EXPECT_EQ(scalar(db, "select count(*) from tbRegisterTypeDic t where t.Parentcode is not null and not exists "
                         "(select 1 from tbRegisterTypeDic p where p.RegisterTypeNum = t.Parentcode)"),
              "0");
    // HasChild is 1 exactly for rows with children; those are the groups
    // that cannot be chosen, every leaf can.
    EXPECT_EQ(scalar(db, "select count(*) from tbRegisterTypeDic t where t.HasChild <> "
                         "(select sign(count(*)) from tbRegisterTypeDic c where c.Parentcode = t.RegisterTypeNum)"),
              "0");
    // Together with the check above, this makes SELECTED the opposite of HasChild: 1 on a leaf and
    // 0 on a group.
    EXPECT_EQ(scalar(db, "select count(*) from tbRegisterTypeDic where SELECTED <> 1 - HasChild"), "0");
    EXPECT_EQ(scalar(db, "select max(char_length(RegisterTypeNum)) from tbRegisterTypeDic"), "3");
}

TEST_F(DemoDatabase, DemoEnterpriseIsConsistentWithItsDictionaries)
{
    Session db = open(Seed::Demo);
    // The lookups below depend on this: with a single enterprise, each count is the number of
    // dictionary matches for that one row.
    EXPECT_EQ(scalar(db, "select count(*) from tbwycorpbasicinfo"), "1");
    const auto joined = db.query("select a.CORPCODE, a.FullCorpCode, a.DBVERSION, b.corpname from tbsysinfo a "
                                 "join tbWYCorpBasicInfo b on a.fullcorpcode = b.fullcorpcode");
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(*joined[0][1], "4401060001P");
    EXPECT_EQ(*joined[0][2], "2.0");
    EXPECT_EQ(*joined[0][3], "广州市穗华物业管理有限公司");

    // A count of 1 means that the enterprise's code has exactly one match; a code absent from the
    // dictionary gives 0 and a duplicated entry gives 2. The staff lookups cast to integer, so a
    // person's name in those columns would raise a conversion error.
    const char *const lookups[] = {
        "select count(*) from tbwycorpbasicinfo b join tbProvinceDic p on p.PROVINCENUM = b.PROVINCENUM "
        "join TBCITYDIC c on c.CITYNUM = b.CITYNUM and c.ProvinceNum = b.PROVINCENUM "
        "join TBREGIONDIC r on r.REGIONNUM = b.REGIONNUM and r.CITYNUM = b.CITYNUM",
        "select count(*) from tbwycorpbasicinfo b join tbRegisterTypeDic t "
        "on t.RegisterTypeNum = b.REGISTERTYPENUM and t.SELECTED = 1",
        "select count(*) from tbwycorpbasicinfo b join tbCorpTypeDic t on t.CORPTYPENUM = b.CORPTYPENUM",
        "select count(*) from tbwycorpbasicinfo b join tbcorpleveldic t on t.CORPLEVEL = b.CORPLEVEL",
        "select count(*) from tbwycorpbasicinfo b join TBPRINCIPALUNITDIC t "
        "on t.PRINCIPALUNITNUM = b.PRINCIPALUNITNUM",
        "select count(*) from tbwycorpbasicinfo b join tbWYManagementStaff s "
        "on s.StaffSeq = cast(b.REPRESENTATIVEOFCORP as integer)",
        "select count(*) from tbwycorpbasicinfo b join tbWYManagementStaff s "
        "on s.StaffSeq = cast(b.GENERALMANAGER as integer)",
    };
    for (const char *sql : lookups)
        EXPECT_EQ(scalar(db, sql), "1") << sql;

    // The role statements of the save, exactly as the module builds them.
    EXPECT_EQ(scalar(db, "select t1.Name  from tbWYManagementStaff t1 join tbWyEmployeeRole t2  on "
                         "(t1.StaffSeq=t2.StaffSeq and t2.RoleID='006')"),
              "陈国华");
    EXPECT_EQ(scalar(db, "select t1.Name from tbWYManagementStaff t1 join tbWyEmployeeRole t2  on "
                         "(t1.StaffSeq=t2.StaffSeq and t2.RoleID='001')"),
              "李秀英");

    // The four slots exist from the start with null pictures, so an update by slot number finds a
    // row.
    EXPECT_EQ(column(db, "select CORPPICNUM from tbwypicture where CORPPIC is null order by corppicnum"),
              (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(column(db, "select YEARNUM from TBConsignFundInfo order by YEARNUM"),
              (std::vector<std::string>{"2021", "2022", "2023"}));
    // The corporate types are listed by range, which differs from code order.
    EXPECT_EQ(column(db, "select CORPTYPENUM from tbCorpTypeDic order by CORPTYPERANGE"),
              (std::vector<std::string>{"01", "02", "03", "04", "05", "06", "09"}));
}

TEST_F(DemoDatabase, ChineseTextIsStoredAsGbk)
{
    Session db = open(Seed::Dictionaries);
    EXPECT_EQ(scalar(db, "select trim(rdb$character_set_name) from rdb$database"), "GBK");
    // octet_length counts bytes as stored, not as sent over the UTF8 connection. Two Chinese
    // characters take 4 bytes in GBK but would take 6 in UTF-8.
    EXPECT_EQ(scalar(db, "select octet_length(CORPLEVELNAME) from tbcorpleveldic where CORPLEVEL = '1'"), "4");
    EXPECT_EQ(scalar(db, "select octet_length(REGIONNAME) from TBREGIONDIC where REGIONNUM = '440106'"), "6");
    // ASCII characters take one byte in GBK, so the equality also shows that no region name
    // contains a Latin letter, a digit or a plain space.
    EXPECT_EQ(scalar(db, "select count(*) from TBREGIONDIC where octet_length(REGIONNAME) <> 2 * char_length(REGIONNAME)"),
              "0");

    // A character that GBK cannot hold is refused, not replaced.
    try {
        // The value is valid UTF-8, so the connection can carry it; the refusal comes from the
        // conversion to the column's GBK.
        db.execute("insert into tbcorpleveldic (CORPLEVEL, CORPLEVELNAME) values ('X', ?)",
                   {Value("\xF0\x9F\x98\x80")}); // U+1F600
        FAIL() << "a character outside GBK was stored";
    } catch (const demodb::Error &e) {
        EXPECT_NE(e.message().find("transliterate"), std::string::npos) << e.what();
    }
}

// How the engine describes a VARCHAR(10) column of the GBK database to a
// client: the length is in bytes of the connection's character set.
TEST_F(DemoDatabase, TextColumnMetadataFollowsTheConnectionCharacterSet)
{
    // Created once for both connections, so that only the character set of the attachment varies.
    demodb::createDatabase(path, Seed::SchemaOnly);
    struct Case {
        const char *charset;
        unsigned length;
        unsigned charsetId;
    };
    // Ten characters need up to 2 bytes each in GBK and 4 in UTF8, hence 20 and 40. The
    // VARCHAR(50) column is five times as long: 100 and 200.
    for (const Case c : {Case{"GBK", 20, 67}, Case{"UTF8", 40, 4}}) {
        Session db = Session::attach(path, c.charset);
        // This wrapper turns engine errors into exceptions, so the calls below need no status
        // checks.
        Firebird::ThrowStatusWrapper &st = db.status();
        // Goes to the engine's interface directly to read the raw metadata. The 0 marks the SQL as
        // null-terminated, and 3 is the SQL dialect.
        Firebird::IStatement *stmt = db.attachment()->prepare(
            &st, db.transaction(), 0, "select CORPTYPENUM, CORPTYPENAME from tbCorpTypeDic", 3,
            Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        Firebird::IMessageMetadata *meta = stmt->getOutputMetadata(&st);
        EXPECT_EQ(meta->getType(&st, 0), unsigned(SQL_VARYING)) << c.charset;
        EXPECT_EQ(meta->getLength(&st, 0), c.length) << c.charset;
        EXPECT_EQ(meta->getCharSet(&st, 0), c.charsetId) << c.charset;
        EXPECT_EQ(meta->getLength(&st, 1), c.length * 5) << c.charset; // VARCHAR(50)
        // The metadata is reference counted and the statement belongs to the attachment, so both
        // are given up before db closes at the end of the iteration.
        meta->release();
        stmt->free(&st);
    }
}

TEST_F(DemoDatabase, CreateRefusesAnExistingFileAndLeavesItAlone)
{
    {
        // The inner scope closes the stream, so the bytes are in the file before createDatabase
        // meets it.
        std::ofstream f(path, std::ios::binary);
        f << "not a database";
    }
    EXPECT_THROW(demodb::createDatabase(path, Seed::Demo), demodb::Error);
    std::ifstream f(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string content((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "not a database");
}

TEST_F(DemoDatabase, DatabaseIsClosedWhenCreateReturns)
{
    demodb::createDatabase(path, Seed::SchemaOnly);
    // Another attachment (as another process would need) succeeds, and the
    // file can be removed by the engine.
    Session db = Session::attach(path);
    EXPECT_EQ(scalar(db, "select count(*) from tbsysinfo"), "0");
    // Dropping needs exclusive access, so an attachment left open by createDatabase would make it
    // fail.
    db.dropDatabase();
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
