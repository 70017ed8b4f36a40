#include "connection/SettingsStore.h"

#include <QSettings>

namespace {
constexpr auto kAppName = "Quillory";
}

std::optional<QString> QSettingsStore::GetSetting(const QString &section, const QString &key, const QString &fallback)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, kAppName, kAppName);
    if (settings.status() != QSettings::NoError)
        return std::nullopt;
    settings.beginGroup(section);
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return fallback;
    return value.toString();
}

bool QSettingsStore::SaveSetting(const QString &section, const QString &key, const QString &value)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, kAppName, kAppName);
    if (settings.status() != QSettings::NoError || !settings.isWritable())
        return false;
    settings.beginGroup(section);
    settings.setValue(key, value);
    settings.endGroup();
    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool QSettingsStore::DeleteSetting(const QString &section, const QString &key)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, kAppName, kAppName);
    if (settings.status() != QSettings::NoError || !settings.isWritable())
        return false;
    settings.beginGroup(section);
    settings.remove(key);
    settings.endGroup();
    settings.sync();
    return settings.status() == QSettings::NoError;
}
