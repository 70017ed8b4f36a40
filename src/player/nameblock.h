#pragma once

#include <QByteArrayView>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Names in one block of bytes, so that a million of them cost two allocations, not a million.
struct NameBlock
{
    struct Entry
    {
        qsizetype offset;
        qsizetype length;
    };

    QByteArrayView at(const Entry &entry) const { return QByteArrayView(bytes.data() + entry.offset, entry.length); }
    QByteArrayView at(size_t index) const { return at(entries[index]); }
    size_t size() const { return entries.size(); }
    void add(QByteArrayView name)
    {
        entries.push_back({qsizetype(bytes.size()), name.size()});
        bytes.append(name.data(), size_t(name.size()));
    }

    std::string bytes;
    std::vector<Entry> entries;
};

// Plain byte order, shorter first where one name begins the other.
inline bool bytesLess(QByteArrayView a, QByteArrayView b)
{
    const size_t shorter = size_t(std::min(a.size(), b.size()));
    const int common = shorter ? std::memcmp(a.data(), b.data(), shorter) : 0;
    return common != 0 ? common < 0 : a.size() < b.size();
}
