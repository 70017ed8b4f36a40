#pragma once

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>

// The MPD face's queue: the songs (files of the folder) that the player goes on with by
// itself, each with an id that stays while it is in the queue, and the play modes that
// choose what follows. Positions count from 0; -1 is none. Pure logic: it plays nothing.
class PlayQueue
{
public:
    // More songs than this are refused (MpdAck::PlaylistMax), so that "add /" of a huge folder is bounded.
    static constexpr qsizetype maxSize = 65536;

    struct Entry
    {
        int id = 0;
        QByteArray name;
        bool overWire = false; // chosen by a remote-control client, not queued by an MPD client
        quint32 changed = 0;   // the queue version at which its place or content last changed
    };
    enum class Single { Off, On, Oneshot };

    qsizetype size() const { return m_entries.size(); }
    const Entry &at(qsizetype position) const { return m_entries.at(position); }
    qsizetype positionOf(int id) const;
    // Counts every change, as the protocol's "playlist" version; starts at 1.
    quint32 version() const { return m_version; }

    // Inserts a song at `position` (the end when -1); returns its id.
    int add(const QByteArray &name, qsizetype position = -1, bool overWire = false);
    // Removes the songs at [from, to).
    void remove(qsizetype from, qsizetype to);
    void clear();
    // Moves the songs at [from, to) so that the first of them is at `destination` afterwards.
    void move(qsizetype from, qsizetype to, qsizetype destination);

    // The song playing or to play; -1 for none.
    qsizetype current() const { return positionOf(m_currentId); }
    int currentId() const { return m_currentId; }
    void setCurrentId(int id) { m_currentId = id; }

    // What follows the current song when it ends: by position, or in the shuffled order in
    // random mode; the first again with repeat; the same song with single and repeat; -1 when
    // the queue has nothing after it (or single stops it).
    qsizetype followOn() const;
    // What "next" and "previous" jump to: as followOn, but single does not stop them.
    qsizetype next() const { return step(+1); }
    qsizetype previous() const { return step(-1); }

    // The positions of the songs changed since `version`, in order.
    QList<qsizetype> changedSince(quint32 version) const;

    bool random() const { return m_random; }
    bool repeat() const { return m_repeat; }
    bool consume() const { return m_consume; }
    Single single() const { return m_single; }
    void setRandom(bool on);
    void setRepeat(bool on) { m_repeat = on; }
    void setConsume(bool on) { m_consume = on; }
    void setSingle(Single single) { m_single = single; }

    // For tests: the shuffled order's generator.
    void seed(quint32 seed) { m_generator.seed(seed); }

private:
    qsizetype step(int direction) const;
    void touch(qsizetype from);
    void shuffle();

    QList<Entry> m_entries;
    QList<int> m_order; // ids in the order random mode plays them
    int m_currentId = 0;
    int m_nextId = 1;
    quint32 m_version = 1;
    bool m_random = false;
    bool m_repeat = false;
    bool m_consume = false;
    Single m_single = Single::Off;
    QRandomGenerator m_generator{QRandomGenerator::securelySeeded()};
};
