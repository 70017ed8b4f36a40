#include "mpd/MpdPlayerLink.h"

namespace {

// A song within this much of its end when it stopped or gave way has played to its end.
constexpr double kEndSlackSeconds = 1.5;

QByteArray cannotPlay(const QByteArray &file, const QByteArray &ack)
{
    return "CODE_11Cannot play " + file + ": " + ack.mid(ack.indexOf('}') + 2);
}

} // namespace

MpdPlayerLink::MpdPlayerLink(QObject *parent) : QObject(parent)
{
    m_endTimer.setSingleShot(true);
    connect(&m_endTimer, &QTimer::timeout, this, &MpdPlayerLink::presentEnd);
    connect(&m_mpd, &MpdStatus::upChanged, this, [this](bool up) {
        if (up) {
            m_wasUp = true;
            m_lastSongId = m_mpd.status().songId;
            m_lastState = m_mpd.status().state;
            m_lastElapsed = m_mpd.elapsed();
            m_lastDuration = m_mpd.status().duration;
            m_lastSeen.start();
            emit opened();
        } else {
            m_endTimer.stop();
            if (std::exchange(m_wasUp, false))
                emit gone();
        }
    });
    connect(&m_mpd, &MpdStatus::changed, this, &MpdPlayerLink::stateChanged);
    connect(&m_mpd, &MpdStatus::seeked, this, &MpdPlayerLink::scheduleEarlyEnd);
    connect(&m_mpd, &MpdStatus::passwordNeeded, this, &MpdPlayerLink::passwordNeeded);
    connect(&m_mpd, &MpdStatus::passwordRefused, this, &MpdPlayerLink::passwordRefused);
}

void MpdPlayerLink::open(const QString &host, quint16 port)
{
    m_added.clear();
    m_played.clear();
    m_endedSongId = -1;
    m_placedId = -1;
    m_placing = false;
    m_stoppedBeforePlaced = false;
    m_mpd.setDiscoveredPort(0);
    m_mpd.setConfiguredPort(port);
    m_mpd.start(host);
}

void MpdPlayerLink::close()
{
    m_wasUp = false;
    m_endTimer.stop();
    m_mpd.stop();
}

bool MpdPlayerLink::send(const QByteArray &command)
{
    if (!m_mpd.isUp())
        return false;
    const QByteArray code = command.left(2);
    if (code == "00")
        sendList();
    else if (code == "01" && m_answering)
        place(command.mid(2));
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

// Inserted after the current song (appended when none is current) and played at once; what was placed
// to follow the song before goes.
void MpdPlayerLink::play(const QByteArray &file)
{
    dropPlaced();
    const auto played = [this, file](bool ok, const QByteArray &answer) {
        if (!ok) {
            emit arrival(cannotPlay(file, answer));
            return;
        }
        const int songId = takeAdded(answer);
        if (songId >= 0)
            m_mpd.request({"playid", QByteArray::number(songId)});
    };
    if (m_mpd.status().songId >= 0)
        m_mpd.request({"addid", file, "+0"}, played);
    else
        m_mpd.request({"addid", file}, played);
}

// The window's pick for after the current song: placed right after it, so that the server goes on to
// it by itself, without a gap.
void MpdPlayerLink::place(const QByteArray &file)
{
    dropPlaced();
    if (m_mpd.status().songId < 0) {
        play(file);
        return;
    }
    m_placing = true;
    m_mpd.request({"addid", file, "+0"}, [this, file](bool ok, const QByteArray &answer) {
        m_placing = false;
        const bool late = std::exchange(m_stoppedBeforePlaced, false);
        if (!ok && (late || m_mpd.status().songId < 0)) {
            // The song ended, and the server stopped with nothing current, before the placement reached
            // it: what was picked plays now, as it would have at the end.
            play(file);
            return;
        }
        if (!ok) {
            emit arrival(cannotPlay(file, answer));
            return;
        }
        const int songId = takeAdded(answer);
        if (songId < 0)
            return;
        if (late) {
            // The song ended before the placement reached the server, which stopped: what was picked
            // plays now, as it would have at the end.
            m_mpd.request({"playid", QByteArray::number(songId)});
            return;
        }
        m_placedId = songId;
    });
}

// The entry an "addid" made (its answer is "Id: N"), now one of Quillory's own; -1 when it names none.
int MpdPlayerLink::takeAdded(const QByteArray &answer)
{
    const int songId = mpd::parseSong(answer).id;
    if (songId >= 0)
        m_added.insert(songId);
    return songId;
}

// The entry placed after the current song is no longer what comes next.
void MpdPlayerLink::dropPlaced()
{
    if (m_placing) {
        // Still on its way: the answer arrives before anything asked after it, so it is taken back then.
        m_mpd.request({"status"}, [this](bool, const QByteArray &) { dropPlaced(); });
        m_placing = false;
        m_stoppedBeforePlaced = false;
        return;
    }
    if (m_placedId < 0)
        return;
    m_added.remove(m_placedId);
    m_mpd.request({"deleteid", QByteArray::number(std::exchange(m_placedId, -1))});
}

void MpdPlayerLink::changeVolume(int step)
{
    const int volume = m_mpd.status().volume;
    if (volume >= 0)
        m_mpd.request({"setvol", QByteArray::number(qBound(0, volume + step, 100))});
}

// Compares what plays now with what played at the last change: a new song is a title; a song that
// stopped or gave way at its end, and whose end the window has not been told of yet, is a track end.
void MpdPlayerLink::stateChanged()
{
    const mpd::PlayerStatus &now = m_mpd.status();
    double expected = m_lastElapsed;
    if (m_lastState == mpd::PlayState::Playing && expected >= 0)
        expected += m_lastSeen.elapsed() / 1000.0;
    const bool stopped = now.state == mpd::PlayState::Stopped;
    const bool leftSong = now.songId != m_lastSongId || stopped;
    const bool atEnd = m_lastState == mpd::PlayState::Playing && m_lastSongId >= 0 && m_lastDuration > 0
                    && expected >= m_lastDuration - kEndSlackSeconds;
    const bool newSong = now.songId >= 0 && now.songId != m_lastSongId;
    const bool lastWasOurs = isOurs(m_lastSongId);
    const bool toldEarly = leftSong && atEnd && m_endedSongId == m_lastSongId;
    // A song another client started ends only where the server stops after it: where the server goes
    // on through its queue, that is the queue's own order.
    const bool ended = leftSong && atEnd && m_endedSongId != m_lastSongId && (lastWasOurs || !newSong);

    if (ended)
        m_endedSongId = m_lastSongId;
    m_lastSongId = now.songId;
    m_lastState = now.state;
    m_lastElapsed = m_mpd.elapsed();
    m_lastDuration = now.duration;
    m_lastSeen.start();

    // What Quillory added has played once it has been current; once another song is, it leaves the queue.
    if (m_added.remove(now.songId)) {
        m_played.insert(now.songId);
        if (now.songId == m_placedId)
            m_placedId = -1;
    }
    for (auto it = m_played.begin(); it != m_played.end();) {
        if (*it != now.songId) {
            m_mpd.request({"deleteid", QByteArray::number(*it)});
            it = m_played.erase(it);
        } else {
            ++it;
        }
    }

    // The window's pick came too late for the server to go on to it by itself.
    if (toldEarly && stopped) {
        if (m_placedId >= 0) {
            m_added.remove(m_placedId);
            m_mpd.request({"playid", QByteArray::number(std::exchange(m_placedId, -1))});
        } else if (m_placing) {
            m_stoppedBeforePlaced = true;
        }
    }

    if (newSong)
        emit arrival("CODE_11" + mpd::displayTitle(m_mpd.song()).toUtf8());
    if (ended)
        emit arrival(QByteArrayLiteral("CODE_12"));
    scheduleEarlyEnd();
}

// A song of Quillory's that plays is told ended kLeadSeconds before its end.
void MpdPlayerLink::scheduleEarlyEnd()
{
    m_endTimer.stop();
    const mpd::PlayerStatus &s = m_mpd.status();
    if (!m_mpd.isUp() || s.state != mpd::PlayState::Playing || s.songId < 0 || !isOurs(s.songId)
        || m_endedSongId == s.songId || s.duration <= 0)
        return;
    const double remaining = s.duration - m_mpd.elapsed();
    m_endTimer.start(qMax(0, int((remaining - kLeadSeconds) * 1000)));
}

void MpdPlayerLink::presentEnd()
{
    const mpd::PlayerStatus &s = m_mpd.status();
    if (!m_mpd.isUp() || s.state != mpd::PlayState::Playing || !isOurs(s.songId) || m_endedSongId == s.songId)
        return;
    if (s.duration - m_mpd.elapsed() > kLeadSeconds + 0.1) {
        scheduleEarlyEnd(); // woken early
        return;
    }
    m_endedSongId = s.songId;
    emit earlyEnd();
}
