#pragma once
// The enterprise information editor: the module's one document window.
//
// Lifecycle, as the host sees it:
//   constructor  -> FormCreate   (bind data access, caption, AddChildForm)
//   first show   -> FormShow
//   close        -> FormCloseQuery, then FormClose (close action: free)
//   destructor   -> FormDestroy  (RemoveChildForm, unbind, free DM0Data,
//                                 release HostSystem)
// Handlers bound to controls and datasets run guarded: an error that
// escapes one is shown by the default error display (fk::showError).
//
// The behaviour lives beside the layout, one file per area:
//   Fm_CorpInfo.cpp        layout, lifecycle, record buttons' states
//   CorpInfoLookups.cpp    dictionaries and cascading location lookups
//   EditingAids.cpp        number rounding, key filter, hints, staff names
//   RegisterTypeTree.cpp   the registration-type tree (UtCorpInfoType)
//   SaveCorpInfo.cpp       validation, saving, cancelling, refreshing
//   pictures/              the four picture slots and their import
//   stats/                 area statistics and management-system counts
//   FundPage.cpp           the fund records page (dialog in ../fund)
//   RecordDraft.cpp        drafts of the unsaved entries, offered back on
//                          the next open (store in ../drafts)
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <map>
#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QMdiSubWindow;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QToolBar;
class QToolButton;

namespace fbd {
class DataSet;
class DataSource;
class Field;
class MemTable;
class Query;
class Transaction;
class UpdateSql;
} // namespace fbd

namespace fk {
class DBComboBox;
class DBDateEdit;
class DBEdit;
class DBGrid;
class DBLookupCombo;
class DBMemo;
class DosMove;
class FormatDBEdit;
class ImageToolBar;
class ImageView;
class TreeViewEdit;
} // namespace fk

namespace orva::drafts {
struct Draft;
}

namespace orva {

struct StoredPictureMark;

class TOpenDialog;
struct RegisterTreeState;
struct RecordDraftState;

class TFm_CorpInfo : public QWidget
{
    Q_OBJECT
public:
    // What happens to the window once it may close.
    enum TCloseAction { caNone, caHide, caFree, caMinimize };

    // `owner` becomes the parent (the host's main window; the launch then
    // moves the window into an MDI sub-window of it).
    explicit TFm_CorpInfo(QWidget *owner = nullptr);
    ~TFm_CorpInfo() override;

    // The MDI sub-window that frames the window, if any.
    QMdiSubWindow *mdiSubWindow() const;

    // ---- Toolbar -------------------------------------------------------
    QWidget *Panel1 = nullptr;
    QToolBar *ToolBar1 = nullptr;
    QToolButton *btnSave = nullptr;
    QToolButton *BtnRefresh = nullptr;
    QToolButton *btnCancel = nullptr;
    QToolButton *BtnClose = nullptr;

    // ---- Pages ---------------------------------------------------------
    QTabWidget *PC_CorpInfo = nullptr;
    QWidget *TabSheet1 = nullptr; // 0 企业基本情况
    QWidget *TabSheet6 = nullptr; // 1 专业维修资金代管情况
    QWidget *TabSheet5 = nullptr; // 2 管理物业建筑面积 (tab hidden)
    QWidget *TabSheet2 = nullptr; // 3 企业简介
    QWidget *TabSheet9 = nullptr; // 4 企业申报自述
    QWidget *TabSheet3 = nullptr; // 5 图片一
    QWidget *TabSheet4 = nullptr; // 6 图片二
    QWidget *TabSheet7 = nullptr; // 7 营业执照
    QWidget *TabSheet8 = nullptr; // 8 验资证明

    // ---- Page 0: the record form -----------------------------------------
    QScrollArea *ScrollBox1 = nullptr;
    QGroupBox *GroupBox3 = nullptr; // 基本信息
    QGroupBox *GroupBox7 = nullptr; // 联系方式
    QGroupBox *GroupBox4 = nullptr; // 资质情况

    fk::DBEdit *DBEdit1 = nullptr;          // CORPNAME
    QLineEdit *Edit1 = nullptr;             // legal representative's name
    QLineEdit *Edit2 = nullptr;             // general manager's name
    fk::DBEdit *DBEdt_CorpCode = nullptr;   // CORPCODE
    fk::DBLookupCombo *RxDBLookupCombo1 = nullptr; // PROVINCENUM
    fk::DBLookupCombo *RxDBLookupCombo2 = nullptr; // CITYNUM
    fk::DBLookupCombo *RxDBLookupCombo4 = nullptr; // REGIONNUM
    fk::DBDateEdit *DBDateEdit6 = nullptr;  // CORPBIRTHDAY
    fk::DBEdit *DBEdit10 = nullptr;         // BUSINESSLICENSENUM
    fk::TreeViewEdit *TrViwRegist_Type_Desc = nullptr; // REGISTERTYPENUM
    fk::DBDateEdit *DBDateEdit2 = nullptr;  // BUSINESSREGISTERDATE
    fk::DBDateEdit *DBDateEdit1 = nullptr;  // BUSINESSENDDATE
    fk::DBLookupCombo *RxDBLookupCombo7 = nullptr; // CORPTYPENUM
    fk::DBEdit *DBEdit11 = nullptr;         // REGISTERMONEY
    fk::DBLookupCombo *RxDBLookupCombo5 = nullptr; // PRINCIPALUNITNUM
    fk::DBEdit *DBEdit40 = nullptr;         // FinanceManageCount
    fk::DBMemo *DBMemo2 = nullptr;          // BUSINESSSCOPE
    fk::DBMemo *DBMemo4 = nullptr;          // BusinessScorpAssistant
    fk::DBMemo *DBMemo3 = nullptr;          // REMARK
    fk::DBEdit *DBEdit39 = nullptr;         // CorpManageCount (hidden)

    fk::DBEdit *DBEdit38 = nullptr;         // OFFICEADDRESS
    fk::DBEdit *DBEdit44 = nullptr;         // MAILINGADDRESS
    fk::DBEdit *DBEdit41 = nullptr;         // POSTCODE
    fk::DBEdit *DBEdit43 = nullptr;         // TEL
    fk::DBEdit *DBEdit42 = nullptr;         // FAX
    fk::DBEdit *DBEdit45 = nullptr;         // EMAIL
    fk::DBEdit *DBEdit46 = nullptr;         // WEBSITE

    fk::DBLookupCombo *RxDBLookupCombo3 = nullptr; // CORPLEVEL
    fk::DBEdit *DBEdit12 = nullptr;         // CERTIFICATENUM
    fk::DBComboBox *DBComboBox1 = nullptr;  // YEARLYCHECK
    fk::DBDateEdit *DBDateEdit5 = nullptr;  // CertificateDeclareDate
    fk::DBEdit *DBEdit13 = nullptr;         // CERTIFICATEISSUEORGNAME
    fk::DBDateEdit *DBDateEdit3 = nullptr;  // CERTIFICATEISSUEDATE (hidden)
    fk::DBDateEdit *DBDateEdit4 = nullptr;  // CERTIFICATEEXPIRATIONDATE (hidden)

    // ---- Page 2: project counts and area statistics (never reachable) -----
    QScrollArea *ScrollBox2 = nullptr;
    QGroupBox *GroupBox8 = nullptr;
    fk::DBEdit *DBEdit7 = nullptr; // NumOfCommunityAreaOver5
    fk::DBEdit *DBEdit8 = nullptr; // NumOfRebuiltOldCommunity
    QGroupBox *GroupBox1 = nullptr; // managed area
    QGroupBox *GroupBox2 = nullptr; // lost area
    // Category edits in field order: TotalArea, MultiStoreiesHouse,
    // HighStoreiesHouse, ApartmentVilla, OfficeBuilding, BusinessBuilding,
    // IndustrialBuilding, OtherBuilding.
    std::array<fk::DBEdit *, 8> AreaCurrentEdits{};
    std::array<fk::DBEdit *, 8> AreaLostEdits{};

    // ---- Pages 3 and 4 ---------------------------------------------------
    fk::DBMemo *DBMemo1 = nullptr; // CORPINTRO
    fk::DBMemo *DBMemo5 = nullptr; // CorpOwnWord

    // ---- Page 1: fund records ---------------------------------------------
    fk::DBGrid *dxDBGrid1 = nullptr;
    QWidget *FundButtonPanel = nullptr;
    QPushButton *btnConsignFundInsert = nullptr;
    QPushButton *btnConsignFundEdit = nullptr;
    QPushButton *btnConsignFundDelete = nullptr;
    QPushButton *btnConsignFundRefresh = nullptr;

    // ---- Pages 5 to 8: picture slots, indexed by slot number 1..4 -----------
    std::array<fk::ImageView *, 5> PMultiImage{};
    std::array<fk::ImageToolBar *, 5> ILMultiImageToolBar{};
    std::array<QToolButton *, 5> SpeedButton{};
    std::array<QLabel *, 5> PictureSizeNotice{};
    // True when the slot's view holds a picture that belongs to the slot.
    std::array<bool, 5> PicturePresent{};
    // Each slot as it was when last read from or written to the database:
    // its present flag and the view's picture (fk::ImageView::pictureKey). A slot
    // still so was not touched by the user; the save writes it with the
    // bytes stored now, not with what was read.
    std::array<bool, 5> PicturePresentAsRead{};
    std::array<quint64, 5> PictureKeyAsRead{};
    // Digest of the bytes each slot's row held when last read or written
    // (empty for an empty slot): what another user's change is told by.
    std::array<QByteArray, 5> PictureDigestAsRead{};
    // Digest of what a save wrote into a slot, kept until it commits.
    std::array<QByteArray, 5> PictureDigestWritten{};
    // The JPEG bytes of a picture the user accepted into the slot since it
    // was read (what a draft keeps of it).
    std::array<QByteArray, 5> PictureAcceptedBytes{};

    // ---- Non-visual components ------------------------------------------
    fbd::Transaction *IBTransaction1 = nullptr;
    fbd::Query *IBQ_CorpInfo = nullptr;
    fbd::UpdateSql *IBUpdateSQL1 = nullptr;
    fbd::DataSource *DS_CorpInfo = nullptr;
    fbd::Query *IBQ_ProvinceDic = nullptr;
    fbd::DataSource *DS_Province = nullptr;
    fbd::Query *IBQ_CityDic = nullptr;
    fbd::DataSource *DS_City = nullptr;
    fbd::Query *IBQ_Region = nullptr;
    fbd::DataSource *DS_Region = nullptr;
    fbd::Query *IBQ_CorpTypeDic = nullptr;
    fbd::DataSource *DS_CorpTypeDic = nullptr;
    fbd::Query *IBQ_CorpLevelDic = nullptr;
    fbd::DataSource *DS_CorpLevelDic = nullptr;
    fbd::Query *IBQ_PRINCIPALUNITDIC = nullptr;
    fbd::DataSource *DS_PRINCIPALUNITDIC = nullptr;
    fbd::Query *IBQ_Register = nullptr;
    fbd::Query *IBQ_Picture = nullptr;
    fbd::Query *IBQ_Temp = nullptr;
    fbd::Query *IBQ_ConsignFundInfo = nullptr;
    fbd::UpdateSql *IBU_ConsignFundInfo = nullptr;
    fbd::DataSource *DS_ConsignFundInfo = nullptr;
    fbd::MemTable *dxM_AreaCurrent = nullptr;
    fbd::DataSource *DS_AreaCurrent = nullptr;
    fbd::MemTable *dxM_AreaLost = nullptr;
    fbd::DataSource *DS_AreaLost = nullptr;
    fbd::MemTable *dxM_ManageSystem = nullptr;
    fbd::DataSource *DS_ManageSystem = nullptr;
    fk::DosMove *DosMove1 = nullptr;
    fk::FormatDBEdit *FormatDBEdit1 = nullptr;
    TOpenDialog *OD = nullptr;

    // ---- Lifecycle -------------------------------------------------------
    void FormCreate();
    void FormShow();
    void FormCloseQuery(bool &CanClose);
    void FormClose(TCloseAction &Action);
    void FormDestroy();
    void BtnCloseClick();

    // ---- Dictionaries and cascading lookups ----------------------------------
    void LoadDictionaries();
    void IBQ_CorpInfoAfterOpen(fbd::DataSet *DataSet);
    void NarrowCities(fbd::Field *Sender);
    void NarrowRegions(fbd::Field *Sender);
    // The city and region lists read for the record's province and city
    // as they are, nothing cleared (after a merge took other users' values).
    void ReadCityList();
    void ReadRegionList();
    // The staff names for the record's two staff numbers.
    void ShowStaffNames();
    // Every shown text follows the record after a merge put other users'
    // values into it: lists, tree text, staff names, bound controls.
    void ShowMergedRecord();
    // Rows of tbwycorpbasicinfo, read anew; more than one is told at open
    // and refuses every save.
    int StoredRecordCount();
    void DS_CorpInfoDataChange(fbd::DataSource *Sender, fbd::Field *Field);
    void RxDBLookupCombo1KeyDown(fk::DBLookupCombo *Sender, int Key, Qt::KeyboardModifiers Shift);

    // ---- Registration-type tree ---------------------------------------------
    void BuildRegisterTypeTree();
    void ShowRegisterTypeText(fk::TreeViewEdit *TreeEdit, const QString &Code, const QString &NameColumn,
                              const QString &CodeColumn, const QString &TableName);
    void SyncTreeSelection(fk::TreeViewEdit *TreeEdit);
    // The text the tree edit shows for a registration-type code ("" when
    // the dictionary has no such entry); reads on a query of its own.
    QString RegisterTypeTextOf(const QString &Code);
    void ClearTreeValue(fk::TreeViewEdit *TreeEdit, fbd::DataSet *DataSet, const QString &FieldName);
    void FreeNodeMessages();
    void TrViwRegist_Type_DescDropDown();
    void TrViwRegist_Type_DescCloseUp();
    void TrViwRegist_Type_DescKeyDown(int Key, Qt::KeyboardModifiers Shift);

    // ---- Editing aids and staff names ------------------------------------
    void ClearImeNames();
    void ClearGroupImeNames(QGroupBox *GroupBox);
    void HookNumberFormatting();
    void FormatNumberOnExit(fk::DBEdit *Sender);
    void GetStaffName(qint64 StaffSeq, QString &Name);
    void DBEdit1KeyPress(QChar &Key);
    void DBEdit6Change(fk::DBEdit *Sender);
    void DBMemo2Enter();
    void DBMemo2Exit();

    // ---- Validation and saving --------------------------------------------
    bool SaveCorpInfo();
    QString GetSysFullCorpCode();
    QString GetSysCorpCode();
    bool CheckDateEdit(fk::DBDateEdit *DateEdit);
    void btnSaveClick();
    void BtnRefreshClick();
    void btnCancelClick();

    // ---- Pictures ----------------------------------------------------------
    void EnsurePictureRows();
    void LoadPictures();
    // Per picture row, what proves its stored picture unchanged since this
    // process read it (slot number to mark); empty when the engine cannot
    // say.
    std::map<int, StoredPictureMark> ReadPictureMarks();
    void ReloadPictureSlot(int Slot);
    void PMultiImageKeyDown(int Slot, int Key, Qt::KeyboardModifiers Shift);
    void PMultiImage1KeyDown(int Key, Qt::KeyboardModifiers Shift) { PMultiImageKeyDown(1, Key, Shift); }
    void PMultiImage2KeyDown(int Key, Qt::KeyboardModifiers Shift) { PMultiImageKeyDown(2, Key, Shift); }
    void PMultiImage3KeyDown(int Key, Qt::KeyboardModifiers Shift) { PMultiImageKeyDown(3, Key, Shift); }
    void PMultiImage4KeyDown(int Key, Qt::KeyboardModifiers Shift) { PMultiImageKeyDown(4, Key, Shift); }
    // Writes the slots marked in Write (1..4) from their views.
    void SavePictures(const std::array<bool, 5> &Write);
    // Shows stored bytes in a slot as read from its row (empty: no
    // picture), the slot untouched afterwards.
    void ShowPictureBytes(int Slot, const QByteArray &Bytes);
    static QByteArray PictureDigest(const QByteArray &bytes);
    // The name of a slot's picture among the fields of a merge of the
    // record ("CORPPIC1" to "CORPPIC4").
    static QString PictureMergeName(int Slot) { return QStringLiteral("CORPPIC") + QString::number(Slot); }
    void NotePictureAsRead(int Slot);
    bool PictureTouched(int Slot) const;
    QString MakeTempJpegName();
    void SpeedButton1Click(QObject *Sender);

    // ---- Statistics --------------------------------------------------------
    void ComputeManageSystemCounts();
    QString CountManageSystems(const QString &TypeCode);
    void ComputeAreaStatistics(bool Lost);

    // ---- Fund records page -------------------------------------------------
    void PC_CorpInfoChange();
    void btnConsignFundRefreshClick();
    void btnConsignFundInsertClick();
    void btnConsignFundEditClick();
    void btnConsignFundDeleteClick();
    void dxDBGrid1DblClick();
    void DS_ConsignFundInfoDataChange(fbd::DataSource *Sender, fbd::Field *Field);
    void IBQ_ConsignFundInfoAfterInsert(fbd::DataSet *DataSet);
    void IBQ_ConsignFundInfoAfterPost(fbd::DataSet *DataSet);
    void IBQ_ConsignFundInfoAfterDelete(fbd::DataSet *DataSet);
    void IBQ_ConsignFundInfoAfterCancel(fbd::DataSet *DataSet);

    // ---- Drafts of the unsaved entries ---------------------------------------
    // A field's entry was taken (left, chosen, a picture accepted): the
    // draft is written once the event loop is idle, off this thread.
    void ScheduleDraft();
    // A keystroke in a field: the draft follows a second after the last one.
    void DraftKeystroke();
    // Takes the entries now and hands them to the writer (or writes them
    // on this thread and waits, `wait`). Nothing while the record is not
    // being edited; an editing without changes removes this window's draft.
    void WriteDraft(bool wait = false);
    // The entries reached the database or were thrown away: the draft of
    // this window goes. `saved`: after a save, when another window's later
    // draft stays, the user is told.
    void RemoveDraft(bool saved = false);
    // On show: a draft left for this record is offered back, then the fund
    // dialog's drafts of this database (a restored one opens the dialog).
    void OfferDraft();
    void OfferFundDrafts();
    // A fund draft the next fund dialog shown puts back.
    const drafts::Draft *FundDraftToApply = nullptr;
    // The draft file of the enterprise record of this database.
    QString DraftFile() const;
    bool DraftsEnabled() const;

    // Puts the enterprise record into editing unless it is editing or
    // inserting already (an empty table starts the new record).
    void EditCorpInfo();

    // Another user removed the stored record while it was being edited:
    // the entries became a new record, which the next save inserts (the
    // new-record conflict check does not apply to it).
    bool RecordRemovedMeanwhile = false;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void createComponents();
    void createLayout();
    QWidget *createRecordPage();
    QWidget *createStatisticsPage();
    QWidget *createMemoPage(fk::DBMemo *&memo, const QString &name, const QString &field, int limit,
                            const QString &hint);
    QWidget *createFundPage();
    QWidget *createPicturePage(int slot);
    void nameWholePageControls();
    void bindHandlers();

    bool m_formShown = false;
    // The area sums found the database's ltrim/rtrim unusable and said so
    // once; later computations leave the figures empty without a box.
    bool m_trimNoticeShown = false;
    std::unique_ptr<RegisterTreeState> m_tree;
    struct DraftStateDeleter
    {
        void operator()(RecordDraftState *state) const;
    };
    std::unique_ptr<RecordDraftState, DraftStateDeleter> m_draft;
    void createDraftState();
    void applyDraft(const drafts::Draft &draft, bool rowGone);
};

// The message about a table holding `rows` enterprise records (more than
// one), at open or at a refused save.
QString tooManyRecordsText(int rows, bool atOpen);

// The editor window while it exists (cleared when it is destroyed).
extern QPointer<TFm_CorpInfo> Fm_CorpInfo;

} // namespace orva
