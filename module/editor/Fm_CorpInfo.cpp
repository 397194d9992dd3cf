/*
 * Builds the window in which one enterprise record is edited, binds its controls to the database
 * and governs its life from first show to destruction. The constructor makes the datasets first,
 * then the pages bound to them, then the event bindings, and each stage uses the pointers the one
 * before has set. Nothing is read until the first show, when FormShow starts the transaction and
 * opens the dictionaries and the record. From then on the editing state of IBQ_CorpInfo decides
 * which toolbar buttons are enabled and whether closing asks a question. Destruction keeps unsaved
 * entries as a draft before it releases the data module and the host.
 */
#include "Fm_CorpInfo.h"

#include "RegisterTypeTree.h"
#include "pictures/OpenDialog.h"
#include "ut0Data.h"
#include "ut9GVariable.h"

#include "db/Statements.h"

#include "fbdata/DataSource.h"
#include "fbdata/MemTable.h"
#include "fbdata/Query.h"
#include "fbdata/Transaction.h"
#include "fbdata/UpdateSql.h"
#include "formkit/WaitCursor.h"
#include "formkit/Accessibility.h"
#include "formkit/DBComboBox.h"
#include "formkit/DBDateEdit.h"
#include "formkit/IconCache.h"
#include "formkit/DBEdit.h"
#include "formkit/DBGrid.h"
#include "formkit/DBLookupCombo.h"
#include "formkit/DBMemo.h"
#include "formkit/DosMove.h"
#include "formkit/Fonts.h"
#include "formkit/FormatDBEdit.h"
#include "formkit/Guard.h"
#include "formkit/ImageToolBar.h"
#include "formkit/ImageView.h"
#include "formkit/Look.h"
#include "formkit/MessageDlg.h"
#include "formkit/TreeViewEdit.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <string>

namespace orva {

// A QPointer turns null by itself when the window is destroyed, so code that holds on to this
// variable can test it after the window has freed itself on close.
QPointer<TFm_CorpInfo> Fm_CorpInfo;

namespace {

// Returns the pointer with its own type, so that an object can be created, named and assigned in
// one expression. The names matter beyond display: createLayout finds the close shortcut again by
// its object name. They are read as Latin-1, so a name must not contain other characters.
template <typename T>
T *named(T *obj, const char *name)
{
    obj->setObjectName(QString::fromLatin1(name));
    return obj;
}

// A label right-aligned against its control; required fields get a red
// asterisk immediately left of the label's text. The label is made in the
// control's own parent, so that screen readers find it as the control's
// label ("labelled by"); the asterisk is part of its rich text.
QLabel *fieldLabel(QWidget *parent, const QString &text, QWidget *buddy, bool required, const char *name)
{
    QString markup = fk::fieldLabelMarkup(text, required);
    // A label on two lines stays within a row and a half of the form.
    if (text.contains(QLatin1Char('\n')))
        markup = QStringLiteral("<div style=\"line-height:85%;\">%1</div>").arg(markup);
    // The format first: the markup is then parsed once, as rich text.
    auto *label = new QLabel(parent);
    // The format is fixed before any text arrives, because a QLabel left on automatic detection
    // would guess from the text whether it is rich or plain.
    label->setTextFormat(Qt::RichText);
    label->setText(markup);
    label->setObjectName(QStringLiteral("lbl_") + QString::fromLatin1(name));
    // The left margin keeps the text off the control of the pair before.
    label->setContentsMargins(fk::dp(6, parent), 0, 2, 0);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Without a control to pair with, the label is plain text on the form and gets no link for
    // screen readers.
    if (buddy)
        fk::pairLabel(label, buddy, required, text);
    return label;
}

// The edit shows and writes one column of whatever dataset the source points to: the enterprise
// record, or one of the memory tables when the figure is computed. The column name is resolved
// through the source, so the dataset need not be open yet when the control is made.
fk::DBEdit *dbEdit(QWidget *parent, const char *name, fbd::DataSource *ds, const QString &field)
{
    auto *e = named(new fk::DBEdit(parent), name);
    e->setDataSource(ds);
    e->setDataField(field);
    return e;
}

fk::DBDateEdit *dateEdit(QWidget *parent, const char *name, fbd::DataSource *ds, const QString &field)
{
    auto *e = named(new fk::DBDateEdit(parent), name);
    e->setDataSource(ds);
    e->setDataField(field);
    return e;
}

// Two datasets meet in this combo. The value is stored in column field of ds, while the rows on
// offer come from list, where key is compared with the stored value and display is what the user
// reads. For the province combo, PROVINCENUM is stored and PROVINCENAME is shown. The list may be
// refilled later, as the city and region lists are, without touching these bindings.
fk::DBLookupCombo *lookup(QWidget *parent, const char *name, fbd::DataSource *ds, const QString &field,
                          fbd::DataSource *list, const QString &key, const QString &display)
{
    auto *c = named(new fk::DBLookupCombo(parent), name);
    c->setDataSource(ds);
    c->setDataField(field);
    c->setListSource(list);
    c->setKeyField(key);
    c->setDisplayField(display);
    c->setMaxVisibleItems(8);
    return c;
}

// The record form's boxes start their rows right under the title's
// characters: the style keeps room for the font's whole line height above
// the frame, which with the CJK faces is a third more than the characters
// need, and the designed box heights leave no room for it.
class RecordGroupBox : public QGroupBox
{
public:
    // The margin is tightened in the constructor as well, since the change events handled below
    // arrive only when font or style change later.
    RecordGroupBox(const QString &title, QWidget *parent) : QGroupBox(title, parent) { tighten(); }

protected:
    void changeEvent(QEvent *e) override
    {
        // The base class goes first: on a font or style change it works out the frame margins
        // afresh, which puts back the full title height. Tightening before that call would be
        // overwritten.
        QGroupBox::changeEvent(e);
        if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
            tighten();
    }

private:
    void tighten()
    {
        const QFontMetrics fm = fontMetrics();
        QMargins m = contentsMargins();
        // Half the descent is enough below the characters of the title. With an ascent of 12 and a
        // descent of 4 the limit is 12 + 4 / 2 = 14, so a top margin of 20 becomes 14. Taking the
        // smaller value leaves a margin of 10 at 10, which also makes repeated calls harmless.
        m.setTop(std::min(m.top(), fm.ascent() + fm.descent() / 2));
        setContentsMargins(m);
    }
};

// Grid of up to three label-and-control pairs a row: label columns 0, 2, 4
// keep their width, control columns 1, 3, 5 share the rest equally. The
// controls' own size hints are ignored across the row, so that every box
// with the same width and the same column minimums (alignPairColumns) puts
// its three control columns at the same places. The box has its designed
// height; the rows are packed as in the design (fitRowHeights).
QGridLayout *pairGrid(QGroupBox *box, int designHeight)
{
    // The fixed height has to hold the rows that fitRowHeights makes. The first box has five rows
    // of 20 and the memo row of 101, together 201 of its 233 design pixels, which leaves 32 for
    // title and frame. The contact box uses 60 of 79 and the qualification box 40 of 60. A new row
    // needs a larger number at the call.
    box->setFixedHeight(fk::dp(designHeight, box));
    auto *g = new QGridLayout(box);
    g->setContentsMargins(fk::dp(6, box), 0, fk::dp(8, box), 0);
    g->setHorizontalSpacing(0);
    g->setVerticalSpacing(0);
    // The loop stretches columns 1, 3 and 5 equally. Label columns keep a stretch of 0, so that
    // extra window width goes to the controls.
    for (int c = 0; c < 3; ++c)
        g->setColumnStretch(2 * c + 1, 1);
    return g;
}

// Single-line controls of the pair grids are 20 design pixels high, rows
// touching, as the record form was drawn; memos keep their height.
void fitRowHeights(const QList<QGridLayout *> &grids, const QWidget *w)
{
    // Memos are recognised as scroll areas and keep the height they were given, and labels are
    // left free because some have two lines. The null test is needed because a layout item may
    // hold a nested layout or a spacer instead of a widget.
    auto fit = [w](QWidget *control) {
        if (control && !qobject_cast<QAbstractScrollArea *>(control) && !qobject_cast<QLabel *>(control))
            control->setFixedHeight(fk::dp(20, w));
    };
    for (QGridLayout *g : grids) {
        for (int i = 0; i < g->count(); ++i) {
            QLayoutItem *item = g->itemAt(i);
            fit(item->widget());
            // The capital and its unit sit in a nested row layout, so the items of such a layout
            // are fitted too. The descent is one level deep; a control nested deeper would keep
            // its own height.
            if (QLayout *inner = item->layout())
                for (int j = 0; j < inner->count(); ++j)
                    fit(inner->itemAt(j)->widget());
        }
    }
}

// Gives the same columns of every grid the same minimum width: the widest
// label of the column in any box, and for the controls at least 120 design
// pixels or the widest minimum a control of the column needs.
void alignPairColumns(const QList<QGridLayout *> &grids, const QWidget *w)
{
    // This pass comes before the measuring, because an item whose horizontal policy is Ignored
    // reports only a minimum width that was set explicitly, not the one from its size hint.
    // Measured the other way round, a control with a wide hint could push its column out.
    for (QGridLayout *g : grids) {
        for (int i = 0; i < g->count(); ++i) {
            int row = 0, col = 0, rowSpan = 0, colSpan = 0;
            g->getItemPosition(i, &row, &col, &rowSpan, &colSpan);
            // Even columns hold labels, whose size hints are still needed for the measurement
            // below, so their policy is not touched.
            if (col % 2 == 0)
                continue;
            if (QWidget *control = g->itemAt(i)->widget()) {
                QSizePolicy p = control->sizePolicy();
                p.setHorizontalPolicy(QSizePolicy::Ignored);
                control->setSizePolicy(p);
            } else if (QLayout *inner = g->itemAt(i)->layout()) {
                for (int j = 0; j < inner->count(); ++j) {
                    if (QWidget *part = inner->itemAt(j)->widget()) {
                        QSizePolicy p = part->sizePolicy();
                        p.setHorizontalPolicy(QSizePolicy::Ignored);
                        part->setSizePolicy(p);
                    }
                }
            }
        }
    }
    // Each column is first measured across all grids and then set in all of them, so that the
    // boxes line up under one another. Labels count with their size hint and controls with their
    // minimum. The capital row, for example, needs 57 + 2 + 68 = 127 before scaling, more than the
    // floor of 120, so the second control column gets 127 in every box.
    for (int col = 0; col < 6; ++col) {
        int width = col % 2 ? fk::dp(120, w) : 0;
        for (QGridLayout *g : grids) {
            for (int i = 0; i < g->count(); ++i) {
                int r = 0, c = 0, rs = 0, cs = 0;
                g->getItemPosition(i, &r, &c, &rs, &cs);
                if (c != col)
                    continue;
                QLayoutItem *item = g->itemAt(i);
                width = std::max(width, col % 2 ? item->minimumSize().width() : item->sizeHint().width());
            }
        }
        for (QGridLayout *g : grids)
            g->setColumnMinimumWidth(col, width);
    }
}

// A document window's frame closes it with Ctrl+F4 itself; two shortcuts on
// one key would cancel each other, so the window's own close key only acts
// while it has no frame.
class FrameShortcutSwitch : public QObject
{
public:
    // The switch is a child of the shortcut it governs, so it is deleted together with it and its
    // pointer cannot outlive the shortcut. The filter does not set a starting state: the shortcut
    // stays enabled until the window first changes its parent.
    FrameShortcutSwitch(QWidget *window, QShortcut *shortcut) : QObject(shortcut), m_shortcut(shortcut)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The event arrives after the parent has changed, so parentWidget() already gives the new
        // one. Inside a document frame the cast succeeds and the shortcut goes off; taken out of
        // the frame, or put into some other widget, it comes on again. The static cast holds
        // because the filter is installed on a widget alone.
        if (event->type() == QEvent::ParentChange)
            m_shortcut->setEnabled(!qobject_cast<QMdiSubWindow *>(static_cast<QWidget *>(watched)->parentWidget()));
        // The event is only observed; returning true here would keep the window itself from
        // handling it.
        return false;
    }

private:
    QShortcut *m_shortcut;
};

QIcon toolbarIcon(QWidget *w, QStyle::StandardPixmap sp)
{
    return fk::standardIcon(w, sp);
}

} // namespace

TFm_CorpInfo::TFm_CorpInfo(QWidget *owner) : QWidget(owner), m_tree(std::make_unique<RegisterTreeState>())
{
    setObjectName(QStringLiteral("Fm_CorpInfo"));
    fk::installFontSubstitutions();
    setFont(fk::designFont());
    fk::applyButtonFace(this);
    resize(fk::dp(740, this), fk::dp(558, this));
    // The order is binding. The layout hands data sources to the controls, so the components must
    // exist; the handlers are attached to components and controls alike; FormCreate then gives the
    // finished window to the data module and the host.
    createComponents();
    createLayout();
    bindHandlers();
    FormCreate();
}

TFm_CorpInfo::~TFm_CorpInfo()
{
    // This runs in the destructor body, while the datasets and controls still exist: as child
    // objects they are deleted later, by the base class. The draft and the unbinding depend on
    // that.
    FormDestroy();
    // Closed or freed on its own, the window takes its frame along. (While
    // the frame itself is being destroyed it is no QMdiSubWindow any more.)
    if (QMdiSubWindow *sub = mdiSubWindow())
        sub->deleteLater();
}

QMdiSubWindow *TFm_CorpInfo::mdiSubWindow() const
{
    // The result is null when the window stands alone or lies in some other container, and callers
    // use that to choose between acting on the frame and acting on the window.
    return qobject_cast<QMdiSubWindow *>(parentWidget());
}

// ---------------------------------------------------------------------------
// Non-visual components, in the order the data module binds them.

void TFm_CorpInfo::createComponents()
{
    // One transaction serves every query of the window. With read_committed and rec_version a
    // query sees the latest committed rows even while another user holds a newer, uncommitted
    // version. With nowait a lock conflict raises an error at once instead of making the window
    // hang until the other side finishes.
    IBTransaction1 = named(new fbd::Transaction(this), "IBTransaction1");
    IBTransaction1->setParams({QStringLiteral("read_committed"), QStringLiteral("rec_version"),
                               QStringLiteral("nowait")});

    // Assigning the shared transaction here is what puts a new query under the start made in
    // FormShow. No query is opened by this helper.
    auto query = [this](const char *name, const QString &sql) {
        auto *q = named(new fbd::Query(this), name);
        q->setTransaction(IBTransaction1);
        q->setSql(sql);
        return q;
    };
    auto source = [this](const char *name, fbd::DataSet *ds) {
        auto *s = named(new fbd::DataSource(this), name);
        s->setDataSet(ds);
        return s;
    };

    IBQ_CorpInfo = query("IBQ_CorpInfo", db::kCorpInfoSelect);
    IBUpdateSQL1 = named(new fbd::UpdateSql(this), "IBUpdateSQL1");
    // A query by itself only reads. The update object supplies the statements for re-reading,
    // changing, inserting and deleting a row, so a column added to the select must be carried
    // through these statements as well if it is to be saved.
    IBUpdateSQL1->refreshSql = db::corpInfoRefreshSql();
    IBUpdateSQL1->modifySql = db::corpInfoModifySql();
    IBUpdateSQL1->insertSql = db::corpInfoInsertSql();
    IBUpdateSQL1->deleteSql = db::corpInfoDeleteSql();
    IBQ_CorpInfo->setUpdateObject(IBUpdateSQL1);
    DS_CorpInfo = source("DS_CorpInfo", IBQ_CorpInfo);

    IBQ_ProvinceDic = query("IBQ_ProvinceDic", db::kProvinceSelect);
    DS_Province = source("DS_Province", IBQ_ProvinceDic);
    // For the city and region queries the text given here is a starting value: ReadCityList and
    // ReadRegionList replace it before they open the query, choosing a statement by whether a
    // province or a city is set.
    IBQ_CityDic = query("IBQ_CityDic", db::kCityDesignSelect);
    DS_City = source("DS_City", IBQ_CityDic);
    IBQ_Region = query("IBQ_Region", db::kRegionDesignSelect);
    DS_Region = source("DS_Region", IBQ_Region);
    IBQ_CorpTypeDic = query("IBQ_CorpTypeDic", db::kCorpTypeSelect);
    DS_CorpTypeDic = source("DS_CorpTypeDic", IBQ_CorpTypeDic);
    IBQ_CorpLevelDic = query("IBQ_CorpLevelDic", db::kCorpLevelSelect);
    DS_CorpLevelDic = source("DS_CorpLevelDic", IBQ_CorpLevelDic);
    IBQ_PRINCIPALUNITDIC = query("IBQ_PRINCIPALUNITDIC", db::kPrincipalUnitSelect);
    DS_PRINCIPALUNITDIC = source("DS_PRINCIPALUNITDIC", IBQ_PRINCIPALUNITDIC);
    IBQ_Register = query("IBQ_Register", db::kRegisterDesignSelect);
    IBQ_Picture = query("IBQ_Picture", db::kPictureSelect);
    // A shared scratch query without a statement of its own. StoredRecordCount and GetStaffName
    // each close it, set their own SQL and open it again, so a result has to be copied out before
    // another method that uses it is called.
    IBQ_Temp = query("IBQ_Temp", QString());

    IBQ_ConsignFundInfo = query("IBQ_ConsignFundInfo", db::kFundSelect);
    IBU_ConsignFundInfo = named(new fbd::UpdateSql(this), "IBU_ConsignFundInfo");
    IBU_ConsignFundInfo->refreshSql = db::fundRefreshSql();
    IBU_ConsignFundInfo->modifySql = db::fundModifySql();
    IBU_ConsignFundInfo->insertSql = db::fundInsertSql();
    IBU_ConsignFundInfo->deleteSql = db::fundDeleteSql();
    IBQ_ConsignFundInfo->setUpdateObject(IBU_ConsignFundInfo);
    DS_ConsignFundInfo = source("DS_ConsignFundInfo", IBQ_ConsignFundInfo);

    // Both area tables get the same eight figures as floating-point columns held in memory. The
    // edits of the statistics page find them by these names, so a renamed column has to be renamed
    // in the field list there too.
    auto areaTable = [this](const char *name) {
        auto *m = named(new fbd::MemTable(this), name);
        for (const char *f : {"TotalArea", "MultiStoreiesHouse", "HighStoreiesHouse", "ApartmentVilla",
                              "OfficeBuilding", "BusinessBuilding", "IndustrialBuilding", "OtherBuilding"})
            m->addField(QString::fromLatin1(f), fbd::FieldKind::Double);
        return m;
    };
    dxM_AreaCurrent = areaTable("dxM_AreaCurrent");
    DS_AreaCurrent = source("DS_AreaCurrent", dxM_AreaCurrent);
    dxM_AreaLost = areaTable("dxM_AreaLost");
    DS_AreaLost = source("DS_AreaLost", dxM_AreaLost);
    dxM_ManageSystem = named(new fbd::MemTable(this), "dxM_ManageSystem");
    dxM_ManageSystem->addField(QStringLiteral("CorpManageCount"), fbd::FieldKind::Integer);
    dxM_ManageSystem->addField(QStringLiteral("FinanceManageCount"), fbd::FieldKind::Integer);
    DS_ManageSystem = source("DS_ManageSystem", dxM_ManageSystem);

    DosMove1 = named(new fk::DosMove(this), "DosMove1");
    // While this is active, Enter serves for moving between controls. The three memos of the
    // record page switch it off on entry and on again on exit, so that Enter can start a new line
    // there.
    DosMove1->setActive(true);
    FormatDBEdit1 = named(new fk::FormatDBEdit(this), "FormatDBEdit1");
    OD = named(new TOpenDialog(this), "OD");
}

// ---------------------------------------------------------------------------
// Visual layout.

void TFm_CorpInfo::createLayout()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    Panel1 = named(new QWidget(this), "Panel1");
    Panel1->setFixedHeight(fk::dp(42, this));
    auto *ph = new QHBoxLayout(Panel1);
    ph->setContentsMargins(2, 1, 2, 1);
    ToolBar1 = named(new QToolBar(Panel1), "ToolBar1");
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBar1->setIconSize(QSize(fk::dp(20, this), fk::dp(20, this)));
    ToolBar1->setMovable(false);
    // Buttons added as widgets keep their own icon size: they follow the
    // toolbar's. Each command has a key, shown in its tooltip; the keys act
    // anywhere in this window (not in other document windows of the host).
    auto toolButton = [this](const char *name, const QString &caption, QStyle::StandardPixmap icon,
                             const QKeySequence &key) {
        // Everything a command needs is made in one place, so that button, tooltip, spoken name
        // and key cannot drift apart. The handlers are attached later, in bindHandlers.
        auto *b = named(new QToolButton(ToolBar1), name);
        b->setText(caption);
        b->setIcon(toolbarIcon(this, icon));
        b->setIconSize(ToolBar1->iconSize());
        connect(ToolBar1, &QToolBar::iconSizeChanged, b, &QToolButton::setIconSize);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setMinimumSize(fk::dp(61, this), fk::dp(39, this));
        const QString keyText = key.toString(QKeySequence::NativeText);
        // The captions are padded with blanks for their look on the toolbar, and these are taken
        // out here. For the save button simplified() leaves one blank between the two characters,
        // remove() drops it, and with the key the tooltip reads 保存 (Ctrl+S).
        b->setToolTip(QStringLiteral("%1 (%2)").arg(caption.simplified().remove(QLatin1Char(' ')), keyText));
        b->setAccessibleName(caption.simplified().remove(QLatin1Char(' ')));
        // The parent is the window and not the button, because the context set below covers the
        // shortcut's parent and that widget's children. With the button as parent the key would
        // act only while the button had the focus.
        auto *shortcut = new QShortcut(key, this);
        shortcut->setObjectName(QStringLiteral("shortcut_") + QString::fromLatin1(name));
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // The key goes through click(), so it takes the same guarded path as the mouse. The test
        // makes the key follow the button: F8 does nothing while no edit is under way, since
        // btnCancel is disabled then.
        connect(shortcut, &QShortcut::activated, b, [b] {
            if (b->isEnabled() && b->isVisible())
                b->click();
        });
        ToolBar1->addWidget(b);
        return b;
    };
    // Escape stays with the drop-downs and the tree edit, which close with it.
    btnSave = toolButton("btnSave", QStringLiteral("  保 存  "), QStyle::SP_DialogSaveButton,
                         QKeySequence(Qt::CTRL | Qt::Key_S));
    BtnRefresh = toolButton("BtnRefresh", QStringLiteral("  刷 新  "), QStyle::SP_BrowserReload,
                            QKeySequence(Qt::Key_F5));
    btnCancel = toolButton("btnCancel", QStringLiteral("  取 消  "), QStyle::SP_DialogCancelButton,
                           QKeySequence(Qt::Key_F8));
    ToolBar1->addSeparator()->setObjectName(QStringLiteral("ToolButton4"));
    BtnClose = toolButton("BtnClose", QStringLiteral("  关 闭  "), QStyle::SP_DialogCloseButton,
                          QKeySequence(Qt::CTRL | Qt::Key_F4));
    // The name searched for must stay the one toolButton builds from its first argument, and the
    // search must follow the creation of BtnClose. The new object needs no variable, as the
    // shortcut owns it.
    new FrameShortcutSwitch(this, findChild<QShortcut *>(QStringLiteral("shortcut_BtnClose")));
    // No record is open yet, so there is nothing to save or cancel. From the first data change on,
    // DS_CorpInfoDataChange sets these states.
    btnSave->setEnabled(false);
    btnCancel->setEnabled(false);
    ph->addWidget(ToolBar1);
    ph->addStretch(1);
    root->addWidget(Panel1);

    PC_CorpInfo = named(new QTabWidget(this), "PC_CorpInfo");
    root->addWidget(PC_CorpInfo, 1);

    TabSheet1 = named(createRecordPage(), "TabSheet1");
    TabSheet6 = named(createFundPage(), "TabSheet6");
    TabSheet5 = named(createStatisticsPage(), "TabSheet5");
    TabSheet2 = named(createMemoPage(DBMemo1, QStringLiteral("DBMemo1"), QStringLiteral("CORPINTRO"), 2000,
                                     QStringLiteral("企业简介最多可输入1000 汉字！")),
                      "TabSheet2");
    TabSheet9 = named(createMemoPage(DBMemo5, QStringLiteral("DBMemo5"), QStringLiteral("CorpOwnWord"), 1000,
                                     QStringLiteral("企业申报自述最多可输入500汉字！")),
                      "TabSheet9");
    TabSheet3 = named(createPicturePage(1), "TabSheet3");
    TabSheet4 = named(createPicturePage(2), "TabSheet4");
    TabSheet7 = named(createPicturePage(3), "TabSheet7");
    TabSheet8 = named(createPicturePage(4), "TabSheet8");

    PC_CorpInfo->addTab(TabSheet1, QStringLiteral("企业基本情况"));
    PC_CorpInfo->addTab(TabSheet6, QStringLiteral("专业维修资金代管情况"));
    // This page has to stay the third tab, because it is hidden and disabled below by the index 2.
    // A tab inserted before it would make the wrong page disappear.
    PC_CorpInfo->addTab(TabSheet5, QStringLiteral("管理物业建筑面积"));
    PC_CorpInfo->addTab(TabSheet2, QStringLiteral("企业简介"));
    PC_CorpInfo->addTab(TabSheet9, QStringLiteral("企业申报自述"));
    PC_CorpInfo->addTab(TabSheet3, QStringLiteral("图片一"));
    PC_CorpInfo->addTab(TabSheet4, QStringLiteral("图片二"));
    PC_CorpInfo->addTab(TabSheet7, QStringLiteral("营业执照"));
    PC_CorpInfo->addTab(TabSheet8, QStringLiteral("验资证明"));
    // The statistics page exists and is filled, but nothing shows it: its
    // tab is hidden and disabled, so that the wheel and the keys of the tab
    // bar pass over it, and selecting it by index goes back to the page
    // that was current (the page control then never reports it).
    PC_CorpInfo->setTabVisible(2, false);
    PC_CorpInfo->setTabEnabled(2, false);
    // Suppose page 1 is current and index 2 is selected: the widget is TabSheet5, so the index
    // goes back to 1 while the signals of the page control are blocked. This connection is older
    // than the one in bindHandlers and therefore runs first. The later one then receives 2, finds
    // 1 current and leaves PC_CorpInfoChange uncalled.
    connect(PC_CorpInfo, &QTabWidget::currentChanged, this, [this, last = 0](int index) mutable {
        if (PC_CorpInfo->widget(index) != TabSheet5) {
            last = index;
            return;
        }
        const QSignalBlocker quiet(PC_CorpInfo);
        PC_CorpInfo->setCurrentIndex(last);
    });
    // The tab bar's own scroll arrows are named in the window's language.
    for (QToolButton *arrow : PC_CorpInfo->tabBar()->findChildren<QToolButton *>())
        arrow->setAccessibleName(arrow->arrowType() == Qt::RightArrow ? QStringLiteral("向右滚动")
                                                                      : QStringLiteral("向左滚动"));
    // The names are taken from the tab texts, so this call has to follow the addTab calls and the
    // creation of all pages.
    nameWholePageControls();
}

// Controls that fill a page have no label of their own: they are named by
// their page. The pages' buttons, toolbars and grid are in the tab order
// after the control the page is about.
void TFm_CorpInfo::nameWholePageControls()
{
    DBMemo1->setAccessibleName(PC_CorpInfo->tabText(PC_CorpInfo->indexOf(TabSheet2)));
    DBMemo5->setAccessibleName(PC_CorpInfo->tabText(PC_CorpInfo->indexOf(TabSheet9)));
    dxDBGrid1->setAccessibleName(PC_CorpInfo->tabText(PC_CorpInfo->indexOf(TabSheet6)));
    // The chain starts at the grid, and each step links the next button behind the one before.
    // setTabOrder works on pairs, which is why the previous widget is carried along.
    QWidget *previous = dxDBGrid1;
    for (QWidget *b : {btnConsignFundInsert, btnConsignFundEdit, btnConsignFundDelete, btnConsignFundRefresh}) {
        QWidget::setTabOrder(previous, b);
        previous = b;
    }
    // Index 0 is a filler, so that the picture slots 1 to 4 can be used as indexes directly, as in
    // the member arrays filled by createPicturePage.
    const std::array<QWidget *, 5> sheets = {nullptr, TabSheet3, TabSheet4, TabSheet7, TabSheet8};
    for (int slot = 1; slot <= 4; ++slot) {
        const QString caption = PC_CorpInfo->tabText(PC_CorpInfo->indexOf(sheets[size_t(slot)]));
        PMultiImage[size_t(slot)]->setAccessibleName(caption);
        SpeedButton[size_t(slot)]->setAccessibleName(QStringLiteral("更改") + caption);
        // The notice stands one character a line; it is read as one text.
        PictureSizeNotice[size_t(slot)]->setAccessibleName(
            PictureSizeNotice[size_t(slot)]->text().remove(QLatin1Char('\n')));
        // On each picture page the focus goes from the picture through the buttons of its image
        // toolbar to the button that changes the picture. The chain restarts at every picture, so
        // no link is set here between one page and the next.
        previous = PMultiImage[size_t(slot)];
        for (QWidget *b : ILMultiImageToolBar[size_t(slot)]->findChildren<QToolButton *>()) {
            QWidget::setTabOrder(previous, b);
            previous = b;
        }
        QWidget::setTabOrder(previous, SpeedButton[size_t(slot)]);
    }
}

QWidget *TFm_CorpInfo::createRecordPage()
{
    // Made inside the window, so that its labels measure in the window's
    // font when the columns are aligned below.
    auto *page = new QWidget(this);
    auto *pl = new QVBoxLayout(page);
    pl->setContentsMargins(0, 0, 0, 0);
    ScrollBox1 = named(new QScrollArea(page), "ScrollBox1");
    ScrollBox1->setWidgetResizable(true);
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    // Not a stop of its own for Tab; it scrolls to the field Tab reaches.
    ScrollBox1->setFocusPolicy(Qt::NoFocus);
    pl->addWidget(ScrollBox1);
    auto *content = new QWidget;
    fk::applyButtonFace(content);
    auto *cl = new QVBoxLayout(content);
    cl->setContentsMargins(4, 4, 4, 4);
    // The content widget has its layout by now, which QScrollArea requires for the widget to be
    // shown. From here the scroll area owns it, and it belongs to the window, so that controls
    // created below inherit the window's font before they are measured.
    ScrollBox1->setWidget(content);

    // 基本信息
    GroupBox3 = named(new RecordGroupBox(QStringLiteral("基本信息"), content), "GroupBox3");
    // The variable g is reused for each box in turn, and g3, g7 and g4 keep the three grids for
    // the common alignment at the end.
    QGridLayout *g = pairGrid(GroupBox3, 233);
    QGridLayout *const g3 = g;
    QGroupBox *b = GroupBox3;
    // Rows and pairs are counted here, not grid columns: pair 0 takes grid columns 0 and 1, and
    // pair 2 takes 4 and 5. The label is made in the box that also holds the control, so the box
    // passed must be the control's parent.
    auto put = [&](QGridLayout *grid, QGroupBox *box, int row, int col, const QString &text, QWidget *w,
                   bool required, const char *name) {
        grid->addWidget(fieldLabel(box, text, w, required, name), row, 2 * col);
        grid->addWidget(w, row, 2 * col + 1);
    };
    DBEdit1 = dbEdit(b, "DBEdit1", DS_CorpInfo, QStringLiteral("CORPNAME"));
    put(g, b, 0, 0, QStringLiteral("企业名称"), DBEdit1, true, "DBEdit1");
    // The two name boxes are not bound to the record, which stores a staff number in
    // RepresentativeOfCorp and GeneralManager. ShowStaffNames looks the name up and writes it
    // here, so a changed number shows only after that method has run again.
    Edit1 = named(new QLineEdit(b), "Edit1");
    Edit1->setReadOnly(true);
    fk::applyReadOnlyLook(Edit1, true);
    put(g, b, 0, 1, QStringLiteral("法定代表人"), Edit1, false, "Edit1");
    Edit2 = named(new QLineEdit(b), "Edit2");
    Edit2->setReadOnly(true);
    fk::applyReadOnlyLook(Edit2, true);
    put(g, b, 0, 2, QStringLiteral("总经理"), Edit2, false, "Edit2");

    DBEdt_CorpCode = dbEdit(b, "DBEdt_CorpCode", DS_CorpInfo, QStringLiteral("CORPCODE"));
    DBEdt_CorpCode->setReadOnly(true);
    put(g, b, 1, 0, QStringLiteral("法人代码"), DBEdt_CorpCode, false, "DBEdt_CorpCode");
    RxDBLookupCombo1 = lookup(b, "RxDBLookupCombo1", DS_CorpInfo, QStringLiteral("PROVINCENUM"), DS_Province,
                              QStringLiteral("PROVINCENUM"), QStringLiteral("PROVINCENAME"));
    put(g, b, 1, 1, QStringLiteral("所在省(自治\n区、直辖市)"), RxDBLookupCombo1, true, "RxDBLookupCombo1");
    // The rows on offer depend on the province. A change of ProvinceNum runs NarrowCities, which
    // clears the city if the record is being edited and reads the list again; the region combo
    // below follows the city in the same way.
    RxDBLookupCombo2 = lookup(b, "RxDBLookupCombo2", DS_CorpInfo, QStringLiteral("CITYNUM"), DS_City,
                              QStringLiteral("CITYNUM"), QStringLiteral("CITYNAME"));
    put(g, b, 1, 2, QStringLiteral("所在城市"), RxDBLookupCombo2, true, "RxDBLookupCombo2");

    RxDBLookupCombo4 = lookup(b, "RxDBLookupCombo4", DS_CorpInfo, QStringLiteral("REGIONNUM"), DS_Region,
                              QStringLiteral("REGIONNUM"), QStringLiteral("REGIONNAME"));
    put(g, b, 2, 0, QStringLiteral("所在地区"), RxDBLookupCombo4, true, "RxDBLookupCombo4");
    DBDateEdit6 = dateEdit(b, "DBDateEdit6", DS_CorpInfo, QStringLiteral("CORPBIRTHDAY"));
    put(g, b, 2, 1, QStringLiteral("企业成立时间"), DBDateEdit6, false, "DBDateEdit6");
    DBEdit10 = dbEdit(b, "DBEdit10", DS_CorpInfo, QStringLiteral("BUSINESSLICENSENUM"));
    put(g, b, 2, 2, QStringLiteral("营业执照注册号"), DBEdit10, false, "DBEdit10");

    // This control has no data source. FormShow and ShowMergedRecord put the text in from the code
    // in RegisterTypeNum, and bindHandlers attaches the handlers through which the user's choice
    // is processed.
    TrViwRegist_Type_Desc = named(new fk::TreeViewEdit(b), "TrViwRegist_Type_Desc");
    put(g, b, 3, 0, QStringLiteral("登记注册类型"), TrViwRegist_Type_Desc, true, "TrViwRegist_Type_Desc");
    DBDateEdit2 = dateEdit(b, "DBDateEdit2", DS_CorpInfo, QStringLiteral("BUSINESSREGISTERDATE"));
    put(g, b, 3, 1, QStringLiteral("工商注册日期"), DBDateEdit2, false, "DBDateEdit2");
    DBDateEdit1 = dateEdit(b, "DBDateEdit1", DS_CorpInfo, QStringLiteral("BUSINESSENDDATE"));
    put(g, b, 3, 2, QStringLiteral("营业执照到期日"), DBDateEdit1, false, "DBDateEdit1");

    RxDBLookupCombo7 = lookup(b, "RxDBLookupCombo7", DS_CorpInfo, QStringLiteral("CORPTYPENUM"), DS_CorpTypeDic,
                              QStringLiteral("CORPTYPENUM"), QStringLiteral("CORPTYPENAME"));
    RxDBLookupCombo7->setDropDownWidth(fk::dp(200, this));
    put(g, b, 4, 0, QStringLiteral("企业体制类型"), RxDBLookupCombo7, true, "RxDBLookupCombo7");
    // Registered capital and its unit share one label; both stay direct
    // children of the box, where the number formatting looks for edits.
    auto *ch = new QHBoxLayout;
    ch->setContentsMargins(0, 0, 0, 0);
    ch->setSpacing(2);
    DBEdit11 = dbEdit(b, "DBEdit11", DS_CorpInfo, QStringLiteral("REGISTERMONEY"));
    DBEdit11->setMinimumWidth(fk::dp(57, this));
    RxDBLookupCombo5 = lookup(b, "RxDBLookupCombo5", DS_CorpInfo, QStringLiteral("PRINCIPALUNITNUM"),
                              DS_PRINCIPALUNITDIC, QStringLiteral("PRINCIPALUNITNUM"),
                              QStringLiteral("PRINCIPALUNITNAME"));
    RxDBLookupCombo5->setMinimumWidth(fk::dp(68, this));
    ch->addWidget(DBEdit11, 1);
    ch->addWidget(RxDBLookupCombo5, 1);
    // The pair is placed by hand, since put() takes one widget and here the control side is a
    // layout. Columns 2 and 3 are those of pair 1. The label is tied to the amount, the first of
    // the two controls.
    g->addWidget(fieldLabel(b, QStringLiteral("注册资本(万元)"), DBEdit11, true, "DBEdit11"), 4, 2);
    g->addLayout(ch, 4, 3);
    // The unit shares the capital's label on screen; for screen readers it
    // has a label of its own, not shown.
    fieldLabel(b, QStringLiteral("注册资本单位"), RxDBLookupCombo5, false, "RxDBLookupCombo5")->hide();
    // The count comes from the one-row figures of dxM_ManageSystem and not from the enterprise
    // record, so it is shown read-only and typing cannot put the record into edit mode.
    DBEdit40 = dbEdit(b, "DBEdit40", DS_ManageSystem, QStringLiteral("FinanceManageCount"));
    DBEdit40->setReadOnly(true);
    put(g, b, 4, 2, QStringLiteral("财务管理制度(项)"), DBEdit40, false, "DBEdit40");

    auto memo = [&](const char *name, const QString &field) {
        auto *m = named(new fk::DBMemo(b), name);
        m->setDataSource(DS_CorpInfo);
        m->setDataField(field);
        m->setMaxLength(500);
        // The height is set here because fitRowHeights leaves scroll areas alone. It also fixes
        // the height of the last visible row, which the designed height of the box allows for.
        m->setFixedHeight(fk::dp(101, this));
        m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        return m;
    };
    DBMemo2 = memo("DBMemo2", QStringLiteral("BUSINESSSCOPE"));
    put(g, b, 5, 0, QStringLiteral("主营范围"), DBMemo2, false, "DBMemo2");
    DBMemo4 = memo("DBMemo4", QStringLiteral("BusinessScorpAssistant"));
    put(g, b, 5, 1, QStringLiteral("兼营范围"), DBMemo4, false, "DBMemo4");
    DBMemo3 = memo("DBMemo3", QStringLiteral("REMARK"));
    put(g, b, 5, 2, QStringLiteral("备注"), DBMemo3, false, "DBMemo3");

    DBEdit39 = dbEdit(b, "DBEdit39", DS_ManageSystem, QStringLiteral("CorpManageCount"));
    DBEdit39->setReadOnly(true);
    DBEdit39->setFocusPolicy(Qt::NoFocus);
    QWidget *l39 = fieldLabel(b, QStringLiteral("企业管理制度(项)"), DBEdit39, false, "DBEdit39");
    // Label and edit are placed in the grid and then hidden. Hidden widgets take no room in a
    // layout, so this seventh row adds nothing to the height of the box, and the binding to
    // CorpManageCount stays in place.
    g->addWidget(l39, 6, 0);
    g->addWidget(DBEdit39, 6, 1);
    l39->hide();
    DBEdit39->hide();
    cl->addWidget(GroupBox3);

    // 联系方式
    GroupBox7 = named(new RecordGroupBox(QStringLiteral("联系方式"), content), "GroupBox7");
    g = pairGrid(GroupBox7, 79);
    QGridLayout *const g7 = g;
    b = GroupBox7;
    DBEdit38 = dbEdit(b, "DBEdit38", DS_CorpInfo, QStringLiteral("OFFICEADDRESS"));
    put(g, b, 0, 0, QStringLiteral("办公地址"), DBEdit38, false, "DBEdit38");
    DBEdit44 = dbEdit(b, "DBEdit44", DS_CorpInfo, QStringLiteral("MAILINGADDRESS"));
    put(g, b, 0, 1, QStringLiteral("注册地址"), DBEdit44, false, "DBEdit44");
    DBEdit41 = dbEdit(b, "DBEdit41", DS_CorpInfo, QStringLiteral("POSTCODE"));
    put(g, b, 0, 2, QStringLiteral("邮政编码"), DBEdit41, false, "DBEdit41");
    DBEdit43 = dbEdit(b, "DBEdit43", DS_CorpInfo, QStringLiteral("TEL"));
    put(g, b, 1, 0, QStringLiteral("联系电话"), DBEdit43, false, "DBEdit43");
    DBEdit42 = dbEdit(b, "DBEdit42", DS_CorpInfo, QStringLiteral("FAX"));
    put(g, b, 1, 1, QStringLiteral("传真"), DBEdit42, false, "DBEdit42");
    DBEdit45 = dbEdit(b, "DBEdit45", DS_CorpInfo, QStringLiteral("EMAIL"));
    put(g, b, 1, 2, QStringLiteral("电子信箱"), DBEdit45, false, "DBEdit45");
    DBEdit46 = dbEdit(b, "DBEdit46", DS_CorpInfo, QStringLiteral("WEBSITE"));
    put(g, b, 2, 0, QStringLiteral("企业网址"), DBEdit46, false, "DBEdit46");
    cl->addWidget(GroupBox7);

    // 资质情况
    GroupBox4 = named(new RecordGroupBox(QStringLiteral("资质情况"), content), "GroupBox4");
    g = pairGrid(GroupBox4, 60);
    QGridLayout *const g4 = g;
    b = GroupBox4;
    RxDBLookupCombo3 = lookup(b, "RxDBLookupCombo3", DS_CorpInfo, QStringLiteral("CORPLEVEL"), DS_CorpLevelDic,
                              QStringLiteral("CORPLEVEL"), QStringLiteral("CORPLEVELNAME"));
    put(g, b, 0, 0, QStringLiteral("资质等级"), RxDBLookupCombo3, true, "RxDBLookupCombo3");
    DBEdit12 = dbEdit(b, "DBEdit12", DS_CorpInfo, QStringLiteral("CERTIFICATENUM"));
    put(g, b, 0, 1, QStringLiteral("资质证书编号"), DBEdit12, false, "DBEdit12");
    DBComboBox1 = named(new fk::DBComboBox(b), "DBComboBox1");
    DBComboBox1->setDataSource(DS_CorpInfo);
    DBComboBox1->setDataField(QStringLiteral("YEARLYCHECK"));
    DBComboBox1->setItems({QStringLiteral("合格"), QStringLiteral("不合格")});
    put(g, b, 0, 2, QStringLiteral("资质年检情况"), DBComboBox1, false, "DBComboBox1");
    DBDateEdit5 = dateEdit(b, "DBDateEdit5", DS_CorpInfo, QStringLiteral("CertificateDeclareDate"));
    put(g, b, 1, 0, QStringLiteral("资质证书发证日期"), DBDateEdit5, false, "DBDateEdit5");
    DBEdit13 = dbEdit(b, "DBEdit13", DS_CorpInfo, QStringLiteral("CERTIFICATEISSUEORGNAME"));
    put(g, b, 1, 1, QStringLiteral("资质证书发证机关"), DBEdit13, false, "DBEdit13");
    // The two certificate-validity dates are bound and checked on save but
    // never shown.
    DBDateEdit3 = dateEdit(b, "DBDateEdit3", DS_CorpInfo, QStringLiteral("CERTIFICATEISSUEDATE"));
    DBDateEdit4 = dateEdit(b, "DBDateEdit4", DS_CorpInfo, QStringLiteral("CERTIFICATEEXPIRATIONDATE"));
    // These labels and their date edits are children of the box without being placed in its grid.
    // Hiding them is therefore essential: shown, they would lie unmanaged over the first row.
    QWidget *l3 = fieldLabel(b, QStringLiteral("资质证书有\n效开始日期"), DBDateEdit3, false, "DBDateEdit3");
    QWidget *l4 = fieldLabel(b, QStringLiteral("资质证书有\n效结束日期"), DBDateEdit4, false, "DBDateEdit4");
    for (QWidget *w : {static_cast<QWidget *>(DBDateEdit3), static_cast<QWidget *>(DBDateEdit4), l3, l4})
        w->hide();
    cl->addWidget(GroupBox4);
    cl->addStretch(1);
    // Both calls need the finished grids, as they visit the items present at that moment. The
    // three grids are passed together because the alignment comes from comparing them; a box left
    // out would place its columns by itself.
    alignPairColumns({g3, g7, g4}, this);
    fitRowHeights({g3, g7, g4}, this);

    // Tab order: row by row through each box, left to right, the boxes in
    // order; hidden controls are skipped by the focus chain.
    const QList<QWidget *> order = {
        DBEdit1, Edit1, Edit2, DBEdt_CorpCode, RxDBLookupCombo1, RxDBLookupCombo2, RxDBLookupCombo4,
        DBDateEdit6, DBEdit10, TrViwRegist_Type_Desc, DBDateEdit2, DBDateEdit1, RxDBLookupCombo7, DBEdit11,
        RxDBLookupCombo5, DBEdit40, DBMemo2, DBMemo4, DBMemo3, DBEdit38, DBEdit44, DBEdit41, DBEdit43,
        DBEdit42, DBEdit45, DBEdit46, RxDBLookupCombo3, DBEdit12, DBComboBox1, DBDateEdit5, DBEdit13,
    };
    // Neighbours in the list are linked in pairs: the 31 controls give 30 links, from DBEdit1 to
    // Edit1 up to DBDateEdit5 to DBEdit13. A control added to the page has to be added to the list
    // at its place, or it keeps the position its creation gave it.
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
    return page;
}

QWidget *TFm_CorpInfo::createStatisticsPage()
{
    // Made inside the window, so that its labels measure in the window's font.
    auto *page = new QWidget(this);
    auto *pl = new QVBoxLayout(page);
    pl->setContentsMargins(0, 0, 0, 0);
    ScrollBox2 = named(new QScrollArea(page), "ScrollBox2");
    ScrollBox2->setWidgetResizable(true);
    pl->addWidget(ScrollBox2);
    auto *content = new QWidget;
    auto *cl = new QVBoxLayout(content);
    ScrollBox2->setWidget(content);

    GroupBox8 = named(new QGroupBox(content), "GroupBox8");
    auto *g8 = new QGridLayout(GroupBox8);
    g8->setHorizontalSpacing(fk::dp(4, this));
    // These two counts are columns of the enterprise record itself and can be edited, unlike the
    // area figures below them, which are read-only.
    DBEdit7 = dbEdit(GroupBox8, "DBEdit7", DS_CorpInfo, QStringLiteral("NumOfCommunityAreaOver5"));
    DBEdit7->setMaxLength(7);
    DBEdit8 = dbEdit(GroupBox8, "DBEdit8", DS_CorpInfo, QStringLiteral("NumOfRebuiltOldCommunity"));
    DBEdit8->setMaxLength(7);
    // Seven characters fit, with the frame's margins.
    const int countWidth = fontMetrics().horizontalAdvance(QStringLiteral("00000000")) + fk::dp(8, this);
    DBEdit7->setFixedWidth(countWidth);
    DBEdit8->setFixedWidth(countWidth);
    // Right-aligned labels wrapped onto two lines: as wide as half the text
    // and one character more.
    auto wrapped = [this](QWidget *parent, const QString &text, QWidget *buddy, const char *name) {
        auto *l = new QLabel(text, parent);
        l->setObjectName(QStringLiteral("lbl_") + QString::fromLatin1(name));
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        const QFontMetrics fm = fontMetrics();
        // The sum rounds half the width up and adds one full-width character, because the line
        // break cannot always fall in the exact middle. A text 157 pixels wide with characters of
        // 12 gives 158 / 2 + 12 = 91, which leaves room for two uneven lines.
        l->setFixedWidth((fm.horizontalAdvance(text) + 1) / 2 + fm.horizontalAdvance(QChar(0x56FD)));
        fk::pairLabel(l, buddy);
        return l;
    };
    g8->addWidget(wrapped(GroupBox8, QStringLiteral("5万平方米以上小区项目个数"), DBEdit7, "DBEdit7"), 0, 0);
    g8->addWidget(DBEdit7, 0, 1);
    g8->addItem(new QSpacerItem(fk::dp(24, this), 0, QSizePolicy::Fixed), 0, 2);
    g8->addWidget(wrapped(GroupBox8, QStringLiteral("整治改造旧住宅小区项目个数"), DBEdit8, "DBEdit8"), 0, 3);
    g8->addWidget(DBEdit8, 0, 4);
    g8->setColumnStretch(5, 1);
    cl->addWidget(GroupBox8);

    // Captions, column names and the object names passed to areaBox run in parallel: one index
    // picks the caption, the column and the edit that belong together. An entry moved in one list
    // has to be moved in all of them.
    const QStringList labels = {QStringLiteral("物业管理房屋建筑面积"), QStringLiteral("多层住宅"),
                                QStringLiteral("高层住宅"),         QStringLiteral("公寓、别墅"),
                                QStringLiteral("办公楼、写字楼"),   QStringLiteral("商业用房"),
                                QStringLiteral("工业用房"),         QStringLiteral("其它")};
    const QStringList fields = {QStringLiteral("TotalArea"),        QStringLiteral("MULTISTOREIESHOUSE"),
                                QStringLiteral("HighStoreiesHouse"), QStringLiteral("ApartmentVilla"),
                                QStringLiteral("OfficeBuilding"),    QStringLiteral("BusinessBuilding"),
                                QStringLiteral("IndustrialBuilding"), QStringLiteral("OtherBuilding")};
    // Both area boxes come from this one function and differ in data source, names and target
    // array. The edits are stored in the order of the column list, so index 0 of the array is the
    // total area.
    auto areaBox = [&](const char *boxName, const QString &caption, fbd::DataSource *ds,
                       const std::array<const char *, 8> &names, std::array<fk::DBEdit *, 8> &edits) {
        auto *box = named(new QGroupBox(caption, content), boxName);
        // Two columns of four figures; the columns keep their width and
        // the room left over stays at the right.
        auto *grid = new QGridLayout(box);
        for (int i = 0; i < 8; ++i) {
            edits[size_t(i)] = dbEdit(box, names[size_t(i)], ds, fields[i]);
            edits[size_t(i)]->setReadOnly(true);
            edits[size_t(i)]->setFixedWidth(fk::dp(121, this));
            // The figures run down the first column and then down the second. Index 5 gives row 1
            // and column 1, so its label is in grid column 3 and its edit in 4. Grid column 2 is
            // the gap, and column 5 takes the spare width.
            const int row = i % 4, col = i / 4;
            grid->addWidget(fieldLabel(box, labels[i], edits[size_t(i)], false, names[size_t(i)]), row, 3 * col);
            grid->addWidget(edits[size_t(i)], row, 3 * col + 1);
        }
        grid->setColumnMinimumWidth(2, fk::dp(24, this));
        grid->setColumnStretch(5, 1);
        cl->addWidget(box);
        return box;
    };
    GroupBox1 = areaBox("GroupBox1", QStringLiteral("物业管理房屋建筑面积(万平方米)"), DS_AreaCurrent,
                        {"DBEdit26", "DBEdit16", "DBEdit17", "DBEdit18", "DBEdit20", "DBEdit21", "DBEdit22",
                         "DBEdit19"},
                        AreaCurrentEdits);
    GroupBox2 = areaBox("GroupBox2", QStringLiteral("失去物业管理房屋建筑面积(万平方米)"), DS_AreaLost,
                        {"DBEdit37", "DBEdit2", "DBEdit29", "DBEdit30", "DBEdit34", "DBEdit35", "DBEdit36",
                         "DBEdit33"},
                        AreaLostEdits);
    // The wording tells the user that the greyed figures are totals drawn from the project data
    // and therefore cannot be typed in here.
    auto *note = new QLabel(QStringLiteral("注：灰色数据均从“物业管理项目”中的项目信息中进行提取统计,为汇总结果"),
                            content);
    note->setObjectName(QStringLiteral("lblStatisticsNote"));
    QFont bold = note->font();
    bold.setBold(true);
    note->setFont(bold);
    note->setWordWrap(true);
    cl->addWidget(note);
    cl->addStretch(1);
    return page;
}

QWidget *TFm_CorpInfo::createMemoPage(fk::DBMemo *&memo, const QString &name, const QString &field, int limit,
                                      const QString &hint)
{
    auto *page = new QWidget(this); // in the window's font from the start
    auto *l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    // The memo parameter is a reference to the member pointer, so the member itself is set here.
    // nameWholePageControls relies on that when it names the memo after its page.
    memo = new fk::DBMemo(page);
    memo->setObjectName(name);
    memo->setDataSource(DS_CorpInfo);
    memo->setDataField(field);
    memo->setMaxLength(limit);
    memo->setToolTip(hint);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    l->addWidget(memo);
    return page;
}

QWidget *TFm_CorpInfo::createFundPage()
{
    auto *page = new QWidget(this); // in the window's font from the start
    auto *l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    dxDBGrid1 = named(new fk::DBGrid(page), "dxDBGrid1");
    dxDBGrid1->setDataSource(DS_ConsignFundInfo);
    dxDBGrid1->addColumn(QStringLiteral("dxDBGrid1ColumnYearNum"), QStringLiteral("年份"), QStringLiteral("YearNum"),
                         fk::dp(44, this));
    dxDBGrid1->addColumn(QStringLiteral("dxDBGrid1ColumnConsignFund"), QStringLiteral("代管资金总额（万元）"),
                         QStringLiteral("ConsignFund"), fk::dp(139, this));
    dxDBGrid1->addColumn(QStringLiteral("dxDBGrid1ColumnConsignFundPayOut"), QStringLiteral("代管资金支出（万元）"),
                         QStringLiteral("ConsignFundPayOut"), fk::dp(146, this));
    dxDBGrid1->addColumn(QStringLiteral("dxDBGrid1ColumnConsignFundArea"),
                         QStringLiteral("已建立专项维修资金制度的物业总面积（万平方米）"),
                         QStringLiteral("ConsignFundArea"), fk::dp(247, this), false);
    dxDBGrid1->addColumn(QStringLiteral("dxDBGrid1ColumnConsignFundBalance"), QStringLiteral("代管资金余额（万元）"),
                         QStringLiteral("ConsignFundBalance"), fk::dp(151, this));
    dxDBGrid1->addCheckColumn(QStringLiteral("dxDBGrid1ColumnPubEquipFixFundSystem"),
                              QStringLiteral("是否建立维修基金代管制度"), QStringLiteral("PubEquipFixFundSystem"),
                              fk::dp(117, this), false);
    // Tab leaves the grid for the page's buttons; the arrows move in it.
    dxDBGrid1->setTabKeyNavigation(false);
    l->addWidget(dxDBGrid1, 1);
    FundButtonPanel = named(new QWidget(page), "FundButtonPanel");
    FundButtonPanel->setFixedHeight(fk::dp(40, this));
    auto *h = new QHBoxLayout(FundButtonPanel);
    // Each call appends its button to the row, so the order of the calls below is the order on
    // screen. The stretch added after them keeps the buttons together at the left.
    auto button = [&](const char *name, const QString &caption) {
        auto *b = named(new QPushButton(caption, FundButtonPanel), name);
        b->setFixedSize(fk::dp(75, this), fk::dp(25, this));
        h->addWidget(b);
        return b;
    };
    btnConsignFundInsert = button("btnConsignFundInsert", QStringLiteral("添加"));
    btnConsignFundEdit = button("btnConsignFundEdit", QStringLiteral("修改"));
    btnConsignFundDelete = button("btnConsignFundDelete", QStringLiteral("删除"));
    btnConsignFundRefresh = button("btnConsignFundRefresh", QStringLiteral("刷新"));
    h->addStretch(1);
    l->addWidget(FundButtonPanel);
    return page;
}

// Called once for each slot from 1 to 4; the slot is the index in the member arrays and the ending
// of the object names. The page keeps no state besides the four pointers stored at the end.
QWidget *TFm_CorpInfo::createPicturePage(int slot)
{
    auto *page = new QWidget(this); // in the window's font from the start
    auto *h = new QHBoxLayout(page);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);

    auto *box = new QWidget(page);
    box->setObjectName(QStringLiteral("PictureBox%1").arg(slot));
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *view = new fk::ImageView(box);
    view->setObjectName(QStringLiteral("PMultiImage%1").arg(slot));
    view->setToolTip(QStringLiteral("按Delete键删除图片"));
    view->setJpegQuality(25);
    view->setJpegSmoothing(5);
    view->setZoomStep(10);
    view->setFocusPolicy(Qt::StrongFocus);
    v->addWidget(view, 1);
    auto *bar = new fk::ImageToolBar(box);
    bar->setObjectName(QStringLiteral("ILMultiImageToolBar%1").arg(slot));
    bar->setView(view);
    bar->setEnabled(false);
    v->addWidget(bar);
    h->addWidget(box, 1);

    auto *panel = new QWidget(page);
    panel->setObjectName(QStringLiteral("PicturePanel%1").arg(slot));
    panel->setFixedWidth(fk::dp(28, this));
    auto *pv = new QVBoxLayout(panel);
    pv->setContentsMargins(2, 2, 2, 2);
    auto *change = new QToolButton(panel);
    change->setObjectName(QStringLiteral("SpeedButton%1").arg(slot));
    // The slot number travels with the button as a property, because the click handler is given
    // the button and no slot.
    change->setProperty("tag", slot);
    change->setFixedSize(fk::dp(24, this), fk::dp(24, this));
    change->setIcon(fk::standardIcon(this, QStyle::SP_DirOpenIcon));
    if (slot == 1)
        change->setToolTip(QStringLiteral("更改企业图片一"));
    pv->addWidget(change);
    // The notice is set as a narrow vertical column, one entry a line with an empty line between.
    // The figure depends on the slot: pictures 1 and 2 name 100, the licence and the certificate
    // in slots 3 and 4 name 50. The number and the unit stay unbroken on their lines. This is text
    // only; no limit is enforced here.
    QStringList chars = {QStringLiteral("图"), QStringLiteral("片"), QStringLiteral("文"), QStringLiteral("件"),
                         QStringLiteral("大"), QStringLiteral("小"), QStringLiteral("不"), QStringLiteral("应"),
                         QStringLiteral("超"), QStringLiteral("过"),
                         slot <= 2 ? QStringLiteral("100") : QStringLiteral("50"), QStringLiteral("K")};
    auto *notice = new QLabel(chars.join(QStringLiteral("\n\n")), panel);
    notice->setObjectName(QStringLiteral("PictureSizeNotice%1").arg(slot));
    notice->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont bold = notice->font();
    bold.setBold(true);
    notice->setFont(bold);
    pv->addWidget(notice, 1);
    h->addWidget(panel);

    // All four slots have to be filled before nameWholePageControls and bindHandlers run, since
    // both go through the arrays without testing for null.
    PMultiImage[size_t(slot)] = view;
    ILMultiImageToolBar[size_t(slot)] = bar;
    SpeedButton[size_t(slot)] = change;
    PictureSizeNotice[size_t(slot)] = notice;
    return page;
}

// ---------------------------------------------------------------------------
// Event bindings: every handler runs through the guard.

void TFm_CorpInfo::bindHandlers()
{
    // The clicked signal brings a checked state that means nothing for these buttons, so each
    // lambda drops it.
    fk::connectGuarded(btnSave, &QToolButton::clicked, this, [this](bool) { btnSaveClick(); });
    fk::connectGuarded(BtnRefresh, &QToolButton::clicked, this, [this](bool) { BtnRefreshClick(); });
    fk::connectGuarded(btnCancel, &QToolButton::clicked, this, [this](bool) { btnCancelClick(); });
    fk::connectGuarded(BtnClose, &QToolButton::clicked, this, [this](bool) { BtnCloseClick(); });

    // Errors of the after-open step reach whatever opened the record.
    IBQ_CorpInfo->afterOpen = [this](fbd::DataSet *d) { IBQ_CorpInfoAfterOpen(d); };
    DS_CorpInfo->onDataChange = [this](fbd::DataSource *s, fbd::Field *f) { DS_CorpInfoDataChange(s, f); };
    // One handler serves all six lookup combos. Each lambda keeps its own combo by value and
    // passes it on as the sender, and the handler clears the column that combo is bound to when
    // Delete is pressed.
    for (fk::DBLookupCombo *c : {RxDBLookupCombo1, RxDBLookupCombo2, RxDBLookupCombo4, RxDBLookupCombo5,
                                 RxDBLookupCombo7, RxDBLookupCombo3})
        c->onKeyDown = fk::guardedCallback<int, Qt::KeyboardModifiers>(
            this, [this, c](int key, Qt::KeyboardModifiers m) { RxDBLookupCombo1KeyDown(c, key, m); });

    TrViwRegist_Type_Desc->onDropDown = fk::guardedCallback<fk::TreeViewEdit *>(
        this, [this](fk::TreeViewEdit *) { TrViwRegist_Type_DescDropDown(); });
    TrViwRegist_Type_Desc->onCloseUp = fk::guardedCallback<fk::TreeViewEdit *>(
        this, [this](fk::TreeViewEdit *) { TrViwRegist_Type_DescCloseUp(); });
    TrViwRegist_Type_Desc->onKeyDown = fk::guardedCallback<int, Qt::KeyboardModifiers>(
        this, [this](int key, Qt::KeyboardModifiers m) { TrViwRegist_Type_DescKeyDown(key, m); });

    // The character is passed by reference, so that the handler can replace a refused one with a
    // null character before it reaches the text. Typing a question mark, for example, leads to
    // QChar(0).
    DBEdit1->onKeyPress = [this](QChar &ch) { DBEdit1KeyPress(ch); };
    // These four hold texts that can be longer than the edit; the handler repeats the text as the
    // tooltip at every change, so that the whole can be read by pointing at it.
    for (fk::DBEdit *e : {DBEdit1, DBEdit38, DBEdit43, DBEdit44})
        e->onChange = [this](fk::DBEdit *s) { DBEdit6Change(s); };
    for (fk::DBMemo *m : {DBMemo2, DBMemo3, DBMemo4}) {
        m->onEnter = [this](fk::DBMemo *) { DBMemo2Enter(); };
        m->onExit = [this](fk::DBMemo *) { DBMemo2Exit(); };
    }

    for (int slot = 1; slot <= 4; ++slot) {
        // The slot is captured by value. Captured by reference, it would refer to a loop variable
        // that no longer exists when a key is pressed.
        PMultiImage[size_t(slot)]->onKeyDown = fk::guardedCallback<int, Qt::KeyboardModifiers>(
            this, [this, slot](int key, Qt::KeyboardModifiers m) { PMultiImageKeyDown(slot, key, m); });
        QToolButton *b = SpeedButton[size_t(slot)];
        fk::connectGuarded(b, &QToolButton::clicked, this, [this, b](bool) { SpeedButton1Click(b); });
    }

    fk::connectGuarded(PC_CorpInfo, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == PC_CorpInfo->currentIndex()) // not the statistics page turned back at once
            PC_CorpInfoChange();
    });
    fk::connectGuarded(btnConsignFundRefresh, &QPushButton::clicked, this,
                       [this](bool) { btnConsignFundRefreshClick(); });
    fk::connectGuarded(btnConsignFundInsert, &QPushButton::clicked, this,
                       [this](bool) { btnConsignFundInsertClick(); });
    fk::connectGuarded(btnConsignFundEdit, &QPushButton::clicked, this, [this](bool) { btnConsignFundEditClick(); });
    fk::connectGuarded(btnConsignFundDelete, &QPushButton::clicked, this,
                       [this](bool) { btnConsignFundDeleteClick(); });
    dxDBGrid1->onDoubleClick = fk::guardedCallback<fk::DBGrid *>(this, [this](fk::DBGrid *) { dxDBGrid1DblClick(); });
    // The data source and dataset events from here on are assigned without a guard. An exception
    // in one of them leaves the handler and goes into the dataset call that raised the event,
    // where the guarded click that started the operation can catch it.
    DS_ConsignFundInfo->onDataChange = [this](fbd::DataSource *s, fbd::Field *f) { DS_ConsignFundInfoDataChange(s, f); };
    IBQ_ConsignFundInfo->afterInsert = [this](fbd::DataSet *d) { IBQ_ConsignFundInfoAfterInsert(d); };
    IBQ_ConsignFundInfo->afterPost = [this](fbd::DataSet *d) { IBQ_ConsignFundInfoAfterPost(d); };
    IBQ_ConsignFundInfo->afterDelete = [this](fbd::DataSet *d) { IBQ_ConsignFundInfoAfterDelete(d); };
    IBQ_ConsignFundInfo->afterCancel = [this](fbd::DataSet *d) { IBQ_ConsignFundInfoAfterCancel(d); };

    createDraftState();
}

// ---------------------------------------------------------------------------
// Lifecycle.

void TFm_CorpInfo::FormCreate()
{
    // The second argument is false for binding and true for releasing, as FormDestroy shows.
    // Binding needs the components and comes before the first show, so the datasets are tied to
    // the data module before FormShow opens them.
    if (DM0Data)
        DM0Data->BindFormDataSets(this, false);
    setWindowTitle(ModuleNames[1]);
    // The host is given a pointer into this string, so the string is kept in a variable that lives
    // until the call has returned.
    const std::u16string caption = windowTitle().toStdU16String();
    if (HostSystem)
        HostSystem->AddChildForm(caption.c_str(), this);
}

void TFm_CorpInfo::FormShow()
{
    // The transaction may already be running, and then it is left as it is. It has to be active
    // before LoadDictionaries, which opens the first queries.
    if (!IBTransaction1->inTransaction())
        IBTransaction1->start();
    PC_CorpInfo->setCurrentIndex(0);
    // This opens the record as well as the dictionaries, so every step below that asks for a field
    // has to come after it. An error here ends FormShow, and the remaining steps do not run.
    LoadDictionaries();
    // More than one enterprise record (an older fault, another program):
    // the window shows the first and says so; saving is refused until one
    // is left, and nothing is deleted here.
    if (const int rows = StoredRecordCount(); rows > 1)
        fk::MessageDlg(tooManyRecordsText(rows, true), fk::mtInformation, {fk::mbOK}, 0);
    EnsurePictureRows();
    LoadPictures();
    BuildRegisterTypeTree();
    // The column holds a code, and the tree edit has no binding that would turn it into text, so
    // the description is looked up once the record is open.
    ShowRegisterTypeText(TrViwRegist_Type_Desc, IBQ_CorpInfo->fieldByName(QStringLiteral("RegisterTypeNum"))->asString(),
                         db::kRegisterName, db::kRegisterCode, db::kRegisterTable);
    ClearImeNames();
    SetDateFormats();
    // This needs the open record, because each edit is asked for its field, and an edit without
    // one is skipped. Called before the opening, it would attach no rounding at all.
    HookNumberFormatting();
    // Entries a closed or killed window left behind.
    OfferDraft();
}

void TFm_CorpInfo::FormCloseQuery(bool &CanClose)
{
    // Only a record being edited or inserted has something to lose. In every other state the
    // method returns without touching CanClose, which closeEvent has set to true.
    const fbd::DataSetState state = DS_CorpInfo->state();
    if (state != fbd::DataSetState::Edit && state != fbd::DataSetState::Insert)
        return;
    // The question is about this window: bring it to the front first, also
    // when another document window of the host is active.
    if (QMdiSubWindow *sub = mdiSubWindow()) {
        // Activating the frame makes it the current document, and raising it and the window brings
        // both above their neighbours. Without a frame only the last raise applies.
        if (QMdiArea *area = sub->mdiArea())
            area->setActiveSubWindow(sub);
        sub->raise();
    }
    raise();
    const int answer = fk::MessageDlg(QStringLiteral("数据已经更改，是否保存？"), fk::mtConfirmation,
                                      {fk::mbYes, fk::mbNo, fk::mbCancel}, 0);
    if (answer == fk::mrCancel) {
        CanClose = false;
    } else if (answer == fk::mrYes) {
        // A save that reports failure also refuses the close, so the window stays open with the
        // entries still in it.
        CanClose = SaveCorpInfo();
    } else if (answer == fk::mrNo) {
        // The entries are given up in both places: the edit is cancelled, and the draft is removed
        // so that OfferDraft cannot bring back at the next open what the user has just declined to
        // keep.
        if (IBQ_CorpInfo->isEditing())
            IBQ_CorpInfo->cancel();
        RemoveDraft();
        CanClose = true;
    }
}

void TFm_CorpInfo::FormClose(TCloseAction &Action)
{
    FreeNodeMessages();
    // The action is set whatever the caller suggested, so an accepted close ends in the
    // destruction of the window and not in hiding it.
    Action = caFree;
}

void TFm_CorpInfo::FormDestroy()
{
    // Freed while the entries are unsaved (the host ends, the session
    // goes): they stay as a draft for the next open.
    fk::guarded(this, [this] { WriteDraft(true); });
    // The window is signed off while the host pointer is still valid; the reference to the host
    // itself is given back last, after the data module is gone.
    if (HostSystem)
        HostSystem->RemoveChildForm(this);
    if (DM0Data) {
        // An error while unbinding is shown, and the data module is freed
        // all the same: nothing of it must outlive the window.
        fk::guarded(this, [this] { DM0Data->BindFormDataSets(this, true); });
        delete DM0Data;
        // The pointer is shared beyond this window, so it is cleared after the deletion.
        // FormCreate and FormDestroy test it for null and would otherwise use the freed object.
        DM0Data = nullptr;
    }
    if (HostSystem) {
        HostSystem->Release();
        HostSystem = nullptr;
    }
}

void TFm_CorpInfo::BtnCloseClick()
{
    // Inside a frame the frame is closed, which in turn asks the window to close, so closeEvent
    // and its question run on both paths. Closing the window alone would not go through the frame.
    if (QMdiSubWindow *sub = mdiSubWindow())
        sub->close();
    else
        close();
}

void TFm_CorpInfo::EditCorpInfo()
{
    // Callers may ask for edit mode at any time, since a record that is already being edited or
    // inserted is left as it is. The Delete key in a lookup combo relies on this before it clears
    // its column.
    if (!IBQ_CorpInfo->isEditing())
        IBQ_CorpInfo->edit();
}

// The record buttons follow the record's state.
void TFm_CorpInfo::DS_CorpInfoDataChange(fbd::DataSource *, fbd::Field *)
{
    // Saving and cancelling are possible exactly while the record is being edited, refreshing
    // exactly while it is not. Re-reading the record would otherwise compete with entries that are
    // not saved.
    btnSave->setEnabled(IBQ_CorpInfo->isEditing());
    btnCancel->setEnabled(btnSave->isEnabled());
    BtnRefresh->setEnabled(!btnSave->isEnabled());
}

void TFm_CorpInfo::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Qt sends a show event again when a hidden window is shown once more. The data is loaded for
    // the first one alone; a second run would reopen the record under the user's entries.
    if (m_formShown)
        return;
    // The flag is set before the loading starts, because FormShow can open a message box, and its
    // event loop could deliver another show event. It also means that a failed load is not
    // repeated by the next show.
    m_formShown = true;
    {
        // Showing reads the dictionaries, the record, the pictures and the
        // statistics; an error box shown meanwhile gets the arrow.
        fk::WaitCursor wait;
        fk::guarded(this, [this] { FormShow(); });
    }
    // A keyboard user starts in the first field (the toolbar comes first in
    // the focus chain; the frame gives the focus to what is set here).
    DBEdit1->setFocus(Qt::OtherFocusReason);
}

void TFm_CorpInfo::closeEvent(QCloseEvent *event)
{
    bool canClose = true;
    // An error while asking or saving counts as a refusal, just as a cancelled question does. The
    // close event is ignored and the window stays, so entries are not lost through a failed save.
    if (!fk::guarded(this, [&] { FormCloseQuery(canClose); }) || !canClose) {
        event->ignore();
        return;
    }
    // The starting value depends on the frame: minimise inside one, hide without one. FormClose
    // replaces it with caFree, so the other branches below apply only if FormClose comes to choose
    // one of them.
    TCloseAction action = mdiSubWindow() ? caMinimize : caHide;
    if (!fk::guarded(this, [&] { FormClose(action); })) {
        event->ignore();
        return;
    }
    switch (action) {
    case caNone:
        event->ignore();
        return;
    case caMinimize:
        // Minimising is not closing, so the event has to be refused before the frame is reduced;
        // accepted, it would let the close go on.
        event->ignore();
        if (QMdiSubWindow *sub = mdiSubWindow())
            sub->showMinimized();
        return;
    case caFree:
        // Qt looks at this attribute after the close event has been accepted and then deletes the
        // window later, from the event loop. Setting it here, and not in the constructor, ties the
        // deletion to the action chosen. The destructor then runs FormDestroy and removes the
        // frame.
        setAttribute(Qt::WA_DeleteOnClose);
        break;
    case caHide:
        break;
    }
    event->accept();
}

} // namespace orva
