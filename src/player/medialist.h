#pragma once

#include <QByteArray>
#include <QByteArrayView>

// One list of the media folder as it was read: never changed once made, so any thread may read
// it and every answer shares its text. The files are paths relative to the media folder, with
// '/' between folders, in the file system's bytes, in list order.
class MediaList
{
public:
    static constexpr QByteArrayView head = "START";

    MediaList()
        : m_transfer(head.toByteArray())
    {
    }
    // `transfer` is "START" followed by `count` names, each followed by CR LF.
    MediaList(QByteArray transfer, qsizetype count)
        : m_transfer(std::move(transfer))
        , m_count(count)
    {
    }

    // The first message of a list transfer: "START" and the list text.
    const QByteArray &transfer() const { return m_transfer; }
    // The list text: each name followed by CR LF.
    QByteArrayView text() const { return QByteArrayView(m_transfer).sliced(head.size()); }
    qsizetype count() const { return m_count; }

    // Calls `visit(name)` for each file, in list order; the name is a view of the list's text.
    template<typename Visit>
    void forEachName(Visit visit) const
    {
        const QByteArrayView all = text();
        qsizetype from = 0;
        while (from < all.size()) {
            const qsizetype end = all.indexOf('\r', from); // no listed name holds a carriage return
            visit(all.sliced(from, end - from));
            from = end + 2;
        }
    }

private:
    QByteArray m_transfer;
    qsizetype m_count = 0;
};
