// The store as the platform's native QSettings store (the registry key
// HKCU\SOFTWARE\VRAX\ORVAISSYS on Windows), current user only.
#include "SettingsBackend.h"

#include <QSettings>

#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)

namespace orva {

namespace {

// Values pass straight through to one QSettings object, which load creates. value, set and commit
// use it unchecked, so load must have run first; only location copes without it.
class NativeBackend final : public SettingsBackend
{
public:
    QString location() const override { return m_settings ? m_settings->fileName() : QString(); }
    bool lockForWriting(QString *) override { return true; }
    bool load(QString *why, bool *malformed) override
    {
        *malformed = false;
        m_settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                 QStringLiteral("VRAX"), QStringLiteral("ORVAISSYS"));
        // Current user only: no machine-wide values shine through.
        m_settings->setFallbacksEnabled(false);
        // Only a format error counts as malformed; any other failure returns false with the flag
        // still clear.
        if (m_settings->status() == QSettings::NoError)
            return true;
        *malformed = m_settings->status() == QSettings::FormatError;
        *why = QStringLiteral("无法读取本机设置 %1").arg(location());
        return false;
    }
    std::optional<StoreText::Value> value(const QString &name) const override
    {
        const QString key = findKey(name);
        if (key.isEmpty())
            return std::nullopt;
        const QVariant v = m_settings->value(key);
        if (!v.isValid())
            return std::nullopt;
        // A value that is not a string yields its type's name and false: an int gives "int", not
        // its digits.
        if (v.typeId() != QMetaType::QString)
            return StoreText::Value{QString::fromLatin1(v.typeName()), false};
        return StoreText::Value{v.toString(), true};
    }
    bool set(const QString &name, const QString &value) override
    {
        if (!StoreText::validName(name))
            return false;
        // Other spellings go before the write: storing "Port" first drops "port". Where the
        // platform's store ignores case, removing afterwards would delete the new value too.
        for (const QString &k : m_settings->childKeys())
            if (k != name && k.compare(name, Qt::CaseInsensitive) == 0)
                m_settings->remove(k);
        m_settings->setValue(name, value);
        return true;
    }
    bool commit(QString *why) override
    {
        // setValue reports no failure itself, so the status is read only after sync has pushed the
        // changes out.
        m_settings->sync();
        if (m_settings->status() == QSettings::NoError)
            return true;
        *why = QStringLiteral("无法写入本机设置 %1").arg(location());
        return false;
    }

private:
    // An exact match wins over one that differs in case; an empty result means not found.
    // childKeys lists top-level keys only, so names inside groups are not matched.
    QString findKey(const QString &name) const
    {
        const QStringList keys = m_settings->childKeys();
        if (keys.contains(name))
            return name;
        for (const QString &k : keys)
            if (k.compare(name, Qt::CaseInsensitive) == 0)
                return k;
        return {};
    }
    std::unique_ptr<QSettings> m_settings;
};

} // namespace

std::unique_ptr<SettingsBackend> openSettingsBackend()
{
    return std::make_unique<NativeBackend>();
}

} // namespace orva

#endif
