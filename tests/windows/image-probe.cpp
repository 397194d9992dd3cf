// Reads pictures as a program installed beside it reads them: Qt's image
// plug-ins from the program's own folder (imageformats\), nothing from the
// build. The installer check copies it into the installed folder.
//
// Usage: orva-image-probe FILE...
// Prints "formats: ..." (what Qt can read here), then one line per file,
// "NAME: FORMAT WIDTHxHEIGHT" or "NAME: not read (REASON)"; exit status 0
// when every file was read.
#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::printf("formats: %s\n", QImageReader::supportedImageFormats().join(' ').constData());
    int failures = 0;
    const QStringList files = app.arguments().mid(1);
    for (const QString &file : files) {
        QImageReader reader(file);
        const QByteArray format = reader.format();
        const QImage image = reader.read();
        const QByteArray name = QFileInfo(file).fileName().toUtf8();
        if (image.isNull()) {
            std::printf("%s: not read (%s)\n", name.constData(), reader.errorString().toUtf8().constData());
            ++failures;
        } else {
            std::printf("%s: %s %dx%d\n", name.constData(), format.constData(), image.width(), image.height());
        }
    }
    std::fflush(stdout);
    return failures ? 1 : 0;
}
