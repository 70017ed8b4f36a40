/*
 * Reads, writes and deletes per-user text settings through a QSettings object that each call opens
 * anew, so nothing is cached here between calls. Writes are forced out before the result is
 * returned. Secrets take the same path as plain settings, with the file's permissions narrowed
 * around it.
 */
#include "connection/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {
// Used as both organization and application name; changing it leaves settings already stored
// behind.
constexpr auto kAppName = "Quillory";
}

std::optional<QString> QSettingsStore::GetSetting(const QString &section, const QString &key, const QString &fallback)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, kAppName, kAppName);
    if (settings.status() != QSettings::NoError)
        return std::nullopt;
    settings.beginGroup(section);
    const QVariant value = settings.value(key);
    // Only an absent key gives the fallback: a key stored with empty text returns that empty text.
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
    // Written out now, since a failure during the destructor's write would come too late for the
    // status below.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool QSettingsStore::DeleteSetting(const QString &section, const QString &key)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, kAppName, kAppName);
    if (settings.status() != QSettings::NoError || !settings.isWritable())
        return false;
    settings.beginGroup(section);
    // Removing an absent key is no error; an empty key removes everything in the section.
    settings.remove(key);
    settings.endGroup();
    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool QSettingsStore::SaveSecret(const QString &section, const QString &key, const QString &value)
{
    const QString file = QSettings(QSettings::NativeFormat, QSettings::UserScope, kAppName, kAppName).fileName();
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    if (!QFile::exists(file)) {
        // Made empty first and owner-only, so that the secret never lands in a file others may read
        // (a file written over keeps the permissions of the one it replaces).
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile created(file);
        // If another process creates the file after the check above, NewOnly fails but the
        // existing file is used.
        if (!created.open(QIODevice::WriteOnly | QIODevice::NewOnly) && !QFile::exists(file))
            return false;
    }
    if (!QFile::setPermissions(file, ownerOnly))
        return false;
    const bool saved = SaveSetting(section, key, value);
    // Permissions are set first in this expression, so they are narrowed even when the save
    // failed.
    return QFile::setPermissions(file, ownerOnly) && saved;
}
