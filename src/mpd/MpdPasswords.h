#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class SettingsStore;

// Where the password of an MPD server is kept, by host and port. The desktop's secret store (Secret
// Service over D-Bus, through libsecret) where one runs; where none does, the settings file, which is
// then made readable by its owner only. Nothing here logs or shows a password.
class MpdPasswords
{
public:
    virtual ~MpdPasswords() = default;
    virtual std::optional<QByteArray> lookup(const QString &host, quint16 port) = 0;
    virtual void keep(const QString &host, quint16 port, const QByteArray &password) = 0;
    virtual void forget(const QString &host, quint16 port) = 0;
};

class SecretMpdPasswords : public MpdPasswords
{
public:
    // `fallback` holds the passwords where no secret store runs; none: they are kept nowhere then.
    explicit SecretMpdPasswords(SettingsStore *fallback) : m_fallback(fallback) {}

    std::optional<QByteArray> lookup(const QString &host, quint16 port) override;
    void keep(const QString &host, quint16 port, const QByteArray &password) override;
    void forget(const QString &host, quint16 port) override;

    // The settings section and key a password is kept under where no secret store runs.
    static QString fallbackSection();
    static QString fallbackKey(const QString &host, quint16 port);

private:
    SettingsStore *m_fallback;
};
