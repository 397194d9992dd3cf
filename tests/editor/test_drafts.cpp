// Drafts of the unsaved entries: written as the user works, offered back by
// one question when the editor opens again on the same database, applied
// through the three-way merge with what other users stored meanwhile
// ("恢复"), thrown away ("放弃"), removed when the entries reach the
// database or the user throws them away, and never applied when torn or
// made for another database. Kills of the host are in tests/faults.
#include "RecordFormUtil.h"

#include "Draft.h"
#include "DraftStore.h"

#include "formkit/DBEdit.h"
#include "formkit/DBLookupCombo.h"
#include "formkit/FileDialog.h"
#include "formkit/ImageView.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QAbstractButton>
#include <QTest>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <sys/stat.h>

using testsupport::RecordFormFixture;
using testsupport::typeText;

namespace {

const QString kStoredName = QStringLiteral("广州市穗华物业管理有限公司");

class Drafts : public RecordFormFixture
{
public:
    QToolButton *button(const char *name) const { return find<QToolButton>(QString::fromLatin1(name)); }
    fk::DBLookupCombo *combo(const char *name) const { return find<fk::DBLookupCombo>(QString::fromLatin1(name)); }

protected:
    QString draftFile() const
    {
        return orva::drafts::fileFor(orva::drafts::canonicalLocation(db->path()), QStringLiteral("tbwycorpbasicinfo"),
                                     QString());
    }

    // The draft as it is on disk once the writer got to it: waits (events
    // processed) until the file holds a draft with `column` = `text`.
    orva::drafts::Draft waitForDraft(const QString &column, const QString &text)
    {
        QElapsedTimer t;
        t.start();
        orva::drafts::ReadResult r;
        while (t.elapsed() < 10000) {
            QApplication::processEvents();
            r = orva::drafts::readDraft(draftFile());
            if (r.status == orva::drafts::ReadStatus::Ok && r.draft.entered.value(column).toString() == text)
                return r.draft;
            QTest::qWait(20);
        }
        ADD_FAILURE() << "no draft with " << column.toStdString() << " = " << text.toStdString()
                      << " (status " << int(r.status) << ")";
        return r.draft;
    }

    bool draftExists() const { return QFileInfo::exists(draftFile()); }

    // Types into a field and leaves it, as a user does: its entry is taken.
    void enter(const char *control, const QString &text)
    {
        auto *e = find<QLineEdit>(QString::fromLatin1(control));
        e->setFocus();
        e->selectAll();
        typeText(e, text);
        find<QWidget>(QStringLiteral("DBEdit12"))->setFocus(); // leaves it
        QApplication::processEvents();
    }

    // The editor as a host that ended leaves it: freed without a question.
    void closeAndReopen()
    {
        destroyEditor();
        main.reset();
        conn->close();
        conn.reset();
        launch();
        activate();
    }

    // Another user's committed change.
    void otherUser(const QString &sql) { db->exec({sql}); }

    QString storedColumn(const QString &column) const
    {
        return committed(QStringLiteral("select ") + column + QStringLiteral(" from tbwycorpbasicinfo")).value(0);
    }
};

} // namespace

TEST_F(Drafts, EntriesAreOfferedBackAndStoredBySave)
{
    openEditor();
    activate();
    enter("DBEdit1", QStringLiteral("草稿物业公司"));
    enter("DBEdit38", QStringLiteral("深圳市福田区福华路1号"));
    choose(combo("RxDBLookupCombo1"), QStringLiteral("广东省"));
    choose(combo("RxDBLookupCombo2"), QStringLiteral("深圳市"));
    choose(combo("RxDBLookupCombo4"), QStringLiteral("福田区"));
    const orva::drafts::Draft d = waitForDraft(QStringLiteral("REGIONNUM"), QStringLiteral("440304"));
    EXPECT_EQ(d.entered.value(QStringLiteral("CORPNAME")).toString(), QStringLiteral("草稿物业公司"));
    EXPECT_EQ(d.entered.value(QStringLiteral("OFFICEADDRESS")).toString(), QStringLiteral("深圳市福田区福华路1号"));
    EXPECT_EQ(d.base.value(QStringLiteral("CORPNAME")).toString(), kStoredName);
    EXPECT_FALSE(d.newRecord);
#ifndef _WIN32
    // The user's own file, readable by the user only (the POSIX permission
    // bits; on Windows an access list naming the user, which stat cannot show).
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(draftFile()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(draftFile()).absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
#endif

    fk::testing::ScriptedMessages msgs({fk::mrYes});
    // The editor may write the draft once more after the entries above
    // (a later keystroke's timer, the close): the offer names the time of
    // the draft the next open finds.
    destroyEditor();
    main.reset();
    conn->close();
    conn.reset();
    const orva::drafts::ReadResult offered = orva::drafts::readDraft(draftFile());
    ASSERT_EQ(offered.status, orva::drafts::ReadStatus::Ok);
    EXPECT_EQ(offered.draft.entered.value(QStringLiteral("REGIONNUM")).toString(), QStringLiteral("440304"));
    launch();
    activate();
    ASSERT_EQ(msgs.requests().size(), 1u);
    const fk::MessageRequest &q = msgs.requests().front();
    EXPECT_TRUE(q.text.contains(QStringLiteral("企业名称"))) << q.text.toStdString();
    EXPECT_TRUE(q.text.contains(QStringLiteral("办公地址"))) << q.text.toStdString();
    EXPECT_TRUE(q.text.contains(QStringLiteral("所在城市"))) << q.text.toStdString();
    EXPECT_TRUE(q.text.contains(offered.draft.written.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))))
        << q.text.toStdString();
    EXPECT_EQ(q.captionOfButton(fk::mbYes), QStringLiteral("恢复"));
    EXPECT_EQ(q.captionOfButton(fk::mbNo), QStringLiteral("放弃"));

    // Back in editing, shown, nothing written yet.
    EXPECT_TRUE(record()->isEditing());
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("DBEdit1"))->text(), QStringLiteral("草稿物业公司"));
    EXPECT_EQ(combo("RxDBLookupCombo2")->text(), QStringLiteral("深圳市"));
    EXPECT_EQ(combo("RxDBLookupCombo4")->text(), QStringLiteral("福田区"));
    EXPECT_EQ(storedColumn(QStringLiteral("CORPNAME")), kStoredName);

    button("btnSave")->click();
    QApplication::processEvents();
    EXPECT_FALSE(record()->isEditing());
    EXPECT_EQ(storedColumn(QStringLiteral("CORPNAME")), QStringLiteral("草稿物业公司"));
    EXPECT_EQ(storedColumn(QStringLiteral("OFFICEADDRESS")), QStringLiteral("深圳市福田区福华路1号"));
    EXPECT_EQ(storedColumn(QStringLiteral("REGIONNUM")), QStringLiteral("440304"));
    EXPECT_FALSE(draftExists());
}

// What another user stored between the draft and the next open: another
// field is merged without a question; the same field is asked about, and
// the answer decides.
TEST_F(Drafts, OtherUsersChangesAreMergedOrAskedAbout)
{
    struct Case
    {
        const char *what;
        QString otherSql;
        bool asked;
        int answer;
        QString name, tel; // stored after the save
    };
    const Case cases[] = {
        {"another field", QStringLiteral("update tbwycorpbasicinfo set TEL = '020-99999999'"), false, fk::mrYes,
         QStringLiteral("草稿名称"), QStringLiteral("020-99999999")},
        {"the same field, yes", QStringLiteral("update tbwycorpbasicinfo set CORPNAME = '他人名称'"), true, fk::mrYes,
         QStringLiteral("草稿名称"), QString()},
        {"the same field, no", QStringLiteral("update tbwycorpbasicinfo set CORPNAME = '他人名称'"), true, fk::mrNo,
         QStringLiteral("他人名称"), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (db)
            TearDown();
        conn.reset();
        db.reset();
        openEditor();
        activate();
        const QString telBefore = storedColumn(QStringLiteral("TEL"));
        enter("DBEdit1", QStringLiteral("草稿名称"));
        waitForDraft(QStringLiteral("CORPNAME"), QStringLiteral("草稿名称"));
        destroyEditor();
        otherUser(c.otherSql);

        fk::testing::ScriptedMessages msgs({fk::mrYes});
        if (c.asked)
            msgs.push(c.answer);
        main.reset();
        conn->close();
        conn.reset();
        launch();
        activate();
        ASSERT_EQ(msgs.requests().size(), c.asked ? 2u : 1u);
        if (c.asked) {
            const QString q = msgs.requests()[1].text;
            EXPECT_TRUE(q.contains(QStringLiteral("企业名称：其他用户保存的是“他人名称”，您输入的是“草稿名称”")))
                << q.toStdString();
        }
        EXPECT_EQ(storedColumn(QStringLiteral("CORPNAME")), c.asked ? QStringLiteral("他人名称") : kStoredName)
            << "applying a draft wrote to the database";
        if (record()->isEditing()) {
            button("btnSave")->click();
            QApplication::processEvents();
        }
        EXPECT_EQ(storedColumn(QStringLiteral("CORPNAME")), c.name);
        EXPECT_EQ(storedColumn(QStringLiteral("TEL")), c.tel.isEmpty() ? telBefore : c.tel);
        EXPECT_FALSE(draftExists());
    }
}

TEST_F(Drafts, DiscardRemovesTheDraftAndKeepsTheRecord)
{
    openEditor();
    activate();
    enter("DBEdit1", QStringLiteral("不要的名称"));
    waitForDraft(QStringLiteral("CORPNAME"), QStringLiteral("不要的名称"));
    fk::testing::ScriptedMessages msgs({fk::mrNo});
    closeAndReopen();
    ASSERT_EQ(msgs.requests().size(), 1u);
    EXPECT_FALSE(draftExists());
    EXPECT_FALSE(record()->isEditing());
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("DBEdit1"))->text(), kStoredName);
    EXPECT_EQ(storedColumn(QStringLiteral("CORPNAME")), kStoredName);
}

// The entries reach the database or the user throws them away: the draft
// goes. Each way as a user takes it.
TEST_F(Drafts, RemovedAfterSaveCancelRefreshAndNo)
{
    struct Case
    {
        const char *what;
        std::function<void(Drafts &)> act;
        std::vector<int> answers;
    };
    const Case cases[] = {
        {"save", [](Drafts &t) { t.button("btnSave")->click(); }, {}},
        {"cancel", [](Drafts &t) { t.button("btnCancel")->click(); }, {fk::mrYes}},
        {"No in the close question", [](Drafts &t) { t.button("BtnClose")->click(); }, {fk::mrNo}},
        {"refresh after a save", [](Drafts &t) {
             t.button("btnSave")->click();
             t.button("BtnRefresh")->click();
         }, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (db)
            TearDown();
        conn.reset();
        db.reset();
        openEditor();
        activate();
        enter("DBEdit1", QStringLiteral("草稿待删"));
        waitForDraft(QStringLiteral("CORPNAME"), QStringLiteral("草稿待删"));
        {
            fk::testing::ScriptedMessages msgs;
            for (int a : c.answers)
                msgs.push(a);
            c.act(*this);
            QApplication::processEvents();
        }
        EXPECT_FALSE(draftExists());
    }
}

// Refresh is enabled only while the record is browsing: it removes this
// window's draft, never a draft another window wrote.
TEST_F(Drafts, RefreshKeepsAnotherWindowsDraft)
{
    openEditor();
    activate();
    orva::drafts::Draft d;
    d.location = orva::drafts::canonicalLocation(db->path());
    d.table = QStringLiteral("tbwycorpbasicinfo");
    d.entered.insert(QStringLiteral("CORPNAME"), QStringLiteral("留下的"));
    d.writer = QStringLiteral("another");
    d.written = QDateTime::currentDateTimeUtc();
    orva::drafts::writeDraft(draftFile(), d);
    button("BtnRefresh")->click();
    QApplication::processEvents();
    // Another window's draft stays; this window's own would go.
    EXPECT_TRUE(draftExists());
    enter("DBEdit1", QStringLiteral("本窗口的"));
    waitForDraft(QStringLiteral("CORPNAME"), QStringLiteral("本窗口的"));
    {
        fk::testing::ScriptedMessages msgs({fk::mrYes});
        button("btnCancel")->click();
    }
    button("BtnRefresh")->click();
    EXPECT_FALSE(draftExists());
}

// A torn draft (killed while writing, a full disk, changed by hand) is
// kept aside under a new name and told once; nothing of it is applied.
TEST_F(Drafts, TornDraftIsKeptAsideAndToldOnce)
{
    openEditor();
    activate();
    enter("DBEdit1", QStringLiteral("撕裂的草稿"));
    waitForDraft(QStringLiteral("CORPNAME"), QStringLiteral("撕裂的草稿"));
    destroyEditor();
    QFile f(draftFile());
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray whole = f.readAll();
    struct Damage
    {
        const char *what;
        QByteArray bytes;
    };
    QByteArray flipped = whole;
    flipped[whole.size() / 2] = char(flipped[whole.size() / 2] ^ 0x20);
    const Damage damages[] = {
        {"cut short", whole.left(whole.size() / 2)},
        {"a byte changed", flipped},
        {"empty", QByteArray()},
    };
    f.close();
    for (const Damage &dmg : damages) {
        SCOPED_TRACE(dmg.what);
        QFile w(draftFile());
        ASSERT_TRUE(w.open(QIODevice::WriteOnly | QIODevice::Truncate));
        w.write(dmg.bytes);
        w.close();
        const QStringList before = QDir(home.draftsPath()).entryList(QDir::Files);
        fk::testing::ScriptedMessages msgs({fk::mrOk});
        main.reset();
        conn->close();
        conn.reset();
        launch();
        ASSERT_EQ(msgs.requests().size(), 1u);
        EXPECT_TRUE(msgs.lastText().contains(QStringLiteral("已损坏"))) << msgs.lastText().toStdString();
        EXPECT_FALSE(record()->isEditing());
        EXPECT_EQ(find<QLineEdit>(QStringLiteral("DBEdit1"))->text(), kStoredName);
        EXPECT_FALSE(draftExists());
        const QStringList after = QDir(home.draftsPath()).entryList(QDir::Files);
        EXPECT_EQ(after.size(), before.size()) << "the damaged draft was not kept";
        destroyEditor();
        // Told once: the next open asks nothing.
        main.reset();
        conn->close();
        conn.reset();
        launch();
        EXPECT_EQ(msgs.requests().size(), 1u);
        destroyEditor();
    }
}

// A draft belongs to one database location: another database never sees
// it, and a draft whose inside names another location is never applied.
TEST_F(Drafts, DraftOfAnotherDatabaseIsNeverApplied)
{
    openEditor();
    activate();
    enter("DBEdit1", QStringLiteral("甲库的草稿"));
    waitForDraft(QStringLiteral("CORPNAME"), QStringLiteral("甲库的草稿"));
    const QString firstFile = draftFile();
    const QByteArray firstDraft = [&] {
        QFile f(firstFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    destroyEditor();
    main.reset();
    conn->close();
    conn.reset();
    auto first = std::move(db);

    // Another database: no question.
    {
        fk::testing::ScriptedMessages none;
        openEditor();
        EXPECT_FALSE(record()->isEditing());
        EXPECT_TRUE(QFileInfo::exists(firstFile));
    }
    destroyEditor();
    main.reset();
    conn->close();
    conn.reset();

    // The first database's draft put under this database's name: told,
    // kept aside, not applied.
    QFile copy(draftFile());
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
    copy.write(firstDraft);
    copy.close();
    fk::testing::ScriptedMessages msgs({fk::mrOk});
    launch();
    ASSERT_EQ(msgs.requests().size(), 1u);
    EXPECT_TRUE(msgs.lastText().contains(QStringLiteral("不属于当前数据库"))) << msgs.lastText().toStdString();
    EXPECT_FALSE(record()->isEditing());
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("DBEdit1"))->text(), kStoredName);
    EXPECT_FALSE(draftExists());
    EXPECT_TRUE(QFileInfo::exists(firstFile));
}

// The record the draft was made from was deleted meanwhile: offered as a
// new record, which the save inserts.
TEST_F(Drafts, DraftOfADeletedRecordBecomesANewRecord)
{
    openEditor();
    activate();
    enter("DBEdit1", QStringLiteral("删除后的草稿"));
    waitForDraft(QStringLiteral("CORPNAME"), QStringLiteral("删除后的草稿"));
    destroyEditor();
    otherUser(QStringLiteral("delete from tbwycorpbasicinfo"));
    fk::testing::ScriptedMessages msgs({fk::mrYes});
    main.reset();
    conn->close();
    conn.reset();
    launch();
    activate();
    ASSERT_EQ(msgs.requests().size(), 1u);
    EXPECT_TRUE(msgs.lastText().contains(QStringLiteral("作为新的企业基本信息保存"))) << msgs.lastText().toStdString();
    EXPECT_EQ(record()->state(), fbd::DataSetState::Insert);
    EXPECT_EQ(committed(QStringLiteral("select count(*) from tbwycorpbasicinfo")), QStringList{QStringLiteral("0")});
    button("btnSave")->click();
    QApplication::processEvents();
    EXPECT_EQ(committed(QStringLiteral("select CORPNAME, REGIONNUM from tbwycorpbasicinfo")),
              QStringList{QStringLiteral("删除后的草稿|440106")});
}

// A picture accepted into a slot goes with the draft as the JPEG bytes the
// slot holds, and comes back into the slot.
TEST_F(Drafts, AcceptedPictureComesBack)
{
    openEditor();
    activate();
    testsupport::TempDir dir;
    QImage img(120, 90, QImage::Format_RGB32);
    img.fill(QColor(30, 120, 200));
    const QString file = dir.file(QStringLiteral("p.png"));
    ASSERT_TRUE(img.save(file));
    auto previous = fk::setOpenFileHandler([&](const fk::OpenFileRequest &) { return std::optional<QString>(file); });
    find<QToolButton>(QStringLiteral("SpeedButton2"))->click();
    fk::setOpenFileHandler(std::move(previous));
    QApplication::processEvents();
    ASSERT_TRUE(record()->isEditing());
    QElapsedTimer t;
    t.start();
    orva::drafts::ReadResult r;
    while (t.elapsed() < 10000) {
        QApplication::processEvents();
        r = orva::drafts::readDraft(draftFile());
        if (r.status == orva::drafts::ReadStatus::Ok && r.draft.pictures.contains(2))
            break;
        QTest::qWait(20);
    }
    ASSERT_TRUE(r.draft.pictures.contains(2));
    const QByteArray jpeg = r.draft.pictures.value(2);
    ASSERT_TRUE(jpeg.startsWith("\xFF\xD8"));

    fk::testing::ScriptedMessages msgs({fk::mrYes});
    closeAndReopen();
    ASSERT_EQ(msgs.requests().size(), 1u);
    EXPECT_TRUE(msgs.lastText().contains(QStringLiteral("图片二"))) << msgs.lastText().toStdString();
    EXPECT_TRUE(record()->isEditing());
    EXPECT_FALSE(find<fk::ImageView>(QStringLiteral("PMultiImage2"))->image().isNull());
    button("btnSave")->click();
    QApplication::processEvents();
    const std::optional<QByteArray> stored = storedPicture(2);
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->startsWith("\xFF\xD8"));
    EXPECT_FALSE(draftExists());
}

// Two windows on one record: the later draft wins, and the earlier window
// is told when it saves that the other's entries stay in the draft.
TEST_F(Drafts, LaterWindowsDraftWinsAndTheEarlierIsToldAtSave)
{
    openEditor();
    activate();
    enter("DBEdit1", QStringLiteral("先开的窗口"));
    waitForDraft(QStringLiteral("CORPNAME"), QStringLiteral("先开的窗口"));
    // The other window (another host on the same database) writes later.
    orva::drafts::Draft other = orva::drafts::readDraft(draftFile()).draft;
    other.writer = QStringLiteral("other-window");
    other.entered.insert(QStringLiteral("CORPNAME"), QStringLiteral("后开的窗口"));
    other.written = QDateTime::currentDateTimeUtc();
    orva::drafts::writeDraft(draftFile(), other);

    fk::testing::ScriptedMessages msgs({fk::mrOk});
    button("btnSave")->click();
    QApplication::processEvents();
    ASSERT_EQ(msgs.requests().size(), 1u);
    EXPECT_TRUE(msgs.lastText().contains(QStringLiteral("另一个窗口"))) << msgs.lastText().toStdString();
    EXPECT_EQ(storedColumn(QStringLiteral("CORPNAME")), QStringLiteral("先开的窗口"));
    const orva::drafts::ReadResult left = orva::drafts::readDraft(draftFile());
    ASSERT_EQ(left.status, orva::drafts::ReadStatus::Ok);
    EXPECT_EQ(left.draft.entered.value(QStringLiteral("CORPNAME")).toString(), QStringLiteral("后开的窗口"));
}

// A draft that cannot be written is told once per window.
TEST_F(Drafts, UnwritableDraftIsToldOncePerWindow)
{
    openEditor();
    activate();
    // The drafts folder is a file: nothing can be written below it.
    QDir().mkpath(QFileInfo(home.draftsPath()).absolutePath());
    QDir(home.draftsPath()).removeRecursively();
    QFile blocker(home.draftsPath());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    fk::testing::ScriptedMessages msgs({fk::mrOk});
    enter("DBEdit1", QStringLiteral("写不进去"));
    enter("DBEdit38", QStringLiteral("也写不进去"));
    QElapsedTimer t;
    t.start();
    while (msgs.requests().empty() && t.elapsed() < 10000) {
        QApplication::processEvents();
        QTest::qWait(20);
    }
    enter("DBEdit43", QStringLiteral("12345"));
    QTest::qWait(200);
    QApplication::processEvents();
    ASSERT_EQ(msgs.requests().size(), 1u);
    EXPECT_TRUE(msgs.lastText().contains(QStringLiteral("未能把您输入的内容另存为草稿"))) << msgs.lastText().toStdString();
    // The entries are still there and save as usual.
    button("btnSave")->click();
    QApplication::processEvents();
    EXPECT_EQ(storedColumn(QStringLiteral("CORPNAME")), QStringLiteral("写不进去"));
    QFile::remove(home.draftsPath());
}

namespace {

QDialog *shownFundDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("frmConsignFund") && w->isVisible())
            return qobject_cast<QDialog *>(w);
    return nullptr;
}

// Runs act on the fund dialog once it is shown (polled while modal loops
// run); the dialog must close itself.
class WhenFundDialog
{
public:
    explicit WhenFundDialog(std::function<void(QDialog *)> act) : m_act(std::move(act))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QDialog *dlg = shownFundDialog();
            if (!dlg || m_done)
                return;
            m_done = true;
            m_timer.stop();
            m_act(dlg);
        });
        m_timer.start();
    }
    bool done() const { return m_done; }

private:
    std::function<void(QDialog *)> m_act;
    QTimer m_timer;
    bool m_done = false;
};

} // namespace

// A fund amount typed into the dialog comes back: the question at the next
// open, "恢复" opens the dialog with the amount, and confirming stores it.
TEST_F(Drafts, FundAmountComesBackInTheDialog)
{
    openEditor();
    activate();
    find<QTabWidget>(QStringLiteral("PC_CorpInfo"))->setCurrentIndex(1);
    QApplication::processEvents();
    const QString fundFile = orva::drafts::fileFor(orva::drafts::canonicalLocation(db->path()),
                                                   QStringLiteral("TBConsignFundInfo"), QStringLiteral("new"));
    QByteArray left; // the draft as a killed host leaves it
    {
        WhenFundDialog when([&](QDialog *dlg) {
            auto *amount = dlg->findChild<QLineEdit *>(QStringLiteral("DBEdtConsignFund"));
            amount->setFocus();
            typeText(amount, QStringLiteral("123.45"));
            dlg->findChild<QWidget *>(QStringLiteral("DBEdtConsignFundPayOut"))->setFocus();
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 10000) {
                QApplication::processEvents();
                const orva::drafts::ReadResult r = orva::drafts::readDraft(fundFile);
                if (r.status == orva::drafts::ReadStatus::Ok && r.draft.entered.contains(QStringLiteral("CONSIGNFUND"))) {
                    QFile f(fundFile);
                    if (f.open(QIODevice::ReadOnly))
                        left = f.readAll();
                    break;
                }
                QTest::qWait(20);
            }
            dlg->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
        });
        find<QPushButton>(QStringLiteral("btnConsignFundInsert"))->click();
        QApplication::processEvents();
        ASSERT_TRUE(when.done());
    }
    ASSERT_FALSE(left.isEmpty()) << "no fund draft was written";
    EXPECT_FALSE(QFileInfo::exists(fundFile)) << "cancel left the draft";
    {
        QFile f(fundFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(left);
    }
    destroyEditor();
    main.reset();
    conn->close();
    conn.reset();

    fk::testing::ScriptedMessages msgs({fk::mrYes});
    QString shown;
    WhenFundDialog when([&](QDialog *dlg) {
        shown = dlg->findChild<QLineEdit *>(QStringLiteral("DBEdtConsignFund"))->text();
        dlg->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
        dlg->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
    });
    launch();
    QElapsedTimer t;
    t.start();
    while (!when.done() && t.elapsed() < 10000)
        QTest::qWait(20);
    ASSERT_TRUE(when.done());
    ASSERT_EQ(msgs.requests().size(), 1u);
    EXPECT_TRUE(msgs.lastText().contains(QStringLiteral("代管资金总额（万元）"))) << msgs.lastText().toStdString();
    EXPECT_EQ(shown, QStringLiteral("123.45"));
    EXPECT_EQ(committed(QStringLiteral("select CONSIGNFUND from TBConsignFundInfo where YEARNUM = %1")
                            .arg(QDate::currentDate().year())),
              QStringList{QStringLiteral("123.45")});
    EXPECT_FALSE(QFileInfo::exists(fundFile));
}

// The offer as the user sees it: the real box, its two buttons captioned
// "恢复" and "放弃" (kept as a picture in the shots folder); "恢复" on it
// restores.
TEST_F(Drafts, OfferAsShown)
{
    openEditor();
    activate();
    enter("DBEdit1", QStringLiteral("画面上的草稿"));
    enter("DBEdit43", QStringLiteral("020-12345678"));
    waitForDraft(QStringLiteral("TEL"), QStringLiteral("020-12345678"));
    destroyEditor();
    main.reset();
    conn->close();
    conn.reset();
    QStringList captions;
    auto previous = fk::setMessageDlgHandler({}); // the real box
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        QDir().mkpath(QStringLiteral(ORVA_SHOTS_DIR));
        box->grab().save(QStringLiteral(ORVA_SHOTS_DIR "/draft-offer.png"));
        QAbstractButton *restore = nullptr;
        for (QAbstractButton *b : box->buttons()) {
            captions << b->text();
            if (b->text() == QStringLiteral("恢复"))
                restore = b;
        }
        if (restore)
            restore->click();
        else
            box->reject();
    });
    poll.start();
    launch();
    fk::setMessageDlgHandler(std::move(previous));
    captions.sort();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("恢复"), QStringLiteral("放弃")}));
    EXPECT_TRUE(record()->isEditing());
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("DBEdit1"))->text(), QStringLiteral("画面上的草稿"));
}

// The location is one unit in the draft's merge too: another user's whole
// location against the draft's, by the names the user sees, and the
// answer applies to all three.
TEST_F(Drafts, LocationIsAskedAboutAsOneUnit)
{
    for (int answer : {int(fk::mrYes), int(fk::mrNo)}) {
        SCOPED_TRACE(answer == fk::mrYes ? "the draft's location" : "the other user's location");
        if (db)
            TearDown();
        conn.reset();
        db.reset();
        openEditor();
        activate();
        choose(combo("RxDBLookupCombo2"), QStringLiteral("深圳市"));
        choose(combo("RxDBLookupCombo4"), QStringLiteral("福田区"));
        waitForDraft(QStringLiteral("REGIONNUM"), QStringLiteral("440304"));
        destroyEditor();
        otherUser(QStringLiteral("update tbwycorpbasicinfo set PROVINCENUM = '110000', CITYNUM = '110100', "
                                 "REGIONNUM = '110101'"));
        fk::testing::ScriptedMessages msgs({fk::mrYes, answer});
        main.reset();
        conn->close();
        conn.reset();
        launch();
        activate();
        ASSERT_EQ(msgs.requests().size(), 2u);
        EXPECT_TRUE(msgs.requests()[1].text.contains(
            QStringLiteral("所在地：其他用户保存的是“北京市 市辖区 东城区”，您输入的是“广东省 深圳市 福田区”")))
            << msgs.requests()[1].text.toStdString();
        const QStringList shown = {combo("RxDBLookupCombo1")->text(), combo("RxDBLookupCombo2")->text(),
                                   combo("RxDBLookupCombo4")->text()};
        if (answer == fk::mrYes) {
            EXPECT_EQ(shown, (QStringList{QStringLiteral("广东省"), QStringLiteral("深圳市"), QStringLiteral("福田区")}));
            button("btnSave")->click();
            QApplication::processEvents();
            EXPECT_EQ(committed(QStringLiteral("select PROVINCENUM, CITYNUM, REGIONNUM from tbwycorpbasicinfo")),
                      QStringList{QStringLiteral("440000|440300|440304")});
        } else {
            EXPECT_EQ(shown, (QStringList{QStringLiteral("北京市"), QStringLiteral("市辖区"), QStringLiteral("东城区")}));
            EXPECT_FALSE(record()->isEditing()) << "nothing of the draft is left to save";
            EXPECT_FALSE(draftExists());
        }
    }
}

// A change of a stored year's amounts comes back into the dialog in change
// mode, merged with what another user stored for that year meanwhile: the
// same amount changed by both is asked about.
TEST_F(Drafts, FundChangeComesBackMergedWithTheStoredYear)
{
    for (int answer : {int(fk::mrYes), int(fk::mrNo)}) {
        SCOPED_TRACE(answer == fk::mrYes ? "the draft's amount" : "the other user's amount");
        if (db)
            TearDown();
        conn.reset();
        db.reset();
        openEditor(demodb::Seed::Demo, {QStringLiteral("delete from TBConsignFundInfo where YEARNUM = 2024"),
                                        QStringLiteral("insert into TBConsignFundInfo (YEARNUM, CONSIGNFUND, "
                                                       "CONSIGNFUNDPAYOUT) values (2024, 10, 1)")});
        activate();
        find<QTabWidget>(QStringLiteral("PC_CorpInfo"))->setCurrentIndex(1);
        QApplication::processEvents();
        ASSERT_TRUE(query(QStringLiteral("IBQ_ConsignFundInfo"))->locate(QStringLiteral("YearNum"), QVariant(2024)));
        const QString fundFile = orva::drafts::fileFor(orva::drafts::canonicalLocation(db->path()),
                                                       QStringLiteral("TBConsignFundInfo"), QStringLiteral("2024"));
        QByteArray left;
        {
            WhenFundDialog when([&](QDialog *dlg) {
                auto *amount = dlg->findChild<QLineEdit *>(QStringLiteral("DBEdtConsignFund"));
                amount->setFocus();
                amount->selectAll();
                typeText(amount, QStringLiteral("20"));
                dlg->findChild<QWidget *>(QStringLiteral("DBEdtConsignFundPayOut"))->setFocus();
                QElapsedTimer t;
                t.start();
                while (t.elapsed() < 10000 && left.isEmpty()) {
                    QApplication::processEvents();
                    if (orva::drafts::readDraft(fundFile).status == orva::drafts::ReadStatus::Ok) {
                        QFile f(fundFile);
                        if (f.open(QIODevice::ReadOnly))
                            left = f.readAll();
                    }
                    QTest::qWait(20);
                }
                dlg->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
            });
            find<QPushButton>(QStringLiteral("btnConsignFundEdit"))->click();
            QApplication::processEvents();
            ASSERT_TRUE(when.done());
        }
        ASSERT_FALSE(left.isEmpty()) << "no fund draft was written";
        {
            QFile f(fundFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(left);
        }
        destroyEditor();
        main.reset();
        conn->close();
        conn.reset();
        otherUser(QStringLiteral("update TBConsignFundInfo set CONSIGNFUND = 15, CONSIGNFUNDPAYOUT = 2 where YEARNUM = 2024"));

        fk::testing::ScriptedMessages msgs({fk::mrYes, answer});
        QString shown, payout;
        WhenFundDialog when([&](QDialog *dlg) {
            shown = dlg->findChild<QLineEdit *>(QStringLiteral("DBEdtConsignFund"))->text();
            payout = dlg->findChild<QLineEdit *>(QStringLiteral("DBEdtConsignFundPayOut"))->text();
            dlg->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
        });
        launch();
        QElapsedTimer t;
        t.start();
        while (!when.done() && t.elapsed() < 10000)
            QTest::qWait(20);
        ASSERT_TRUE(when.done());
        ASSERT_EQ(msgs.requests().size(), 2u);
        EXPECT_TRUE(msgs.requests()[0].text.contains(QStringLiteral("2024年的记录"))) << msgs.requests()[0].text.toStdString();
        EXPECT_TRUE(msgs.requests()[1].text.contains(
            QStringLiteral("代管资金总额（万元）：其他用户保存的是“15.00”，您输入的是“20.00”")))
            << msgs.requests()[1].text.toStdString();
        const QString expected = answer == fk::mrYes ? QStringLiteral("20.00") : QStringLiteral("15.00");
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(payout, QStringLiteral("2.00")) << "the other user's expenditure is merged in";
        EXPECT_EQ(committed(QStringLiteral("select CONSIGNFUND, CONSIGNFUNDPAYOUT from TBConsignFundInfo where YEARNUM = 2024")),
                  QStringList{expected + QStringLiteral("|2.00")});
        EXPECT_FALSE(QFileInfo::exists(fundFile));
    }
}

// Text still being typed is kept a second after the last keystroke,
// without the field being left; not before.
TEST_F(Drafts, TypingIsKeptASecondAfterTheLastKeystroke)
{
    openEditor();
    activate();
    auto *name = find<QLineEdit>(QStringLiteral("DBEdit1"));
    name->setFocus();
    name->selectAll();
    QElapsedTimer sinceLastKey;
    bool first = true;
    for (QChar c : QStringLiteral("正在输入的名称")) {
        if (!first)
            QTest::qWait(150);
        first = false;
        typeText(name, QString(c));
        sinceLastKey.start();
    }
    EXPECT_FALSE(draftExists()) << "written while the user was still typing";
    const orva::drafts::Draft d = waitForDraft(QStringLiteral("CORPNAME"), QStringLiteral("正在输入的名称"));
    EXPECT_GE(sinceLastKey.elapsed(), 950);
    EXPECT_EQ(name->text(), QStringLiteral("正在输入的名称"));
    EXPECT_TRUE(name->hasFocus());
    (void)d;
}
