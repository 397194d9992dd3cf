// Input the database cannot take, entered as a user enters it, in every
// kind of control it can reach: text beyond GBK, a huge paste, dates that
// are no dates, pictures that are no pictures (chosen and stored),
// dictionaries with a parent cycle or with codes full of SQL punctuation.
// Each is refused with a clear message or kept harmless, and nothing that
// was stored or entered before is lost.
#include "FaultSuite.h"
#include "TempFolder.h"

#include "fbdata/Gbk.h"
#include "formkit/DBComboBox.h"
#include "formkit/DBDateEdit.h"
#include "formkit/DBLookupCombo.h"
#include "formkit/DBMemo.h"
#include "formkit/FileDialog.h"
#include "formkit/ImageToolBar.h"
#include "formkit/ImageView.h"
#include "formkit/TreeViewEdit.h"

#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtEndian>

#include <optional>

using faults::expectKept;
using faults::FaultFixture;

namespace {

const QString kCorpTable = QStringLiteral("tbwycorpbasicinfo");

class BadInput : public FaultFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(openEditor());
        activate();
    }

    QTabWidget *pages() const { return find<QTabWidget>(QStringLiteral("PC_CorpInfo")); }

    // Cancels the record's edits (answering the question) so that the next
    // case starts from what is stored.
    void cancelEdits()
    {
        if (!recordEditing())
            return;
        fk::testing::ScriptedMessages yes({fk::mrYes});
        find<QToolButton>(QStringLiteral("btnCancel"))->click();
        QApplication::processEvents();
        ASSERT_FALSE(recordEditing());
    }

    // The widget that takes the typing of a control (a combo box's edit).
    static QWidget *typingTarget(QWidget *control)
    {
        if (auto *combo = qobject_cast<QComboBox *>(control))
            return combo->lineEdit();
        return control;
    }
    static QString shownText(QWidget *control)
    {
        if (auto *memo = qobject_cast<fk::DBMemo *>(control))
            return memo->toPlainText();
        if (auto *combo = qobject_cast<QComboBox *>(control))
            return combo->currentText();
        if (auto *edit = qobject_cast<QLineEdit *>(control))
            return edit->text();
        return QString();
    }
    // Puts the text cursor at the end of the control's text.
    static void cursorToEnd(QWidget *w)
    {
        QTest::keyClick(w, Qt::Key_End, qobject_cast<fk::DBMemo *>(w) ? Qt::ControlModifier : Qt::NoModifier);
    }
    static void paste(QWidget *w, const QString &text)
    {
        QApplication::clipboard()->setText(text);
        QTest::keySequence(w, QKeySequence::Paste);
        QApplication::processEvents();
    }
    bool hasFocus(QWidget *control) const
    {
        QWidget *f = QApplication::focusWidget();
        return f && (f == control || control->isAncestorOf(f));
    }
};

// ---------------------------------------------------------------------------
// Text.

// Characters GBK has no form for, typed through the input method or pasted,
// in a single-line edit, a memo on the first page, a memo on a page of its
// own and the text of a combo box: the save names the field and the
// character, nothing is written, and the entry stays in the control with
// the record still in editing.
TEST_F(BadInput, TextBeyondGbkInEveryKindOfTextField)
{
    struct Field
    {
        const char *control;
        const char *label; // what the message calls it
    };
    const Field fields[] = {
        {"DBEdit1", "企业名称"}, {"DBEdit38", "办公地址"},     {"DBMemo2", "主营范围"},
        {"DBMemo1", "企业简介"}, {"DBComboBox1", "资质年检情况"},
    };
    struct Entry
    {
        QString text;
        bool pasted;
    };
    const Entry entries[] = {
        {QStringLiteral("😀"), false},      // an emoji from the input method
        {QStringLiteral("𠀀"), true},       // a CJK character beyond GBK, pasted
        {QStringLiteral("好😀好"), true},    // inside GBK text
    };
    const std::vector<QStringList> stored0 = faults::storedTable(db->path(), kCorpTable);
    for (const Field &field : fields) {
        for (const Entry &entry : entries) {
            SCOPED_TRACE(std::string(field.control) + " " + entry.text.toStdString());
            faults::countBadInput();
            ASSERT_FALSE(recordEditing());
            QWidget *control = find<QWidget>(QString::fromLatin1(field.control));
            ASSERT_NE(control, nullptr);
            pages()->setCurrentIndex(0);
            for (int i = 0; i < pages()->count(); ++i)
                if (pages()->widget(i)->isAncestorOf(control))
                    pages()->setCurrentIndex(i);
            QApplication::processEvents();
            QWidget *target = typingTarget(control);
            target->setFocus();
            cursorToEnd(target);
            const QString before = shownText(control);
            if (entry.pasted)
                paste(target, entry.text);
            else
                faults::enterText(target, entry.text);
            const QString entered = shownText(control);
            ASSERT_EQ(entered, before + entry.text) << "the control did not take the entry";
            ASSERT_TRUE(recordEditing());

            {
                fk::testing::ScriptedMessages ok({fk::mrOk});
                clickSave();
                ASSERT_EQ(ok.requests().size(), 1u);
                const fk::MessageRequest &m = ok.requests()[0];
                EXPECT_EQ(m.type, fk::mtInformation);
                EXPECT_TRUE(m.text.contains(QString::fromUtf8(field.label))) << m.text.toStdString();
                EXPECT_TRUE(m.text.contains(entry.text.contains(QStringLiteral("😀")) ? QStringLiteral("😀")
                                                                                      : entry.text))
                    << m.text.toStdString();
            }
            expectKept(recordEditing(), true, "the refused save left editing");
            expectKept(shownText(control), entered, "the control lost the entry");
            EXPECT_TRUE(hasFocus(control)) << "the offending control has no focus";
            EXPECT_TRUE(pages()->currentWidget()->isAncestorOf(control)) << "its page is not shown";
            expectKept(faults::storedTable(db->path(), kCorpTable), stored0, "the refused save wrote something");
            ASSERT_NO_FATAL_FAILURE(cancelEdits());
        }
    }
}

// Ten megabytes pasted into a memo: the memo keeps what fits its byte
// limit, the save stores exactly that, and nothing else changes.
TEST_F(BadInput, TenMegabytesPastedIntoAMemo)
{
    QString huge;
    huge.reserve(5 * 1024 * 1024 + 16);
    const QString piece = QStringLiteral("物业管理服务范围ABC\r\n");
    while (huge.size() * 2 < 10 * 1024 * 1024)
        huge += piece;
    struct Memo
    {
        const char *control;
        const char *column;
        int page;
        qsizetype limit;
    };
    const Memo memos[] = {{"DBMemo2", "BUSINESSSCOPE", 0, 500},
                          {"DBMemo1", "CORPINTRO", 3, 2000},
                          {"DBMemo5", "CorpOwnWord", 4, 1000}};
    for (const Memo &memo : memos) {
        SCOPED_TRACE(memo.control);
        faults::countBadInput();
        const QStringList others = {QString::fromLatin1(memo.column)};
        const std::vector<QStringList> rest = faults::storedTable(db->path(), kCorpTable, others);
        auto *m = find<fk::DBMemo>(QString::fromLatin1(memo.control));
        ASSERT_NE(m, nullptr);
        pages()->setCurrentIndex(memo.page);
        m->setFocus();
        m->selectAll();
        paste(m, huge);
        EXPECT_LE(m->byteLength(), memo.limit);
        EXPECT_GT(m->byteLength(), memo.limit - 40) << "the memo kept less than fits";
        const QString kept = m->text();
        EXPECT_TRUE(huge.startsWith(kept.left(kept.size() - 2))) << "the memo kept something else than the paste";
        ASSERT_TRUE(recordEditing());

        {
            fk::testing::ScriptedMessages none;
            clickSave();
        }
        EXPECT_FALSE(recordEditing());
        QString expected = kept;
        while (expected.endsWith(QStringLiteral("\r\n")))
            expected.chop(2);
        const QStringList stored =
            testsupport::committedRows(db->path(), QStringLiteral("select %1 from tbwycorpbasicinfo").arg(memo.column));
        ASSERT_EQ(stored.size(), 1);
        expectKept(stored[0], expected, "the memo's text was not stored as shown");
        EXPECT_LE(fbd::gbk::byteLength(stored[0]), memo.limit);
        expectKept(faults::storedTable(db->path(), kCorpTable, others), rest, "other columns changed");
    }
}

// ---------------------------------------------------------------------------
// Dates.

// Dates that are no dates, typed or pasted into a date edit: the save
// refuses them with the date message (the typed text first), nothing is
// written, the entry stays. A letter the mask does not take leaves the
// stored date as it was.
TEST_F(BadInput, MalformedAndPartialDates)
{
    struct Case
    {
        const char *what;
        QString keys;   // typed over the selected date
        bool pasted;
    };
    const Case cases[] = {
        {"month 13, day 45", QStringLiteral("20241345"), false},
        {"30 February", QStringLiteral("20240230"), false},
        {"a partial year", QStringLiteral("20"), false},
        {"letters typed", QStringLiteral("abcdefgh"), false},
        {"letters pasted", QStringLiteral("abcd-ef-gh"), true},
        {"a date with letters pasted", QStringLiteral("2024-0x-1y"), true},
    };
    auto *date = find<fk::DBDateEdit>(QStringLiteral("DBDateEdit6"));
    ASSERT_NE(date, nullptr);
    const QString column = QStringLiteral("select CORPBIRTHDAY from tbwycorpbasicinfo");
    const QStringList storedDate = testsupport::committedRows(db->path(), column);
    const std::vector<QStringList> stored0 = faults::storedTable(db->path(), kCorpTable);
    const QString shownDate = date->text();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        faults::countBadInput();
        pages()->setCurrentIndex(0);
        date->setFocus();
        date->selectAll();
        if (c.pasted)
            paste(date, c.keys);
        else
            QTest::keyClicks(date, c.keys);
        const QString shown = date->text();
        // Leaving the edit, as a click on save does.
        nameEdit()->setFocus();
        QApplication::processEvents();

        faults::AnyMessages boxes;
        if (recordEditing())
            clickSave();
        if (shown == shownDate) {
            // The edit took none of it: the date is the stored one.
            EXPECT_EQ(boxes.texts(), QStringList());
        } else {
            EXPECT_EQ(boxes.texts(), QStringList{shown + QStringLiteral("不是有效的日期，请检查日期的输入!")});
            expectKept(recordEditing(), true, "the refused save left editing");
            expectKept(date->text(), shown, "the date edit lost the entry");
            EXPECT_TRUE(hasFocus(date));
        }
        expectKept(testsupport::committedRows(db->path(), column), storedDate, "the stored date changed");
        expectKept(faults::storedTable(db->path(), kCorpTable), stored0, "the refused save wrote something");
        ASSERT_NO_FATAL_FAILURE(cancelEdits());
        EXPECT_EQ(date->text(), shownDate);
    }
}

// ---------------------------------------------------------------------------
// Pictures.

QByteArray jpegOf(const QImage &img, int quality = 90)
{
    return testsupport::encodedImage(img, "JPG", quality);
}

QImage somePicture(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixelColor(x, y, QColor((x * 7) % 256, (y * 3) % 256, ((x + y) * 5) % 256));
    return img;
}

QByteArray randomBytes(int n, quint32 seed)
{
    QRandomGenerator g(seed);
    QByteArray out(n, '\0');
    for (char &c : out)
        c = char(g.generate() & 0xff);
    return out;
}

// A PNG whose header claims 30000 x 30000 pixels of colour.
QByteArray enormousPng()
{
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(30000, ihdr.data());
    qToBigEndian<quint32>(30000, ihdr.data() + 4);
    ihdr[8] = 8; // bit depth
    ihdr[9] = 2; // truecolour
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + testsupport::pngChunk("IHDR", ihdr) +
           testsupport::pngChunk("IDAT", QByteArray(64, '\0'));
}

// Pictures chosen and stored: the temporary folder is one of the test's
// own, so that a converted file left behind is seen.
class BadPictures : public FaultFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        m_oldTmp = qgetenv(testsupport::tempFolderVariable());
        m_hadTmp = qEnvironmentVariableIsSet(testsupport::tempFolderVariable());
        qputenv(testsupport::tempFolderVariable(), QFile::encodeName(m_tmp.path()));
    }
    void TearDown() override
    {
        FaultFixture::TearDown();
        db.reset();
        if (m_hadTmp)
            qputenv(testsupport::tempFolderVariable(), m_oldTmp);
        else
            qunsetenv(testsupport::tempFolderVariable());
    }

    QStringList storedPictures() const
    {
        return testsupport::committedRows(db->path(), QStringLiteral("select CORPPICNUM, CORPPIC from tbwypicture "
                                                             "order by CORPPICNUM"));
    }
    QStringList leftInTemp() const
    {
        return QDir(m_tmp.path()).entryList({QStringLiteral("AIP*")}, QDir::Files | QDir::Hidden);
    }
    fk::ImageView *view(int slot) const { return find<fk::ImageView>(QStringLiteral("PMultiImage%1").arg(slot)); }
    fk::ImageToolBar *toolBar(int slot) const
    {
        return find<fk::ImageToolBar>(QStringLiteral("ILMultiImageToolBar%1").arg(slot));
    }
    QString chosenFile(const QString &name, const QByteArray &bytes) const
    {
        const QString path = QDir(m_files.path()).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

private:
    QTemporaryDir m_tmp;
    QTemporaryDir m_files;
    QByteArray m_oldTmp;
    bool m_hadTmp = false;
};

// Files that are no usable pictures, chosen through the import of a slot
// that holds a picture and of an empty one: nothing is asked or shown, the
// slot shows again what the database holds, no converted file is left and
// nothing is written.
TEST_F(BadPictures, CraftedFilesChosenThroughTheImport)
{
    ASSERT_NO_FATAL_FAILURE(makeDatabase(demodb::Seed::Demo));
    storePicture(1, jpegOf(somePicture(60, 40)));
    ASSERT_NO_FATAL_FAILURE(launchOnFile());
    activate();
    ASSERT_TRUE(toolBar(1)->isEnabled());
    const QImage shown = view(1)->image();
    const QStringList picturesBefore = storedPictures();
    const QByteArray jpeg = jpegOf(somePicture(400, 300), 85);
    const std::vector<std::pair<QString, QByteArray>> files = {
        {QStringLiteral("enormous.png"), enormousPng()},
        {QStringLiteral("truncated.jpg"), jpeg.left(jpeg.size() / 3)},
        {QStringLiteral("random.jpg"), randomBytes(20000, 7)},
        {QStringLiteral("random.png"), randomBytes(3000, 8)},
    };
    for (const auto &[name, bytes] : files) {
        const QString path = chosenFile(name, bytes);
        for (int slot : {1, 3}) {
            SCOPED_TRACE(name.toStdString() + " into slot " + std::to_string(slot));
            faults::countBadInput();
            fk::testing::ScriptedMessages none;
            fk::testing::CapturedErrors errors;
            auto previous =
                fk::setOpenFileHandler([&](const fk::OpenFileRequest &) { return std::optional<QString>(path); });
            find<QToolButton>(QStringLiteral("SpeedButton%1").arg(slot))->click();
            QApplication::processEvents();
            fk::setOpenFileHandler(std::move(previous));
            EXPECT_TRUE(none.requests().empty());
            EXPECT_EQ(errors.messages(), std::vector<QString>());
            expectKept(leftInTemp(), QStringList(), "a converted file was left behind");
            EXPECT_FALSE(recordEditing());
            for (int s = 1; s <= 4; ++s) {
                EXPECT_TRUE(find<QToolButton>(QStringLiteral("SpeedButton%1").arg(s))->isEnabled()) << s;
                EXPECT_FALSE(view(s)->isHidden()) << s;
            }
            expectKept(view(1)->image() == shown, true, "slot 1 no longer shows its stored picture");
            expectKept(toolBar(1)->isEnabled(), true, "slot 1 lost its picture");
            EXPECT_FALSE(toolBar(3)->isEnabled());
            EXPECT_FALSE(view(3)->hasImage());
        }
    }
    expectKept(storedPictures(), picturesBefore, "the stored pictures changed");
}

// Stored bytes that are no picture: the slot shows as empty, the others
// load as usual, nothing is asked or shown.
TEST_F(BadPictures, UndecodableStoredBytesGiveAnEmptySlot)
{
    ASSERT_NO_FATAL_FAILURE(makeDatabase(demodb::Seed::Demo));
    const QByteArray jpeg = jpegOf(somePicture(80, 60));
    storePicture(1, jpeg);
    storePicture(2, randomBytes(5000, 3));
    storePicture(3, jpeg.left(jpeg.size() / 4));
    storePicture(4, enormousPng());
    for (int i = 0; i < 3; ++i)
        faults::countBadInput();
    fk::testing::ScriptedMessages none;
    fk::testing::CapturedErrors errors;
    ASSERT_NO_FATAL_FAILURE(launchOnFile());
    EXPECT_EQ(errors.messages(), std::vector<QString>());
    EXPECT_TRUE(toolBar(1)->isEnabled());
    EXPECT_TRUE(view(1)->hasImage());
    for (int slot : {2, 3, 4}) {
        SCOPED_TRACE(slot);
        EXPECT_FALSE(toolBar(slot)->isEnabled());
        EXPECT_FALSE(view(slot)->isHidden());
    }
    EXPECT_FALSE(recordEditing());
}

// ---------------------------------------------------------------------------
// Dictionaries.

QStringList registerRows(const QStringList &rows)
{
    QStringList sql;
    for (const QString &r : rows)
        sql << QStringLiteral("insert into tbRegisterTypeDic (RegisterTypeNum, RegisterTypeName, Parentcode, "
                              "HasChild, SELECTED) values (%1)")
                   .arg(r);
    return sql;
}

class BadDictionary : public FaultFixture
{
};

// A registration dictionary whose parent links run in a circle (through a
// code in another letter case, through a code cut to five characters, and
// a pair that names each other): the tree builds and ends, shows no row
// twice, and a type chosen from it is saved.
TEST_F(BadDictionary, RegistrationTypesWithAParentCycle)
{
    faults::countBadInput();
    ASSERT_NO_FATAL_FAILURE(openEditor(demodb::Seed::Demo, registerRows({
                                                               "'CY', '循环顶', null, 1, 1",
                                                               "'cy', '循环子', 'CY', 1, 1",
                                                               "'CUT12', '截断顶', null, 1, 0",
                                                               "'CUT123', '截断子', 'CUT12', 1, 1",
                                                               "'RING1', '环一', 'RING2', 1, 1",
                                                               "'RING2', '环二', 'RING1', 1, 1",
                                                           })));
    activate();
    auto *tree = find<fk::TreeViewEdit>(QStringLiteral("TrViwRegist_Type_Desc"));
    ASSERT_NE(tree, nullptr);
    const int rows = testsupport::committedRows(db->path(), QStringLiteral("select count(*) from tbRegisterTypeDic"))
                         .value(0)
                         .toInt();
    QStringList texts;
    tree->forEachNode([&](fk::TreeNode *n) { texts << n->text(); });
    EXPECT_LE(texts.size(), rows);
    for (const QString &t : {QStringLiteral("循环子"), QStringLiteral("截断子"), QStringLiteral("环一"),
                             QStringLiteral("环二")})
        EXPECT_LE(texts.count(t), 1) << t.toStdString();
    EXPECT_EQ(texts.count(QStringLiteral("循环顶")), 1);
    EXPECT_EQ(texts.count(QStringLiteral("截断顶")), 1);

    fk::testing::ScriptedMessages none;
    fk::testing::CapturedErrors errors;
    tree->dropDown();
    fk::TreeNode *node = tree->findNode(QStringLiteral("循环顶"));
    ASSERT_NE(node, nullptr);
    tree->setSelectedNode(node);
    tree->closeUp();
    QApplication::processEvents();
    ASSERT_TRUE(recordEditing());
    clickSave();
    EXPECT_EQ(errors.messages(), std::vector<QString>());
    EXPECT_FALSE(recordEditing());
    expectKept(stored(QStringLiteral("select REGISTERTYPENUM from tbwycorpbasicinfo")), QStringList{"CY"},
               "the chosen type was not stored");
}

// Dictionary codes made of quotes and SQL punctuation stay data: narrowing
// shows exactly the cities and regions that belong to them, choosing and
// saving stores the codes as they are, and the next window shows their
// names again.
TEST_F(BadDictionary, CodesWithQuotesAndSqlPunctuation)
{
    const QString province = QStringLiteral("4'0;--");
    const QString city1 = QStringLiteral("4'01;-");
    const QString city2 = QStringLiteral("4\"02\\");
    const QString region = QStringLiteral("');--x");
    const QString type = QStringLiteral("9';--"); // five characters: a code is cut to five
    // A literal of the text, quotes doubled.
    auto q = [](QString v) {
        return QLatin1Char('\'') + v.replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
    };
    QStringList sql = {
        QStringLiteral("insert into tbProvinceDic (PROVINCENUM, PROVINCENAME) values (%1, '引号省')").arg(q(province)),
        QStringLiteral("insert into TBCITYDIC (CITYNUM, CITYNAME, ProvinceNum) values (%1, '引号市一', %2)")
            .arg(q(city1), q(province)),
        QStringLiteral("insert into TBCITYDIC (CITYNUM, CITYNAME, ProvinceNum) values (%1, '引号市二', %2)")
            .arg(q(city2), q(province)),
        // Of another province whose code begins alike.
        QStringLiteral("insert into TBCITYDIC (CITYNUM, CITYNAME, ProvinceNum) values (%1, '别省的市', %2)")
            .arg(q(QStringLiteral("4'9")), q(QStringLiteral("4'"))),
        QStringLiteral("insert into TBREGIONDIC (REGIONNUM, REGIONNAME, ProvinceNum, CITYNUM) "
                       "values (%1, '引号区', %2, %3)")
            .arg(q(region), q(province), q(city1)),
        // Of the other city of that province.
        QStringLiteral("insert into TBREGIONDIC (REGIONNUM, REGIONNAME, ProvinceNum, CITYNUM) "
                       "values (%1, '别市的区', %2, %3)")
            .arg(q(QStringLiteral("x' or ")), q(province), q(city2)),
    };
    sql << registerRows({QStringLiteral("%1, '引号类型', null, 0, 1").arg(q(type))});
    faults::countBadInput();
    ASSERT_NO_FATAL_FAILURE(openEditor(demodb::Seed::Demo, sql));
    activate();
    auto *provinceCombo = find<fk::DBLookupCombo>(QStringLiteral("RxDBLookupCombo1"));
    auto *cityCombo = find<fk::DBLookupCombo>(QStringLiteral("RxDBLookupCombo2"));
    auto *regionCombo = find<fk::DBLookupCombo>(QStringLiteral("RxDBLookupCombo4"));
    auto items = [](const QComboBox *c) {
        QStringList out;
        for (int i = 0; i < c->count(); ++i)
            if (!c->itemText(i).isEmpty())
                out << c->itemText(i);
        out.sort();
        return out;
    };
    auto choose = [](fk::DBLookupCombo *c, const QString &text) {
        const int i = c->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        c->choose(i);
        QApplication::processEvents();
    };
    {
        fk::testing::ScriptedMessages none;
        fk::testing::CapturedErrors errors;
        ASSERT_NO_FATAL_FAILURE(choose(provinceCombo, QStringLiteral("引号省")));
        QStringList cities{QStringLiteral("其他"), QStringLiteral("引号市一"), QStringLiteral("引号市二")};
        cities.sort();
        EXPECT_EQ(items(cityCombo), cities);
        ASSERT_NO_FATAL_FAILURE(choose(cityCombo, QStringLiteral("引号市一")));
        QStringList regions{QStringLiteral("其他"), QStringLiteral("引号区")};
        regions.sort();
        EXPECT_EQ(items(regionCombo), regions);
        ASSERT_NO_FATAL_FAILURE(choose(regionCombo, QStringLiteral("引号区")));
        auto *tree = find<fk::TreeViewEdit>(QStringLiteral("TrViwRegist_Type_Desc"));
        tree->dropDown();
        fk::TreeNode *node = tree->findNode(QStringLiteral("引号类型"));
        ASSERT_NE(node, nullptr);
        tree->setSelectedNode(node);
        tree->closeUp();
        clickSave();
        EXPECT_EQ(errors.messages(), std::vector<QString>());
        EXPECT_FALSE(recordEditing());
    }
    expectKept(stored(QStringLiteral("select PROVINCENUM, CITYNUM, REGIONNUM, REGISTERTYPENUM from tbwycorpbasicinfo")),
               QStringList{QStringList{province, city1, region, type}.join(QLatin1Char('|'))},
               "the codes were not stored as chosen");

    // The next window shows them by name.
    destroyEditor();
    main.reset();
    if (hostTransaction.inTransaction())
        hostTransaction.rollback();
    conn->close();
    ASSERT_NO_FATAL_FAILURE(launch());
    EXPECT_EQ(find<fk::DBLookupCombo>(QStringLiteral("RxDBLookupCombo1"))->text(), QStringLiteral("引号省"));
    EXPECT_EQ(find<fk::DBLookupCombo>(QStringLiteral("RxDBLookupCombo2"))->text(), QStringLiteral("引号市一"));
    EXPECT_EQ(find<fk::DBLookupCombo>(QStringLiteral("RxDBLookupCombo4"))->text(), QStringLiteral("引号区"));
    EXPECT_EQ(find<fk::TreeViewEdit>(QStringLiteral("TrViwRegist_Type_Desc"))->text(), QStringLiteral("引号类型"));
}

} // namespace
