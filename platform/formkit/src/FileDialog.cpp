#include "formkit/FileDialog.h"

#include <QFileDialog>
#include <QSet>

namespace fk {

namespace {
OpenFileHandler &handler()
{
    static OpenFileHandler h;
    return h;
}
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
            // File names on Linux are case-sensitive: offer both forms.
            for (const QString &form : {p.trimmed(), p.trimmed().toLower()}) {
                if (!form.isEmpty() && !seen.contains(form)) {
                    seen.insert(form);
                    patterns << form;
                }
            }
        }
        out << QStringLiteral("%1 (%2)").arg(parts[i].trimmed(), patterns.join(QLatin1Char(' ')));
    }
    return out;
}

std::optional<QString> chooseOpenFile(QWidget *parent, const OpenFileRequest &request)
{
    if (handler()) {
        OpenFileHandler h = handler();
        return h(request);
    }
    QFileDialog dialog(parent, request.title);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    const QStringList filters = nameFiltersOf(request.filter);
    dialog.setNameFilters(filters);
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
        dialog.selectNameFilter(filters[request.filterIndex - 1]);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

} // namespace fk
