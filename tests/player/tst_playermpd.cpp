// The player's MPD face as real MPD clients see it: Debian's mpc and libmpdclient against the built
// player on generated tracks, each answer checked against what plays (the titles that reach a
// remote-control client, the elapsed time moving), with both faces on one playback.
#include "playerharness.h"
#include "tonefile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gst/gst.h>
#include <mpd/client.h>

#include <memory>

namespace {

// Three tagged tones long enough that none ends during a check, and three short ones for a queue
// that plays through.
constexpr int longTenths = 60;
// Starts a player process for each test row and drives its MPD port in three ways: with the mpc
// program, with libmpdclient, and with a plain line client where the exact answer matters. In many
// tests a RawClient on the player's other port listens to the same playback, so what an MPD
// command did is checked by the CODE_11 and CODE_12 messages arriving there. initTestCase makes
// the tracks once for all tests, while queue, volume and client numbers start anew with each
// player. Lengths are in tenths of a second: 60 gives the 6.0 s that the duration check expects.
constexpr int shortTenths = 12;

// mpc, run against the player's MPD port; its output, or what it said on failure.
QString mpc(quint16 port, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.setProgram(QStringLiteral("mpc"));
    process.setArguments(QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                     QString::number(port)}
                         + arguments);
    // With stderr merged in, a failed check can print mpc's own complaint, and a command expected
    // to be silent fails its comparison with an empty string if it complains.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    if (!process.waitForFinished(10000)) {
        // On this path exitCode keeps what the caller put there; callers that check it start from
        // -1, so a hang cannot pass for success. The second wait lets the killed process end
        // before its QProcess is destroyed.
        process.kill();
        process.waitForFinished();
        return QStringLiteral("(mpc did not finish)");
    }
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAll());
}

// A libmpdclient connection, closed when it goes.
using Connection = std::unique_ptr<mpd_connection, decltype(&mpd_connection_free)>;

Connection connectLibrary(quint16 port)
{
    // libmpdclient returns an object even when connecting failed and keeps the error in it, so a
    // caller learns of the failure from mpd_connection_get_error or from its first command. The
    // last argument is the timeout in milliseconds.
    return Connection(mpd_connection_new("127.0.0.1", port, 5000), &mpd_connection_free);
}

// One reading of the player's state. The defaults are also what status() returns when the request
// failed: the empty state equals none of the states the tests expect, so a failed request cannot
// pass.
struct Status
{
    QString state;
    int song = -1;
    int length = 0;
    int volume = -1;
    double elapsed = -1;
    double duration = -1;
};

// Opens a connection of its own for each reading and closes it on return, so the clients under
// test keep their connections and pending answers untouched.
Status status(quint16 port)
{
    Status result;
    const Connection connection = connectLibrary(port);
    mpd_status *status = mpd_run_status(connection.get());
    if (!status)
        return result;
    // Indexed by libmpdclient's mpd_state, whose values run from 0 for unknown to 3 for pause; the
    // order here must stay the same.
    static const char *const states[] = {"unknown", "stop", "play", "pause"};
    result.state = QString::fromLatin1(states[mpd_status_get_state(status)]);
    // Counted from 0, and -1 without a current song, whereas mpc counts from 1: its "#2/3" is
    // position 1 here.
    result.song = mpd_status_get_song_pos(status);
    result.length = int(mpd_status_get_queue_length(status));
    result.volume = mpd_status_get_volume(status);
    result.elapsed = mpd_status_get_elapsed_ms(status) / 1000.0;
    // The total time comes in whole seconds, so a six-second tone gives exactly 6.0 and can be
    // compared for equality. Zero means that no length is known and becomes -1.
    result.duration = mpd_status_get_total_time(status) > 0 ? double(mpd_status_get_total_time(status)) : -1;
    mpd_status_free(status);
    return result;
}

// A line client of the MPD port that reads whole answers (up to "OK" or "ACK").
class LineClient
{
public:
    bool connectTo(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        // The greeting has to be read here; left in the buffer, it would be taken for the answer
        // to the first request.
        return m_socket.waitForConnected(5000) && readLine() == "OK MPD 0.23.0";
    }
    QByteArray readLine(int timeoutMs = 5000)
    {
        // The wait runs the event loop, which is what fills the socket's buffer. It also ends when
        // the connection closes, hence the second canReadLine: a whole line that came before the
        // close is still returned, anything less gives an empty array.
        if (!QTest::qWaitFor([this] { return m_socket.canReadLine() || !isOpen(); }, timeoutMs) || !m_socket.canReadLine())
            return {};
        QByteArray line = m_socket.readLine();
        // Drops the newline. An empty line therefore looks the same to the caller as a timeout.
        line.chop(1);
        return line;
    }
    // Sends one request and returns its answer's lines, the last being "OK" or the ACK.
    QList<QByteArray> request(const QByteArray &line)
    {
        m_socket.write(line + '\n');
        QList<QByteArray> answer;
        // Ends at an empty line too, so a player that falls silent costs one readLine timeout
        // instead of an endless loop, and the empty entry stays last for the check to show.
        // "list_OK" is not "OK", so the answer to a command list is read through to its end.
        for (;;) {
            const QByteArray got = readLine();
            answer.append(got);
            if (got.isEmpty() || got == "OK" || got.startsWith("ACK "))
                return answer;
        }
    }
    // Flushes because a caller may do something else before it next runs the event loop; request()
    // can leave the sending to the readLine that follows.
    void write(const QByteArray &bytes) { m_socket.write(bytes); m_socket.flush(); }
    bool isOpen() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    bool waitForClose(int timeoutMs)
    {
        return QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    }

private:
    QTcpSocket m_socket;
};

} // namespace

// QtTest runs the private slots in the order they are declared, with initTestCase first. The tests
// share nothing but the tracks in m_scratch, so each can also be run by itself.
class TestPlayerMpd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void mpcAgainstWhatPlays_data();
    void mpcAgainstWhatPlays();
    void idlePlayerWakesOnPlay();
    void libmpdclientRunsTheSame();
    void everyBadRequestGetsAnAck_data();
    void everyBadRequestGetsAnAck();
    void commandListsAndIdle();
    void queueOfThreePlaysThroughWithoutATrackEnd();
    void mpcNextTellsTheRemoteControlClient();
    void aTitleChosenOverTheWireIsTheCurrentSong();
    void hostileClients_data();
    void hostileClients();
    void faceCanBeTurnedOff();

private:
    QString music() const { return m_scratch.filePath(QStringLiteral("music")); }
    // A player on the tracks with a remote-control client already connected.
    bool startPlayer(PlayerProcess &player, RawClient &wire, const QStringList &extra = {});

    // Lives as long as the test object and removes its contents when destroyed, so the tracks
    // outlast every player started on them.
    QTemporaryDir m_scratch;
};

void TestPlayerMpd::initTestCase()
{
    // A skip in initTestCase skips the whole class, including the tests that would not run mpc.
    if (QStandardPaths::findExecutable(QStringLiteral("mpc")).isEmpty())
        QSKIP("mpc is not installed (Debian package mpc)");
    gst_init(nullptr, nullptr);
    QVERIFY(m_scratch.isValid());
    QVERIFY(QDir().mkpath(music() + QStringLiteral("/short")));
    for (int i = 1; i <= 3; ++i) {
        // The C++ escapes leave a backslash before each quote, so for i = 1 the text begins with
        // title=\"Tone 1\". The track number is marked as uint because GStreamer's track-number
        // tag is an unsigned integer.
        const QByteArray tags = "title=\\\"Tone " + QByteArray::number(i) + "\\\",artist=\\\"Tester\\\",album=\\\"Tones\\\","
                                "track-number=(uint)" + QByteArray::number(i);
        // The helper's result is compared with an empty array, so the text it returns on failure
        // appears in the test's output.
        QCOMPARE(encodeTaggedTone(music() + QStringLiteral("/t%1.ogg").arg(i), "vorbisenc ! oggmux", longTenths, tags,
                                  300 + 100 * i),
                 QByteArray());
        // These tones get a title but no artist, which is why mpc later lists one as "Short 1"
        // where the long ones read "Tester - Tone 1".
        QCOMPARE(encodeTone(music() + QStringLiteral("/short/s%1.ogg").arg(i), "vorbisenc ! oggmux", shortTenths,
                            "Short " + QByteArray::number(i)),
                 QByteArray());
    }
}

bool TestPlayerMpd::startPlayer(PlayerProcess &player, RawClient &wire, const QStringList &extra)
{
    if (!player.start(music(), extra) || player.mpdPort() == 0)
        return false;
    // Waits until the player itself has logged the client. A successful connect on this side is
    // not enough: a title sent before the player had taken the client in could miss it.
    return wire.connectTo(player.port()) && player.waitForLineStartingWith(QStringLiteral("client-connected")) >= 0;
}

// Each row: mpc commands that set the scene, the mpc command checked, what its output must match,
// the title a remote-control client then hears ("" for none), and the state the player is in.
void TestPlayerMpd::mpcAgainstWhatPlays_data()
{
    QTest::addColumn<QList<QStringList>>("setup");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("state");

    const QStringList addAll{QStringLiteral("add"), QStringLiteral("t1.ogg"), QStringLiteral("t2.ogg"), QStringLiteral("t3.ogg")};
    const QStringList play1{QStringLiteral("play"), QStringLiteral("1")};
    // Splits at every space, so it suits only commands whose arguments contain none.
    const auto args = [](const char *text) { return QString::fromLatin1(text).split(u' '); };

    // Anchored at both ends, since with nothing playing mpc prints this line alone, without a song
    // or a progress line above it.
    QTest::newRow("status while nothing plays") << QList<QStringList>{} << args("status")
                                                << "^volume:100%   repeat: off   random: off   single: off   consume: off\n$"
                                                << "" << "stop";
    QTest::newRow("play N plays that song") << QList<QStringList>{addAll} << args("play 2")
                                            << "\\[playing\\] #2/3" << "Tone 2" << "play";
    QTest::newRow("current shows the stream's tags") << QList<QStringList>{addAll, play1} << args("current")
                                                     << "^Tester - Tone 1\n$" << "" << "play";
    QTest::newRow("pause") << QList<QStringList>{addAll, play1} << args("pause") << "\\[paused\\]  #1/3" << "" << "pause";
    QTest::newRow("toggle pauses what plays") << QList<QStringList>{addAll, play1} << args("toggle") << "\\[paused\\]"
                                              << "" << "pause";
    QTest::newRow("toggle plays what is paused") << QList<QStringList>{addAll, play1, args("pause")} << args("toggle")
                                                 << "\\[playing\\]" << "" << "play";
    QTest::newRow("stop") << QList<QStringList>{addAll, play1} << args("stop") << "^volume:" << "" << "stop";
    // The first line may be the file name or the tags, depending on whether the player had read
    // the stream's tags when mpc asked. The title sent to the other client is exact in either
    // case.
    QTest::newRow("next") << QList<QStringList>{addAll, play1} << args("next") << "^(t2.ogg|Tester - Tone 2)\n\\[playing\\] #2/3"
                          << "Tone 2" << "play";
    QTest::newRow("prev") << QList<QStringList>{addAll, args("play 3")} << args("prev")
                          << "^(t2.ogg|Tester - Tone 2)\n\\[playing\\] #2/3" << "Tone 2" << "play";
    // Half of six seconds is 0:03; 0:02 is accepted as well, for a position that lands just short
    // of it.
    QTest::newRow("seek 50%") << QList<QStringList>{addAll, play1} << args("seek 50%") << "\\[playing\\] #1/3   0:0[23]/0:06"
                              << "" << "play";
    QTest::newRow("volume 40") << QList<QStringList>{} << args("volume 40") << "^volume: 40%" << "" << "stop";
    QTest::newRow("volume +5") << QList<QStringList>{args("volume 40")} << args("volume +5") << "^volume: 45%" << ""
                               << "stop";
    QTest::newRow("add a file") << QList<QStringList>{} << args("add t2.ogg") << "^$" << "" << "stop";
    QTest::newRow("clear empties the queue and stops") << QList<QStringList>{addAll, play1} << args("clear")
                                                       << "^volume:" << "" << "stop";
    // Only the song that has played is listed by its tags; the three from the folder are still
    // listed by path, in name order.
    QTest::newRow("playlist after a song played") << QList<QStringList>{args("add t1.ogg"), args("add short"), play1}
                                                  << args("playlist")
                                                  << "^Tester - Tone 1\nshort/s1.ogg\nshort/s2.ogg\nshort/s3.ogg\n$" << ""
                                                  << "play";
    // Goes down into the folder and prints files only, whereas "ls" below stays on one level and
    // names the folder itself.
    QTest::newRow("listall") << QList<QStringList>{} << args("listall")
                             << "^short/s1.ogg\nshort/s2.ogg\nshort/s3.ogg\nt1.ogg\nt2.ogg\nt3.ogg\n$" << "" << "stop";
    QTest::newRow("ls") << QList<QStringList>{} << args("ls") << "^short\nt1.ogg\nt2.ogg\nt3.ogg\n$" << "" << "stop";
    QTest::newRow("ls of a folder") << QList<QStringList>{} << args("ls short")
                                    << "^short/s1.ogg\nshort/s2.ogg\nshort/s3.ogg\n$" << "" << "stop";
}

void TestPlayerMpd::mpcAgainstWhatPlays()
{
    QFETCH(QList<QStringList>, setup);
    QFETCH(QStringList, command);
    QFETCH(QString, output);
    QFETCH(QString, title);
    QFETCH(QString, state);

    PlayerProcess player;
    RawClient wire;
    QVERIFY(startPlayer(player, wire));
    const quint16 port = player.mpdPort();
    // A step that fails ends the row here with its own message, rather than later as a puzzling
    // mismatch of the command under test.
    for (const QStringList &step : std::as_const(setup)) {
        int exitCode = -1;
        const QString said = mpc(port, step, &exitCode);
        QVERIFY2(exitCode == 0, qPrintable(step.join(u' ') + QStringLiteral(": ") + said));
        if (step.first() == u"play") // its title is in before the row's own command
            QVERIFY(wire.waitForArrivals(1));
    }
    // Marks where the titles of the row's own command begin. For "next", the setup's play has
    // brought "CODE_11Tone 1" at index 0, so before is 1 and "CODE_11Tone 2" is looked for at
    // index 1.
    const qsizetype before = wire.arrivals().size();
    int exitCode = -1;
    const QString said = mpc(port, command, &exitCode);
    QCOMPARE(exitCode, 0);
    // The pattern may match anywhere in the output; rows that care about the whole of it carry
    // their own ^ and $.
    QVERIFY2(QRegularExpression(output).match(said).hasMatch(), qPrintable(said));

    if (!title.isEmpty()) {
        QVERIFY(wire.waitForArrivals(before + 1));
        QCOMPARE(wire.arrivals().at(before), "CODE_11" + title.toUtf8());
    }
    // The first of two readings 400 ms apart. Playing must show a larger elapsed time in the
    // second and pausing the very same one, so a state that is only reported, without sound moving
    // or halting, does not pass.
    const Status first = status(port);
    QCOMPARE(first.state, state);
    if (state == u"stop")
        return;
    // What plays moves on; what is paused does not.
    QTest::qWait(400);
    const Status later = status(port);
    QCOMPARE(later.state, state);
    QCOMPARE(later.duration, 6.0);
    if (state == u"play")
        QVERIFY2(later.elapsed > first.elapsed, qPrintable(QStringLiteral("%1 then %2").arg(first.elapsed).arg(later.elapsed)));
    else
        QCOMPARE(later.elapsed, first.elapsed);
}

void TestPlayerMpd::idlePlayerWakesOnPlay()
{
    PlayerProcess player;
    RawClient wire;
    QVERIFY(startPlayer(player, wire));
    const quint16 port = player.mpdPort();
    QCOMPARE(mpc(port, {QStringLiteral("add"), QStringLiteral("t1.ogg")}), QString());

    QProcess idle;
    idle.start(QStringLiteral("mpc"), {QStringLiteral("--port"), QString::number(port), QStringLiteral("--host"),
                                       QStringLiteral("127.0.0.1"), QStringLiteral("idle"), QStringLiteral("player")});
    QVERIFY(idle.waitForStarted());
    // Client numbers run across both ports: the remote-control client is 1, the mpc that added the
    // song was 2, so the waiting mpc is 3.
    QVERIFY(player.waitForLineStartingWith(QStringLiteral("mpd-client-connected 3")) >= 0);
    // The log line tells of the connection only; the pause gives the "idle" command itself time to
    // arrive before the check that it waits.
    QTest::qWait(200);
    // The song added earlier changed the playlist, not the player, so it must not wake this
    // client.
    QCOMPARE(idle.state(), QProcess::Running); // waits: nothing has changed yet
    mpc(port, {QStringLiteral("play")});
    QVERIFY(idle.waitForFinished(5000));
    QCOMPARE(idle.readAllStandardOutput(), QByteArray("player\n"));
    QVERIFY(wire.waitForArrivals(1));
    QCOMPARE(wire.arrivals().first(), QByteArray("CODE_11Tone 1"));
}

// The same through the library a client program links: queue, playback, tags, modes, volume.
void TestPlayerMpd::libmpdclientRunsTheSame()
{
    PlayerProcess player;
    RawClient wire;
    QVERIFY(startPlayer(player, wire));
    const Connection connection = connectLibrary(player.mpdPort());
    // Borrowed for the calls below; the connection object still owns it and frees it at every
    // return, failed checks included.
    mpd_connection *c = connection.get();
    QCOMPARE(mpd_connection_get_error(c), MPD_ERROR_SUCCESS);
    const unsigned *version = mpd_connection_get_server_version(c);
    // Major times 100 plus minor: version 0.23 gives 0 * 100 + 23 = 23.
    QCOMPARE(version[0] * 100 + version[1], 23u);

    QVERIFY(mpd_run_add(c, "t1.ogg"));
    // The id stays with the song while its position changes, so the test can follow t2.ogg through
    // the move and the delete below.
    const int second = mpd_run_add_id(c, "t2.ogg");
    QVERIFY(second > 0);
    QVERIFY(mpd_run_add(c, "short"));
    // Before the move the queue is t1, t2, s1, s2, s3. Taking position 4 to 0 gives s3, t1, t2,
    // s1, s2, which puts t2.ogg at position 2, where the checks below expect it.
    QVERIFY(mpd_run_move(c, 4, 0)); // short/s3.ogg first
    QVERIFY(mpd_run_play_id(c, unsigned(second)));
    QVERIFY(wire.waitForArrivals(1));
    QCOMPARE(wire.arrivals().first(), QByteArray("CODE_11Tone 2"));

    mpd_song *song = mpd_run_current_song(c);
    QVERIFY(song);
    QCOMPARE(mpd_song_get_uri(song), "t2.ogg");
    QCOMPARE(mpd_song_get_tag(song, MPD_TAG_TITLE, 0), "Tone 2");
    QCOMPARE(mpd_song_get_tag(song, MPD_TAG_ARTIST, 0), "Tester");
    QCOMPARE(mpd_song_get_tag(song, MPD_TAG_ALBUM, 0), "Tones");
    QCOMPARE(mpd_song_get_tag(song, MPD_TAG_TRACK, 0), "2");
    QCOMPARE(mpd_song_get_pos(song), 2u);
    QCOMPARE(mpd_song_get_id(song), unsigned(second));
    // Leaves half a second below the nominal 6000 ms instead of asking for an exact encoded
    // length.
    QVERIFY(mpd_song_get_duration_ms(song) > 5500);
    // The caller owns the song, and the strings read from it belong to it, so they are compared
    // before it is freed.
    mpd_song_free(song);

    // false makes the three seconds a position from the start rather than a step from the current
    // one. Playback goes on from there, so the elapsed time checked below may be larger than 3000
    // ms but not smaller.
    QVERIFY(mpd_run_seek_current(c, 3.0f, false));
    QVERIFY(mpd_run_set_volume(c, 30));
    QVERIFY(mpd_run_random(c, true));
    QVERIFY(mpd_run_consume(c, true));
    QVERIFY(mpd_run_single_state(c, MPD_SINGLE_ONESHOT));
    mpd_status *state = mpd_run_status(c);
    QVERIFY(state);
    QCOMPARE(mpd_status_get_state(state), MPD_STATE_PLAY);
    QCOMPARE(mpd_status_get_volume(state), 30);
    QVERIFY(mpd_status_get_random(state));
    QVERIFY(mpd_status_get_consume(state));
    QCOMPARE(mpd_status_get_single_state(state), MPD_SINGLE_ONESHOT);
    QCOMPARE(mpd_status_get_queue_length(state), 5u);
    QCOMPARE(mpd_status_get_song_pos(state), 2);
    QVERIFY2(mpd_status_get_elapsed_ms(state) >= 3000, qPrintable(QString::number(mpd_status_get_elapsed_ms(state))));
    // The library gives null when the status names no audio format; the rate then counts as 0 and
    // the comparison fails instead of crashing.
    QCOMPARE(mpd_status_get_audio_format(state) ? mpd_status_get_audio_format(state)->sample_rate : 0u, 44100u);
    mpd_status_free(state);
    QCOMPARE(mpd_run_get_volume(c), 30);
    QVERIFY(mpd_run_change_volume(c, -10));
    QCOMPARE(mpd_run_get_volume(c), 20);

    // The queue as a list, changes since a version, and a song by id.
    QVERIFY(mpd_send_list_queue_meta(c));
    QStringList queue;
    // A null song means either the end of the list or an error. mpd_response_finish tells which,
    // and it must run before the next command can be sent on this connection.
    while ((song = mpd_recv_song(c))) {
        queue << QString::fromUtf8(mpd_song_get_uri(song));
        mpd_song_free(song);
    }
    QVERIFY(mpd_response_finish(c));
    QCOMPARE(queue, QStringList({"short/s3.ogg", "t1.ogg", "t2.ogg", "short/s1.ogg", "short/s2.ogg"}));
    // Removes short/s3.ogg from the front and moves the rest up by one, so t2.ogg goes from
    // position 2 to 1 under the same id.
    QVERIFY(mpd_run_delete(c, 0));
    // Version 0 is older than any change made here, so every song left is reported: 5 - 1 = 4.
    QVERIFY(mpd_send_queue_changes_meta(c, 0));
    int changed = 0;
    while ((song = mpd_recv_song(c))) {
        ++changed;
        mpd_song_free(song);
    }
    QVERIFY(mpd_response_finish(c));
    QCOMPARE(changed, 4);
    song = mpd_run_get_queue_song_id(c, unsigned(second));
    QVERIFY(song);
    QCOMPARE(mpd_song_get_pos(song), 1u);
    mpd_song_free(song);

    // The folder.
    QVERIFY(mpd_send_list_meta(c, "short"));
    QStringList files;
    while (mpd_entity *entity = mpd_recv_entity(c)) {
        if (mpd_entity_get_type(entity) == MPD_ENTITY_TYPE_SONG)
            files << QString::fromUtf8(mpd_song_get_uri(mpd_entity_get_song(entity)));
        // Frees the song inside as well; mpd_entity_get_song only lends it.
        mpd_entity_free(entity);
    }
    QVERIFY(mpd_response_finish(c));
    QCOMPARE(files, QStringList({"short/s1.ogg", "short/s2.ogg", "short/s3.ogg"}));

    // A tag search is refused plainly, and the connection goes on.
    QVERIFY(mpd_search_db_songs(c, true));
    QVERIFY(mpd_search_add_tag_constraint(c, MPD_OPERATOR_DEFAULT, MPD_TAG_ARTIST, "Tester"));
    QVERIFY(mpd_search_commit(c));
    QVERIFY(!mpd_recv_song(c));
    QCOMPARE(mpd_connection_get_error(c), MPD_ERROR_SERVER);
    QCOMPARE(mpd_connection_get_server_error(c), MPD_SERVER_ERROR_UNKNOWN_CMD);
    // The library takes no further command until the error is cleared, and clearing succeeds only
    // if the connection survived it.
    QVERIFY(mpd_connection_clear_error(c));
    QVERIFY(mpd_run_pause(c, true));
    // Read over a second connection, which shows that the pause applies to the player and not just
    // to the client that asked.
    QCOMPARE(status(player.mpdPort()).state, QStringLiteral("pause"));
    QVERIFY(mpd_run_stop(c));
    QCOMPARE(status(player.mpdPort()).state, QStringLiteral("stop"));
}

void TestPlayerMpd::everyBadRequestGetsAnAck_data()
{
    QTest::addColumn<QByteArray>("request");
    // The beginning of the expected answer: ACK, the error number, the command's place in its list
    // after the @, and the command's name in braces. The place is 0 for a command sent alone, and
    // the braces stay empty where no command name could be read from the line.
    QTest::addColumn<QByteArray>("ack");

    QTest::newRow("unknown command") << QByteArray("bogus") << QByteArray("ACK [5@0] {bogus} unknown command \"bogus\"");
    QTest::newRow("tag list") << QByteArray("list artist") << QByteArray("ACK [5@0] {list} ");
    QTest::newRow("find") << QByteArray("find any x") << QByteArray("ACK [5@0] {find} ");
    QTest::newRow("search") << QByteArray("search title \"a\"") << QByteArray("ACK [5@0] {search} ");
    QTest::newRow("empty line") << QByteArray("") << QByteArray("ACK [5@0] {} ");
    QTest::newRow("open quote") << QByteArray("add \"t1.ogg") << QByteArray("ACK [2@0] {} Missing closing");
    QTest::newRow("too many arguments") << QByteArray("status now") << QByteArray("ACK [2@0] {status} wrong number of arguments");
    QTest::newRow("no argument") << QByteArray("seek") << QByteArray("ACK [2@0] {seek} wrong number of arguments");
    QTest::newRow("not a number") << QByteArray("play x") << QByteArray("ACK [2@0] {play} ");
    QTest::newRow("past the queue") << QByteArray("play 99") << QByteArray("ACK [2@0] {play} Bad song index");
    QTest::newRow("no such id") << QByteArray("deleteid 99") << QByteArray("ACK [50@0] {deleteid} No such song");
    QTest::newRow("no such file") << QByteArray("add nothere.ogg") << QByteArray("ACK [50@0] {add} ");
    // Answered with the same error number as a file that does not exist.
    QTest::newRow("outside the folder") << QByteArray("add ../t1.ogg") << QByteArray("ACK [50@0] {add} ");
    QTest::newRow("volume out of range") << QByteArray("setvol 101") << QByteArray("ACK [2@0] {setvol} ");
    QTest::newRow("seek while stopped") << QByteArray("seekcur 1") << QByteArray("ACK [55@0] {seekcur} ");
    QTest::newRow("end outside a list") << QByteArray("command_list_end") << QByteArray("ACK [1@0] {command_list_end} ");
    // The length of 9 takes in the literal's closing zero byte after its eight characters, so the
    // line sent holds a NUL as well.
    QTest::newRow("binary junk") << QByteArray("\x01\xff\xfe junk", 9) << QByteArray("ACK [5@0] {} ");
}

void TestPlayerMpd::everyBadRequestGetsAnAck()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, ack);

    PlayerProcess player;
    QVERIFY(player.start(music()));
    LineClient client;
    QVERIFY(client.connectTo(player.mpdPort()));
    const QList<QByteArray> answer = client.request(request);
    // Exactly one line, with nothing before or after it. A stray second line would turn up as the
    // answer to the "ping" below.
    QCOMPARE(answer.size(), 1);
    QVERIFY2(answer.first().startsWith(ack), answer.first().constData());
    // The connection goes on.
    QCOMPARE(client.request("ping"), QList<QByteArray>{"OK"});
}

void TestPlayerMpd::commandListsAndIdle()
{
    PlayerProcess player;
    QVERIFY(player.start(music()));
    LineClient client;
    QVERIFY(client.connectTo(player.mpdPort()));

    // Sent in one write, so the player must split the lines itself. In this kind of list each
    // command's answer ends with "list_OK", three in all here, and the list ends with "OK".
    client.write("command_list_ok_begin\nadd t1.ogg\nadd t2.ogg\nstatus\ncommand_list_end\n");
    QCOMPARE(client.readLine(), "list_OK");
    QCOMPARE(client.readLine(), "list_OK");
    QList<QByteArray> statusLines;
    // The empty check ends the loop if the player stops answering.
    for (QByteArray line; (line = client.readLine()) != "list_OK" && !line.isEmpty();)
        statusLines.append(line);
    QVERIFY(statusLines.contains("playlistlength: 2"));
    QCOMPARE(client.readLine(), "OK");

    // An error stops the list where it happens, and names that place.
    QCOMPARE(client.request("command_list_begin\nadd t3.ogg\nplay 9\nadd t1.ogg\ncommand_list_end").last(),
             "ACK [2@1] {play} Bad song index");
    // Two songs from the first list plus t3.ogg. The failed "play 9" was command 1, counted from
    // 0, so the "add t1.ogg" after it did not run; otherwise the length would be 4.
    QVERIFY(client.request("status").contains("playlistlength: 3"));

    // "idle" tells of the changes since the last one at once, waits otherwise, and "noidle" ends the wait.
    QCOMPARE(client.request("idle"), (QList<QByteArray>{"changed: playlist", "OK"}));
    client.write("idle mixer\n");
    // An empty result after 300 ms is the pass here: the player says nothing while the mixer has
    // not changed.
    QCOMPARE(client.readLine(300), QByteArray());
    LineClient other;
    QVERIFY(other.connectTo(player.mpdPort()));
    QCOMPARE(other.request("setvol 50"), QList<QByteArray>{"OK"});
    QCOMPARE(client.readLine(), "changed: mixer");
    QCOMPARE(client.readLine(), "OK");
    client.write("idle player\n");
    QCOMPARE(client.readLine(300), QByteArray());
    // Only "OK" comes back, without a "changed" line, because nothing happened to the player
    // during the wait.
    QCOMPARE(client.request("noidle"), QList<QByteArray>{"OK"});
    QCOMPARE(client.request("idle bogus").first(), "ACK [2@0] {idle} Unrecognized idle event: bogus");
    // Gets no answer, so it is written without reading one and judged by the connection closing.
    client.write("close\n");
    QVERIFY(client.waitForClose(2000));
}

// Three songs queued by an MPD client play one after another by themselves: the remote-control
// client hears each title and only one track end, after the last.
void TestPlayerMpd::queueOfThreePlaysThroughWithoutATrackEnd()
{
    PlayerProcess player;
    RawClient wire;
    QVERIFY(startPlayer(player, wire));
    const quint16 port = player.mpdPort();
    QCOMPARE(mpc(port, {QStringLiteral("add"), QStringLiteral("short")}), QString());
    mpc(port, {QStringLiteral("play")});
    // Three titles and one track end. The songs take about 3 * 1.2 = 3.6 s together, well within
    // the 15 s allowed.
    QVERIFY(wire.waitForArrivals(4, 15000));
    QCOMPARE(wire.arrivals(), (QList<QByteArray>{"CODE_11Short 1", "CODE_11Short 2", "CODE_11Short 3", "CODE_12"}));
    // Each song followed the one before without a gap.
    const QStringList &lines = player.lines();
    // Three songs have two joins between them, hence two such lines.
    QCOMPARE(std::count_if(lines.cbegin(), lines.cend(), [](const QString &l) { return l.startsWith(u"gapless "); }), 2);
}

void TestPlayerMpd::mpcNextTellsTheRemoteControlClient()
{
    PlayerProcess player;
    RawClient wire;
    QVERIFY(startPlayer(player, wire));
    const quint16 port = player.mpdPort();
    mpc(port, {QStringLiteral("add"), QStringLiteral("t1.ogg")});
    mpc(port, {QStringLiteral("add"), QStringLiteral("t2.ogg")});
    mpc(port, {QStringLiteral("play")});
    QVERIFY(wire.waitForArrivals(1));
    mpc(port, {QStringLiteral("next")});
    // Waits for the second title so that the next command surely acts on the last song.
    QVERIFY(wire.waitForArrivals(2));
    // At the end of the queue "next" leaves the choice to the remote-control client, as a track end does.
    mpc(port, {QStringLiteral("next")});
    QVERIFY(wire.waitForArrivals(3));
    // The tones last six seconds, so the closing CODE_12 comes from the command and not from a
    // song that ran out.
    QCOMPARE(wire.arrivals(), (QList<QByteArray>{"CODE_11Tone 1", "CODE_11Tone 2", "CODE_12"}));
}

// A "01" plays in the queue's current place, and leaves the songs MPD clients queued as they were.
void TestPlayerMpd::aTitleChosenOverTheWireIsTheCurrentSong()
{
    PlayerProcess player;
    RawClient wire;
    QVERIFY(startPlayer(player, wire));
    const quint16 port = player.mpdPort();
    mpc(port, {QStringLiteral("add"), QStringLiteral("t1.ogg")});
    mpc(port, {QStringLiteral("add"), QStringLiteral("t2.ogg")});
    wire.send("01t3.ogg");
    QVERIFY(wire.waitForArrivals(1));
    QCOMPARE(wire.arrivals().first(), QByteArray("CODE_11Tone 3"));
    QCOMPARE(mpc(port, {QStringLiteral("current")}), QStringLiteral("Tester - Tone 3\n"));
    // Counted from 0, so the chosen file stands third, behind the two songs queued over MPD.
    QCOMPARE(status(port).song, 2);
    // Another "01" takes its place: the queue keeps one file chosen over the wire at most.
    wire.send("01short/s1.ogg");
    QVERIFY(wire.waitForArrivals(2));
    // Three entries and not four: Tone 3 has made way. t1.ogg and t2.ogg have not played, so they
    // are still listed by path.
    QCOMPARE(mpc(port, {QStringLiteral("playlist")}), QStringLiteral("t1.ogg\nt2.ogg\nShort 1\n"));
    QCOMPARE(status(port).state, QStringLiteral("play"));
}

// The MPD port under the same guards as the other: each row's client is dealt with, and a well-behaved
// client connected before it still gets its answers.
void TestPlayerMpd::hostileClients_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("logged");

    QTest::newRow("HTTP request") << "http" << "error client 2 sent an HTTP request";
    QTest::newRow("1 MB line") << "long-line" << "error client 2 sent a line longer than 64 KiB";
    QTest::newRow("silent client") << "silent" << "error client 2 sent no command within 1 s";
    QTest::newRow("a client that never reads") << "never-reads" << "error client 2 reads too slowly";
    QTest::newRow("command lists of long answers, never read") << "list-flood" << "error client 2 reads too slowly";
    QTest::newRow("65 clients") << "many" << "client-refused 127.0.0.1";
    QTest::newRow("outside the allowed networks") << "not-allowed" << "client-refused 127.0.0.2";
}

void TestPlayerMpd::hostileClients()
{
    QFETCH(QString, kind);
    QFETCH(QString, logged);

    PlayerProcess player;
    QVERIFY(player.start(music(), {QStringLiteral("--first-command-ms"), QStringLiteral("1000"),
                                   QStringLiteral("--output-budget"), QStringLiteral("2000000"), QStringLiteral("--allow"),
                                   QStringLiteral("127.0.0.1/32")}));
    const quint16 port = player.mpdPort();
    LineClient good;
    QVERIFY(good.connectTo(port));
    // Needed for more than the answer: this client is under the one-second limit too, and a
    // command sent now keeps it from being dropped as silent. Having connected first it is client
    // 1, which makes the row's client the 2 in the log lines.
    QCOMPARE(good.request("ping"), QList<QByteArray>{"OK"});

    // Held by pointer because a LineClient contains a QTcpSocket and can be neither copied nor
    // moved.
    std::vector<std::unique_ptr<LineClient>> crowd;
    SlowClient slow;
    RawClient raw;
    if (kind == u"http") {
        QVERIFY(raw.connectTo(port));
        // The line after the request is a valid MPD command; the connection has to be closed all
        // the same.
        raw.send("GET / HTTP/1.1\r\nHost: x\r\n\r\nstatus\n");
        QVERIFY(raw.waitForClose(2000));
    } else if (kind == u"long-line") {
        QVERIFY(raw.connectTo(port));
        // One line without a newline, 16 times the 64 KiB that the log message names.
        raw.post(QByteArray(1024 * 1024, 'a'));
        QVERIFY(raw.waitForClose(5000));
    } else if (kind == u"silent") {
        QVERIFY(raw.connectTo(port));
        QVERIFY(raw.waitForClose(5000));
    } else if (kind == u"never-reads") {
        QVERIFY(slow.connectTo(port));
        // Asks until the player gives up on it, however long a loaded machine takes to get there.
        QElapsedTimer asking;
        asking.start();
        // The last 0 makes this a look at the log without waiting. If the line has not come after
        // 20 s the loop ends as well, and the check after the branches reports it.
        while (asking.elapsed() < 20000 && player.waitForLineStartingWith(logged, 0, 0) < 0) {
            slow.send(QByteArray("commands\n").repeated(200));
        }
    } else if (kind == u"list-flood") {
        QVERIFY(slow.connectTo(port));
        // Short requests with long answers: each list asks for 2000 * 2 = 4000 listings.
        const QByteArray list = "command_list_ok_begin\n" + QByteArray("listall\nlistall short\n").repeated(2000)
                              + "command_list_end\n";
        QElapsedTimer asking;
        asking.start();
        while (asking.elapsed() < 20000 && player.waitForLineStartingWith(logged, 0, 0) < 0) {
            slow.send(list);
        }
    } else if (kind == u"many") {
        for (int i = 0; i < 64; ++i) {
            crowd.push_back(std::make_unique<LineClient>());
            // The result is not checked, since the last of these is meant to be turned away. With
            // the good client there are 65 connections, one more than may stay.
            crowd.back()->connectTo(port);
        }
        // The refusal may have closed the last client already, or the close may still be on its
        // way.
        QVERIFY(!crowd.back()->isOpen() || crowd.back()->waitForClose(2000));
    } else if (kind == u"not-allowed") {
        QVERIFY(raw.connectTo(port, QHostAddress(QStringLiteral("127.0.0.2"))));
        QVERIFY(raw.waitForClose(2000));
        QCOMPARE(raw.received(), QByteArray()); // not even the greeting
    }
    // Common to all rows. The wait allows for log output that arrives after the connection has
    // closed, and a failure prints the whole log.
    QVERIFY2(player.waitForLineStartingWith(logged, 0, 10000) >= 0, qPrintable(player.lines().join(u'\n')));
    QCOMPARE(good.request("ping"), QList<QByteArray>{"OK"});
    LineClient late;
    // A newcomer must be served after the trouble as well. The crowd still holds its places at
    // this point, so in that row the newcomer may be refused.
    QVERIFY(late.connectTo(port) || kind == u"many");
}

void TestPlayerMpd::faceCanBeTurnedOff()
{
    PlayerProcess player;
    // The start must succeed without an MPD port; the harness then reports port 0, which
    // startPlayer treats as a failure in the tests that need one.
    QVERIFY(player.start(music(), {QStringLiteral("--mpd-listen"), QStringLiteral("none")}));
    QCOMPARE(player.mpdPort(), quint16(0));
}

// Runs on a QCoreApplication, so no display is needed, while the sockets and processes still get
// their event loop.
QTEST_GUILESS_MAIN(TestPlayerMpd)
#include "tst_playermpd.moc"
