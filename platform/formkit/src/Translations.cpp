/*
 * Finds Qt's own text catalogue for the user's languages and installs it as a translator on the
 * application. qtTextLanguages makes the list of names to try, qtBaseCatalogue looks for a file
 * for each, and installCatalogue loads the one found. installed() holds the single translator put
 * in here, so a new one replaces it and removeQtTranslations can take it out again.
 */
#include "formkit/Translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

namespace fk {

namespace {

// The application owns the translator as its child; the QPointer turns null if it is deleted that
// way, so removeQtTranslations does not delete it twice.
QPointer<QTranslator> &installed()
{
    static QPointer<QTranslator> t;
    return t;
}

QStringList translationFolders()
{
    QStringList dirs{QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    if (QCoreApplication::instance())
        dirs << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations"));
    return dirs;
}

// "zh-Hans-CN" and "zh_CN" alike: the catalogue names use underscores.
QString catalogueName(QString language)
{
    return language.replace(QLatin1Char('-'), QLatin1Char('_'));
}

QString installCatalogue(const QString &file)
{
    if (file.isEmpty() || !QCoreApplication::instance())
        return {};
    auto *t = new QTranslator(QCoreApplication::instance());
    if (!t->load(file)) {
        delete t;
        return {};
    }
    // The old translator goes only after the new file has loaded: a failed load leaves the present
    // texts in place.
    removeQtTranslations();
    QCoreApplication::installTranslator(t);
    installed() = t;
    return file;
}

} // namespace

QStringList qtTextLanguages(const QStringList &uiLanguages)
{
    // For example {"zh-Hans-CN", "C", "en-US"} gives zh_Hans_CN, en_US, zh_CN: locales without a
    // language are dropped, and zh_CN is added last as the fallback.
    QStringList out;
    for (const QString &l : uiLanguages) {
        const QString name = catalogueName(l);
        if (name.isEmpty() || name == QLatin1String("C") || name.startsWith(QLatin1String("C.")) ||
            name == QLatin1String("POSIX"))
            continue;
        if (!out.contains(name))
            out << name;
    }
    if (!out.contains(QLatin1String("zh_CN")))
        out << QStringLiteral("zh_CN");
    return out;
}

QString qtBaseCatalogue(const QStringList &uiLanguages)
{
    const QStringList folders = translationFolders();
    for (const QString &language : qtTextLanguages(uiLanguages)) {
        // "zh_Hans_CN" is tried as such, then as "zh_Hans" and "zh".
        QString name = language;
        // Shorter names of one language come before the next language, and for each name Qt's
        // folder comes before the program's.
        for (;;) {
            for (const QString &dir : folders) {
                const QString file = QDir(dir).filePath(QStringLiteral("qtbase_%1.qm").arg(name));
                if (QFileInfo(file).isFile())
                    return file;
            }
            const qsizetype cut = name.lastIndexOf(QLatin1Char('_'));
            if (cut <= 0)
                break;
            name.truncate(cut);
        }
    }
    return {};
}

QString installQtTranslations()
{
    return installCatalogue(qtBaseCatalogue(QLocale::system().uiLanguages()));
}

bool qtTextsTranslated()
{
    // A text every catalogue translates; untranslated it comes back as is.
    static const char source[] = "Look in:";
    return QCoreApplication::translate("QFileDialog", source) != QLatin1String(source);
}

bool ensureQtTranslations()
{
    if (!QCoreApplication::instance() || qtTextsTranslated())
        return false;
    const QString file = qtBaseCatalogue(QLocale::system().uiLanguages());
    // English is Qt's own language: nothing to add.
    if (QFileInfo(file).completeBaseName().startsWith(QLatin1String("qtbase_en")))
        return false;
    // With no catalogue found, file is empty, and so is the answer of installCatalogue: the result
    // is false.
    return !installCatalogue(file).isEmpty();
}

void removeQtTranslations()
{
    if (QTranslator *t = installed()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
    installed() = nullptr;
}

} // namespace fk
