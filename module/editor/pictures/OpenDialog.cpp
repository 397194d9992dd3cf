/*
 * Passes the dialog's fields to the hook or the form kit; a cancelled form-kit dialog leaves
 * FileName unchanged.
 */
#include "pictures/OpenDialog.h"

#include "formkit/FileDialog.h"

#include <QWidget>

namespace orva {

bool TOpenDialog::Execute()
{
    if (ExecuteHook) {
        // A copy, so the hook may replace or clear ExecuteHook while running.
        const std::function<bool(TOpenDialog &)> hook = ExecuteHook;
        return hook(*this);
    }
    fk::OpenFileRequest request;
    request.title = Title;
    request.filter = Filter;
    request.filterIndex = FilterIndex;
    const std::optional<QString> chosen = fk::chooseOpenFile(qobject_cast<QWidget *>(parent()), request);
    if (!chosen)
        return false;
    FileName = *chosen;
    return true;
}

} // namespace orva
