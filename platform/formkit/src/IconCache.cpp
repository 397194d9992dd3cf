/*
 * Keeps icons by key for as long as the application object lives and calls the maker only when a
 * key is new. Without an application object every call makes its icon afresh.
 */
#include "formkit/IconCache.h"

#include <QCoreApplication>
#include <QHash>
#include <QWidget>

namespace fk {

namespace {

// Lives as a child of the application object, so that the icons go before
// the application does.
class IconStore : public QObject
{
public:
    explicit IconStore(QObject *app) : QObject(app) { setObjectName(QStringLiteral("fk_icon_store")); }
    QHash<QString, QIcon> icons;
};

IconStore *store()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    // The name tells the store from the application's other children, as the class declares no
    // Q_OBJECT.
    if (auto *s = app->findChild<IconStore *>(QStringLiteral("fk_icon_store"), Qt::FindDirectChildrenOnly))
        return s;
    return new IconStore(app);
}

} // namespace

QIcon cachedIcon(const QString &key, const std::function<QIcon()> &make)
{
    IconStore *s = store();
    if (!s)
        return make();
    auto it = s->icons.constFind(key);
    if (it != s->icons.constEnd())
        return *it;
    // Stored only after make returns, so a maker that throws leaves no entry.
    QIcon icon = make();
    s->icons.insert(key, icon);
    return icon;
}

QIcon standardIcon(const QWidget *w, QStyle::StandardPixmap sp)
{
    QStyle *style = w->style();
    // The style's address keeps icons of different styles apart.
    const QString key = QStringLiteral("standard:%1:%2").arg(quintptr(style)).arg(int(sp));
    return cachedIcon(key, [&] { return style->standardIcon(sp, nullptr, w); });
}

} // namespace fk
