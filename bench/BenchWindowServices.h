#pragma once

#include "connection/SettingsStore.h"
#include "ui/Dialogs.h"

#include <QCoreApplication>
#include <QMap>

#include <cstdio>

// What the benchmarks' windows are given instead of the desktop's boxes and the user's settings.
namespace bench {

// Answers every box with No or OK, and counts them: none should show in a clean run.
class QuietDialogs : public Dialogs
{
public:
    int shown = 0;
    MsgResult MsgBox(const QString &prompt, MsgButtons buttons, MsgIcon, const QString &title) override
    {
        ++shown;
        std::fprintf(stderr, "%s: box \"%s\": %s\n", qPrintable(QCoreApplication::applicationName()),
                     qPrintable(title), qPrintable(prompt));
        return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::OK;
    }
    std::optional<QString> InputBox(const QString &, const QString &, const QString &) override
    {
        ++shown;
        return std::nullopt;
    }
};

// Settings held in memory only.
class MapSettings : public SettingsStore
{
public:
    QMap<QString, QString> values;
    std::optional<QString> GetSetting(const QString &section, const QString &key, const QString &fallback) override
    {
        return values.value(section + QLatin1Char('/') + key, fallback);
    }
    bool SaveSetting(const QString &section, const QString &key, const QString &value) override
    {
        values.insert(section + QLatin1Char('/') + key, value);
        return true;
    }
};

} // namespace bench
