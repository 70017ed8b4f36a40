#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

// Names in a few large blocks of bytes, so that a million of them cost a few dozen allocations,
// not a million. The bytes grow a block at a time and are never moved, so that a large read
// holds each name once, and never a half-filled copy of them all; each name costs eight bytes
// more, its place and length in one number.
class NameBlock
{
    static constexpr int lengthBits = 24;

public:
    // A name is far shorter than this (a path is at most a few kB).
    static constexpr qsizetype longestName = (qsizetype(1) << lengthBits) - 1;

    QByteArrayView at(size_t index) const
    {
        const quint64 entry = m_entries[index];
        const quint64 offset = entry >> lengthBits;
        return QByteArrayView(m_blocks[size_t(offset >> blockBits)].get() + (offset & blockMask),
                              qsizetype(entry & longestName));
    }
    qsizetype length(size_t index) const { return qsizetype(m_entries[index] & longestName); }
    size_t size() const { return m_entries.size(); }
    // The bytes of all names together.
    size_t bytes() const { return m_bytes; }

    void add(QByteArrayView name)
    {
        Q_ASSERT(name.size() <= longestName);
        const size_t length = size_t(std::min(name.size(), longestName));
        if (m_blocks.empty() || m_lastSize - m_used < length) {
            // A name longer than a block gets a block of its own, which it fills.
            m_lastSize = std::max(length, blockSize);
            m_blocks.emplace_back(new char[m_lastSize]);
            m_used = 0;
        }
        if (length)
            std::memcpy(m_blocks.back().get() + m_used, name.data(), length);
        const quint64 offset = quint64(m_blocks.size() - 1) << blockBits | m_used;
        m_used += length;
        m_bytes += length;
        m_entries.push_back(offset << lengthBits | length);
    }

private:
    static constexpr int blockBits = 20;
    static constexpr size_t blockSize = size_t(1) << blockBits;
    static constexpr quint64 blockMask = blockSize - 1;

    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::vector<quint64> m_entries; // offset << lengthBits | length
    size_t m_lastSize = 0; // of the last block
    size_t m_used = 0;     // bytes of it in use
    size_t m_bytes = 0;
};

// Plain byte order, shorter first where one name begins the other.
inline bool bytesLess(QByteArrayView a, QByteArrayView b)
{
    const size_t shorter = size_t(std::min(a.size(), b.size()));
    const int common = shorter ? std::memcmp(a.data(), b.data(), shorter) : 0;
    return common != 0 ? common < 0 : a.size() < b.size();
}
