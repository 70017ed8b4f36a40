/*
 * Keeps one password per host and port in libsecret, with the settings store as second place.
 * Lookup asks libsecret first and turns to the settings when that yields nothing, whether through
 * an error or a missing entry. Storing writes to the settings only if libsecret failed, and
 * forgetting clears both. The libsecret calls are synchronous, so the calling thread waits for
 * them.
 */
#include "mpd/MpdPasswords.h"

#include "connection/SettingsStore.h"

// GLib's headers use "signals" as a name, which Qt defines as a keyword.
#undef signals
#include <libsecret/secret.h>

namespace {

const SecretSchema *schema()
{
    // Static because callers get a bare pointer to it. The attribute names and types here must
    // match the name and value pairs each call passes.
    static const SecretSchema s = {
        QUILLORY_APP_ID ".MpdPassword",
        SECRET_SCHEMA_NONE,
        {
            {"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
            {nullptr, SecretSchemaAttributeType(0)},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

// A failed call's error is dropped: what went wrong is only that no secret store answered.
bool succeeded(GError *error)
{
    if (!error)
        return true;
    // The GError belongs to the caller, so even calls that ignore the result come through here to
    // free it.
    g_error_free(error);
    return false;
}

} // namespace

QString SecretMpdPasswords::fallbackSection()
{
    return QStringLiteral("MpdPasswords");
}

QString SecretMpdPasswords::fallbackKey(const QString &host, quint16 port)
{
    // Host "player" and port 6600 give "player#6600".
    return host + u'#' + QString::number(port);
}

std::optional<QByteArray> SecretMpdPasswords::lookup(const QString &host, quint16 port)
{
    const QByteArray h = host.toUtf8();
    GError *error = nullptr;
    // The arguments are variadic: an integer attribute is read as an int, and the closing nullptr
    // ends the list.
    gchar *found = secret_password_lookup_sync(schema(), nullptr, &error, "host", h.constData(), "port", int(port),
                                               nullptr);
    succeeded(error);
    if (found) {
        // Copied before libsecret's buffer is freed.
        QByteArray password(found);
        secret_password_free(found);
        return password;
    }
    // Kept in the settings while no secret store ran.
    if (m_fallback) {
        const std::optional<QString> kept = m_fallback->GetSetting(fallbackSection(), fallbackKey(host, port), {});
        // An empty setting counts as no password.
        if (kept && !kept->isEmpty())
            return kept->toUtf8();
    }
    return std::nullopt;
}

void SecretMpdPasswords::keep(const QString &host, quint16 port, const QByteArray &password)
{
    const QByteArray h = host.toUtf8();
    const QByteArray label = "Quillory: MPD password for " + h + ':' + QByteArray::number(port);
    GError *error = nullptr;
    const bool stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                   password.constData(), nullptr, &error, "host", h.constData(),
                                                   "port", int(port), nullptr);
    if (succeeded(error) && stored) {
        // Drops an older fallback copy, which lookup would otherwise return whenever libsecret
        // yields nothing.
        if (m_fallback)
            m_fallback->DeleteSetting(fallbackSection(), fallbackKey(host, port));
        return;
    }
    if (m_fallback)
        m_fallback->SaveSecret(fallbackSection(), fallbackKey(host, port), QString::fromUtf8(password));
}

void SecretMpdPasswords::forget(const QString &host, quint16 port)
{
    const QByteArray h = host.toUtf8();
    GError *error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "host", h.constData(), "port", int(port), nullptr);
    succeeded(error);
    if (m_fallback)
        m_fallback->DeleteSetting(fallbackSection(), fallbackKey(host, port));
}
