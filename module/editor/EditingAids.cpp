// Small aids on the record form: two-decimal rounding, the file-name
// character filter of the name, hints that show long texts, Enter in the
// three memos, and staff names.
#include "Fm_CorpInfo.h"

#include "db/Columns.h"
#include "db/Statements.h"

#include "fbdata/Query.h"
#include "formkit/DBEdit.h"
#include "formkit/DosMove.h"
#include "formkit/NumberFormat.h"

#include <QGroupBox>

namespace orva {

// Showing the window empties the preset keyboard input method of the entry
// controls in six group boxes and of the introduction memo, so that giving
// them the focus does not switch the input method. Qt widgets carry no
// per-control input-method name: nothing is preset and nothing needs
// emptying, and the steps stay in the show sequence.
void TFm_CorpInfo::ClearImeNames()
{
    for (QGroupBox *box : {GroupBox1, GroupBox2, GroupBox3, GroupBox4, GroupBox7, GroupBox8})
        ClearGroupImeNames(box);
    // DBMemo1 (the introduction) would be emptied here; DBMemo5 keeps its
    // preset. Neither has one in Qt.
}

void TFm_CorpInfo::ClearGroupImeNames(QGroupBox *) {}

void TFm_CorpInfo::HookNumberFormatting()
{
    for (QGroupBox *box : {GroupBox3, GroupBox4}) {
        for (QObject *child : box->children()) {
            auto *edit = qobject_cast<fk::DBEdit *>(child);
            if (!edit)
                continue;
            fbd::Field *f = edit->field();
            if (f && f->isFloatingOrDecimal())
                edit->onExit = [this](fk::DBEdit *e) { FormatNumberOnExit(e); };
        }
    }
}

void TFm_CorpInfo::FormatNumberOnExit(fk::DBEdit *Sender)
{
    fbd::DataSet *ds = Sender->dataSet();
    if (Sender->text().trimmed().isEmpty() || !ds || !ds->isEditing())
        return;
    fbd::Field *f = Sender->field();
    if (f && f->kind() == fbd::FieldKind::Numeric) {
        // Exact: two places from the field's own digits, never a double.
        if (f->isNull())
            return;
        try {
            const QString rounded = fk::formatDecimal(QStringLiteral("0.00"), f->asString());
            if (rounded != f->asString())
                f->setString(rounded);
        } catch (const std::exception &) {
        }
        return;
    }
    bool ok = false;
    const double value = Sender->text().trimmed().toDouble(&ok);
    if (!ok)
        return; // the field keeps what the edit put there
    try {
        const double rounded = fk::formatFloat(QStringLiteral("0.00"), value).toDouble(&ok);
        if (ok)
            Sender->field()->setFloat(rounded);
    } catch (const std::exception &) {
    }
}

void TFm_CorpInfo::GetStaffName(qint64 StaffSeq, QString &Name)
{
    IBQ_Temp->close();
    IBQ_Temp->setSql(db::staffNameSql(StaffSeq));
    IBQ_Temp->setSingletonColumns(db::columns::staffName());
    IBQ_Temp->open();
    if (!IBQ_Temp->isEmpty())
        Name = IBQ_Temp->fieldByName(QStringLiteral("name"))->asString();
}

void TFm_CorpInfo::DBEdit1KeyPress(QChar &Key)
{
    static const QString refused = QStringLiteral("\"*/:<>?\\|");
    if (refused.contains(Key))
        Key = QChar(0);
}

void TFm_CorpInfo::DBEdit6Change(fk::DBEdit *Sender)
{
    Sender->setToolTip(Sender->text());
}

void TFm_CorpInfo::DBMemo2Enter()
{
    DosMove1->setActive(false);
}

void TFm_CorpInfo::DBMemo2Exit()
{
    DosMove1->setActive(true);
}

} // namespace orva
