#include "formkit/FileDialog.h"

#include <QByteArrayList>
#include <QFileDialog>
#include <QImageReader>
#include <QSet>

namespace fk {

namespace {
OpenFileHandler &handler()
{
    static OpenFileHandler h;
    return h;
}

// "*.Jpg" as a pattern that matches its name in any case: "*.[Jj][Pp][Gg]".
QString anyCase(const QString &pattern)
{
    QString out;
    for (const QChar c : pattern) {
        const QChar lower = c.toLower();
        const QChar upper = c.toUpper();
        if (lower != upper)
            out += QLatin1Char('[') + upper + lower + QLatin1Char(']');
        else
            out += c;
    }
    return out;
}

// The picture kinds the import offers, each with the reader's format name
// and the file-name extensions of the kind.
struct PictureKind
{
    const char *label;
    const char *format;
    QStringList extensions;
};

const PictureKind kPictureKinds[] = {
    {"Windows Bitmap    (BMP) ", "bmp", {QStringLiteral("BMP")}},
    {"Compuserve Gif    (GIF) ", "gif", {QStringLiteral("GIF")}},
    {"Jpeg    (JPG) ", "jpeg",
     {QStringLiteral("JPG"), QStringLiteral("JPEG"), QStringLiteral("JPE"), QStringLiteral("JFIF")}},
    {"Portable Graphics    (PNG) ", "png", {QStringLiteral("PNG")}},
    {"Tagged Image    (TIF) ", "tiff", {QStringLiteral("TIF"), QStringLiteral("TIFF")}},
    {"WebP Image    (WEBP) ", "webp", {QStringLiteral("WEBP")}},
};
} // namespace

OpenFileHandler setOpenFileHandler(OpenFileHandler h)
{
    OpenFileHandler previous = std::move(handler());
    handler() = std::move(h);
    return previous;
}

QStringList nameFiltersOf(const QString &barFilter)
{
    const QStringList parts = barFilter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        QSet<QString> seen;
        for (const QString &p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // File names on Linux are case-sensitive; "照片.JPG" and
            // "scan.Jpg" are pictures all the same.
            const QString form = anyCase(p.trimmed());
            if (!form.isEmpty() && !seen.contains(form)) {
                seen.insert(form);
                patterns << form;
            }
        }
        out << QStringLiteral("%1 (%2)").arg(parts[i].trimmed(), patterns.join(QLatin1Char(' ')));
    }
    return out;
}

std::unique_ptr<QFileDialog> makeOpenFileDialog(QWidget *parent, const OpenFileRequest &request)
{
    auto dialog = std::make_unique<QFileDialog>(parent, request.title);
    // The widget dialog everywhere: its filter matching without regard to
    // case and its texts (from Qt's translations) are the same on every
    // desktop.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // The labels only: the any-case patterns are no reading for people.
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    const QStringList filters = nameFiltersOf(request.filter);
    dialog->setNameFilters(filters);
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
        dialog->selectNameFilter(filters[request.filterIndex - 1]);
    return dialog;
}

std::optional<QString> chooseOpenFile(QWidget *parent, const OpenFileRequest &request)
{
    if (handler()) {
        OpenFileHandler h = handler();
        return h(request);
    }
    const std::unique_ptr<QFileDialog> dialog = makeOpenFileDialog(parent, request);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    return dialog->selectedFiles().first();
}

QString pictureFileFilter()
{
    const QByteArrayList readable = QImageReader::supportedImageFormats();
    QStringList all;
    QString entries;
    for (const PictureKind &kind : kPictureKinds) {
        if (!readable.contains(QByteArray(kind.format)))
            continue;
        QStringList patterns;
        for (const QString &ext : kind.extensions)
            patterns << QStringLiteral("*.") + ext;
        all << patterns;
        entries += QLatin1Char('|') + QLatin1String(kind.label) + QLatin1Char('|') + patterns.join(QLatin1Char(';'));
    }
    return QStringLiteral("All Supported  Formats|") + all.join(QLatin1Char(';')) + QLatin1Char(';') + entries;
}

} // namespace fk
