/* Dictionaries of the enterprise record other than the divisions:
   registration types, enterprise system types, qualification levels and
   units of the registered capital. UTF-8 text; the database stores GBK. */

SET NAMES UTF8;

/* Registration types of enterprises (企业登记注册类型), as a tree.
   Grouping entries (HasChild 1) cannot be chosen (SELECTED 0); every leaf
   can. Under 200 the joint-stock entry carries the short name
   "股份有限公司", the same as 160 under 100; the editor tells the two apart. */
INSERT INTO tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, HasChild, SELECTED) VALUES ('100', '内资企业', NULL, 1, 0);
INSERT INTO tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, HasChild, SELECTED) VALUES ('110', '国有企业', '100', 0, 1);
INSERT INTO tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, HasChild, SELECTED) VALUES ('120', '集体企业', '100', 0, 1);
INSERT INTO tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, HasChild, SELECTED) VALUES ('130', '股份合作企业', '100', 0, 1);
INSERT INTO tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, HasChild, SELECTED) VALUES ('140', '联营企业', '100', 1, 0);
INSERT INTO tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, HasChild, SELECTED) VALUES ('141', '国有联营企业', '140', 0, 1);
INSERT INTO tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, HasChild, SELECTED) VALUES ('142', '集体联营企业', '140', 0, 1);
INSERT INTO tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, HasChild, SELECTED) VALUES ('143', '国有与集体联营企业', '140', 0, 1);
INSERT INTO tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, HasChild, SELECTED) VALUES ('149', '其他联营企业', '140', 0, 1);
INSERT INTO tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, HasChild, SELECTED) VALUES ('150', '有限责任公司', '100', 1, 0);
INSERT INTO tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, HasChild, SELECTED) VALUES ('151', '国有独资公司', '150', 0, 1);
INSERT INTO tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, HasChild, SELECTED) VALUES ('159', '其他有限责任公司', '150', 0, 1);
INSERT INTO tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, HasChild, SELECTED) VALUES ('160', '股份有限公司', '100', 0, 1);
INSERT INTO tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, HasChild, SELECTED) VALUES ('170', '私营企业', '100', 1, 0);
INSERT INTO tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, HasChild, SELECTED) VALUES ('171', '私营独资企业', '170', 0, 1);
INSERT INTO tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, HasChild, SELECTED) VALUES ('172', '私营合伙企业', '170', 0, 1);
INSERT INTO tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, HasChild, SELECTED) VALUES ('173', '私营有限责任公司', '170', 0, 1);
INSERT INTO tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, HasChild, SELECTED) VALUES ('174', '私营股份有限公司', '170', 0, 1);
INSERT INTO tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, HasChild, SELECTED) VALUES ('190', '其他企业', '100', 0, 1);
INSERT INTO tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, HasChild, SELECTED) VALUES ('200', '港、澳、台商投资企业', NULL, 1, 0);
INSERT INTO tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, HasChild, SELECTED) VALUES ('210', '合资经营企业（港或澳、台资）', '200', 0, 1);
INSERT INTO tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, HasChild, SELECTED) VALUES ('220', '合作经营企业（港或澳、台资）', '200', 0, 1);
INSERT INTO tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, HasChild, SELECTED) VALUES ('230', '港、澳、台商独资经营企业', '200', 0, 1);
INSERT INTO tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, HasChild, SELECTED) VALUES ('240', '股份有限公司', '200', 0, 1);
INSERT INTO tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, HasChild, SELECTED) VALUES ('290', '其他港、澳、台商投资企业', '200', 0, 1);
INSERT INTO tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, HasChild, SELECTED) VALUES ('300', '外商投资企业', NULL, 1, 0);
INSERT INTO tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, HasChild, SELECTED) VALUES ('310', '中外合资经营企业', '300', 0, 1);
INSERT INTO tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, HasChild, SELECTED) VALUES ('320', '中外合作经营企业', '300', 0, 1);
INSERT INTO tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, HasChild, SELECTED) VALUES ('330', '外资企业', '300', 0, 1);
INSERT INTO tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, HasChild, SELECTED) VALUES ('340', '外商投资股份有限公司', '300', 0, 1);
INSERT INTO tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, HasChild, SELECTED) VALUES ('390', '其他外商投资企业', '300', 0, 1);

/* Enterprise system types. The list is shown in CORPTYPERANGE order,
   which is not the order of the codes. */
INSERT INTO tbCorpTypeDic (CORPTYPENUM, CORPTYPENAME, CORPTYPERANGE) VALUES ('01', '国有', 1);
INSERT INTO tbCorpTypeDic (CORPTYPENUM, CORPTYPENAME, CORPTYPERANGE) VALUES ('02', '集体', 2);
INSERT INTO tbCorpTypeDic (CORPTYPENUM, CORPTYPENAME, CORPTYPERANGE) VALUES ('09', '其他', 9);
INSERT INTO tbCorpTypeDic (CORPTYPENUM, CORPTYPENAME, CORPTYPERANGE) VALUES ('03', '股份制', 3);
INSERT INTO tbCorpTypeDic (CORPTYPENUM, CORPTYPENAME, CORPTYPERANGE) VALUES ('04', '私营', 4);
INSERT INTO tbCorpTypeDic (CORPTYPENUM, CORPTYPENAME, CORPTYPERANGE) VALUES ('06', '外资', 6);
INSERT INTO tbCorpTypeDic (CORPTYPENUM, CORPTYPENAME, CORPTYPERANGE) VALUES ('05', '中外合资', 5);

/* Qualification levels of property-management enterprises. */
INSERT INTO tbcorpleveldic (CORPLEVEL, CORPLEVELNAME) VALUES ('1', '一级');
INSERT INTO tbcorpleveldic (CORPLEVEL, CORPLEVELNAME) VALUES ('2', '二级');
INSERT INTO tbcorpleveldic (CORPLEVEL, CORPLEVELNAME) VALUES ('3', '三级');
INSERT INTO tbcorpleveldic (CORPLEVEL, CORPLEVELNAME) VALUES ('4', '暂定');

/* Units of the registered capital. */
INSERT INTO TBPRINCIPALUNITDIC (PRINCIPALUNITNUM, PRINCIPALUNITNAME) VALUES ('01', '人民币');
INSERT INTO TBPRINCIPALUNITDIC (PRINCIPALUNITNUM, PRINCIPALUNITNAME) VALUES ('02', '美元');
INSERT INTO TBPRINCIPALUNITDIC (PRINCIPALUNITNUM, PRINCIPALUNITNAME) VALUES ('03', '港币');
INSERT INTO TBPRINCIPALUNITDIC (PRINCIPALUNITNUM, PRINCIPALUNITNAME) VALUES ('04', '欧元');
INSERT INTO TBPRINCIPALUNITDIC (PRINCIPALUNITNUM, PRINCIPALUNITNAME) VALUES ('05', '日元');

COMMIT;
