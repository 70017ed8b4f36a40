/*
 * Keeps settings in a map under section and key joined by a slash, with two flags that make reads
 * or writes fail and leave the map as it was.
 */
#pragma once

#include "connection/SettingsStore.h"

#include <QMap>

// A settings store in memory that can be made to fail reading or writing.
class MemorySettings : public SettingsStore
{
public:
    QMap<QString, QString> values; // "Section/Key" -> text
    bool failReads = false;
    bool failWrites = false;

    std::optional<QString> GetSetting(const QString &section, const QString &key, const QString &fallback) override
    {
        if (failReads)
            return std::nullopt;
        // A missing key gives the fallback, so nullopt comes only from failReads.
        return values.value(section + QLatin1Char('/') + key, fallback);
    }

    bool SaveSetting(const QString &section, const QString &key, const QString &value) override
    {
        if (failWrites)
            return false;
        values.insert(section + QLatin1Char('/') + key, value);
        return true;
    }

    bool DeleteSetting(const QString &section, const QString &key) override
    {
        if (failWrites)
            return false;
        // Deleting a key that was not stored still counts as success.
        values.remove(section + QLatin1Char('/') + key);
        return true;
    }
};
