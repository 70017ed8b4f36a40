// Automatic advance as a client sees it: the built player on real short files of every kind it
// lists, with clients that answer each track end with the next file, promptly, late or not at all.
#include "playback.h"
#include "playerharness.h"
#include "tonefile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gst/gst.h>

using Arrivals = QList<QByteArray>;

namespace {

// A client that answers every track end with the next name of its round, after `delayMs`
// (never, when negative). On a loaded machine two messages can meet in one read; it splits
// them where a message code begins, so that what is checked is the player's messages.
class AnsweringClient
{
public:
    AnsweringClient(const QList<QByteArray> &round, int delayMs)
        : m_round(round)
        , m_delayMs(delayMs)
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket, [this] {
            const QByteArray arrival = m_socket.readAll();
            qsizetype from = 0;
            while (from < arrival.size()) {
                qsizetype next = arrival.indexOf("CODE_1", from + 1);
                if (next < 0 || arrival.startsWith("START"))
                    next = arrival.size();
                const QByteArray message = arrival.sliced(from, next - from);
                m_arrivals.append(message);
                if (message == "CODE_12")
                    answer();
                from = next;
            }
        });
    }

    bool connectTo(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        return m_socket.waitForConnected(5000);
    }
    void send(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }
    // Starts the round with its first name.
    void start() { send("01" + m_round.value(m_next++)); }
    void close() { m_socket.abort(); }
    bool waitForArrivals(qsizetype count, int timeoutMs = 20000)
    {
        return waitUntil([&] { return m_arrivals.size() >= count; }, timeoutMs);
    }
    const Arrivals &arrivals() const { return m_arrivals; }

private:
    void answer()
    {
        if (m_delayMs < 0 || m_next >= m_round.size())
            return;
        const QByteArray name = m_round.at(m_next++);
        QTimer::singleShot(m_delayMs, &m_socket, [this, name] { send("01" + name); });
    }

    QTcpSocket m_socket;
    QList<QByteArray> m_round;
    int m_delayMs;
    qsizetype m_next = 0;
    Arrivals m_arrivals;
};

// What a client sees of a round of untagged files played one after another: title, end, ...
Arrivals titlesAndEnds(const QList<QByteArray> &round)
{
    Arrivals expected;
    for (const QByteArray &name : round)
        expected << "CODE_11" + name.first(name.lastIndexOf('.')) << "CODE_12";
    return expected;
}

QList<QByteArray> alternating(const QByteArray &first, const QByteArray &second, int count)
{
    QList<QByteArray> round;
    for (int i = 0; i < count; ++i)
        round.append(i % 2 ? second : first);
    return round;
}

qsizetype countLines(const QStringList &lines, const QString &prefix)
{
    return std::count_if(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.startsWith(prefix); });
}

} // namespace

class TestPlayerAdvance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyTrackEndOfEveryFormat_data();
    void everyTrackEndOfEveryFormat();
    void handOver_data();
    void handOver();
    void shortTracksAllFollowGaplessly();
    void lateAnswerLetsTheTrackEnd();
    void noClientLeftToAnswer();
    void failedFiles_data();
    void failedFiles();
    void missingDecoder();
    void titlesInUtf8();
    void warnsOfADummyOutput();

private:
    QString folder(const QString &name) const { return m_scratch.filePath(name); }
    void makeBroken(const QString &path);

    QTemporaryDir m_scratch;
};

void TestPlayerAdvance::initTestCase()
{
    gst_init(nullptr, nullptr);
    QVERIFY(m_scratch.isValid());
    QVERIFY(QDir().mkpath(folder(QStringLiteral("ogg"))));
    for (const char *name : {"a.ogg", "b.ogg"})
        QCOMPARE(encodeTone(folder(QStringLiteral("ogg/")) + QLatin1String(name), "vorbisenc ! oggmux", 2), QByteArray());
}

void TestPlayerAdvance::makeBroken(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write("this is no media file") > 0);
}

void TestPlayerAdvance::everyTrackEndOfEveryFormat_data()
{
    QTest::addColumn<QByteArray>("extension");
    QTest::addColumn<QByteArray>("encoder");
    QTest::addColumn<QByteArray>("title"); // what the muxer names every track; empty: none, the file name shows

    // The tag is the extension, so that CTest can run one row on its own.
    QTest::newRow("mp3") << QByteArray("mp3") << QByteArray("lamemp3enc") << QByteArray();
    QTest::newRow("mp2") << QByteArray("mp2") << QByteArray("twolamemp2enc") << QByteArray();
    QTest::newRow("ogg") << QByteArray("ogg") << QByteArray("vorbisenc ! oggmux") << QByteArray();
    QTest::newRow("opus") << QByteArray("opus") << QByteArray("opusenc ! oggmux") << QByteArray();
    QTest::newRow("spx") << QByteArray("spx") << QByteArray("speexenc ! oggmux") << QByteArray();
    QTest::newRow("flac") << QByteArray("flac") << QByteArray("flacenc") << QByteArray();
    QTest::newRow("wav") << QByteArray("wav") << QByteArray("wavenc") << QByteArray();
    QTest::newRow("wv") << QByteArray("wv") << QByteArray("wavpackenc") << QByteArray();
    QTest::newRow("aiff") << QByteArray("aiff") << QByteArray("aiffmux") << QByteArray();
    QTest::newRow("m4a") << QByteArray("m4a") << QByteArray("avenc_aac ! mp4mux") << QByteArray();
    QTest::newRow("aac") << QByteArray("aac") << QByteArray("voaacenc ! audio/mpeg,stream-format=adts") << QByteArray();
    QTest::newRow("mka") << QByteArray("mka") << QByteArray("avenc_aac ! matroskamux") << QByteArray("Audio");
    QTest::newRow("webm") << QByteArray("webm") << QByteArray("opusenc ! webmmux") << QByteArray("Audio");
}

// Twenty tracks back to back, each end answered at once (handed over gaplessly), then a few
// answered only after the track has stopped (played from the start as a new file): the client
// hears every title and every end once, in order.
void TestPlayerAdvance::everyTrackEndOfEveryFormat()
{
    QFETCH(QByteArray, extension);
    QFETCH(QByteArray, encoder);
    QFETCH(QByteArray, title);

    const QString media = folder(QString::fromLatin1(extension));
    QVERIFY(QDir().mkpath(media));
    const QByteArray first = "one." + extension;
    const QByteArray second = "two." + extension;
    for (const QByteArray &name : {first, second})
        QCOMPARE(encodeTone(media + u'/' + QString::fromLatin1(name), encoder, 1), QByteArray());

    struct Mode
    {
        int tracks;
        int delayMs;
    };
    for (const Mode mode : {Mode{20, 0}, Mode{4, Playback::handOverWaitMs + 200}}) {
        PlayerProcess player;
        QVERIFY(player.start(media));
        const QList<QByteArray> round = alternating(first, second, mode.tracks);
        AnsweringClient client(round, mode.delayMs);
        QVERIFY(client.connectTo(player.port()));
        client.start();
        Arrivals expected = titlesAndEnds(round);
        if (!title.isEmpty())
            std::replace_if(expected.begin(), expected.end(), [](const QByteArray &a) { return a.startsWith("CODE_11"); }, "CODE_11" + title);
        client.waitForArrivals(expected.size(), 30000);
        QCOMPARE(client.arrivals(), expected);
        QCOMPARE(countLines(player.lines(), QStringLiteral("track-ended ")), mode.tracks);
    }
}

void TestPlayerAdvance::handOver_data()
{
    QTest::addColumn<int>("delayMs");      // how long each client takes to answer
    QTest::addColumn<int>("clients");      // how many answer
    QTest::addColumn<int>("gapless");      // hand-overs expected in the player's log
    QTest::addColumn<int>("alreadyNext");  // answers that named the file already handed over

    QTest::newRow("answer in time: handed over") << 0 << 1 << 2 << 0;
    QTest::newRow("answer a little slow, still in time") << Playback::handOverWaitMs / 4 << 1 << 2 << 0;
    QTest::newRow("late answer: played from the start") << Playback::handOverWaitMs + 200 << 1 << 0 << 0;
    QTest::newRow("two clients: one hand-over, the second answer is the same") << 0 << 2 << 2 << 2;
}

void TestPlayerAdvance::handOver()
{
    QFETCH(int, delayMs);
    QFETCH(int, clients);
    QFETCH(int, gapless);
    QFETCH(int, alreadyNext);

    PlayerProcess player;
    QVERIFY(player.start(folder(QStringLiteral("ogg"))));
    const QList<QByteArray> round = alternating("a.ogg", "b.ogg", 3);
    std::vector<std::unique_ptr<AnsweringClient>> answering;
    for (int i = 0; i < clients; ++i) {
        answering.push_back(std::make_unique<AnsweringClient>(round, delayMs));
        QVERIFY(answering.back()->connectTo(player.port()));
    }
    QVERIFY(player.waitForLineStartingWith(QStringLiteral("client-connected %1 ").arg(clients)) >= 0);
    for (const auto &client : answering)
        client->start();

    // Every client hears each title once and each end once: a repeated answer restarts nothing.
    const Arrivals expected = titlesAndEnds(round);
    for (const auto &client : answering) {
        client->waitForArrivals(expected.size());
        QCOMPARE(client->arrivals(), expected);
    }
    waitMs(300); // an extra title or end would come now
    for (const auto &client : answering)
        QCOMPARE(client->arrivals(), expected);
    const QStringList lines = player.lines();
    QCOMPARE(countLines(lines, QStringLiteral("gapless ")), gapless);
    QCOMPARE(countLines(lines, QStringLiteral("already-next ")), alreadyNext);
}

// A track shorter than what the output keeps queued is read to its end (about to finish) long
// before its first samples are heard, behind the one playing; its end is told at its start, and
// the answer then still has the whole wait: every change is a hand-over, none a new start.
void TestPlayerAdvance::shortTracksAllFollowGaplessly()
{
    const QString media = folder(QStringLiteral("short"));
    QVERIFY(QDir().mkpath(media));
    // Longer than the wait, so that a wait counted from the read's end runs out before the start.
    for (const char *name : {"one.wav", "two.wav"})
        QCOMPARE(encodeTone(media + u'/' + QLatin1String(name), "wavenc", 6), QByteArray());

    PlayerProcess player;
    QVERIFY(player.start(media));
    const QList<QByteArray> round = alternating("one.wav", "two.wav", 6);
    AnsweringClient client(round, 0);
    QVERIFY(client.connectTo(player.port()));
    client.start();
    const Arrivals expected = titlesAndEnds(round);
    client.waitForArrivals(expected.size(), 30000);
    QCOMPARE(client.arrivals(), expected);
    QCOMPARE(countLines(player.lines(), QStringLiteral("gapless ")), round.size() - 1);
}

// A late answer comes while the track's last second is still queued for the output: the next
// file starts when the track has played out, not by cutting it short.
void TestPlayerAdvance::lateAnswerLetsTheTrackEnd()
{
    const QString media = folder(QStringLiteral("long"));
    QVERIFY(QDir().mkpath(media));
    for (const char *name : {"long.wav", "next.wav"})
        QCOMPARE(encodeTone(media + u'/' + QLatin1String(name), "wavenc", 15), QByteArray());

    PlayerProcess player;
    QVERIFY(player.start(media));
    AnsweringClient client({"long.wav", "next.wav"}, Playback::handOverWaitMs + 200);
    QVERIFY(client.connectTo(player.port()));
    QElapsedTimer sinceStart;
    qint64 firstTitleMs = -1;
    qint64 secondTitleMs = -1;
    client.start();
    sinceStart.start();
    QVERIFY(waitUntil([&] {
        if (firstTitleMs < 0 && client.arrivals().size() >= 1)
            firstTitleMs = sinceStart.elapsed();
        if (secondTitleMs < 0 && client.arrivals().size() >= 3)
            secondTitleMs = sinceStart.elapsed();
        return secondTitleMs >= 0;
    }, 20000));
    QCOMPARE(client.arrivals().mid(0, 3), (Arrivals{"CODE_11long", "CODE_12", "CODE_11next"}));
    QVERIFY2(secondTitleMs - firstTitleMs >= 1400, qPrintable(QString::number(secondTitleMs - firstTitleMs)));
    QCOMPARE(countLines(player.lines(), QStringLiteral("gapless ")), 0);
}

// With nobody to answer, a track ends at once instead of waiting; a client that comes later plays on.
void TestPlayerAdvance::noClientLeftToAnswer()
{
    PlayerProcess player;
    QVERIFY(player.start(folder(QStringLiteral("ogg"))));
    {
        AnsweringClient leaving({"a.ogg"}, -1);
        QVERIFY(leaving.connectTo(player.port()));
        leaving.start();
        QVERIFY(player.waitForLineStartingWith(QStringLiteral("playing a.ogg")) >= 0);
        leaving.close();
        QVERIFY(player.waitForLineStartingWith(QStringLiteral("client-disconnected 1")) >= 0);
    }
    QVERIFY(player.waitForLineStartingWith(QStringLiteral("track-ended a.ogg")) >= 0);

    // A newcomer may still hear the end of a's title as it connects; then b plays as usual.
    AnsweringClient later({"b.ogg"}, 0);
    QVERIFY(later.connectTo(player.port()));
    later.start();
    QVERIFY(later.waitForArrivals(2));
    if (later.arrivals().constFirst() == "CODE_11a")
        later.waitForArrivals(3);
    QCOMPARE(later.arrivals().mid(later.arrivals().size() - 2), (Arrivals{"CODE_11b", "CODE_12"}));
}

void TestPlayerAdvance::failedFiles_data()
{
    QTest::addColumn<QList<QByteArray>>("round");
    QTest::addColumn<Arrivals>("expected");

    const auto cannot = [](const char *name) { return QByteArray("CODE_11Cannot play ") + name + ": "; };
    QTest::newRow("three failures in a row: no further track end")
        << QList<QByteArray>{"x1.ogg", "x2.ogg", "x3.ogg", "x4.ogg"}
        << Arrivals{cannot("x1.ogg"), "CODE_12", cannot("x2.ogg"), "CODE_12", cannot("x3.ogg")};
    QTest::newRow("a file that plays starts the count again")
        << QList<QByteArray>{"x1.ogg", "x2.ogg", "good.ogg", "x3.ogg", "x4.ogg", "sub/x5.ogg", "x1.ogg"}
        << Arrivals{cannot("x1.ogg"), "CODE_12", cannot("x2.ogg"), "CODE_12", "CODE_11good", "CODE_12",
                    cannot("x3.ogg"), "CODE_12", cannot("x4.ogg"), "CODE_12", cannot("x5.ogg")};
}

// A file that cannot be played is told as its title ("Cannot play NAME: why"), then as an end,
// so that the client moves on; a run of them stops asking for more.
void TestPlayerAdvance::failedFiles()
{
    QFETCH(QList<QByteArray>, round);
    QFETCH(Arrivals, expected);

    const QString media = folder(QStringLiteral("broken"));
    QVERIFY(QDir().mkpath(media + QStringLiteral("/sub")));
    for (const char *name : {"x1.ogg", "x2.ogg", "x3.ogg", "x4.ogg", "sub/x5.ogg"})
        makeBroken(media + u'/' + QLatin1String(name));
    QVERIFY(QFile::copy(folder(QStringLiteral("ogg/a.ogg")), media + QStringLiteral("/good.ogg")) || QFile::exists(media + QStringLiteral("/good.ogg")));

    PlayerProcess player;
    QVERIFY(player.start(media));
    AnsweringClient client(round, 0);
    QVERIFY(client.connectTo(player.port()));
    client.start();
    client.waitForArrivals(expected.size());
    waitMs(400); // a track end after the last failure would come now
    const Arrivals arrivals = client.arrivals();
    if (arrivals.size() != expected.size())
        qWarning().noquote() << player.lines().join(u'\n'); // what the player made of each
    QVERIFY2(arrivals.size() == expected.size(), arrivals.join(" | ").constData());
    for (qsizetype i = 0; i < expected.size(); ++i)
        QVERIFY2(arrivals.at(i).startsWith(expected.at(i)), arrivals.at(i).constData());
    QVERIFY(player.waitForLineStartingWith(QStringLiteral("failures-in-a-row 3")) >= 0);
}

// Without an AAC decoder, AAC files are left out of the list, and one asked for by name is told
// as missing its decoder, in the words of the missing plug-in.
void TestPlayerAdvance::missingDecoder()
{
    const QString media = folder(QStringLiteral("aac"));
    QVERIFY(QDir().mkpath(media));
    QCOMPARE(encodeTone(media + QStringLiteral("/song.m4a"), "avenc_aac ! mp4mux", 1), QByteArray());
    QCOMPARE(encodeTone(media + QStringLiteral("/tone.ogg"), "vorbisenc ! oggmux", 1), QByteArray());

    const QByteArray ranks = "avdec_aac:NONE,avdec_aac_fixed:NONE,avdec_aac_latm:NONE,faad:NONE,fdkaacdec:NONE";
    qputenv("GST_PLUGIN_FEATURE_RANK", ranks);
    PlayerProcess player;
    const bool started = player.start(media);
    qunsetenv("GST_PLUGIN_FEATURE_RANK");
    QVERIFY(started);
    QVERIFY(player.waitForLineStartingWith(QStringLiteral("left-out .m4a: missing a decoder for MPEG-4 AAC")) >= 0);

    AnsweringClient client({"song.m4a"}, -1);
    QVERIFY(client.connectTo(player.port()));
    client.send("00");
    client.waitForArrivals(2);
    QCOMPARE(client.arrivals(), (Arrivals{"START" "tone.ogg\r\n", "END"}));
    client.start();
    client.waitForArrivals(4);
    QCOMPARE(client.arrivals().mid(2), (Arrivals{"CODE_11Cannot play song.m4a: no decoder for MPEG-4 AAC audio", "CODE_12"}));
}

// Tag titles are text, sent in UTF-8 whatever their script.
void TestPlayerAdvance::titlesInUtf8()
{
    const QString media = folder(QStringLiteral("titles"));
    QVERIFY(QDir().mkpath(media));
    const QByteArray title = "Café – 日本語のうた";
    QCOMPARE(encodeTone(media + QStringLiteral("/song.ogg"), "vorbisenc ! oggmux", 1, title), QByteArray());

    PlayerProcess player;
    QVERIFY(player.start(media));
    AnsweringClient client({"song.ogg"}, -1);
    QVERIFY(client.connectTo(player.port()));
    client.start();
    client.waitForArrivals(2);
    QCOMPARE(client.arrivals(), (Arrivals{"CODE_11" + title, "CODE_12"}));
}

// With no sound device and no sound server (here: every sound output ranked out of use), the
// system's output is a silent dummy, and the player says so at start.
void TestPlayerAdvance::warnsOfADummyOutput()
{
    QProcess player;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GST_PLUGIN_FEATURE_RANK"),
                       QStringLiteral("pulsesink:NONE,alsasink:NONE,openalsink:NONE,osssink:NONE,oss4sink:NONE,"
                                      "jackaudiosink:NONE,pipewiresink:NONE"));
    player.setProcessEnvironment(environment);
    player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    player.start(QStringLiteral(QUILLORY_PLAYER_PATH),
                 {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), folder(QStringLiteral("ogg"))});
    QByteArray log = "\n"; // so that the first line, too, follows a line end
    QVERIFY(waitUntil([&] {
        log += player.readAllStandardOutput();
        return log.contains("\nwarning ") || player.state() == QProcess::NotRunning;
    }, 10000));
    player.kill();
    player.waitForFinished(2000);
    QVERIFY2(log.contains("\nwarning no sound device or sound server: playing into a silent dummy output\n"), log.constData());
}

QTEST_GUILESS_MAIN(TestPlayerAdvance)
#include "tst_playeradvance.moc"
