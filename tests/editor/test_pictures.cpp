// The four picture slots: their rows, loading, removal with the Delete key,
// the import of a picture file under the slot's size limit, and what a save
// writes. Files are chosen through the form kit's file-chooser seam; the
// temporary folder is a folder of the test's own, so that any "AIP*.jpg"
// left behind is seen.
#include "EditorFixture.h"
#include "TempFolder.h"
#include "OwnerAccess.h"
#include "ServerProcess.h"
#include "JpegTables.h"
#include "SyntheticJpeg.h"

#include "../../module/editor/pictures/PictureSize.h"

#include "fbdata/Query.h"
#include "fbdata/Transaction.h"
#include "formkit/FileDialog.h"
#include "formkit/ImageToolBar.h"
#include "formkit/ImageView.h"
#include "formkit/JpegWriter.h"
#include "formkit/MessageDlg.h"
#include "formkit/testing/ScriptedMessages.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QtEndian>

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

using testsupport::EditorFixture;

namespace {

const QString k100K = QStringLiteral("图片文件经压缩仍大于100K，请更换图片！");
const QString k50K = QStringLiteral("图片文件经压缩仍大于50K，请更换图片！");

// A picture with some structure (compresses well).
QImage smoothPicture(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixelColor(x, y, QColor((x * 3) % 256, (y * 5) % 256, ((x + y) * 2) % 256));
    return img;
}

// Random pixels: the worst case for JPEG, so the size is easy to steer.
QImage noise(int w, int h, quint32 seed)
{
    QRandomGenerator g(seed);
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<quint32 *>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = 0xff000000u | (g.generate() & 0xffffffu);
    }
    return img;
}

// The JPEG the editor makes of a picture: quality 25, smoothing 5.
QByteArray asStored(const QImage &img)
{
    return fk::encodeJpeg(img, 25, 5);
}

// A noise picture whose JPEG at the editor's settings is in [lo, hi).
QImage noiseWithJpegSize(qint64 lo, qint64 hi)
{
    for (int side = 32; side <= 1024; side += 8) {
        QImage img = noise(side, side * 3 / 4, quint32(side));
        const qint64 size = asStored(img).size();
        if (size >= lo && size < hi)
            return img;
        if (size >= hi)
            break;
    }
    ADD_FAILURE() << "no noise picture with a JPEG of " << lo << " to " << hi << " bytes";
    return QImage();
}

QByteArray encoded(const QImage &img, const char *format, int quality = -1)
{
    return testsupport::encodedImage(img, format, quality);
}

QImage decoded(const QByteArray &jpeg)
{
    return QImage::fromData(jpeg, "JPG").convertToFormat(QImage::Format_RGB32);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

using testsupport::pngChunk;
using testsupport::kChrominance;
using testsupport::kLuminance;
using testsupport::scaledTable;

// What libjpeg-turbo's own decoder makes of a JPEG: whether it decoded it
// without complaint, its size and its quantisation tables (natural order).
struct DjpegReport
{
    bool clean = false;
    QSize size;
    std::vector<std::vector<int>> tables;
    QString log;
};

DjpegReport djpeg(const QByteArray &jpeg, const QString &dir)
{
    DjpegReport r;
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("djpeg"));
    if (exe.isEmpty()) {
        ADD_FAILURE() << "djpeg (libjpeg-turbo-progs) is not installed";
        return r;
    }
    const QString file = QDir(dir).filePath(QStringLiteral("stored.jpg"));
    writeFile(file, jpeg);
    QProcess p;
    p.start(exe, {"-verbose", "-verbose", "-outfile", QProcess::nullDevice(), file});
    p.waitForFinished(-1);
    r.log = QString::fromLocal8Bit(p.readAllStandardError());
    r.clean = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 &&
              !r.log.contains(QStringLiteral("Corrupt")) && !r.log.contains(QStringLiteral("Premature"));
    const QStringList lines = r.log.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(QStringLiteral("Start Of Frame"))) {
            const QString l = lines[i];
            const int w = l.section(QStringLiteral("width="), 1).section(',', 0, 0).toInt();
            const int h = l.section(QStringLiteral("height="), 1).section(',', 0, 0).toInt();
            r.size = QSize(w, h);
        }
        if (!lines[i].startsWith(QStringLiteral("Define Quantization Table")))
            continue;
        std::vector<int> t;
        for (int k = 1; k <= 8 && i + k < lines.size(); ++k)
            for (const QString &n : lines[i + k].split(' ', Qt::SkipEmptyParts))
                t.push_back(n.toInt());
        r.tables.push_back(t);
    }
    return r;
}

// Answers the file chooser with one file (or a cancel) while alive.
class ChosenFile
{
public:
    explicit ChosenFile(std::optional<QString> file, std::function<void()> whileOpen = {})
        : m_file(std::move(file)), m_whileOpen(std::move(whileOpen))
    {
        m_previous = fk::setOpenFileHandler([this](const fk::OpenFileRequest &r) {
            m_requests.push_back(r);
            if (m_whileOpen)
                m_whileOpen();
            return m_file;
        });
    }
    ~ChosenFile() { fk::setOpenFileHandler(std::move(m_previous)); }
    ChosenFile(const ChosenFile &) = delete;
    ChosenFile &operator=(const ChosenFile &) = delete;

    const std::vector<fk::OpenFileRequest> &requests() const { return m_requests; }

private:
    std::optional<QString> m_file;
    std::function<void()> m_whileOpen;
    fk::OpenFileHandler m_previous;
    std::vector<fk::OpenFileRequest> m_requests;
};

// Answers every message box with OK, running a look-around first (the
// import is then in its middle).
class MessageProbe
{
public:
    explicit MessageProbe(std::function<void()> look = {}) : m_look(std::move(look))
    {
        m_previous = fk::setMessageDlgHandler([this](const fk::MessageRequest &r) {
            m_requests.push_back(r);
            if (m_look)
                m_look();
            return int(fk::mrOk);
        });
    }
    ~MessageProbe() { fk::setMessageDlgHandler(std::move(m_previous)); }
    MessageProbe(const MessageProbe &) = delete;
    MessageProbe &operator=(const MessageProbe &) = delete;

    const std::vector<fk::MessageRequest> &requests() const { return m_requests; }

private:
    std::function<void()> m_look;
    fk::MessageDlgHandler m_previous;
    std::vector<fk::MessageRequest> m_requests;
};

class PictureFixture : public EditorFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        ASSERT_TRUE(m_files.isValid());
        m_hadTmpDir = qEnvironmentVariableIsSet(testsupport::tempFolderVariable());
        m_oldTmpDir = qgetenv(testsupport::tempFolderVariable());
        qputenv(testsupport::tempFolderVariable(), QFile::encodeName(m_tmp.path()));
        ASSERT_EQ(QDir::tempPath(), QDir::cleanPath(m_tmp.path()));
    }

    void TearDown() override
    {
        EditorFixture::TearDown();
        EXPECT_EQ(tempJpegs(), QStringList()) << "temporary JPEG files left behind";
        db.reset(); // its folder lies in the temporary folder
        if (m_hadTmpDir)
            qputenv(testsupport::tempFolderVariable(), m_oldTmpDir);
        else
            qunsetenv(testsupport::tempFolderVariable());
    }

    // Makes the database, stores pictures (slot -> bytes, a null QVariant
    // for a null picture; rows are created as needed) and opens the editor.
    void openWith(demodb::Seed seed, const std::vector<std::pair<int, QVariant>> &pictures,
                  const QStringList &sql = {})
    {
        makeDatabase(seed, sql);
        for (const auto &[slot, bytes] : pictures)
            storePicture(slot, bytes);
        launch();
    }

    fk::ImageView *view(int slot) const { return find<fk::ImageView>(QStringLiteral("PMultiImage%1").arg(slot)); }
    fk::ImageToolBar *toolBar(int slot) const
    {
        return find<fk::ImageToolBar>(QStringLiteral("ILMultiImageToolBar%1").arg(slot));
    }
    QToolButton *changeButton(int slot) const { return find<QToolButton>(QStringLiteral("SpeedButton%1").arg(slot)); }
    bool recordEditing() const { return query("IBQ_CorpInfo")->isEditing(); }

    // Chooses `file` for the slot's change button.
    void import(int slot, const QString &file)
    {
        ChosenFile chosen(file);
        changeButton(slot)->click();
        QApplication::processEvents();
        ASSERT_EQ(chosen.requests().size(), 1u);
        EXPECT_EQ(chosen.requests()[0].filter, fk::pictureFileFilter());
        EXPECT_EQ(chosen.requests()[0].filterIndex, 1);
    }

    // What holds after every import, whatever its outcome.
    void expectImportOver()
    {
        for (int slot = 1; slot <= 4; ++slot) {
            EXPECT_TRUE(changeButton(slot)->isEnabled()) << slot;
            EXPECT_FALSE(view(slot)->isHidden()) << slot;
        }
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(tempJpegs(), QStringList());
    }

    QStringList tempJpegs() const
    {
        return QDir(m_tmp.path()).entryList({QStringLiteral("AIP*.jpg")}, QDir::Files | QDir::Hidden);
    }
    QString tempDir() const { return m_tmp.path(); }

    QString pictureFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(m_files.path()).filePath(name);
        writeFile(path, bytes);
        return path;
    }
    QString filesDir() const { return m_files.path(); }

    // Changes the enterprise name and saves with the toolbar button.
    void saveRecord()
    {
        auto *name = find<QLineEdit>(QStringLiteral("DBEdit1"));
        ASSERT_NE(name, nullptr);
        if (!recordEditing()) {
            name->setFocus();
            name->setCursorPosition(name->text().size());
            QTest::keyClicks(name, QStringLiteral("A"));
        }
        ASSERT_TRUE(recordEditing());
        find<QToolButton>(QStringLiteral("btnSave"))->click();
        QApplication::processEvents();
        ASSERT_FALSE(recordEditing()) << "the save did not go through";
    }

private:
    QTemporaryDir m_tmp;   // made before the temporary folder is pointed at it
    QTemporaryDir m_files; // the pictures the user chooses
    bool m_hadTmpDir = false;
    QByteArray m_oldTmpDir;
};

class PictureSlots : public PictureFixture
{
};
class PictureImport : public PictureFixture
{
};

} // namespace

// ---------------------------------------------------------------------------
// The size rule on its own, at the boundaries.

TEST(PictureSizeRule, LimitsBySlot)
{
    using orva::PictureVerdict;
    struct Case
    {
        int slot;
        qint64 bytes;
        PictureVerdict verdict;
    };
    const Case cases[] = {
        {1, 0, PictureVerdict::Accept},
        {1, 51200, PictureVerdict::Accept},
        {1, 102399, PictureVerdict::Accept},
        {1, 102400, PictureVerdict::TooLarge100K},
        {2, 102399, PictureVerdict::Accept},
        {2, 102400, PictureVerdict::TooLarge100K},
        {3, 51199, PictureVerdict::Accept},
        {3, 51200, PictureVerdict::TooLarge50K},
        {3, 102399, PictureVerdict::TooLarge50K},
        {3, 102400, PictureVerdict::TooLarge100K},
        {3, 5000000, PictureVerdict::TooLarge100K},
        {4, 51199, PictureVerdict::Accept},
        {4, 51200, PictureVerdict::TooLarge50K},
        {4, 102400, PictureVerdict::TooLarge100K},
    };
    for (const Case &c : cases)
        EXPECT_EQ(orva::judgePictureSize(c.slot, c.bytes), c.verdict) << "slot " << c.slot << ", " << c.bytes;
}

// ---------------------------------------------------------------------------
// Rows and loading.

TEST_F(PictureSlots, MissingRowsAreCreatedOnceAndExistingOnesKept)
{
    const QByteArray stored = encoded(smoothPicture(40, 30), "JPG", 90);
    ASSERT_NO_FATAL_FAILURE(openWith(demodb::Seed::Dictionaries, {{2, stored}, {7, QVariant()}}));
    EXPECT_EQ(committed("select CORPPICNUM, octet_length(CORPPIC) from tbwypicture order by CORPPICNUM"),
              QStringList({"1|<null>", QStringLiteral("2|%1").arg(stored.size()), "3|<null>", "4|<null>", "7|<null>"}));
    EXPECT_EQ(storedPicture(2), stored);

    // A second window on the same database adds nothing.
    destroyEditor();
    if (hostTransaction.inTransaction())
        hostTransaction.rollback();
    conn->close();
    ASSERT_NO_FATAL_FAILURE(launch());
    EXPECT_EQ(committed("select count(*), count(distinct CORPPICNUM) from tbwypicture"), QStringList({"5|5"}));
    EXPECT_TRUE(toolBar(2)->isEnabled());
}

TEST_F(PictureSlots, StoredBytesDecideWhatEachSlotShows)
{
    const QImage first = smoothPicture(64, 48);
    const QImage outside = smoothPicture(20, 10);
    ASSERT_NO_FATAL_FAILURE(openWith(demodb::Seed::Demo,
                                     {{1, encoded(first, "JPG", 90)},
                                      {2, QVariant()},
                                      {3, QByteArray("")},
                                      {4, QByteArray("not a picture at all")},
                                      {0, encoded(outside, "JPG", 90)},
                                      {5, encoded(outside, "JPG", 90)}}));
    EXPECT_EQ(committed("select octet_length(CORPPIC) from tbwypicture where CORPPICNUM=3"), QStringList({"0"}));

    EXPECT_TRUE(view(1)->hasImage());
    EXPECT_EQ(view(1)->image().size(), first.size());
    EXPECT_TRUE(toolBar(1)->isEnabled());
    for (int slot : {2, 3, 4}) {
        EXPECT_FALSE(view(slot)->hasImage()) << slot;
        EXPECT_FALSE(toolBar(slot)->isEnabled()) << slot;
    }
    for (int slot = 1; slot <= 4; ++slot)
        EXPECT_FALSE(view(slot)->isHidden()) << slot;
    EXPECT_FALSE(recordEditing());

    // The undecodable slot counts as empty: the Delete key asks nothing.
    fk::testing::ScriptedMessages none;
    QTest::keyClick(view(4), Qt::Key_Delete);
    EXPECT_TRUE(none.requests().empty());
}

// A picture on a page not shown yet is held as its bytes (checked, so the
// slot's flag and toolbar are as for a decoded one) and decoded when its
// page is first shown, into the same pixels as a decode at load.
TEST_F(PictureSlots, APictureIsDecodedWhenItsPageIsFirstShownIntoTheSamePixels)
{
    const QByteArray second = encoded(smoothPicture(64, 48), "JPG", 90);
    const QByteArray licence = encoded(smoothPicture(40, 30), "JPG", 80);
    ASSERT_NO_FATAL_FAILURE(openWith(demodb::Seed::Demo, {{2, second}, {3, licence}}));
    auto *pages = find<QTabWidget>(QStringLiteral("PC_CorpInfo"));
    ASSERT_NE(pages, nullptr);
    for (int slot : {2, 3}) {
        EXPECT_TRUE(view(slot)->hasImage()) << slot;
        EXPECT_FALSE(view(slot)->isDecoded()) << "decoded before its page was shown: " << slot;
        EXPECT_TRUE(toolBar(slot)->isEnabled()) << slot;
    }
    EXPECT_EQ(view(2)->pictureSize(), QSize(64, 48));

    int page = -1;
    for (int i = 0; i < pages->count(); ++i)
        if (pages->tabText(i) == QStringLiteral("图片二"))
            page = i;
    ASSERT_GE(page, 0);
    pages->setCurrentIndex(page);
    QApplication::processEvents();
    EXPECT_TRUE(view(2)->isDecoded());
    EXPECT_FALSE(view(3)->isDecoded()) << "a page not shown was decoded too";
    EXPECT_EQ(view(2)->image().convertToFormat(QImage::Format_RGB32), decoded(second));
    // What the page shows on screen is that picture at one to one.
    const QImage onScreen = view(2)->widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(onScreen.copy(0, 0, 64, 48), decoded(second));

    // Asking for the picture of a page not shown decodes it as well.
    EXPECT_EQ(view(3)->image().convertToFormat(QImage::Format_RGB32), decoded(licence));
}

// ---------------------------------------------------------------------------
// The Delete key.

TEST_F(PictureSlots, DeleteAsksOnlyForAPresentPictureAndWaitsForTheSave)
{
    const QByteArray stored = encoded(smoothPicture(64, 48), "JPG", 90);
    ASSERT_NO_FATAL_FAILURE(openWith(demodb::Seed::Demo, {{1, stored}, {3, stored}}));
    ASSERT_TRUE(toolBar(1)->isEnabled());

    {
        // An empty slot, and keys other than Delete (Qt's '.' has code 46).
        fk::testing::ScriptedMessages none;
        QTest::keyClick(view(2), Qt::Key_Delete);
        QTest::keyClick(view(1), Qt::Key_Period);
        QTest::keyClick(view(1), Qt::Key_Backspace);
        EXPECT_TRUE(none.requests().empty());
    }
    {
        fk::testing::ScriptedMessages cancel({fk::mrCancel});
        QTest::keyClick(view(1), Qt::Key_Delete);
        ASSERT_EQ(cancel.requests().size(), 1u);
        EXPECT_EQ(cancel.lastText(), "确定要删除企业图片一吗？");
        EXPECT_EQ(cancel.requests()[0].type, fk::mtConfirmation);
        EXPECT_EQ(cancel.requests()[0].buttons, fk::MsgDlgButtons({fk::mbOK, fk::mbCancel}));
        EXPECT_TRUE(view(1)->hasImage());
        EXPECT_TRUE(toolBar(1)->isEnabled());
        EXPECT_FALSE(recordEditing());
    }
    {
        fk::testing::ScriptedMessages ok({fk::mrOk});
        QTest::keyClick(view(1), Qt::Key_Delete, Qt::ShiftModifier); // the shift state does not matter
        ASSERT_EQ(ok.requests().size(), 1u);
        EXPECT_FALSE(view(1)->hasImage());
        EXPECT_FALSE(toolBar(1)->isEnabled());
        EXPECT_TRUE(recordEditing());
        EXPECT_TRUE(find<QToolButton>("btnSave")->isEnabled());
        // Removed now, the slot asks nothing more.
        QTest::keyClick(view(1), Qt::Key_Delete);
        EXPECT_EQ(ok.requests().size(), 1u);
    }
    {
        // The record already in editing stays so; slot 3 asks its own question.
        fk::testing::ScriptedMessages ok({fk::mrOk});
        QTest::keyClick(view(3), Qt::Key_Delete);
        EXPECT_EQ(ok.lastText(), "确定要删除企业营业执照图片吗？");
        EXPECT_TRUE(recordEditing());
    }
    EXPECT_EQ(storedPicture(1), stored) << "nothing is written before the save";
    EXPECT_EQ(storedPicture(3), stored);
}

// ---------------------------------------------------------------------------
// The import.

TEST_F(PictureImport, SmallPictureIsAcceptedAsItsJpegUntilTheSave)
{
    ASSERT_NO_FATAL_FAILURE(openWith(demodb::Seed::Demo, {}));
    const QImage picture = smoothPicture(120, 90);
    const QByteArray expected = asStored(picture);
    ASSERT_LT(expected.size(), 51200);
    // A JPEG of its own at a high quality: it is converted like any other.
    const QString file = pictureFile(QStringLiteral("licence.JPG"), encoded(picture, "JPG", 95));
    const QImage original = QImage(file).convertToFormat(QImage::Format_RGB32);

    fk::testing::ScriptedMessages none;
    ASSERT_NO_FATAL_FAILURE(import(3, file));
    expectImportOver();
    EXPECT_TRUE(none.requests().empty());
    EXPECT_TRUE(toolBar(3)->isEnabled());
    EXPECT_TRUE(recordEditing());
    EXPECT_TRUE(find<QToolButton>("btnSave")->isEnabled());
    // The view shows the picture as it was compressed, not the file.
    ASSERT_TRUE(view(3)->hasImage());
    const QImage shown = view(3)->image().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, decoded(asStored(original)));
    EXPECT_NE(shown, original);
    EXPECT_EQ(storedPicture(3), std::nullopt) << "nothing is written before the save";

    // The dialog's entries match names in any case (Linux names are
    // case-sensitive); which names match is the form kit's table.
    const QStringList nameFilters = fk::nameFiltersOf(fk::pictureFileFilter());
    ASSERT_GE(nameFilters.size(), 6);
    EXPECT_TRUE(nameFilters[0].startsWith("All Supported  Formats (")) << nameFilters[0].toStdString();
    EXPECT_TRUE(nameFilters[0].contains("*.[Jj][Pp][Gg]")) << nameFilters[0].toStdString();

    // A lower-case name and a PNG work alike, in slot 1.
    const QString png = pictureFile(QStringLiteral("photo.png"), encoded(picture, "PNG"));
    ASSERT_NO_FATAL_FAILURE(import(1, png));
    expectImportOver();
    EXPECT_TRUE(none.requests().empty());
    EXPECT_TRUE(toolBar(1)->isEnabled());
    EXPECT_EQ(view(1)->image().convertToFormat(QImage::Format_RGB32), decoded(expected));
}

TEST_F(PictureImport, TheConvertedFileIsAPrivateJpegAtQuality25WithSmoothing5)
{
    ASSERT_NO_FATAL_FAILURE(openWith(demodb::Seed::Demo, {}));
    const QImage picture = noiseWithJpegSize(60000, 95000);
    ASSERT_FALSE(picture.isNull());
    const QString file = pictureFile(QStringLiteral("noise.bmp"), encoded(picture, "BMP"));

    // The refusal message comes while the import is under way: the
    // converted file is there, the view hidden, the buttons disabled.
    QStringList during;
    QByteArray converted;
    QFile::Permissions permissions;
    bool private_ = false;
    QString notPrivate;
    std::vector<bool> buttonsEnabled;
    bool viewHidden = false;
    MessageProbe probe([&] {
        during = tempJpegs();
        if (during.size() == 1) {
            const QString path = QDir(tempDir()).filePath(during[0]);
            converted = readFile(path);
            permissions = QFileInfo(path).permissions();
            private_ = testsupport::ownerOnly(path, &notPrivate);
        }
        for (int slot = 1; slot <= 4; ++slot)
            buttonsEnabled.push_back(changeButton(slot)->isEnabled());
        viewHidden = view(4)->isHidden();
    });
    ASSERT_NO_FATAL_FAILURE(import(4, file));
    expectImportOver();
    ASSERT_EQ(probe.requests().size(), 1u);
    EXPECT_EQ(probe.requests()[0].text, k50K);

    ASSERT_EQ(during.size(), 1);
    EXPECT_TRUE(during[0].startsWith("AIP") && during[0].endsWith(".jpg")) << during[0].toStdString();
    EXPECT_TRUE(private_) << notPrivate.toStdString();
#ifndef _WIN32
    // The permission bits as Qt reads them (Windows keeps an access list).
    EXPECT_EQ(permissions & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions());
#endif
    EXPECT_EQ(buttonsEnabled, std::vector<bool>({false, false, false, false}));
    EXPECT_TRUE(viewHidden);

    // The view's libjpeg encoder at quality 25 and smoothing 5.
    EXPECT_EQ(converted, asStored(picture));
    EXPECT_NE(converted, fk::encodeJpeg(picture, 25, 0));
    const DjpegReport report = djpeg(converted, filesDir());
    EXPECT_TRUE(report.clean) << report.log.toStdString();
    EXPECT_EQ(report.size, picture.size());
    ASSERT_EQ(report.tables.size(), 2u);
    EXPECT_EQ(report.tables[0], scaledTable(kLuminance, 25));
    EXPECT_EQ(report.tables[1], scaledTable(kChrominance, 25));
}

TEST_F(PictureImport, FiftyKRefusalRestoresTheSlotAndStillEdits)
{
    const QByteArray stored = encoded(smoothPicture(50, 40), "JPG", 90);
    ASSERT_NO_FATAL_FAILURE(openWith(demodb::Seed::Demo, {{4, stored}}));
    const QImage large = noiseWithJpegSize(56000, 96000);
    const QString largeFile = pictureFile(QStringLiteral("large.png"), encoded(large, "PNG"));
    const QString smallFile = pictureFile(QStringLiteral("small.png"), encoded(smoothPicture(80, 60), "PNG"));

    {
        MessageProbe probe;
        ASSERT_NO_FATAL_FAILURE(import(3, largeFile));
        expectImportOver();
        ASSERT_EQ(probe.requests().size(), 1u);
        EXPECT_EQ(probe.requests()[0].text, k50K);
        EXPECT_EQ(probe.requests()[0].type, fk::mtInformation);
        EXPECT_EQ(probe.requests()[0].buttons, fk::MsgDlgButtons({fk::mbOK}));
        EXPECT_FALSE(view(3)->hasImage()) << "the slot was empty in the database";
        EXPECT_FALSE(toolBar(3)->isEnabled());
        EXPECT_TRUE(recordEditing()) << "a 50K refusal still puts the record into editing";
        EXPECT_TRUE(find<QToolButton>("btnSave")->isEnabled());
    }
    {
        // Slot 4 had a stored picture; an unsaved import and removal are
        // forgotten by the refusal.
        fk::testing::ScriptedMessages ok({fk::mrOk});
        QTest::keyClick(view(4), Qt::Key_Delete);
        ASSERT_FALSE(toolBar(4)->isEnabled());
        ASSERT_NO_FATAL_FAILURE(import(4, smallFile));
        ASSERT_EQ(view(4)->image().size(), QSize(80, 60));
    }
    {
        MessageProbe probe;
        ASSERT_NO_FATAL_FAILURE(import(4, largeFile));
        expectImportOver();
        ASSERT_EQ(probe.requests().size(), 1u);
        EXPECT_EQ(probe.requests()[0].text, k50K);
        EXPECT_EQ(view(4)->image().convertToFormat(QImage::Format_RGB32), decoded(stored));
        EXPECT_TRUE(toolBar(4)->isEnabled());
    }
    EXPECT_EQ(storedPicture(4), stored);
    EXPECT_EQ(storedPicture(3), std::nullopt);
}

TEST_F(PictureImport, HundredKRefusalLeavesTheRecordStateForAnySlot)
{
    const QByteArray stored = encoded(smoothPicture(50, 40), "JPG", 90);
    ASSERT_NO_FATAL_FAILURE(openWith(demodb::Seed::Demo, {{1, stored}}));
    const QImage huge = noiseWithJpegSize(110000, 200000);
    const QString hugeFile = pictureFile(QStringLiteral("huge.png"), encoded(huge, "PNG"));

    for (int slot : {1, 3}) {
        MessageProbe probe;
        ASSERT_NO_FATAL_FAILURE(import(slot, hugeFile));
        expectImportOver();
        ASSERT_EQ(probe.requests().size(), 1u) << slot;
        EXPECT_EQ(probe.requests()[0].text, k100K) << slot;
        EXPECT_EQ(probe.requests()[0].type, fk::mtInformation);
        EXPECT_FALSE(recordEditing()) << slot;
        EXPECT_FALSE(find<QToolButton>("btnSave")->isEnabled());
    }
    EXPECT_EQ(view(1)->image().convertToFormat(QImage::Format_RGB32), decoded(stored));
    EXPECT_TRUE(toolBar(1)->isEnabled());
    EXPECT_FALSE(view(3)->hasImage());
    EXPECT_FALSE(toolBar(3)->isEnabled());

    // With the record already in editing, it stays so.
    {
        fk::testing::ScriptedMessages ok({fk::mrOk});
        QTest::keyClick(view(1), Qt::Key_Delete);
    }
    ASSERT_TRUE(recordEditing());
    MessageProbe probe;
    ASSERT_NO_FATAL_FAILURE(import(2, hugeFile));
    EXPECT_EQ(probe.requests().size(), 1u);
    EXPECT_TRUE(recordEditing());
}

TEST_F(PictureImport, CancelledOrMissingChoiceChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(openWith(demodb::Seed::Demo, {}));
    const std::optional<QString> choices[] = {std::nullopt, QString(),
                                              QDir(filesDir()).filePath(QStringLiteral("gone.png"))};
    for (const std::optional<QString> &choice : choices) {
        fk::testing::ScriptedMessages none;
        bool enabledWhileOpen = false;
        ChosenFile chosen(choice, [&] { enabledWhileOpen = changeButton(2)->isEnabled(); });
        changeButton(2)->click();
        EXPECT_EQ(chosen.requests().size(), 1u);
        EXPECT_TRUE(enabledWhileOpen);
        EXPECT_TRUE(none.requests().empty());
        EXPECT_FALSE(recordEditing());
        EXPECT_FALSE(toolBar(2)->isEnabled());
        expectImportOver();
    }
}

TEST_F(PictureImport, UnreadableAndCraftedFilesRestoreTheSlotSilently)
{
    const QByteArray stored = encoded(smoothPicture(50, 40), "JPG", 90);
    ASSERT_NO_FATAL_FAILURE(openWith(demodb::Seed::Demo, {{2, stored}}));

    const QByteArray jpeg = encoded(noise(300, 200, 7), "JPG", 80);
    // A PNG that declares 30000 x 30000 pixels.
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(30000, ihdr.data());
    qToBigEndian<quint32>(30000, ihdr.data() + 4);
    ihdr[8] = 8;
    ihdr[9] = 2;
    const QByteArray hugePng =
        QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", QByteArray(64, '\0'));
    // Bitmaps: one declaring 30000 x 30000, one 2000 x 2000 without its rows.
    auto bitmap = [](qint32 w, qint32 h) {
        QByteArray b(54, '\0');
        b[0] = 'B';
        b[1] = 'M';
        qToLittleEndian<quint32>(54 + 64, b.data() + 2);
        qToLittleEndian<quint32>(54, b.data() + 10);
        qToLittleEndian<quint32>(40, b.data() + 14);
        qToLittleEndian<qint32>(w, b.data() + 18);
        qToLittleEndian<qint32>(h, b.data() + 22);
        qToLittleEndian<quint16>(1, b.data() + 26);
        qToLittleEndian<quint16>(24, b.data() + 28);
        return b + QByteArray(64, '\0');
    };

    const std::vector<std::pair<QString, QByteArray>> files = {
        {"message.CMS", QByteArray("CMS\x01 a credit message", 20)},
        {"paint.pcx", QByteArray("\x0a\x05\x01\x08", 4) + QByteArray(124, '\0')},
        {"scroll.SCM", QByteArray("scrolling message")},
        {"text.jpg", QByteArray("plain text, not a picture")},
        {"cut.JPG", jpeg.left(jpeg.size() / 2)},
        {"cut-early.jpg", jpeg.left(600)},
        {"huge.png", hugePng},
        {"huge.bmp", bitmap(30000, 30000)},
        {"rowless.bmp", bitmap(2000, 2000)},
        {"empty.png", QByteArray()},
    };
    for (const auto &[name, bytes] : files) {
        const QString file = pictureFile(name, bytes);
        for (int slot : {2, 3}) {
            fk::testing::ScriptedMessages none;
            ASSERT_NO_FATAL_FAILURE(import(slot, file));
            expectImportOver();
            EXPECT_TRUE(none.requests().empty()) << name.toStdString();
            EXPECT_FALSE(recordEditing()) << name.toStdString();
        }
        EXPECT_EQ(view(2)->image().convertToFormat(QImage::Format_RGB32), decoded(stored)) << name.toStdString();
        EXPECT_TRUE(toolBar(2)->isEnabled()) << name.toStdString();
        EXPECT_FALSE(view(3)->hasImage()) << name.toStdString();
        EXPECT_FALSE(toolBar(3)->isEnabled()) << name.toStdString();
    }
    // The whole file still goes in.
    fk::testing::ScriptedMessages none;
    ASSERT_NO_FATAL_FAILURE(import(3, pictureFile("whole.jpg", encoded(smoothPicture(300, 200), "JPG", 80))));
    EXPECT_TRUE(toolBar(3)->isEnabled());
}

TEST_F(PictureImport, UnwritableTemporaryFolderMeansTheFailureRowAndAFailedSave)
{
    const QByteArray stored = encoded(smoothPicture(50, 40), "JPG", 90);
    ASSERT_NO_FATAL_FAILURE(openWith(demodb::Seed::Demo, {{1, stored}}));
    const QString file = pictureFile(QStringLiteral("small.png"), encoded(smoothPicture(80, 60), "PNG"));
    const QByteArray tmp = qgetenv(testsupport::tempFolderVariable());
    // A folder in which not even root can make a file (under Wine the Linux
    // one, drive Z:).
    const QByteArray unwritable = QFile::encodeName(testsupport::linuxPath(QStringLiteral("/proc")));

    // The JPEG cannot be written: the slot shows the database's picture.
    qputenv(testsupport::tempFolderVariable(), unwritable);
    {
        fk::testing::ScriptedMessages none;
        ASSERT_NO_FATAL_FAILURE(import(1, file));
        EXPECT_TRUE(none.requests().empty());
    }
    expectImportOver();
    EXPECT_EQ(view(1)->image().convertToFormat(QImage::Format_RGB32), decoded(stored));
    EXPECT_TRUE(toolBar(1)->isEnabled());
    EXPECT_FALSE(recordEditing());

    // A save that cannot encode its pictures writes none of them, and a
    // later save tries again.
    qputenv(testsupport::tempFolderVariable(), tmp);
    {
        fk::testing::ScriptedMessages ok({fk::mrOk});
        QTest::keyClick(view(1), Qt::Key_Delete);
    }
    ASSERT_NO_FATAL_FAILURE(import(2, file));
    ASSERT_TRUE(toolBar(2)->isEnabled());
    qputenv(testsupport::tempFolderVariable(), unwritable);
    {
        // The failed save says so, with the reason below.
        fk::testing::ScriptedMessages failed({fk::mrOk});
        find<QToolButton>(QStringLiteral("btnSave"))->click();
        EXPECT_TRUE(failed.lastText().startsWith(QStringLiteral("保存数据失败"))) << failed.lastText().toStdString();
    }
    EXPECT_EQ(storedPicture(1), stored);
    EXPECT_EQ(storedPicture(2), std::nullopt);
    EXPECT_FALSE(toolBar(1)->isEnabled());
    EXPECT_TRUE(toolBar(2)->isEnabled());

    qputenv(testsupport::tempFolderVariable(), tmp);
    ASSERT_NO_FATAL_FAILURE(saveRecord());
    EXPECT_EQ(storedPicture(1), std::nullopt);
    EXPECT_EQ(storedPicture(2), asStored(view(2)->image()));
}

TEST_F(PictureImport, MissingTemporaryFolderNeverMeansTheCurrentFolder)
{
    ASSERT_NO_FATAL_FAILURE(openWith(demodb::Seed::Demo, {}));
    const QString file = pictureFile(QStringLiteral("small.png"), encoded(smoothPicture(80, 60), "PNG"));
    QTemporaryDir cwd;
    struct Restore
    {
        QString cwd = QDir::currentPath();
        QByteArray tmp = qgetenv(testsupport::tempFolderVariable());
        ~Restore()
        {
            QDir::setCurrent(cwd);
            qputenv(testsupport::tempFolderVariable(), tmp);
        }
    } restore;
    ASSERT_TRUE(QDir::setCurrent(cwd.path()));
    qputenv(testsupport::tempFolderVariable(), QFile::encodeName(QDir(filesDir()).filePath(QStringLiteral("missing"))));
    // Qt answers an empty path on Linux, and the missing folder on Windows.
    ASSERT_FALSE(QFileInfo(QDir::tempPath()).isDir()) << "the temporary folder names no folder";

    QStringList inCwd;
    MessageProbe probe([&] { inCwd = QDir(cwd.path()).entryList({QStringLiteral("AIP*")}, QDir::Files); });
    ASSERT_NO_FATAL_FAILURE(import(3, pictureFile(QStringLiteral("big.png"),
                                                  encoded(noiseWithJpegSize(56000, 96000), "PNG"))));
    ASSERT_NO_FATAL_FAILURE(import(1, file));
    ASSERT_EQ(probe.requests().size(), 1u);
    EXPECT_EQ(probe.requests()[0].text, k50K) << "converted in the system's folder";
    EXPECT_EQ(inCwd, QStringList());
    EXPECT_TRUE(toolBar(1)->isEnabled());
    EXPECT_EQ(QDir(cwd.path()).entryList(QDir::Files), QStringList());
}

// ---------------------------------------------------------------------------
// What a save writes.

TEST_F(PictureSlots, SaveWritesChangedSlotsFromTheViewsAndKeepsTheOthersAsStored)
{
    const QImage first = smoothPicture(64, 48);
    const QByteArray firstFile = encoded(first, "JPG", 95);
    ASSERT_NO_FATAL_FAILURE(openWith(demodb::Seed::Demo, {{1, firstFile},
                                                          {2, QByteArray("")},
                                                          {3, QByteArray("undecodable")},
                                                          {4, encoded(first, "JPG", 95)}}));
    // Slot 4 removed; slot 2 gets a new picture; slots 1 and 3 untouched.
    {
        fk::testing::ScriptedMessages ok({fk::mrOk});
        QTest::keyClick(view(4), Qt::Key_Delete);
    }
    const QImage second = smoothPicture(100, 70);
    const QByteArray chosen = encoded(second, "JPG", 95);
    ASSERT_NO_FATAL_FAILURE(import(2, pictureFile("second.jpg", chosen)));
    const QImage secondShown = view(2)->image();
    ASSERT_NO_FATAL_FAILURE(saveRecord());

    // Present pictures are re-encoded from what the views show.
    // A changed slot is written from its view: re-encoded, or null.
    const std::optional<QByteArray> two = storedPicture(2);
    ASSERT_TRUE(two.has_value());
    EXPECT_NE(*two, chosen) << "the chosen file's own bytes are never stored";
    EXPECT_EQ(*two, asStored(secondShown));
    EXPECT_EQ(storedPicture(4), std::nullopt);
    // An untouched slot keeps the bytes the row holds, also bytes this
    // editor cannot show.
    EXPECT_EQ(storedPicture(1), firstFile);
    EXPECT_EQ(storedPicture(3), QByteArray("undecodable"));
    EXPECT_EQ(committed("select count(*) from tbwypicture"), QStringList({"4"}));

    const DjpegReport report = djpeg(*two, filesDir());
    EXPECT_TRUE(report.clean) << report.log.toStdString();
    ASSERT_EQ(report.tables.size(), 2u);
    EXPECT_EQ(report.tables[0], scaledTable(kLuminance, 25));
    EXPECT_EQ(report.tables[1], scaledTable(kChrominance, 25));
    EXPECT_EQ(report.size, second.size());

    // The views stay as they were; a save with no picture change writes the
    // four rows again, each with what it holds now (another user's picture
    // included).
    EXPECT_TRUE(toolBar(1)->isEnabled());
    EXPECT_TRUE(toolBar(2)->isEnabled());
    EXPECT_FALSE(toolBar(3)->isEnabled());
    EXPECT_FALSE(toolBar(4)->isEnabled());
    storePicture(3, QByteArray("written behind the editor's back"));
    ASSERT_NO_FATAL_FAILURE(saveRecord());
    EXPECT_EQ(storedPicture(3), QByteArray("written behind the editor's back"));
    EXPECT_EQ(storedPicture(1), firstFile);
    EXPECT_EQ(storedPicture(2), two);
}

// ---------------------------------------------------------------------------
// One rule for every format: a file is taken when all of its image data
// decodes; what follows the image data may be missing.

namespace {

// A GIF whose LZW codes are all eight bits wide (the table is cleared
// before it would grow past 256 entries): simple to write, and any cut
// falls inside the image data.
QByteArray gifOf(int w, int h)
{
    QByteArray g("GIF89a");
    auto le16 = [&](int v) {
        g.append(char(v & 0xff));
        g.append(char((v >> 8) & 0xff));
    };
    le16(w);
    le16(h);
    g.append(char(0xF6)); // global colour table of 128 entries
    g.append('\0');
    g.append('\0');
    for (int i = 0; i < 128; ++i) {
        g.append(char(i * 2));
        g.append(char(255 - i * 2));
        g.append(char((i * 5) % 256));
    }
    g.append(char(0x2C));
    le16(0);
    le16(0);
    le16(w);
    le16(h);
    g.append('\0');
    g.append(char(7)); // LZW minimum code size: codes start at 8 bits
    QByteArray codes;
    int sinceClear = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (sinceClear == 0)
                codes.append(char(128)); // clear
            codes.append(char(((x / 4) + (y / 4)) % 128));
            sinceClear = (sinceClear + 1) % 120;
        }
    codes.append(char(129)); // end of information
    for (qsizetype i = 0; i < codes.size(); i += 255) {
        const QByteArray block = codes.mid(i, 255);
        g.append(char(block.size()));
        g.append(block);
    }
    g.append('\0');
    g.append(char(0x3B));
    return g;
}

// A progressive JPEG from libjpeg-turbo's cjpeg.
QByteArray progressiveJpeg(const QImage &img, const QString &dir)
{
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("cjpeg"));
    if (exe.isEmpty()) {
        ADD_FAILURE() << "cjpeg (libjpeg-turbo-progs) is not installed";
        return QByteArray();
    }
    const QString ppm = QDir(dir).filePath(QStringLiteral("source.ppm"));
    img.save(ppm, "PPM");
    QProcess p;
    p.start(exe, {"-progressive", "-quality", "85", ppm});
    p.waitForFinished(-1);
    return p.readAllStandardOutput();
}

// The byte where the n-th scan (0 = first) begins.
qsizetype scanStart(const QByteArray &jpeg, int n)
{
    qsizetype at = -1;
    for (int i = 0; i <= n; ++i) {
        at = jpeg.indexOf(QByteArray("\xff\xda", 2), at + 1);
        if (at < 0)
            return -1;
    }
    return at;
}

// The process's resident memory: now and its peak, in kilobytes.
qint64 statusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

TEST_F(PictureImport, FilesAreTakenExactlyWhenAllOfTheirImageDataDecodes)
{
    const QByteArray stored = encoded(smoothPicture(50, 40), "JPG", 90);
    ASSERT_NO_FATAL_FAILURE(openWith(demodb::Seed::Demo, {{2, stored}}));
    const QImage picture = smoothPicture(240, 180);
    const QByteArray gif = gifOf(240, 180);
    ASSERT_FALSE(QImage::fromData(gif, "GIF").isNull()) << "the GIF of the test does not read";
    const QByteArray png = encoded(picture, "PNG");
    const QByteArray jpeg = encoded(picture, "JPG", 80);
    const QByteArray progressive = progressiveJpeg(picture, filesDir());
    ASSERT_GT(scanStart(progressive, 3), 0) << "not progressive";
    ASSERT_TRUE(jpeg.endsWith("\xff\xd9") && progressive.endsWith("\xff\xd9"));
    const qsizetype pngEnd = png.lastIndexOf("IEND") - 4; // the IEND chunk's length field
    // The same PNG with its image data in two IDAT chunks, and that file cut
    // right after the first of them: every chunk that is there is whole.
    const qsizetype idat = png.indexOf("IDAT") - 4;
    ASSERT_GT(idat, 0);
    const quint32 idatLength = qFromBigEndian<quint32>(png.constData() + idat);
    const QByteArray idatData = png.mid(idat + 8, idatLength);
    const QByteArray firstHalf = png.left(idat) + pngChunk("IDAT", idatData.left(idatData.size() / 2));
    const QByteArray splitPng =
        firstHalf + pngChunk("IDAT", idatData.mid(idatData.size() / 2)) + png.mid(idat + 12 + idatLength);
    // A progressive file that claims 30000 x 30000 pixels: its decoder would
    // need gigabytes for the coefficients.
    QByteArray claims = progressive;
    const qsizetype sof = claims.indexOf(QByteArray("\xff\xc2", 2));
    ASSERT_GT(sof, 0);
    qToBigEndian<quint16>(30000, claims.data() + sof + 5);
    qToBigEndian<quint16>(30000, claims.data() + sof + 7);

    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool taken;
    };
    const Case cases[] = {
        {"whole.gif", gif, true},
        {"no-trailer.gif", gif.left(gif.size() - 1), true},
        {"no-terminator.gif", gif.left(gif.size() - 2), true},
        {"first-third.gif", gif.left(gif.size() / 3), false},
        {"cut-at-the-end.gif", gif.left(gif.size() - 40), false},
        {"whole.png", png, true},
        {"no-end-chunk.png", png.left(pngEnd), true},
        {"cut-image-data.png", png.left(png.size() * 2 / 3), false},
        {"two-image-data-chunks.png", splitPng, true},
        {"cut-between-image-data-chunks.png", firstHalf, false},
        {"no-end-marker.jpg", jpeg.chopped(2), true},
        {"cut-scan.jpg", jpeg.left(jpeg.size() * 2 / 3), false},
        {"progressive.jpg", progressive, true},
        {"progressive-no-end-marker.jpg", progressive.chopped(2), true},
        {"progressive-cut-between-scans.jpg", progressive.left(scanStart(progressive, 3)), false},
        {"progressive-cut-in-last-scan.jpg", progressive.left(progressive.size() - 200), false},
        {"progressive-claiming-900MP.jpg", claims, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = pictureFile(QString::fromLatin1(c.name), c.bytes);
        fk::testing::ScriptedMessages none;
        ASSERT_NO_FATAL_FAILURE(import(2, file));
        expectImportOver();
        EXPECT_TRUE(none.requests().empty()) << "a message for a picture file";
        EXPECT_EQ(recordEditing(), c.taken);
        EXPECT_TRUE(toolBar(2)->isEnabled());
        const QImage shown = view(2)->image().convertToFormat(QImage::Format_RGB32);
        if (c.taken) {
            EXPECT_EQ(shown.size(), QSize(240, 180));
            EXPECT_NE(shown, decoded(stored));
        } else {
            EXPECT_EQ(shown, decoded(stored)) << "a refused file must leave the stored picture";
        }
        if (recordEditing()) {
            fk::testing::ScriptedMessages yes({fk::mrYes});
            find<QToolButton>("btnCancel")->click();
            QApplication::processEvents();
        }
    }
}

// Photographs of current cameras: converted (in rows, in bounded memory),
// then refused with the size message; never ignored silently. The peak
// resident memory the import adds is printed (and recorded in the test
// report).
TEST_F(PictureImport, LargePhotographsAreConvertedAndGetTheSizeMessage)
{
    const QByteArray stored = encoded(smoothPicture(50, 40), "JPG", 90);
    ASSERT_NO_FATAL_FAILURE(openWith(demodb::Seed::Demo, {{1, stored}}));
    struct Photo
    {
        const char *name;
        int width, height;
    };
    const Photo photos[] = {{"35MP.jpg", 7216, 4856}, {"100MP.jpg", 12240, 8170}};
    for (const Photo &p : photos) {
        SCOPED_TRACE(p.name);
        const QString file = QDir(filesDir()).filePath(QString::fromLatin1(p.name));
        demodb::tools::writePhotoJpeg(QFile::encodeName(file).constData(), p.width, p.height, 85, 7);
        ASSERT_GT(QFileInfo(file).size(), 1000000);

        // The peak from here on: reset the high-water mark to what is
        // resident now.
        {
            QFile clear(QStringLiteral("/proc/self/clear_refs"));
            if (clear.open(QIODevice::WriteOnly))
                clear.write("5");
        }
        const qint64 before = statusKb("VmRSS:");
        MessageProbe messages;
        ASSERT_NO_FATAL_FAILURE(import(1, file));
        const qint64 peak = statusKb("VmHWM:");
        expectImportOver();
        ASSERT_EQ(messages.requests().size(), 1u);
        EXPECT_EQ(messages.requests()[0].text, k100K);
        EXPECT_FALSE(recordEditing());
        EXPECT_EQ(view(1)->image().convertToFormat(QImage::Format_RGB32), decoded(stored));
        if (before > 0 && peak > 0) {
            const qint64 addedKb = peak - before;
            std::printf("[ MEMORY   ] import of a %.1f-megapixel photograph (%lld KB file): peak resident "
                        "memory +%.1f MB\n",
                        double(p.width) * p.height / 1e6, qlonglong(QFileInfo(file).size() / 1024), addedKb / 1024.0);
            ::testing::Test::RecordProperty(std::string("peak_rss_added_kb_") + p.name, std::to_string(addedKb));
        }
        QFile::remove(file);
    }

    // A whole picture of another format that no reader will hold (a PNG of
    // 36 megapixels): its JPEG could not be under any limit, and it gets the
    // same message.
    {
        QImage big(7000, 5200, QImage::Format_RGB32);
        big.fill(QColor(90, 150, 230));
        const QString file = QDir(filesDir()).filePath(QStringLiteral("36MP.png"));
        ASSERT_TRUE(big.save(file, "PNG"));
        big = QImage();
        ASSERT_TRUE(QImageReader(file).read().isNull()) << "the reader took it: no test of the limit";
        MessageProbe messages;
        ASSERT_NO_FATAL_FAILURE(import(1, file));
        expectImportOver();
        ASSERT_EQ(messages.requests().size(), 1u);
        EXPECT_EQ(messages.requests()[0].text, k100K);
        EXPECT_FALSE(recordEditing());
        EXPECT_EQ(view(1)->image().convertToFormat(QImage::Format_RGB32), decoded(stored));
    }
}

// ---------------------------------------------------------------------------
// Photographs taken with the camera turned, and grey scans.

namespace {

// The markers of a JPEG, in order: marker byte and the segment's contents
// (without marker and length), up to the start of the scan.
std::vector<std::pair<int, QByteArray>> jpegSegments(const QByteArray &jpeg)
{
    std::vector<std::pair<int, QByteArray>> out;
    qsizetype i = 2;
    while (i + 4 <= jpeg.size() && uchar(jpeg[i]) == 0xFF) {
        const int marker = uchar(jpeg[i + 1]);
        const int length = (uchar(jpeg[i + 2]) << 8) | uchar(jpeg[i + 3]);
        out.emplace_back(marker, jpeg.mid(i + 4, length - 2));
        if (marker == 0xDA)
            break;
        i += 2 + length;
    }
    return out;
}

int jpegComponents(const QByteArray &jpeg)
{
    for (const auto &[marker, data] : jpegSegments(jpeg))
        if ((marker == 0xC0 || marker == 0xC1 || marker == 0xC2) && data.size() > 5)
            return uchar(data[5]);
    return 0;
}

bool hasExif(const QByteArray &jpeg)
{
    for (const auto &[marker, data] : jpegSegments(jpeg))
        if (marker == 0xE1 && data.startsWith(QByteArray("Exif\0\0", 6)))
            return true;
    return false;
}

// The JPEG with an EXIF segment right after its start that gives only the
// orientation (little-endian TIFF, one entry), as cameras write it.
QByteArray withOrientation(const QByteArray &jpeg, int orientation)
{
    QByteArray tiff("II*\0", 4);
    auto put16 = [&](int v) { tiff.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    auto put32 = [&](quint32 v) { put16(int(v & 0xFFFF)), put16(int(v >> 16)); };
    put32(8);         // the first directory
    put16(1);         // one entry
    put16(0x0112);    // Orientation
    put16(3);         // SHORT
    put32(1);         // one value
    put16(orientation), put16(0);
    put32(0);         // no next directory
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xFF\xE1", 2);
    app1.append(char(((payload.size() + 2) >> 8) & 0xFF)).append(char((payload.size() + 2) & 0xFF));
    return jpeg.left(2) + app1 + payload + jpeg.mid(2);
}

// An upright picture with a different colour in each quarter.
QImage quarters(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    const QRgb colours[4] = {qRgb(220, 30, 30), qRgb(30, 200, 30), qRgb(30, 30, 220), qRgb(230, 220, 30)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, colours[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)]);
    return img;
}

// Whether each quarter of `img` has the colour of the upright picture's.
bool looksUpright(const QImage &img)
{
    const QImage want = quarters(img.width(), img.height());
    const int w = img.width(), h = img.height();
    for (const QPoint p : {QPoint(w / 4, h / 4), QPoint(3 * w / 4, h / 4), QPoint(w / 4, 3 * h / 4),
                           QPoint(3 * w / 4, 3 * h / 4)}) {
        const QColor a = img.pixelColor(p), b = want.pixelColor(p);
        if (std::abs(a.red() - b.red()) > 40 || std::abs(a.green() - b.green()) > 40 ||
            std::abs(a.blue() - b.blue()) > 40)
            return false;
    }
    return true;
}

// A grey scan of a printed page: paper with a little grain and lines of
// dark strokes, 1400 pixels wide.
QImage greyScan(int height, quint32 seed)
{
    QRandomGenerator g(seed);
    QImage img(1400, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<quint32 *>(img.scanLine(y));
        const bool textRow = (y % 40) >= 14 && (y % 40) < 24;
        int run = 0;
        bool ink = false;
        for (int x = 0; x < 1400; ++x) {
            if (run-- <= 0) {
                ink = textRow && x > 60 && x < 1340 && !ink && g.bounded(10) == 0;
                run = ink ? int(g.bounded(1, 4)) : int(g.bounded(2, 12));
            }
            const int v = ink ? 40 + int(g.bounded(30)) : 236 + int(g.bounded(2));
            line[x] = qRgb(v, v, v);
        }
    }
    return img;
}

} // namespace

// A photograph whose EXIF orientation says how to turn it is imported
// upright, shown upright, and stored upright with no orientation left, so
// that no viewer turns it a second time.
TEST_F(PictureImport, TurnedPhotographsAreStoredUprightWithoutOrientation)
{
    ASSERT_NO_FATAL_FAILURE(openWith(demodb::Seed::Demo, {}));
    const QImage upright = quarters(240, 160);
    struct Case
    {
        int orientation;
        int turnStored; // degrees clockwise from upright to the stored pixels
    };
    const Case cases[] = {{1, 0}, {3, 180}, {6, 270}, {8, 90}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.orientation);
        const QImage stored = upright.transformed(QTransform().rotate(c.turnStored));
        const QByteArray photo = withOrientation(encoded(stored, "JPG", 95), c.orientation);
        const QString file = pictureFile(QStringLiteral("IMG_%1.JPG").arg(c.orientation), photo);
        fk::testing::ScriptedMessages none;
        ASSERT_NO_FATAL_FAILURE(import(1, file));
        expectImportOver();
        EXPECT_TRUE(none.requests().empty());
        const QImage shown = view(1)->image();
        EXPECT_EQ(shown.size(), upright.size());
        EXPECT_TRUE(looksUpright(shown));
        ASSERT_NO_FATAL_FAILURE(saveRecord());
        const std::optional<QByteArray> bytes = storedPicture(1);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_FALSE(hasExif(*bytes));
        // Read as it is, without applying any orientation.
        QBuffer buffer;
        buffer.setData(*bytes);
        QImageReader plain(&buffer, "JPG");
        plain.setAutoTransform(false);
        const QImage asStoredPixels = plain.read();
        EXPECT_EQ(asStoredPixels.size(), upright.size());
        EXPECT_TRUE(looksUpright(asStoredPixels.convertToFormat(QImage::Format_RGB32)));
    }
}

// A grey scan is stored as one channel at the same quality and smoothing:
// a 1400-pixel licence scan whose colour encoding would be refused by the
// 50K limit of slot 3 is accepted, and the picture is the same grey.
TEST_F(PictureImport, AGreyScanIsOneChannelAndFitsTheLicenceSlot)
{
    ASSERT_NO_FATAL_FAILURE(openWith(demodb::Seed::Demo, {}));
    // The scan height at which three channels pass the limit and one does
    // not; a pixel tinted makes the picture a colour one.
    QImage scan, tinted;
    qint64 greyBytes = 0, colourBytes = 0;
    for (int height = 400; height <= 2000 && scan.isNull(); height += 20) {
        QImage grey = greyScan(height, 7);
        QImage colour = grey;
        colour.setPixel(0, 0, qRgb(250, 230, 230));
        greyBytes = asStored(grey).size();
        colourBytes = asStored(colour).size();
        if (greyBytes < 51200 && colourBytes >= 51200) {
            scan = grey;
            tinted = colour;
        }
    }
    ASSERT_FALSE(scan.isNull()) << "no scan height between the two encodings";
    std::printf("grey scan %dx%d: %lld bytes as one channel, %lld as three\n", scan.width(), scan.height(),
                static_cast<long long>(greyBytes), static_cast<long long>(colourBytes));
    EXPECT_EQ(jpegComponents(asStored(scan)), 1);
    EXPECT_EQ(jpegComponents(asStored(tinted)), 3);

    struct Case
    {
        const char *name;
        QImage picture;
        const char *format;
    };
    // A scanner in grey mode writes a one-channel JPEG; a page saved in
    // colour is a three-channel JPEG whose every pixel is grey.
    const Case cases[] = {{"scan.png", scan, "PNG"},
                          {"scan.jpg", scan.convertToFormat(QImage::Format_Grayscale8), "JPG"},
                          {"scan-colour.jpg", scan, "JPG"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray fileBytes = encoded(c.picture, c.format, 98);
        const QString file = pictureFile(QString::fromLatin1(c.name), fileBytes);
        fk::testing::ScriptedMessages none;
        ASSERT_NO_FATAL_FAILURE(import(3, file));
        expectImportOver();
        EXPECT_TRUE(none.requests().empty()) << "a grey scan under the limit is accepted";
        // The view shows what reading the file whole and encoding it gives.
        EXPECT_EQ(view(3)->image(), QImage::fromData(asStored(QImage::fromData(fileBytes)), "JPG"));
        ASSERT_NO_FATAL_FAILURE(saveRecord());
        const std::optional<QByteArray> bytes = storedPicture(3);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(jpegComponents(*bytes), 1);
        EXPECT_LT(bytes->size(), 51200);
        const QImage back = QImage::fromData(*bytes, "JPG");
        EXPECT_EQ(back.format(), QImage::Format_Grayscale8);
        EXPECT_EQ(back.size(), scan.size());
    }
    EXPECT_EQ(jpegComponents(encoded(scan, "JPG", 98)), 3) << "the colour-saved page is a colour file";
    // The same page with one tinted pixel is a colour picture: three
    // channels, over the limit.
    fk::testing::ScriptedMessages refused({fk::mrOk});
    ASSERT_NO_FATAL_FAILURE(import(3, pictureFile(QStringLiteral("tinted.png"), encoded(tinted, "PNG"))));
    ASSERT_EQ(refused.requests().size(), 1u);
    EXPECT_EQ(refused.lastText(), k50K);
}
