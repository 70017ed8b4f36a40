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

// What is wrong with a typed address or port, in plain words; empty when it can be used. A machine
// name may be typed as well as an address; neither is looked up here.
QString addressProblem(const QString &address);
QString portProblem(const QString &port);

// Shows the prompt with the stored value filled in (nothing while it is "not set"). A value that
// cannot work is refused in a box that says why, and the prompt comes again with what was typed. A
// usable value is written and read back into `value`, so the variable always holds what the store
// holds. Cancel writes nothing and leaves `value` as it was. False on Cancel.
bool askAndStore(Dialogs &dialogs, SettingsStore &store, const QString &prompt, const QString &key, QString &value,
                 QString (*problem)(const QString &));

} // namespace settings
