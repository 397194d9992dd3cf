/* Schema of the property-management database, as far as the enterprise
   information module reads and writes it.

   Runs unchanged in isql-fb on an existing, empty database that was created
   with DEFAULT CHARACTER SET GBK and SQL dialect 3, and through
   demodb::runScript. Text columns take the database's character set (GBK);
   VARCHAR(n) counts characters, so a limit of n GBK bytes always fits.
   The file is ASCII on purpose: it does not depend on the connection's
   character set. */

SET SQL DIALECT 3;

/* Trimming functions used by the area statistics:
   rtrim(ltrim(PRJLOSEREASONNUM)) = ''. Firebird has TRIM only. They take
   255 bytes, as the classic function library's ltrim and rtrim do, and
   their parameter and result are CHARACTER SET NONE: blanks are single
   bytes in GBK and no GBK trail byte is a blank, so trimming the raw bytes
   gives the same text, and the engine need not convert every call's
   parameter and result between GBK and Unicode. The sums call both once
   per project row; with GBK parameters those conversions were most of the
   sums' time. orvais-dbcheck --prepare declares them the same way. */
SET TERM ^ ;

CREATE FUNCTION LTRIM (S VARCHAR(255) CHARACTER SET NONE) RETURNS VARCHAR(255) CHARACTER SET NONE
AS
BEGIN
  RETURN TRIM(LEADING FROM S);
END^

CREATE FUNCTION RTRIM (S VARCHAR(255) CHARACTER SET NONE) RETURNS VARCHAR(255) CHARACTER SET NONE
AS
BEGIN
  RETURN TRIM(TRAILING FROM S);
END^

SET TERM ; ^

/* ---------------------------------------------------------------- */
/* Enterprise record: one row, identified by FULLCORPCODE.           */
/* The column order is fixed; the editor's insert and update         */
/* statements list all 56 columns in this order.                     */
/* ---------------------------------------------------------------- */
CREATE TABLE tbwycorpbasicinfo (
  CERTIFICATENUM             VARCHAR(50),
  CORPINTRO                  VARCHAR(2000),
  CORPTYPENUM                VARCHAR(10),
  PRINCIPALUNITNUM           VARCHAR(10),
  CORPLEVEL                  VARCHAR(10),
  REGISTERTYPENUM            VARCHAR(10),
  REGIONNUM                  VARCHAR(6),
  CORPNAME                   VARCHAR(100),
  PROVINCENUM                VARCHAR(6),
  CORPCODE                   VARCHAR(20),
  CITYNUM                    VARCHAR(6),
  OFFICEADDRESS              VARCHAR(200),
  BUSINESSREGISTERDATE       DATE,
  REPRESENTATIVEOFCORP       VARCHAR(20),
  BUSINESSLICENSENUM         VARCHAR(50),
  REGISTERMONEY              NUMERIC(15,2),
  CERTIFICATEISSUEORGNAME    VARCHAR(100),
  POSTCODE                   VARCHAR(10),
  MAILINGADDRESS             VARCHAR(200),
  TEL                        VARCHAR(50),
  CERTIFICATEISSUEDATE       DATE,
  FAX                        VARCHAR(50),
  WEBSITE                    VARCHAR(100),
  EMAIL                      VARCHAR(100),
  BUSINESSENDDATE            DATE,
  YEARLYCHECK                VARCHAR(20),
  CERTIFICATEDECLAREDATE     DATE,
  CERTIFICATEEXPIRATIONDATE  DATE,
  BUSINESSSCOPE              VARCHAR(500),
  FULLCORPCODE               VARCHAR(20),
  TOTALAREA                  NUMERIC(15,2),
  NUMOFDIRECTOR              INTEGER,
  NUMOFINTERMEIDATE          INTEGER,
  NUMOFSTAFF                 INTEGER,
  GENERALMANAGER             VARCHAR(20),
  REMARK                     VARCHAR(500),
  NUMOFREBUILTOLDCOMMUNITY   INTEGER,
  NUMOFCOMMUNITYAREAOVER5    INTEGER,
  OTHERBUILDING              NUMERIC(15,2),
  INDUSTRIALBUILDING         NUMERIC(15,2),
  BUSINESSBUILDING           NUMERIC(15,2),
  OFFICEBUILDING             NUMERIC(15,2),
  APARTMENTVILLA             NUMERIC(15,2),
  HIGHSTOREIESHOUSE          NUMERIC(15,2),
  MULTISTOREIESHOUSE         NUMERIC(15,2),
  PUBEQUIPFIXFUNDSYSTEM      INTEGER,
  CONSIGNFUND                NUMERIC(15,2),
  LASTYEARFROFITLOSS         NUMERIC(15,2),
  MANAGERSUM                 INTEGER,
  CERTIFICATEMANAGERSUM      INTEGER,
  CORPBIRTHDAY               DATE,
  CONSIGNFUNDPAYOUT          NUMERIC(15,2),
  LASTYEARTAXAFFIX           NUMERIC(15,2),
  BusinessScorpAssistant     VARCHAR(500),
  CorpOwnWord                VARCHAR(1000),
  BUSINESS_STATUS_CODE       VARCHAR(10)
);

/* Yearly maintenance funds held in custody; one row per year. */
CREATE TABLE TBConsignFundInfo (
  YEARNUM                INTEGER NOT NULL PRIMARY KEY,
  CONSIGNFUND            NUMERIC(15,2),
  CONSIGNFUNDPAYOUT      NUMERIC(15,2),
  CONSIGNFUNDAREA        NUMERIC(15,2),
  CONSIGNFUNDBALANCE     NUMERIC(15,2),
  PUBEQUIPFIXFUNDSYSTEM  INTEGER
);

/* Four picture slots. Exactly these two columns in this order: rows are
   inserted by position ("insert into tbwypicture values(n,null)"). */
CREATE TABLE tbwypicture (
  CORPPICNUM  INTEGER NOT NULL PRIMARY KEY,
  CORPPIC     BLOB SUB_TYPE 0
);

/* ---------------------------------------------------------------- */
/* Dictionaries                                                      */
/* ---------------------------------------------------------------- */

/* Registration types, a tree: Parentcode is null at the top level. */
CREATE TABLE tbRegisterTypeDic (
  RegisterTypeNum   VARCHAR(10) NOT NULL PRIMARY KEY,
  RegisterTypeName  VARCHAR(60),
  Parentcode        VARCHAR(10),
  HasChild          INTEGER,
  SELECTED          INTEGER
);
CREATE INDEX IDX_REGISTERTYPE_PARENT ON tbRegisterTypeDic (Parentcode);

/* Administrative divisions, six-digit codes. CITYNUM '000000' and
   REGIONNUM '000000' are catch-all entries offered everywhere. */
CREATE TABLE tbProvinceDic (
  PROVINCENUM   VARCHAR(6) NOT NULL PRIMARY KEY,
  PROVINCENAME  VARCHAR(50)
);

CREATE TABLE TBCITYDIC (
  CITYNUM      VARCHAR(6) NOT NULL PRIMARY KEY,
  CITYNAME     VARCHAR(50),
  ProvinceNum  VARCHAR(6)
);
CREATE INDEX IDX_CITY_PROVINCE ON TBCITYDIC (ProvinceNum);

CREATE TABLE TBREGIONDIC (
  REGIONNUM    VARCHAR(6) NOT NULL PRIMARY KEY,
  REGIONNAME   VARCHAR(50),
  ProvinceNum  VARCHAR(6),
  CITYNUM      VARCHAR(6)
);
CREATE INDEX IDX_REGION_PROVINCE_CITY ON TBREGIONDIC (ProvinceNum, CITYNUM);

/* Enterprise system types, listed in CORPTYPERANGE order. */
CREATE TABLE tbCorpTypeDic (
  CORPTYPENUM    VARCHAR(10) NOT NULL PRIMARY KEY,
  CORPTYPENAME   VARCHAR(50),
  CORPTYPERANGE  INTEGER
);

/* Qualification levels. */
CREATE TABLE tbcorpleveldic (
  CORPLEVEL      VARCHAR(10) NOT NULL PRIMARY KEY,
  CORPLEVELNAME  VARCHAR(50)
);

/* Units of the registered capital. */
CREATE TABLE TBPRINCIPALUNITDIC (
  PRINCIPALUNITNUM   VARCHAR(10) NOT NULL PRIMARY KEY,
  PRINCIPALUNITNAME  VARCHAR(50)
);

/* ---------------------------------------------------------------- */
/* Host tables that the enterprise information module only reads     */
/* ---------------------------------------------------------------- */

/* Management staff. */
CREATE TABLE tbWYManagementStaff (
  StaffSeq  INTEGER NOT NULL PRIMARY KEY,
  Name      VARCHAR(50),
  Sex       VARCHAR(2),
  Duty      VARCHAR(50),
  Tel       VARCHAR(50)
);

/* Roles of staff members: '006' legal representative, '001' general
   manager. A role may be held by more than one person. */
CREATE TABLE tbWyEmployeeRole (
  StaffSeq  INTEGER NOT NULL,
  RoleID    VARCHAR(10) NOT NULL,
  PRIMARY KEY (StaffSeq, RoleID)
);

/* Management systems (sets of rules): type '001' enterprise management,
   '002' financial management. */
CREATE TABLE TBCORPMANAGESYSTEMINFO (
  MANAGESYSTEMSEQ      INTEGER NOT NULL PRIMARY KEY,
  MANAGESYSTEMTYPENUM  VARCHAR(10),
  MANAGESYSTEMNAME     VARCHAR(100),
  ISSUEDATE            DATE,
  REMARK               VARCHAR(500)
);

/* Managed projects. Areas in ten thousand square metres. A project whose
   PRJLOSEREASONNUM is null or blank is still managed. The column names
   BusinessBuidling and IndustrialBuiding are spelt as the host has them. */
CREATE TABLE TBWYPROJECTS (
  PRJNUM              VARCHAR(20) NOT NULL PRIMARY KEY,
  PRJNAME             VARCHAR(100),
  PRJADDRESS          VARCHAR(200),
  REGIONNUM           VARCHAR(6),
  PRJSTARTDATE        DATE,
  MULTISTOREIESHOUSE  NUMERIC(15,2),
  HIGHSTOREIESHOUSE   NUMERIC(15,2),
  ApartmentVilla      NUMERIC(15,2),
  OfficeBuilding      NUMERIC(15,2),
  BusinessBuidling    NUMERIC(15,2),
  IndustrialBuiding   NUMERIC(15,2),
  OtherBuilding       NUMERIC(15,2),
  PRJLOSEREASONNUM    VARCHAR(10),
  PRJLOSEDATE         DATE
);

/* System information; readers use the first row. */
CREATE TABLE tbsysinfo (
  FullCorpCode  VARCHAR(20),
  CorpCode      VARCHAR(20),
  DBVERSION     VARCHAR(10)
);

COMMIT;
