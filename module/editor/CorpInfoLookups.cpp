// Dictionaries of the six lookup combos, the province → city → region
// cascade, and the after-open step of the enterprise record.
#include "Fm_CorpInfo.h"

#include "db/Columns.h"
#include "db/Statements.h"

#include "fbdata/DataSource.h"
#include "fbdata/Query.h"
#include "formkit/DBLookupCombo.h"
#include "formkit/DataItem.h"
#include "formkit/FormatDBEdit.h"

#include <QLineEdit>

namespace orva {

namespace {

// Opening a dictionary fetches every row, so a drop-down list is complete
// when it is first shown. The combo showing it fills its list once, at the
// move back to the first row, not also at the open and at the last row.
void openDictionary(fbd::Query *q)
{
    q->close();
    fk::withControlsUnaware(q, [q] {
        q->open();
        q->last();
    });
    q->first();
}

// A stored staff number as the integer it stands for: leading blanks and a
// sign are accepted, anything after the digits (trailing blanks included)
// is not, and the value must fit the staff table's 32-bit integer column.
bool staffNumber(const QString &text, int &out)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    const QStringView rest = QStringView(text).mid(i);
    if (rest.isEmpty() || rest.back() == QLatin1Char(' '))
        return false;
    bool ok = false;
    out = rest.toInt(&ok, 10);
    return ok;
}

} // namespace

void TFm_CorpInfo::LoadDictionaries()
{
    openDictionary(IBQ_CorpTypeDic);
    openDictionary(IBQ_ProvinceDic);
    openDictionary(IBQ_PRINCIPALUNITDIC);
    openDictionary(IBQ_CorpLevelDic);
    IBQ_CorpInfo->close();
    IBQ_CorpInfo->open(); // IBQ_CorpInfoAfterOpen runs here
    FormatDBEdit1->SetActive(true);
}

void TFm_CorpInfo::IBQ_CorpInfoAfterOpen(fbd::DataSet *)
{
    NarrowCities(nullptr);
    // Opening makes new field objects: the cascade is attached every time.
    IBQ_CorpInfo->fieldByName(QStringLiteral("ProvinceNum"))->setOnChange([this](fbd::Field *f) { NarrowCities(f); });
    IBQ_CorpInfo->fieldByName(QStringLiteral("CityNum"))->setOnChange([this](fbd::Field *f) { NarrowRegions(f); });

    ShowStaffNames();

    ComputeManageSystemCounts();
    ComputeAreaStatistics(false);
    ComputeAreaStatistics(true);
}

void TFm_CorpInfo::ShowStaffNames()
{
    auto showStaff = [this](const QString &column, QLineEdit *edit) {
        try {
            const QString text = IBQ_CorpInfo->fieldByName(column)->asString();
            if (text.trimmed().isEmpty()) {
                edit->setText(QString());
                return;
            }
            int seq = 0;
            if (!staffNumber(text, seq))
                return; // not a staff number: the box keeps its text
            QString name;
            GetStaffName(seq, name);
            edit->setText(name);
        } catch (const std::exception &) {
            // A failing name lookup leaves the box as it was.
        }
    };
    showStaff(QStringLiteral("RepresentativeOfCorp"), Edit1);
    showStaff(QStringLiteral("GeneralManager"), Edit2);
}

void TFm_CorpInfo::NarrowCities(fbd::Field *)
{
    if (IBQ_CorpInfo->isEditing())
        IBQ_CorpInfo->fieldByName(QStringLiteral("CityNum"))->clear(); // runs NarrowRegions once attached
    ReadCityList();
    NarrowRegions(nullptr);
}

void TFm_CorpInfo::ReadCityList()
{
    IBQ_CityDic->close();
    const QString province = IBQ_CorpInfo->fieldByName(QStringLiteral("ProvinceNum"))->asString();
    IBQ_CityDic->setSql(province.trimmed().isEmpty() ? db::kCitiesNoProvince : db::kCitiesOfProvince);
    IBQ_CityDic->paramByName(QStringLiteral("ProvinceNum")).setString(province);
    openDictionary(IBQ_CityDic);
}

void TFm_CorpInfo::NarrowRegions(fbd::Field *)
{
    if (IBQ_CorpInfo->isEditing())
        IBQ_CorpInfo->fieldByName(QStringLiteral("RegionNum"))->clear();
    ReadRegionList();
}

void TFm_CorpInfo::ReadRegionList()
{
    IBQ_Region->close();
    const QString city = IBQ_CorpInfo->fieldByName(QStringLiteral("CITYNUM"))->asString();
    IBQ_Region->setSql(city.trimmed().isEmpty() ? db::kRegionsNoCity : db::kRegionsOfCity);
    IBQ_Region->paramByName(QStringLiteral("ProvinceNum"))
        .setString(IBQ_CorpInfo->fieldByName(QStringLiteral("ProvinceNum"))->asString());
    IBQ_Region->paramByName(QStringLiteral("CITYNUM")).setString(city);
    openDictionary(IBQ_Region);
}

void TFm_CorpInfo::ShowMergedRecord()
{
    ReadCityList();
    ReadRegionList();
    ShowStaffNames();
    ShowRegisterTypeText(TrViwRegist_Type_Desc, IBQ_CorpInfo->fieldByName(db::kRegisterCode)->asString(),
                         db::kRegisterName, db::kRegisterCode, db::kRegisterTable);
}

int TFm_CorpInfo::StoredRecordCount()
{
    IBQ_Temp->close();
    IBQ_Temp->setSql(db::kCorpInfoCount);
    IBQ_Temp->setSingletonColumns(db::columns::count("COUNT"));
    IBQ_Temp->open();
    const int n = IBQ_Temp->isEmpty() ? 0 : int(IBQ_Temp->fields().front()->asInteger());
    IBQ_Temp->close();
    return n;
}

void TFm_CorpInfo::RxDBLookupCombo1KeyDown(fk::DBLookupCombo *Sender, int Key, Qt::KeyboardModifiers)
{
    if (Key != Qt::Key_Delete)
        return;
    EditCorpInfo();
    IBQ_CorpInfo->fieldByName(Sender->dataField())->clear();
}

} // namespace orva
