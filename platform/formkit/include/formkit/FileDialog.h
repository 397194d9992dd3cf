#pragma once
// The open-file dialog, with one seam through which tests (and tools that
// drive windows, such as benchmarks) choose the file instead of a person.
#include "formkit/Export.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QFileDialog;
class QWidget;

namespace fk {

struct OpenFileRequest
{
    QString title;
    // Label and pattern pairs separated by bars ("Jpeg (JPG) |*.JPG|...").
    QString filter;
    int filterIndex = 1; // 1-based, the entry selected at first
};

// Shows a modal open-file dialog; the chosen file, or nullopt when the user
// cancelled. Patterns match without regard to case.
FORMKIT_EXPORT std::optional<QString> chooseOpenFile(QWidget *parent, const OpenFileRequest &request);

// The seam: when set, chooseOpenFile asks it instead of showing a dialog.
using OpenFileHandler = std::function<std::optional<QString>(const OpenFileRequest &)>;
FORMKIT_EXPORT OpenFileHandler setOpenFileHandler(OpenFileHandler handler);

// The bar-separated filter as Qt name filters. Patterns match names
// without regard to case on every platform ("*.JPG" becomes
// "*.[Jj][Pp][Gg]"); the dialog shows only the labels.
FORMKIT_EXPORT QStringList nameFiltersOf(const QString &barFilter);

// The open-file dialog chooseOpenFile shows, set up for the request: Qt's
// own widget dialog on every platform, one existing file, the filter's
// labels, the entry `filterIndex` selected.
FORMKIT_EXPORT std::unique_ptr<QFileDialog> makeOpenFileDialog(QWidget *parent, const OpenFileRequest &request);

// The bar-separated filter of the picture import: "All Supported  Formats"
// first, then one entry a kind, for the kinds the installed image readers
// decode (BMP, GIF, JPEG with all its extensions, PNG, TIFF, WebP).
FORMKIT_EXPORT QString pictureFileFilter();

} // namespace fk
