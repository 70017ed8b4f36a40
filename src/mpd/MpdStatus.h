#pragma once

#include "mpd/MpdParse.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

struct mpd_async;
class QSocketNotifier;

// The window's view of what plays, read from the player's MPD face (the music daemon's protocol,
// through libmpdclient's non-blocking connection). One connection: it reads "status" and
// "currentsong", then waits in "idle" until the player, mixer or options change, so nothing is
// polled; the elapsed time in between is computed from the last status. A command (seek, volume,
// random) ends the idle with "noidle" first, as the protocol requires.
//
// A server with a password: the one set is sent first, right after the greeting. Where the server
// refuses a read for want of permission, the face waits (no idle, which needs the same permission) and
// says passwordNeeded once; givePassword() then sends one. A password the server refuses
// (passwordRefused) ends the connection.
//
// Which port: the one discovery found (the DNS-SD TXT key "mpd"), else the stored MpdPort setting,
// else 6600; an MpdPort of 0 turns the face off. One attempt per start(); a port that does not greet
// as MPD within a short wait means no face, and nothing else is tried until the next start().
class MpdStatus : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 kDefaultPort = 6600;
    static constexpr int kGreetingWaitMs = 1500;

    explicit MpdStatus(QObject *parent = nullptr);
    ~MpdStatus() override;

    // The stored setting: 0 turns the face off, -1 (not set) leaves the default.
    void setConfiguredPort(int port) { m_configuredPort = port; }
    // The port discovery found for the player about to be connected; 0 for none.
    void setDiscoveredPort(quint16 port) { m_discoveredPort = port; }
    // The port start() tries; 0 when the face is off.
    quint16 port() const;

    // The password sent after the greeting from the next start() on; empty for none.
    void setPassword(const QByteArray &password) { m_password = password; }
    // Sends a password while the face waits for one (after passwordNeeded).
    void givePassword(const QByteArray &password);
    // The password set or given last; empty for none.
    QByteArray password() const { return m_password; }

    // One probe of `host` (an address or a name); a connection up before is given up first.
    void start(const QString &host);
    void stop();

    bool isUp() const { return m_up; }
    const mpd::PlayerStatus &status() const { return m_status; }
    const mpd::Song &song() const { return m_song; }
    // Seconds into the current song now; -1 when none.
    double elapsed() const;
    // The protocol version the face greeted with.
    QString version() const { return m_version; }

    // Called with a command's answer: its lines before "OK", or the "ACK" line when it failed.
    using Done = std::function<void(bool ok, const QByteArray &answer)>;
    // Sends a command (its name and up to four arguments) once the face is up; ignored while it is
    // down. The status read after it shows its effect.
    void request(const QList<QByteArray> &words, Done done = {});

    // Commands to the player; ignored while the face is down.
    void seek(double seconds);
    void setVolume(int percent);
    void setRandom(bool on);

signals:
    // The face came up (its first status and song read) or went down.
    void upChanged(bool up);
    // A status or song was read that differs from the one before.
    void changed();
    // The song jumped to another place than where it would have been by now (a seek from anywhere).
    void seeked(double seconds);
    // The server refused to be read without a password (or with the one given).
    void passwordNeeded();
    // The server refused the password; the connection has been given up.
    void passwordRefused();

private:
    enum class Answer { Greeting, Password, Status, Song, Idle, Command };
    struct Pending
    {
        Answer kind;
        QByteArray body;
        Done done;
    };
    struct Queued
    {
        QList<QByteArray> words;
        Done done;
    };

    void connectTo(const QString &address);
    void connected();
    void onIo(int events);
    void takeLines();
    void finished(const Pending &answer, bool ok, const QByteArray &ack);
    void send(const QList<QByteArray> &words, Answer kind, Done done = {});
    void flush();
    void updateNotifiers();
    void fail();

    int m_configuredPort = -1;
    quint16 m_discoveredPort = 0;
    int m_lookupId = -1;
    int m_fd = -1;
    mpd_async *m_async = nullptr;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    QTimer m_greetingTimer;
    QList<Pending> m_pending;
    QList<Queued> m_outbox;
    QByteArray m_password;
    bool m_locked = false; // refused for want of a password: nothing is read until one is accepted
    bool m_noidleSent = false;
    bool m_refresh = false;
    bool m_up = false;
    bool m_statusDiffers = false;
    bool m_jumped = false;
    QString m_version;
    mpd::PlayerStatus m_status;
    mpd::Song m_song;
    QElapsedTimer m_statusAge;
};
