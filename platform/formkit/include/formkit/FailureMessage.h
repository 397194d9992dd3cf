#pragma once
// What the user is told when writing to the database failed: one Chinese
// headline that says what happened and what to do, and below it the
// technical detail (the engine's own text), in one information box.
#include "formkit/Export.h"

#include <QString>

#include <exception>

namespace fk {

// The headline, an empty line, then the detail under "详细信息：".
FORMKIT_EXPORT QString withDetail(const QString &headline, const QString &detail);

// The kinds of failed writes the user can tell apart.
enum class WriteFailure {
    Conflict,       // another user holds or changed the same rows
    ConnectionLost, // the connection to the database is gone
    Other,
};
// The kind of a failure; connectionLost adds what the caller knows of the
// connection (a failure after the attachment was lost).
FORMKIT_EXPORT WriteFailure classifyWriteFailure(const std::exception &e, bool connectionLost = false);

// The message for a failed save of a record: the headline by kind, the
// entries kept, the engine's text as detail.
FORMKIT_EXPORT QString saveFailureText(const std::exception &e, bool connectionLost = false);
// Shows saveFailureText in an information box (through MessageDlg).
FORMKIT_EXPORT void reportSaveFailure(const std::exception &e, bool connectionLost = false);

// The engine's or the layer's own text of an exception, with the failing
// statement when there is one.
FORMKIT_EXPORT QString technicalText(const std::exception &e);

// An exception's what() as text: UTF-8, as this program's own messages are
// made (QString::toStdString); a text that is not UTF-8 comes from the
// system or a library in the local 8-bit code page (on Windows the ANSI code
// page, which is not UTF-8).
FORMKIT_EXPORT QString whatText(const std::exception &e);

} // namespace fk
