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

    QString Filter;   // label|pattern pairs separated by bars
    QString FileName; // the chosen file, "" before a choice

    // Shows the dialog; true when a file was chosen.
    bool Execute();
};

} // namespace orva
