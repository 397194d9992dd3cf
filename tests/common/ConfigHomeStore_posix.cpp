/*
 * Reads and writes the INI file directly, without keeping any state between calls: every read
 * loads the file again. Strings and lookups go through StoreText, other types through QSettings,
 * while snapshot and writeByHand deal in plain bytes.
 */
#include "ConfigHomeStore.h"

#include "StoreText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

namespace testsupport::userstore {

namespace {

QByteArray bytes(const QString &file)
{
    // A missing or unreadable file counts as empty content.
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

void put(const QString &settingsFile, std::initializer_list<std::pair<QString, QVariant>> values)
{
    for (const auto &[k, v] : values) {
        if (v.typeId() == QMetaType::QString) {
            // Parsed anew for each string, because set changes one entry and the whole file is
            // then rewritten; an older copy would drop the values stored earlier in this loop.
            std::optional<orva::StoreText> text = orva::StoreText::parse(bytes(settingsFile));
            EXPECT_TRUE(text.has_value()) << "the store is malformed";
            if (!text)
                return;
            EXPECT_TRUE(text->set(k, v.toString()));
            QDir().mkpath(QFileInfo(settingsFile).absolutePath());
            QFile f(settingsFile);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text->bytes());
        } else {
            QSettings s(settingsFile, QSettings::IniFormat);
            s.setValue(k, v);
            // Puts the value on disk before the next round reads the file.
            s.sync();
        }
    }
}

QByteArray snapshot(const QString &settingsFile)
{
    return bytes(settingsFile);
}

void clear(const QString &settingsFile)
{
    QFile::remove(settingsFile);
}

void writeByHand(const QString &settingsFile, const QList<std::pair<QString, QString>> &values)
{
    QByteArray text = "[General]\r\n";
    // The pair k, "a, b" becomes the line k=a, b with nothing quoted or escaped.
    for (const auto &[k, v] : values)
        text += k.toUtf8() + '=' + v.toUtf8() + "\r\n";
    QDir().mkpath(QFileInfo(settingsFile).absolutePath());
    QFile f(settingsFile);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

QString awkwardFolderName()
{
    return QStringLiteral("数据, \"甲\" \\乙");
}

QStringList names(const QString &settingsFile)
{
    const std::optional<orva::StoreText> text = orva::StoreText::parse(bytes(settingsFile));
    return text ? text->names() : QStringList();
}

QVariant value(const QString &settingsFile, const QString &key)
{
    const std::optional<orva::StoreText> text = orva::StoreText::parse(bytes(settingsFile));
    // A malformed store and a missing key both give an invalid variant.
    if (!text)
        return {};
    const auto v = text->value(key);
    return v ? QVariant(v->text) : QVariant();
}

// Only records the kind: begin does nothing here, and both kinds behave alike.
Isolation::Isolation(Kind kind) : m_kind(kind) {}
void Isolation::begin() {}
Isolation::~Isolation() = default;

} // namespace testsupport::userstore
