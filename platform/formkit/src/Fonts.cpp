/*
 * Picks fonts for the Chinese family names that forms ask for, and converts sizes designed at 96
 * dpi. One serif and one sans family are chosen on first use and kept for the life of the process,
 * so a font installed later goes unnoticed. installFontSubstitutions enters both in Qt's
 * substitution table, and songtiSubstitute returns the serif one. The size functions do not depend
 * on that choice.
 */
#include "formkit/Fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace fk {

namespace {

// The order of the candidates is the order of preference; an empty string means that none is
// installed.
QString firstInstalled(const QStringList &candidates)
{
    const QStringList families = QFontDatabase::families();
    for (const QString &c : candidates)
        if (families.contains(c, Qt::CaseInsensitive))
            return c;
    return QString();
}

QString anyChineseFace()
{
    const QStringList families = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    return families.isEmpty() ? QString() : families.first();
}

struct Faces
{
    QString serif;
    QString sans;
};

const Faces &faces()
{
    // QFontDatabase needs a QGuiApplication, so the first call has to come after one is created.
    static const Faces f = [] {
        Faces out;
        out.serif = firstInstalled({QStringLiteral("Noto Serif CJK SC"),
                                    QStringLiteral("Noto Serif SC"),
                                    QStringLiteral("AR PL UMing CN"),
                                    QStringLiteral("Noto Sans CJK SC")});
        out.sans = firstInstalled({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"),
                                   QStringLiteral("WenQuanYi Zen Hei"),
                                   QStringLiteral("Noto Serif CJK SC")});
        const QString any = anyChineseFace();
        if (out.serif.isEmpty())
            out.serif = any;
        if (out.sans.isEmpty())
            out.sans = any;
        return out;
    }();
    return f;
}

} // namespace

void installFontSubstitutions()
{
    const Faces &f = faces();
    if (f.serif.isEmpty() && f.sans.isEmpty())
        return;
    auto set = [](const QString &name, const QString &primary, const QString &second) {
        QStringList subs;
        if (!primary.isEmpty())
            subs << primary;
        if (!second.isEmpty() && second != primary)
            subs << second;
        // insertSubstitutions appends to a list already there, so the old one goes first;
        // otherwise an earlier substitute would stay ahead of primary.
        QFont::removeSubstitutions(name);
        QFont::insertSubstitutions(name, subs);
    };
    for (const char *serifName : {"宋体", "SimSun", "新宋体", "NSimSun", "仿宋", "FangSong"})
        set(QString::fromUtf8(serifName), f.serif, f.sans);
    for (const char *sansName : {"黑体", "SimHei", "微软雅黑", "Microsoft YaHei"})
        set(QString::fromUtf8(sansName), f.sans, f.serif);
}

QString songtiSubstitute()
{
    return faces().serif;
}

QFont designFont(const QString &family, int pixelsAt96)
{
    QFont font(family);
    // 16 design pixels become 16 * 72 / 96 = 12 points.
    font.setPointSizeF(pixelsAt96 * 72.0 / 96.0);
    return font;
}

double designScale(const QWidget *w)
{
    QScreen *screen = w ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return 1.0;
    return screen->logicalDotsPerInch() / 96.0;
}

int dp(int designPixels, const QWidget *w)
{
    // At 120 dpi the scale is 1.25, so 21 design pixels give 26.25, rounded to 26.
    return int(std::lround(designPixels * designScale(w)));
}

} // namespace fk
