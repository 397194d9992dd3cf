#pragma once
// The picture file chooser: a filter list, the chosen name, and Execute().
#include <QObject>
#include <QString>

#include <functional>

namespace orva {

class TOpenDialog : public QObject
{
    Q_OBJECT
public:
    explicit TOpenDialog(QObject *parent = nullptr) : QObject(parent) {}

    QString Title = QStringLiteral("打开");
    QString Filter;      // label|pattern pairs separated by bars
    int FilterIndex = 1; // 1-based: the filter entry selected at first
    QString FileName;    // the chosen file, "" before a choice

    // Shows the dialog (one existing file; patterns match upper- and
    // lower-case extensions); true when a file was chosen, with its name in
    // FileName. Without ExecuteHook the choice goes through the form kit's
    // open-file dialog, whose own seam (fk::setOpenFileHandler) serves code
    // outside the module, such as tests driving the plug-in.
    bool Execute();

    // When set, answers instead of the dialog: it sets FileName and returns
    // whether a file was chosen. For code linked with the editor itself.
    static inline std::function<bool(TOpenDialog &)> ExecuteHook;
};

} // namespace orva
