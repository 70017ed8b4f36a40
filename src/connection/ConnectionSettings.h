#pragma once

#include <QString>

class Dialogs;
class SettingsStore;

// The target machine's address and port as the settings store keeps them.
namespace settings {

inline const QString kSection = QStringLiteral("Settings");
inline const QString kIPKey = QStringLiteral("IP");
inline const QString kPortKey = QStringLiteral("Port");
// What a read gives while a key has never been written.
inline const QString kNotSet = QStringLiteral("not set");
inline const QString kAppTitle = QStringLiteral("Quillory");
inline const QString kAddressPrompt = QStringLiteral("Please enter the target machine's IP Address:");
inline const QString kPortPrompt = QStringLiteral("Please enter the target machine's Port:");

// Reads a key with the default "not set"; a store that cannot be read leaves `value` as it was.
void read(SettingsStore &store, const QString &key, QString &value);

// Shows the prompt, writes whatever it gives (empty on Cancel) and reads the key back into `value`,
// so the variable always holds what the store holds.
void askAndStore(Dialogs &dialogs, SettingsStore &store, const QString &prompt, const QString &key, QString &value);

} // namespace settings
