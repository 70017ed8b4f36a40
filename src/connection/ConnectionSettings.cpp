#include "connection/ConnectionSettings.h"

#include "connection/SettingsStore.h"
#include "connection/WinsockErrors.h"
#include "ui/Dialogs.h"

namespace settings {

void read(SettingsStore &store, const QString &key, QString &value)
{
    if (const auto stored = store.GetSetting(kSection, key, kNotSet))
        value = *stored;
}

QString addressProblem(const QString &address)
{
    if (address.isEmpty())
        return QStringLiteral("The address is empty. Please type the target machine's IP address or name.");
    for (QChar c : address) {
        if (c.isSpace())
            return QStringLiteral("The address \"%1\" has a space in it. An IP address or machine name has none.")
                .arg(address);
    }
    return {};
}

QString portProblem(const QString &port)
{
    winsock::ErrorInfo refusal;
    return winsock::parsePort(port, &refusal) == 0 ? refusal.description : QString();
}

bool askAndStore(Dialogs &dialogs, SettingsStore &store, const QString &prompt, const QString &key, QString &value,
                 QString (*problem)(const QString &))
{
    QString offered = value == kNotSet ? QString() : value;
    for (;;) {
        const std::optional<QString> typed = dialogs.InputBox(prompt, kAppTitle, offered);
        if (!typed)
            return false;
        const QString why = problem(*typed);
        if (why.isEmpty()) {
            store.SaveSetting(kSection, key, *typed); // a failed write shows up in the read-back as "not set"
            read(store, key, value);
            return true;
        }
        dialogs.MsgBox(why, MsgButtons::OK, MsgIcon::None, kAppTitle);
        offered = *typed;
    }
}

} // namespace settings
