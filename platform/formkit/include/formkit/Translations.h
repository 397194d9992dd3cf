#pragma once
// Qt's own texts (file dialog, context menus, standard buttons) in the
// user's language. The program's own texts are Chinese, so Simplified
// Chinese is taken when the locale names no language.
#include "formkit/Export.h"

#include <QString>
#include <QStringList>

namespace fk {

// The languages to try, best first, for the given UI languages of the
// locale (QLocale::uiLanguages()); "C" and "POSIX" name none. Always ends
// with Simplified Chinese.
FORMKIT_EXPORT QStringList qtTextLanguages(const QStringList &uiLanguages);

// The qtbase catalogue to load for those UI languages: the first language
// with a catalogue in one of the translation folders (Qt's own, then
// "translations" beside the program), or "" when none is found.
FORMKIT_EXPORT QString qtBaseCatalogue(const QStringList &uiLanguages);

// Loads and installs the catalogue for the system locale; returns the
// file installed, or "" when none was found. Call once after the
// application object exists (the host does).
FORMKIT_EXPORT QString installQtTranslations();

// Installs the catalogue only when Qt's texts are not translated yet and
// the locale's language is not English (Qt's own): for a plug-in loaded by
// a host that installed no translator. Returns whether one was installed.
FORMKIT_EXPORT bool ensureQtTranslations();

// Whether a translator for Qt's own texts is installed in the application.
FORMKIT_EXPORT bool qtTextsTranslated();

// Removes the translator the two calls above installed (for tests).
FORMKIT_EXPORT void removeQtTranslations();

} // namespace fk
