/*
 * Splits a list text into offset and length pairs without copying it, counting the CRs first so
 * that the vector is allocated once.
 */
#include "protocol/ListText.h"

#include <cstring>

namespace protocol {

namespace {

// Every entry but the last ends at a CR, so there are at most one more entries than CRs.
qsizetype countCarriageReturns(const char *data, qsizetype size)
{
    qsizetype count = 0;
    const char *end = data + size;
    for (const char *p = data; p < end; ++p) {
        // p lands on the CR found, and the loop's ++p then steps past it.
        p = static_cast<const char *>(std::memchr(p, '\r', size_t(end - p)));
        if (!p)
            break;
        ++count;
    }
    return count;
}

} // namespace

std::vector<EntrySpan> splitListText(QByteArrayView text)
{
    std::vector<EntrySpan> entries;
    const qsizetype size = text.size();
    if (size == 0)
        return entries;
    const char *data = text.data();
    entries.reserve(size_t(countCarriageReturns(data, size) + 1));

    qsizetype start = 0;
    while (start < size) {
        const void *found = std::memchr(data + start, '\r', size_t(size - start));
        if (!found) {
            entries.push_back({start, size - start});
            break;
        }
        const qsizetype cr = static_cast<const char *>(found) - data;
        entries.push_back({start, cr - start});
        // For "a\r\nb\r" the spans are {0, 1} and {3, 1}: the LF at 2 is skipped, and the final CR
        // adds no empty entry.
        start = cr + 1;
        if (start < size && data[start] == '\n')
            ++start;
    }
    return entries;
}

} // namespace protocol
