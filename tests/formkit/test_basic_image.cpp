// The image view, its toolbar and the JPEG writer.
#include "FormkitTestUtil.h"
#include "JpegTables.h"

#include "formkit/ImageToolBar.h"
#include "formkit/ImageView.h"
#include "formkit/JpegWriter.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QToolButton>

using fk::ImageError;
using fk::ImageToolBar;
using fk::ImageView;

namespace {

QImage testPicture(int w = 64, int h = 48)
{
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixelColor(x, y, QColor((x * 4) % 256, (y * 5) % 256, (x * y) % 256));
    return img;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

using testsupport::kChrominance;
using testsupport::kLuminance;
using testsupport::scaledTable;

// The quantisation tables as an independent decoder reports them.
std::vector<std::vector<int>> djpegTables(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral(DJPEG_EXECUTABLE), {"-verbose", "-verbose", "-outfile", "/dev/null", file});
    p.waitForFinished(-1);
    const QString log = QString::fromLocal8Bit(p.readAllStandardError());
    std::vector<std::vector<int>> tables;
    const QStringList lines = log.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines[i].startsWith("Define Quantization Table"))
            continue;
        std::vector<int> t;
        for (int r = 1; r <= 8 && i + r < lines.size(); ++r)
            for (const QString &n : lines[i + r].split(' ', Qt::SkipEmptyParts))
                t.push_back(n.toInt());
        tables.push_back(t);
    }
    return tables;
}

// The bytes of a reference encoder run with the same settings.
QByteArray cjpeg(const QImage &img, int quality, int smoothing, const QString &dir)
{
    const QString ppm = dir + "/in.ppm";
    img.save(ppm, "PPM");
    QProcess p;
    QStringList args{"-quality", QString::number(quality)};
    if (smoothing > 0)
        args << "-smooth" << QString::number(smoothing);
    args << ppm;
    p.start(QStringLiteral(CJPEG_EXECUTABLE), args);
    p.waitForFinished(-1);
    return p.readAllStandardOutput();
}

quint32 crc32(const QByteArray &data)
{
    quint32 c = 0xffffffffu;
    for (char ch : data) {
        c ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xffffffffu;
}

QByteArray pngChunk(const char *type, const QByteArray &payload)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << quint32(payload.size());
    const QByteArray body = QByteArray(type) + payload;
    out += body;
    QByteArray crc;
    QDataStream c(&crc, QIODevice::WriteOnly);
    c << crc32(body);
    return out + crc;
}

// A small file whose header claims width x height pixels.
QByteArray hugePng(quint32 width, quint32 height)
{
    QByteArray ihdr;
    QDataStream s(&ihdr, QIODevice::WriteOnly);
    s << width << height << quint8(8) << quint8(6) << quint8(0) << quint8(0) << quint8(0);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr)
           + pngChunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + pngChunk("IEND", {});
}

QByteArray jpegClaiming(const QByteArray &jpeg, quint16 width, quint16 height)
{
    QByteArray out = jpeg;
    const int sof = out.indexOf(QByteArray("\xff\xc0", 2));
    if (sof < 0)
        return {};
    out[sof + 5] = char(height >> 8);
    out[sof + 6] = char(height & 0xff);
    out[sof + 7] = char(width >> 8);
    out[sof + 8] = char(width & 0xff);
    return out;
}

} // namespace

// The encoder reads 32-bit and 24-bit rows as they are and converts the
// rest; every layout of the same opaque pixels gives the reference bytes.
TEST(JpegWriter, EveryPixelLayoutOfTheSamePictureEncodesAlike)
{
    testsupport::TempDir dir;
    const QImage img = testPicture(61, 37); // odd sizes: rows are padded
    const QByteArray reference = cjpeg(img, 25, 5, dir.path());
    ASSERT_FALSE(reference.isEmpty());
    for (const QImage::Format format : {QImage::Format_RGB888, QImage::Format_RGB32, QImage::Format_ARGB32,
                                        QImage::Format_ARGB32_Premultiplied, QImage::Format_RGBX8888,
                                        QImage::Format_BGR888, QImage::Format_RGB16}) {
        const QImage converted = img.convertToFormat(format);
        // 16-bit pixels lose bits; their reference is their own pixels.
        const QByteArray expected = format == QImage::Format_RGB16
            ? cjpeg(converted.convertToFormat(QImage::Format_RGB888), 25, 5, dir.path())
            : reference;
        EXPECT_EQ(fk::encodeJpeg(converted, 25, 5), expected) << "format " << int(format);
    }
}

TEST(JpegWriter, QualityAndSmoothingReachTheEncoder)
{
    testsupport::TempDir dir;
    const QImage img = testPicture();
    const QString file = dir.file("AIP1.jpg");
    fk::writeJpeg(img, file, 25, 5);

    // The tables an independent decoder reads are the standard ones scaled
    // for quality 25.
    const auto tables = djpegTables(file);
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0], scaledTable(kLuminance, 25));
    EXPECT_EQ(tables[1], scaledTable(kChrominance, 25));

    // Smoothing changes the encoded data: the file equals the reference
    // encoder's at quality 25 with smoothing 5, and differs from it without.
    const QByteArray ours = readFile(file);
    EXPECT_EQ(ours, cjpeg(img, 25, 5, dir.path()));
    EXPECT_NE(ours, cjpeg(img, 25, 0, dir.path()));
    EXPECT_EQ(fk::encodeJpeg(img, 25, 0), cjpeg(img, 25, 0, dir.path()));

    // Qt reads it back at the same size.
    QImage back;
    ASSERT_TRUE(back.loadFromData(ours, "JPG"));
    EXPECT_EQ(back.size(), img.size());
}

TEST(JpegWriter, RefusesWhatItCannotWrite)
{
    testsupport::TempDir dir;
    EXPECT_THROW(fk::writeJpeg(QImage(), dir.file("a.jpg"), 25, 5), ImageError);
    EXPECT_THROW(fk::encodeJpeg(testPicture(), 0, 5), ImageError);
    EXPECT_THROW(fk::encodeJpeg(testPicture(), 25, 101), ImageError);
    EXPECT_THROW(fk::writeJpeg(testPicture(), dir.file("no/such/folder/a.jpg"), 25, 5), ImageError);
    EXPECT_FALSE(QFile::exists(dir.file("a.jpg")));
}

// The overlapped decode and encode gives what reading with Qt and then
// encoding gives, for the kinds of JPEG it takes; the rest it leaves to
// the ordinary way.
TEST(JpegTranscode, GivesQtsPictureAndTheEncodersBytesOrDeclines)
{
    testsupport::TempDir dir;
    QImage noisy = testPicture(1201, 799);
    for (int y = 0; y < noisy.height(); y += 3)
        for (int x = (y * 7) % 5; x < noisy.width(); x += 5)
            noisy.setPixelColor(x, y, QColor((x * 13) % 256, (y * 29) % 256, ((x + y) * 3) % 256));
    const QString ppm = dir.file("src.ppm");
    ASSERT_TRUE(noisy.save(ppm, "PPM"));
    auto encoded = [&](const QString &name, const QStringList &options, const QString &input) {
        const QString out = dir.file(name);
        QProcess p;
        p.start(QStringLiteral(CJPEG_EXECUTABLE), QStringList(options) << "-outfile" << out << input);
        p.waitForFinished(-1);
        return out;
    };
    const QString grey = dir.file("grey.pgm");
    ASSERT_TRUE(noisy.convertToFormat(QImage::Format_Grayscale8).save(grey, "PGM"));
    const QString png = dir.file("src.png");
    ASSERT_TRUE(noisy.save(png, "PNG"));
    QByteArray whole = readFile(encoded("whole.jpg", {"-quality", "80"}, ppm));
    const QString truncated = dir.file("truncated.jpg");
    {
        QFile f(truncated);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(whole.left(whole.size() / 2));
    }

    struct Case
    {
        const char *name;
        QString file;
        bool taken;
    };
    const Case cases[] = {
        {"baseline 4:2:0", encoded("base.jpg", {"-quality", "85"}, ppm), true},
        {"progressive", encoded("prog.jpg", {"-progressive"}, ppm), true},
        {"4:4:4", encoded("444.jpg", {"-sample", "1x1"}, ppm), true},
        {"RGB colour space", encoded("rgb.jpg", {"-rgb"}, ppm), true},
        {"restart markers, optimised tables", encoded("rst.jpg", {"-restart", "2", "-optimize"}, ppm), true},
        {"one row", encoded("row.jpg", {}, [&] {
             const QString f = dir.file("row.ppm");
             noisy.copy(0, 0, 333, 1).save(f, "PPM");
             return f;
         }()), true},
        {"greyscale", encoded("grey.jpg", {"-grayscale"}, grey), false},
        {"PNG", png, false},
        {"missing", dir.file("none.jpg"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray jpeg;
        const bool taken = fk::transcodeJpegFile(c.file, 25, 5, &jpeg);
        EXPECT_EQ(taken, c.taken);
        if (!taken) {
            EXPECT_TRUE(jpeg.isEmpty());
            continue;
        }
        const QImage qt = ImageView::readImage(c.file);
        EXPECT_EQ(jpeg, fk::encodeJpeg(qt, 25, 5)) << "the bytes differ from Qt's picture encoded";
    }

    // A later scan that is broken: the decoder fails after the header, while
    // the encoder waits for rows. Declined, nothing left behind.
    {
        QByteArray broken = readFile(cases[1].file); // progressive: several scans
        const int first = broken.indexOf(QByteArray("\xff\xda", 2));
        const int second = broken.indexOf(QByteArray("\xff\xda", 2), first + 2);
        ASSERT_GT(second, 0);
        broken[second + 5] = char(0x7f); // a component id the frame does not have
        const QString file = dir.file("broken-scan.jpg");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(broken);
        f.close();
        QByteArray jpeg;
        EXPECT_FALSE(fk::transcodeJpegFile(file, 25, 5, &jpeg));
        EXPECT_TRUE(jpeg.isEmpty());
    }

    // A file that ends early inside its image data: declined, and the
    // ordinary way refuses it too.
    {
        QByteArray jpeg;
        EXPECT_FALSE(fk::transcodeJpegFile(truncated, 25, 5, &jpeg));
        EXPECT_THROW(ImageView::readImage(truncated), ImageError);
    }

    // Through the view: the same file as setImage then saveAsJpg, and the
    // view itself untouched.
    ImageView converting, ordinary;
    converting.saveFileAsJpg(cases[0].file, dir.file("a.jpg"));
    EXPECT_FALSE(converting.hasImage());
    ordinary.setImage(cases[0].file);
    ordinary.saveAsJpg(dir.file("b.jpg"));
    EXPECT_EQ(readFile(dir.file("a.jpg")), readFile(dir.file("b.jpg")));
    // A source that cannot be read raises and writes nothing.
    EXPECT_THROW(converting.saveFileAsJpg(dir.file("none.jpg"), dir.file("c.jpg")), ImageError);
    EXPECT_FALSE(QFile::exists(dir.file("c.jpg")));
}

// The least a JPEG of a size can take is a true lower bound: a flat picture
// (the smallest case) stays at or above it, and within a few hundred bytes.
TEST(JpegWriter, LeastBytesBoundTheEncodingOfAnyPictureOfThatSize)
{
    for (const QSize size : {QSize(16, 16), QSize(1600, 1200), QSize(1601, 1203)}) {
        // A flat grey picture is the smallest encoding (one channel); a flat
        // colour one adds its colour blocks.
        QImage flat(size, QImage::Format_RGB32);
        flat.fill(Qt::white);
        QImage colour(size, QImage::Format_RGB32);
        colour.fill(QColor(250, 240, 200));
        const qint64 least = fk::leastJpegBytes(size.width(), size.height());
        const qint64 got = fk::encodeJpeg(flat, 25, 5).size();
        EXPECT_GE(got, least) << size.width() << "x" << size.height();
        EXPECT_LT(got, least + 1000) << size.width() << "x" << size.height();
        EXPECT_GT(fk::encodeJpeg(colour, 25, 5).size(), got) << size.width() << "x" << size.height();
    }
    // A picture beyond the readers' allocation limit (256 MB, 4 bytes a
    // pixel) is still judged far beyond the largest size limit.
    EXPECT_GT(fk::leastJpegBytes(8192, 8193), 102400 * 4);
    EXPECT_EQ(fk::leastJpegBytes(0, 10), 0);
}

TEST(ImageView, LoadsSavesAndClears)
{
    testsupport::TempDir dir;
    ImageView view;
    EXPECT_EQ(view.jpegQuality(), 25);
    EXPECT_EQ(view.jpegSmoothing(), 5);
    EXPECT_FALSE(view.hasImage());
    EXPECT_THROW(view.saveAsJpg(dir.file("x.jpg")), ImageError);

    const QByteArray jpeg = fk::encodeJpeg(testPicture(), 90, 0);
    view.loadFromBytes(jpeg, "jpg");
    ASSERT_TRUE(view.hasImage());
    EXPECT_EQ(view.image().size(), QSize(64, 48));

    // Saved at the view's settings.
    view.setJpegQuality(40);
    view.setJpegSmoothing(0);
    view.saveAsJpg(dir.file("out.jpg"));
    EXPECT_EQ(readFile(dir.file("out.jpg")), fk::encodeJpeg(view.image(), 40, 0));

    // Other formats load from files; an empty name clears.
    testPicture(20, 10).save(dir.file("p.png"), "PNG");
    testPicture(20, 10).save(dir.file("p.bmp"), "BMP");
    testPicture(20, 10).save(dir.file("p.tif"), "TIFF");
    for (const char *name : {"p.png", "p.bmp", "p.tif"}) {
        SCOPED_TRACE(name);
        view.clear();
        view.setImage(dir.file(name));
        EXPECT_EQ(view.image().size(), QSize(20, 10));
    }
    view.setImage(QString());
    EXPECT_FALSE(view.hasImage());
}

TEST(ImageView, UndecodableOrOversizedPicturesRaise)
{
    testsupport::TempDir dir;
    ImageView view;
    const QByteArray good = fk::encodeJpeg(testPicture(), 25, 5);
    view.loadFromBytes(good, "jpg");

    struct Case
    {
        const char *what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"empty", QByteArray()},
        {"not a picture", QByteArray("this is no jpeg at all")},
        {"png bytes as jpg", [] {
             QByteArray b;
             QBuffer buf(&b);
             buf.open(QIODevice::WriteOnly);
             testPicture().save(&buf, "PNG");
             return b;
         }()},
        {"jpeg claiming 30000x30000", jpegClaiming(good, 30000, 30000)},
        {"jpeg header only", good.left(good.indexOf(QByteArray("\xff\xda", 2)))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(view.loadFromBytes(c.bytes, "jpg"), ImageError);
        // The view keeps what it showed.
        EXPECT_EQ(view.image().size(), QSize(64, 48));
    }

    // Files: a PNG claiming 30000 x 30000 pixels, a missing file, garbage.
    QFile f(dir.file("huge.png"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(hugePng(30000, 30000));
    f.close();
    EXPECT_THROW(view.setImage(dir.file("huge.png")), ImageError);
    EXPECT_THROW(view.setImage(dir.file("missing.jpg")), ImageError);
    QFile g(dir.file("garbage.jpg"));
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write(QByteArray(4096, '\x55'));
    g.close();
    EXPECT_THROW(view.setImage(dir.file("garbage.jpg")), ImageError);
    EXPECT_EQ(view.image().size(), QSize(64, 48));
}

TEST(ImageView, ZoomStepsFitCentreAndReset)
{
    fktest::ActiveWindow w;
    ImageView view(&w);
    view.setGeometry(0, 0, 200, 150);
    w.showActive();
    view.setPicture(testPicture(400, 300));
    EXPECT_EQ(view.zoom(), 100.0);
    view.zoomIn();
    view.zoomIn();
    EXPECT_EQ(view.zoom(), 120.0);
    EXPECT_EQ(view.widget()->size(), QSize(480, 360));
    view.zoomOut();
    EXPECT_EQ(view.zoom(), 110.0);
    view.bestFit();
    EXPECT_LE(view.widget()->width(), view.maximumViewportSize().width());
    EXPECT_LE(view.widget()->height(), view.maximumViewportSize().height());
    EXPECT_GE(view.widget()->width(), view.maximumViewportSize().width() - 4);
    view.resetZoom();
    EXPECT_EQ(view.zoom(), 100.0);
    EXPECT_EQ(view.horizontalScrollBar()->value(), 0);
    view.centre();
    const QScrollBar *h = view.horizontalScrollBar();
    EXPECT_EQ(h->value(), (h->minimum() + h->maximum()) / 2);
    for (int i = 0; i < 20; ++i)
        view.zoomOut();
    EXPECT_EQ(view.zoom(), 10.0); // never below one step

    // Scroll bars 12 pixels across.
    view.resetZoom();
    QApplication::processEvents();
    EXPECT_EQ(view.verticalScrollBar()->sizeHint().width(), 12);
    EXPECT_EQ(view.horizontalScrollBar()->sizeHint().height(), 12);
    EXPECT_EQ(view.verticalScrollBar()->width(), 12);

    QList<int> keys;
    view.onKeyDown = [&](int key, Qt::KeyboardModifiers) { keys << key; };
    fktest::pressKey(&view, Qt::Key_Delete);
    EXPECT_EQ(keys, QList<int>{Qt::Key_Delete});
}

TEST(ImageToolBar, FiveButtonsInOrderDrivingTheView)
{
    ImageView view;
    ImageToolBar bar;
    bar.setView(&view);
    EXPECT_EQ(bar.height(), 21);
    QStringList tips;
    for (QToolButton *b : bar.buttons())
        tips << b->toolTip();
    EXPECT_EQ(tips, (QStringList{"放大", "缩小", "最佳比例", "居中", "重置"}));
    for (QToolButton *b : bar.buttons())
        EXPECT_FALSE(b->icon().isNull());

    view.setPicture(testPicture(100, 100));
    bar.buttons()[0]->click();
    EXPECT_EQ(view.zoom(), 110.0);
    bar.buttons()[1]->click();
    bar.buttons()[1]->click();
    EXPECT_EQ(view.zoom(), 90.0);
    bar.buttons()[4]->click();
    EXPECT_EQ(view.zoom(), 100.0);

    bar.setEnabled(false);
    for (QToolButton *b : bar.buttons())
        EXPECT_FALSE(b->isEnabled());
    bar.setEnabled(true);
    for (QToolButton *b : bar.buttons())
        EXPECT_TRUE(b->isEnabled());
}
