#include "mpd/MpdPlayerLink.h"

namespace {

// A song within this much of its end when it stopped or gave way has played to its end.
constexpr double kEndSlackSeconds = 1.5;

} // namespace

MpdPlayerLink::MpdPlayerLink(QObject *parent) : QObject(parent)
{
    connect(&m_mpd, &MpdStatus::upChanged, this, [this](bool up) {
        if (up) {
            m_wasUp = true;
            m_lastSongId = m_mpd.status().songId;
            m_lastState = m_mpd.status().state;
            m_lastElapsed = m_mpd.elapsed();
            m_lastDuration = m_mpd.status().duration;
            m_lastSeen.start();
            emit opened();
        } else if (std::exchange(m_wasUp, false)) {
            emit gone();
        }
    });
    connect(&m_mpd, &MpdStatus::changed, this, &MpdPlayerLink::stateChanged);
}

void MpdPlayerLink::open(const QString &host, quint16 port)
{
    m_added.clear();
    m_played.clear();
    m_endedSongId = -1;
    m_mpd.setDiscoveredPort(0);
    m_mpd.setConfiguredPort(port);
    m_mpd.start(host);
}

void MpdPlayerLink::close()
{
    m_wasUp = false;
    m_mpd.stop();
}

bool MpdPlayerLink::send(const QByteArray &command)
{
    if (!m_mpd.isUp())
        return false;
    const QByteArray code = command.left(2);
    if (code == "00")
        sendList();
    else if (code == "01")
        play(command.mid(2));
    else if (code == "02")
        m_mpd.request({"play"});
    else if (code == "03")
        m_mpd.request({"pause", "1"});
    else if (code == "04")
        m_mpd.request({"stop"});
    else if (code == "05")
        changeVolume(+10);
    else if (code == "06")
        changeVolume(-10);
    else
        return false;
    return true;
}

// The server's files, in its order, as one list transfer: "START" with the lines, then "END".
void MpdPlayerLink::sendList()
{
    m_mpd.request({"listall"}, [this](bool ok, const QByteArray &answer) {
        QByteArray text = "START";
        if (ok) {
            bool first = true;
            for (const QByteArray &line : answer.split('\n')) {
                if (!line.startsWith("file: "))
                    continue;
                if (!first)
                    text += "\r\n";
                text += line.mid(6);
                first = false;
            }
        }
        emit arrival(text);
        emit arrival(QByteArrayLiteral("END"));
    });
}

// Inserted after the current song (appended when none is current) and played; the server stops after it.
void MpdPlayerLink::play(const QByteArray &file)
{
    const auto played = [this, file](bool ok, const QByteArray &answer) {
        if (!ok) {
            emit arrival("CODE_11Cannot play " + file + ": " + answer.mid(answer.indexOf('}') + 2));
            return;
        }
        // The answer to "addid" is the new entry's "Id: N".
        const int songId = mpd::parseSong(answer).id;
        if (songId < 0)
            return;
        m_added.insert(songId);
        // Single mode off while the song is switched, so the switch is not taken for the end of one.
        m_mpd.request({"single", "0"});
        m_mpd.request({"playid", QByteArray::number(songId)});
        m_mpd.request({"single", "oneshot"});
    };
    if (m_mpd.status().songId >= 0) {
        m_mpd.request({"addid", file, "+0"}, played);
    } else {
        m_mpd.request({"addid", file}, played);
    }
}

void MpdPlayerLink::changeVolume(int step)
{
    const int volume = m_mpd.status().volume;
    if (volume >= 0)
        m_mpd.request({"setvol", QByteArray::number(qBound(0, volume + step, 100))});
}

// Compares what plays now with what played at the last change: a new song is a title; a song that
// stopped or gave way at its end is a track end, once.
void MpdPlayerLink::stateChanged()
{
    const mpd::PlayerStatus &now = m_mpd.status();
    double expected = m_lastElapsed;
    if (m_lastState == mpd::PlayState::Playing && expected >= 0)
        expected += m_lastSeen.elapsed() / 1000.0;
    const bool leftSong = now.songId != m_lastSongId || now.state == mpd::PlayState::Stopped;
    const bool atEnd = m_lastState == mpd::PlayState::Playing && m_lastSongId >= 0 && m_lastDuration > 0
                    && expected >= m_lastDuration - kEndSlackSeconds;
    const bool ended = leftSong && atEnd && m_endedSongId != m_lastSongId;
    const bool newSong = now.songId >= 0 && now.songId != m_lastSongId;

    if (ended)
        m_endedSongId = m_lastSongId;
    m_lastSongId = now.songId;
    m_lastState = now.state;
    m_lastElapsed = m_mpd.elapsed();
    m_lastDuration = now.duration;
    m_lastSeen.start();

    // What Quillory added has played once it has been current; once another song is, it leaves the queue.
    if (m_added.remove(now.songId))
        m_played.insert(now.songId);
    for (auto it = m_played.begin(); it != m_played.end();) {
        if (*it != now.songId) {
            m_mpd.request({"deleteid", QByteArray::number(*it)});
            it = m_played.erase(it);
        } else {
            ++it;
        }
    }

    if (newSong)
        emit arrival("CODE_11" + mpd::displayTitle(m_mpd.song()).toUtf8());
    if (ended && !newSong)
        emit arrival(QByteArrayLiteral("CODE_12"));
}
