#pragma once

#include <QString>

#include <optional>

// The per-user store of the program's two settings, addressed by section and key, holding text.
class SettingsStore
{
public:
    virtual ~SettingsStore() = default;
    // The stored text, the default while the key is absent, or nothing when the store cannot be read.
    virtual std::optional<QString> GetSetting(const QString &section, const QString &key, const QString &fallback) = 0;
    // False when the store cannot be written.
    virtual bool SaveSetting(const QString &section, const QString &key, const QString &value) = 0;
    // Stores a secret (a password) where no better place is: as a setting, in a store only its owner
    // can read.
    virtual bool SaveSecret(const QString &section, const QString &key, const QString &value)
    {
        return SaveSetting(section, key, value);
    }
    // Deletes a key; false when the store cannot, or does not know how to.
    virtual bool DeleteSetting(const QString &section, const QString &key)
    {
        Q_UNUSED(section);
        Q_UNUSED(key);
        return false;
    }
};

// QSettings in the native format, user scope, under the application name "Quillory":
// $XDG_CONFIG_HOME/Quillory/Quillory.conf on Linux.
class QSettingsStore : public SettingsStore
{
public:
    std::optional<QString> GetSetting(const QString &section, const QString &key, const QString &fallback) override;
    bool SaveSetting(const QString &section, const QString &key, const QString &value) override;
    bool DeleteSetting(const QString &section, const QString &key) override;
    // The settings file is made readable and writable by its owner only, before and after the write.
    bool SaveSecret(const QString &section, const QString &key, const QString &value) override;
};
