/*
 * Keeps the songs in position order in m_entries and the same ids in play order in m_order, which
 * is read only in random mode. The current song is held by id, so inserts and moves around it need
 * no fixing up, and current() looks its position up anew. An edit changes both lists as needed and
 * then calls touch(), whose stamps changedSince() reads.
 */
#include "playqueue.h"

#include <QSet>

#include <algorithm>

qsizetype PlayQueue::positionOf(int id) const
{
    // Id 0 stands for no current song, and m_nextId starts at 1, so current() gives -1 here
    // without a search.
    if (id <= 0)
        return -1;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).id == id)
            return i;
    }
    return -1;
}

int PlayQueue::add(const QByteArray &name, qsizetype position, bool overWire)
{
    if (position < 0 || position > m_entries.size())
        position = m_entries.size();
    const int id = m_nextId++;
    m_entries.insert(position, Entry{id, name, overWire, 0});
    // With five ids and the current one at place 1, `after` is 2 and bounded(4) gives 0 to 3, so
    // the id lands at 2 to 5, the end included. Without a current song indexOf gives -1, and the
    // whole order is open.
    if (m_random) {
        // A new song comes somewhere after the one playing, so this round still plays it.
        const qsizetype after = m_order.indexOf(m_currentId) + 1;
        m_order.insert(after + qsizetype(m_generator.bounded(quint32(m_order.size() - after + 1))), id);
    } else {
        m_order.append(id);
    }
    touch(position);
    return id;
}

void PlayQueue::remove(qsizetype from, qsizetype to)
{
    from = qBound<qsizetype>(0, from, m_entries.size());
    to = qBound(from, to, m_entries.size());
    if (from == to)
        return;
    QSet<int> removed;
    for (qsizetype i = from; i < to; ++i) {
        removed.insert(m_entries.at(i).id);
        if (m_entries.at(i).id == m_currentId)
            m_currentId = 0;
    }
    m_order.removeIf([&removed](int id) { return removed.contains(id); });
    m_entries.remove(from, to - from);
    // Removing the last songs stamps no entry but still raises the version.
    touch(from);
}

void PlayQueue::clear()
{
    m_entries.clear();
    m_order.clear();
    m_currentId = 0;
    ++m_version;
}

void PlayQueue::move(qsizetype from, qsizetype to, qsizetype destination)
{
    // `destination` counts in the list without the moved songs: A B C D E with move(1, 3, 2)
    // becomes A D E, then A D B C E. The caller checks the ranges.
    const QList<Entry> moved = m_entries.mid(from, to - from);
    m_entries.remove(from, to - from);
    for (qsizetype i = 0; i < moved.size(); ++i)
        m_entries.insert(destination + i, moved.at(i));
    touch(qMin(from, destination));
}

qsizetype PlayQueue::followOn() const
{
    const qsizetype current = this->current();
    if (current < 0)
        return -1;
    if (m_single != Single::Off)
        return m_repeat ? current : -1;
    return step(+1);
}

qsizetype PlayQueue::step(int direction) const
{
    const qsizetype current = this->current();
    if (current < 0 || m_entries.isEmpty())
        return -1;
    if (m_random) {
        const qsizetype place = m_order.indexOf(m_currentId) + direction;
        if (place >= 0 && place < m_order.size())
            return positionOf(m_order.at(place));
        // Repeat wraps round within the same shuffled order; nothing is reshuffled.
        return m_repeat ? positionOf(m_order.at(direction > 0 ? 0 : m_order.size() - 1)) : -1;
    }
    const qsizetype place = current + direction;
    if (place >= 0 && place < m_entries.size())
        return place;
    return m_repeat ? (direction > 0 ? 0 : m_entries.size() - 1) : -1;
}

QList<qsizetype> PlayQueue::changedSince(quint32 version) const
{
    QList<qsizetype> positions;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).changed > version)
            positions.append(i);
    }
    return positions;
}

void PlayQueue::setRandom(bool on)
{
    // Switching on again while on keeps the current round.
    if (on && !m_random) {
        m_random = true;
        shuffle();
    } else if (!on) {
        m_random = false;
    }
}

// Every song from `from` on has a new place.
void PlayQueue::touch(qsizetype from)
{
    ++m_version;
    for (qsizetype i = from; i < m_entries.size(); ++i)
        m_entries[i].changed = m_version;
}

// A new round in random order that begins with the song playing.
void PlayQueue::shuffle()
{
    m_order.clear();
    for (const Entry &entry : std::as_const(m_entries))
        m_order.append(entry.id);
    // Fisher-Yates: bounded(i + 1) can pick i itself, so a song may stay in place.
    for (qsizetype i = m_order.size() - 1; i > 0; --i)
        std::swap(m_order[i], m_order[qsizetype(m_generator.bounded(quint32(i + 1)))]);
    const qsizetype playing = m_order.indexOf(m_currentId);
    if (playing > 0)
        m_order.move(playing, 0);
}
