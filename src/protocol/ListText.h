#pragma once

#include <QByteArrayView>

#include <vector>

// A list transfer's text: one remote file per line. A line ends with CR LF or with CR alone; a lone LF
// stays inside its entry; the last line needs no line end; empty lines are entries too.
namespace protocol {

struct EntrySpan
{
    qsizetype offset = 0;
    qsizetype length = 0;
};

// The entries of a list text, as places in that text.
std::vector<EntrySpan> splitListText(QByteArrayView text);

} // namespace protocol
