#pragma once
// The open-file dialog, with one seam through which tests (and tools that
// drive windows, such as benchmarks) choose the file instead of a person.
#include "formkit/Export.h"

#include <QString>

#include <functional>
#include <optional>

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

// The bar-separated filter as Qt name filters ("Jpeg (JPG) (*.JPG *.jpg)").
FORMKIT_EXPORT QStringList nameFiltersOf(const QString &barFilter);

} // namespace fk
