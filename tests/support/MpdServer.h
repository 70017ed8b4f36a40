#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Debian's real music daemon for tests: started on a free loopback port with a throwaway config (a
// music folder of generated, tagged tone files; a null output with a software mixer, so volume
// works and songs play at the clock's pace), and stopped with the object. mpc, the daemon's own
// command-line client, observes and drives it.
//
//     MpdServer mpd({{"a.ogg", "Title", "Artist", "Album", 30}});
//     QVERIFY2(mpd.isRunning(), qPrintable(mpd.error()));
//     mpd.mpc({"add", "a.ogg"});
class MpdServer
{
public:
    struct Track
    {
        QString file; // inside the music folder
        QString title;
        QString artist;
        QString album;
        int seconds = 30;
    };

    // `extraConfig` is added to the config as it is (a password line, for example); mpc then uses
    // `mpcPassword`.
    explicit MpdServer(const QList<Track> &tracks, const QByteArray &extraConfig = {},
                       const QString &mpcPassword = {});
    ~MpdServer();

    bool isRunning() const { return m_process.state() == QProcess::Running && m_port != 0; }
    QString error() const { return m_error; }
    quint16 port() const { return m_port; }
    QString portText() const { return QString::number(m_port); }
    QString musicDir() const { return m_dir.filePath(QStringLiteral("music")); }
    // The daemon's own log, at its verbose level: songs played ("player: played"), playback started
    // and stopped, outputs opened and closed, clients timed out.
    QByteArray log() const;
    // The songs the log says were played to their end, from byte `from` of the log on, in order.
    QStringList playedSince(qsizetype from) const;

    // Runs mpc against the daemon and gives its standard output, without the final line end; `ok`
    // tells whether it exited with 0.
    QByteArray mpc(const QStringList &arguments, bool *ok = nullptr) const;
    // The player's own "elapsed" in seconds, read with mpc; -1 when stopped.
    double elapsed() const;

    // Stops the daemon (a server that went away); start() brings it back on the same port.
    void stop();
    bool start();

    // Encodes a sine tone of `seconds` with the tags into `path` (Ogg Vorbis); empty or what went wrong.
    static QString makeTone(const QString &path, int seconds, const QString &title, const QString &artist,
                            const QString &album);

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_extra;
    QString m_mpcPassword;
    quint16 m_port = 0;
    QString m_error;
};
