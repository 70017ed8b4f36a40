#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

class ClientConnection;
class MpdFace;

// One MPD client: its requests line by line, command lists, "idle", and the tags it asked for.
class MpdSession : public QObject
{
    Q_OBJECT

public:
    // A command list longer than this is refused at its end (and its commands not run).
    static constexpr qsizetype maxListCommands = 10000;
    static constexpr qsizetype maxListBytes = 4 * 1024 * 1024;
    // Answers in a command list up to this size are sent joined into one.
    static constexpr qsizetype maxJoinedAnswer = 64 * 1024;

    MpdSession(MpdFace *face, ClientConnection *client);

    // A change in these subsystems; an "idle" waiting on one of them is answered.
    void notify(unsigned subsystems);
    // "idle": waits on `mask`, or answers at once with what changed since the last "idle".
    void startIdle(unsigned mask);
    // "close": the connection ends once the answers so far have gone.
    void close();
    unsigned tagMask() const { return m_tagMask; }
    void setTagMask(unsigned mask) { m_tagMask = mask; }

private:
    void onLine(const QByteArray &line);
    // Runs one command; its lines are added to `out`, or an ACK ends it. True when it succeeded.
    bool run(const QByteArray &line, int index, QByteArray &out, bool inList);
    void finishIdle();
    void send(const QByteArray &text);

    MpdFace *m_face;
    ClientConnection *m_client;
    unsigned m_tagMask;
    unsigned m_pending = 0; // changes not yet told by an "idle"
    unsigned m_idleMask = 0;
    bool m_idle = false;
    bool m_idleDeferred = false; // the "idle" just run waits for a change
    bool m_inList = false;
    bool m_listOk = false; // command_list_ok_begin: "list_OK" after each
    bool m_listTooLong = false;
    qsizetype m_listBytes = 0;
    QList<QByteArray> m_list;
    bool m_closing = false;
};
