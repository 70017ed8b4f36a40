/*
 * Reads and writes the TXT strings of a DNS-SD service and ranks its addresses, without keeping
 * any state.
 */
#include "discovery/ResolvedService.h"

std::optional<quint16> ResolvedService::mpdPort() const
{
    const auto it = txt.constFind(kTxtMpdPort);
    if (it == txt.constEnd())
        return std::nullopt;
    bool ok = false;
    const uint port = it->toUInt(&ok, 10);
    // "70000" parses as a uint, so the range is checked before narrowing; otherwise it would
    // become port 4464.
    if (!ok || port == 0 || port > 65535)
        return std::nullopt;
    return quint16(port);
}

QList<QByteArray> encodeTxt(const TxtRecord &txt)
{
    QList<QByteArray> strings;
    for (auto it = txt.constBegin(); it != txt.constEnd(); ++it)
        strings.append(it.value().isEmpty() ? it.key() : it.key() + '=' + it.value());
    return strings;
}

TxtRecord decodeTxt(const QList<QByteArray> &strings)
{
    TxtRecord txt;
    for (const QByteArray &s : strings) {
        const qsizetype equals = s.indexOf('=');
        // Only the first '=' splits: "A=b=c" gives key "a" and value "b=c". "a" and "a=" both give
        // an empty value.
        const QByteArray key = (equals < 0 ? s : s.first(equals)).toLower();
        if (key.isEmpty() || txt.contains(key))
            continue;
        txt.insert(key, equals < 0 ? QByteArray() : s.sliced(equals + 1));
    }
    return txt;
}

int addressRank(const QString &address)
{
    const bool v6 = address.contains(u':');
    if (!v6)
        return address.startsWith(QLatin1String("127.")) ? 2 : 0;
    if (address == QLatin1String("::1"))
        return 3;
    if (address.startsWith(QLatin1String("fe80:"), Qt::CaseInsensitive))
        return 4;
    return 1;
}
