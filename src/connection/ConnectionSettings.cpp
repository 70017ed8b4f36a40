#include "connection/ConnectionSettings.h"

#include "connection/SettingsStore.h"
#include "ui/Dialogs.h"

namespace settings {

void read(SettingsStore &store, const QString &key, QString &value)
{
    if (const auto stored = store.GetSetting(kSection, key, kNotSet))
        value = *stored;
}

void askAndStore(Dialogs &dialogs, SettingsStore &store, const QString &prompt, const QString &key, QString &value)
{
    const QString typed = dialogs.InputBox(prompt, kAppTitle);
    store.SaveSetting(kSection, key, typed); // a failed write shows up in the read-back as "not set"
    read(store, key, value);
}

} // namespace settings
