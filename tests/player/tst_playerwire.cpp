// The player as a client sees it: the built program on a fixture folder, driven over TCP.
#include "playerharness.h"
#include "tonefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gst/gst.h>

#include <unistd.h>

#include <cstdio>

using Arrivals = QList<QByteArray>;

// Runs the built player as a separate process on folders made in a scratch directory, sends it
// command bytes over TCP, and compares what comes back and what the player logs. The setup slot
// builds two folders, one of names for listing and one of short tones for playing, and the test
// slots only read them. Each test, and each data row, starts its own process, so volume, mode and
// client numbers begin afresh. Tests wait for an arrival or a log line before the next step, which
// keeps the expected order fixed.
class TestPlayerWire : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void listTransfer();
    void playReportsTitleThenEnd_data();
    void playReportsTitleThenEnd();
    void refusesNamesOutsideTheFolder_data();
    void refusesNamesOutsideTheFolder();
    void unplayableFileDoesNotStopThePlayer();
    void commandsInAnyPieces_data();
    void commandsInAnyPieces();
    void eachClientGetsItsOwnAnswers();
    void randomModeOnConnect_data();
    void randomModeOnConnect();
    void commandLine_data();
    void commandLine();

private:
    QString scratchPath(const QString &relative) const { return m_scratch.filePath(relative); }
    void makeFile(const QString &relative, const QByteArray &contents = {});
    void makeTone(const QString &relative, const QByteArray &encoder, const QByteArray &title, int tenths);
    // Expects log lines in the order they were written; anything before the first client-connected
    // line is dropped.
    static QStringList eventsAfterConnect(const QStringList &lines);

    // Owns both folders and everything in them; it removes them when the test object is destroyed,
    // after cleanupTestCase has run.
    QTemporaryDir m_scratch;
    QString m_listFolder;  // names to list, nothing to play
    QString m_mediaFolder; // short tones to play
    // Keeps a local port occupied for as long as the test object lives, so one command-line row
    // can ask for a port that is taken.
    QTcpServer m_busyPort;
};

// A name whose bytes are not UTF-8 ("café" in Latin-1) travels and plays as its bytes.
static const QByteArray latin1Name = "caf\xe9.ogg";
// The order is the one the player must send, and every name, the last included, ends in CR LF.
// link-out.ogg is in the folder too but is not expected here, because it leads outside.
static const QByteArray mediaListText = "broken.ogg\r\n" + latin1Name + "\r\ntone.ogg\r\nuntagged.wav\r\n";

// A failed QVERIFY returns from this helper only, so the caller runs on; the failure is still
// recorded against the running test function.
void TestPlayerWire::makeFile(const QString &relative, const QByteArray &contents)
{
    const QString path = scratchPath(relative);
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Comparing the count catches a short write. With the default empty contents both sides are 0
    // and an empty file is left.
    QCOMPARE(file.write(contents), contents.size());
}

// Encodes a mono tone `tenths` tenths of a second long, with a title tag unless `title` is empty.
void TestPlayerWire::makeTone(const QString &relative, const QByteArray &encoder, const QByteArray &title, int tenths)
{
    QVERIFY(QDir().mkpath(QFileInfo(scratchPath(relative)).path()));
    // An empty result means success; otherwise it holds the reason, which QVERIFY2 prints.
    const QByteArray failure = encodeTone(scratchPath(relative), encoder, tenths, title);
    QVERIFY2(failure.isEmpty(), failure.constData());
}

// The log lines that follow a client's connection, without the ones that depend on timing.
QStringList TestPlayerWire::eventsAfterConnect(const QStringList &lines)
{
    QStringList events;
    bool connected = false;
    for (const QString &line : lines) {
        // This branch adds nothing, so connection lines stay out of the result, those of later
        // clients included.
        if (line.startsWith(u"client-connected"))
            connected = true;
        else if (connected && !line.startsWith(u"title-sent") && !line.startsWith(u"track-ended")
                 && !line.startsWith(u"folders-read"))
            events.append(line);
    }
    return events;
}

void TestPlayerWire::initTestCase()
{
    // GStreamer has to be initialised before the tones are encoded below.
    gst_init(nullptr, nullptr);
    QVERIFY(m_scratch.isValid());

    // Of these 14 names the listing must leave out three: the CR name, notes.txt and .hidden.ogg.
    // The 11 others and the renamed Latin-1 file give the 12 that listTransfer expects. The mixed
    // case and the numbers 10 and 2 are there to test the sort order.
    for (const char *name : {"b.ogg", "A.MP3", "Z.flac", "a.wav", "sub.ogg", "sub/inner.flac", "sub/deeper/x.opus",
                             "with space.wav", "lf\nname.ogg", "cr\rname.ogg", "notes.txt", ".hidden.ogg",
                             "Track 10.ogg", "track 2.ogg"})
        makeFile(QStringLiteral("list/") + QFile::decodeName(name));
    m_listFolder = scratchPath(QStringLiteral("list"));
    // makeFile takes a QString, which cannot carry the lone byte E9 to the file system. The file
    // therefore gets a plain name first and its real one through rename(), which works on bytes.
    makeFile(QStringLiteral("list/latin1"));
    QVERIFY(::rename(QFile::encodeName(scratchPath(QStringLiteral("list/latin1"))).constData(),
                     (QFile::encodeName(m_listFolder) + '/' + latin1Name).constData())
            == 0);

    // Ten tenths make one second, long enough for a test to send a pause while the tone still
    // plays; the other tones last 0.3 seconds.
    makeTone(QStringLiteral("media/tone.ogg"), "vorbisenc ! oggmux", "Test Tone", 10);
    // The empty title leaves the file without a title tag, so the player has to fall back on the
    // file name.
    makeTone(QStringLiteral("media/untagged.wav"), "wavenc", {}, 3);
    makeFile(QStringLiteral("media/broken.ogg"), "this is no Ogg stream");
    makeTone(QStringLiteral("media/latin1"), "vorbisenc ! oggmux", "Latin-1 Tone", 3);
    QVERIFY(::rename(QFile::encodeName(scratchPath(QStringLiteral("media/latin1"))).constData(),
                     QFile::encodeName(scratchPath(QStringLiteral("media/"))) + latin1Name)
            == 0);
    makeFile(QStringLiteral("outside.ogg"));
    QVERIFY(QFile::link(scratchPath(QStringLiteral("media/tone.ogg")), scratchPath(QStringLiteral("outside-link.ogg"))));
    // The link's own name looks like any other file in the folder; only following it shows that
    // the target lies outside.
    QVERIFY(QFile::link(scratchPath(QStringLiteral("outside.ogg")), scratchPath(QStringLiteral("media/link-out.ogg"))));
    m_mediaFolder = scratchPath(QStringLiteral("media"));

    // Port 0 lets the system choose a free port, and serverPort() tells later which one it was.
    QVERIFY(m_busyPort.listen(QHostAddress::LocalHost, 0));
}

// QTemporaryDir cannot remove a name that is not UTF-8 (it goes through QString); unlink by bytes.
void TestPlayerWire::cleanupTestCase()
{
    // The result of unlink() is ignored, since a file that is already gone needs no removal.
    for (const QString &folder : {m_listFolder, m_mediaFolder})
        ::unlink((QFile::encodeName(folder) + '/' + latin1Name).constData());
}

void TestPlayerWire::listTransfer()
{
    PlayerProcess player;
    QVERIFY(player.start(m_listFolder));
    RawClient client;
    QVERIFY(client.connectTo(player.port()));
    client.send("00");

    // Natural, case-insensitive order; nested names with '/'; a name that is not UTF-8 as its bytes;
    // the CR name, the text file and the hidden file left out.
    const QByteArray expected = "START"
                                "A.MP3\r\n"
                                "a.wav\r\n"
                                "b.ogg\r\n"
                                + latin1Name + "\r\n"
                                "lf\nname.ogg\r\n"
                                "sub.ogg\r\n"
                                "sub/deeper/x.opus\r\n"
                                "sub/inner.flac\r\n"
                                "track 2.ogg\r\n"
                                "Track 10.ogg\r\n"
                                "with space.wav\r\n"
                                "Z.flac\r\n";
    client.waitForArrivals(2);
    // Arrivals are compared one by one, not as joined bytes: START and the whole list must form
    // one arrival and END the next. No separator stands between START and the first name.
    QCOMPARE(client.arrivals(), (Arrivals{expected, "END"}));
    QVERIFY(player.waitForLineStartingWith(QStringLiteral("list-sent 1 12")) >= 0);
}

void TestPlayerWire::playReportsTitleThenEnd_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("title");

    QTest::newRow("title from the tags") << QByteArray("tone.ogg") << QByteArray("Test Tone");
    QTest::newRow("no tags: file name without extension") << QByteArray("untagged.wav") << QByteArray("untagged");
    QTest::newRow("name that is not UTF-8") << latin1Name << QByteArray("Latin-1 Tone");
}

void TestPlayerWire::playReportsTitleThenEnd()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, title);

    PlayerProcess player;
    QVERIFY(player.start(m_mediaFolder));
    RawClient client;
    QVERIFY(client.connectTo(player.port()));
    client.send("01" + name);

    // The second arrival comes only once the track has ended, so the limit has to cover start-up
    // and the whole playing time.
    client.waitForArrivals(2, 20000);
    QCOMPARE(client.arrivals(), (Arrivals{"CODE_11" + title, "CODE_12"}));
    // For the Latin-1 name, fromUtf8 replaces the invalid byte with U+FFFD, so the match relies on
    // the log lines having been decoded the same way.
    const QString logName = QString::fromUtf8(name);
    const qsizetype playing = player.waitForLine([&](const QString &l) { return l == QStringLiteral("playing ") + logName; });
    QVERIFY(playing >= 0);
    // The search starts at the index of the playing line, so the end has to be logged after the
    // start.
    QVERIFY(player.waitForLine([&](const QString &l) { return l == QStringLiteral("track-ended ") + logName; }, playing) >= 0);
}

void TestPlayerWire::refusesNamesOutsideTheFolder_data()
{
    QTest::addColumn<QByteArray>("name");

    QTest::newRow("dot-dot") << QByteArray("../outside.ogg");
    // The path resolves to a playable file inside the folder, yet it must be refused just like one
    // that ends outside.
    QTest::newRow("dot-dot back to a file inside") << QByteArray("../media/tone.ogg");
    QTest::newRow("absolute path, even to a file inside")
        << QFile::encodeName(QFileInfo(scratchPath(QStringLiteral("media/tone.ogg"))).absoluteFilePath());
    QTest::newRow("link that leads outside") << QByteArray("link-out.ogg");
}

void TestPlayerWire::refusesNamesOutsideTheFolder()
{
    QFETCH(QByteArray, name);

    PlayerProcess player;
    QVERIFY(player.start(m_mediaFolder));
    RawClient client;
    QVERIFY(client.connectTo(player.port()));
    client.send("01" + name);
    // The reason after the colon is left open, as it differs between rows. Waiting here also keeps
    // the following 00 from reaching the player in one run with the name, where it could be read
    // as part of it.
    QVERIFY(player.waitForLineStartingWith(QStringLiteral("refused 1 ") + QString::fromUtf8(name) + QStringLiteral(": ")) >= 0);

    // Once a later command has been answered, nothing has been played.
    client.send("00");
    client.waitForArrivals(2);
    // An exact match also shows that no title or end message was sent for the refused name.
    QCOMPARE(client.arrivals(), (Arrivals{"START" + mediaListText, "END"}));
    for (const QString &line : player.lines())
        QVERIFY2(!line.startsWith(u"playing"), qPrintable(line));
}

void TestPlayerWire::unplayableFileDoesNotStopThePlayer()
{
    PlayerProcess player;
    QVERIFY(player.start(m_mediaFolder));
    RawClient client;
    QVERIFY(client.connectTo(player.port()));
    client.send("01broken.ogg");
    QVERIFY(player.waitForLineStartingWith(QStringLiteral("error broken.ogg: ")) >= 0);
    // A file that fails to play still yields the usual pair, with the error text in place of the
    // title.
    client.waitForArrivals(2);
    QCOMPARE(client.arrivals().size(), 2);
    QVERIFY2(client.arrivals().at(0).startsWith("CODE_11Cannot play broken.ogg: "), client.arrivals().at(0));
    QCOMPARE(client.arrivals().at(1), "CODE_12");

    client.send("01untagged.wav");
    // Arrivals add up over the connection: the first two belong to the broken file, so four are
    // awaited and mid(2) picks the new pair.
    client.waitForArrivals(4);
    QCOMPARE(client.arrivals().mid(2), (Arrivals{"CODE_11untagged", "CODE_12"}));
}

void TestPlayerWire::commandsInAnyPieces_data()
{
    QTest::addColumn<Arrivals>("pieces"); // each one written on its own
    QTest::addColumn<QStringList>("events");

    // The volume starts at 100, so one step down gives 90 and one step up returns it to 100.
    QTest::newRow("two codes in one read") << Arrivals{"0605"}
                                           << QStringList{"command 1 06", "volume 90", "command 1 05", "volume 100"};
    QTest::newRow("code split over two reads") << Arrivals{"0", "6"} << QStringList{"command 1 06", "volume 90"};

    // Past the first two of a kind in a second, commands are counted; the count's line tells the state they left.
    const QStringList clamped{"command 1 05", "volume 100", "command 1 06", "volume 90", "command 1 06", "volume 80",
                              "repeated 1 06: 9 more, the last: volume 0"};
    // The first 05 leaves the volume at 100. Two of the eleven 06 steps are logged singly, at 90
    // and 80; eight of the other nine bring it to 0 and the last one stays there.
    QTest::newRow("volume steps of 10 stay within 0..100") << Arrivals{"05", QByteArray("06").repeated(11)} << clamped;
    QTest::newRow("steps up stop at 100") << Arrivals{"06", QByteArray("05").repeated(3)}
                                          << QStringList{"command 1 06", "volume 90", "command 1 05", "volume 100",
                                                         "command 1 05", "volume 100",
                                                         "repeated 1 05: 1 more, the last: volume 100"};

    // The name ends where it matches a file in the folder, so the 03 behind it is read as a
    // command and not as part of the name.
    QTest::newRow("known name and a code in one read")
        << Arrivals{"01tone.ogg03"}
        << QStringList{"command 1 01 tone.ogg", "playing tone.ogg", "command 1 03", "paused tone.ogg"};
    // After the first piece the text is only the beginning of tone.ogg, so the player has to wait
    // for more before it decides.
    QTest::newRow("name split over two reads") << Arrivals{"01to", "ne.ogg"}
                                               << QStringList{"command 1 01 tone.ogg", "playing tone.ogg"};
    QTest::newRow("start of a name and no more is taken as it is")
        << Arrivals{"01to"} << QStringList{"command 1 01 to", "refused 1 to: no such file"};
    // An unknown code discards the whole read: the 06 inside 9x06 must not lower the volume, and
    // only the separate 05 takes effect.
    QTest::newRow("unknown code, then a good one")
        << Arrivals{"9x06", "05"} << QStringList{"unknown-command 1 9x06 (4 bytes)", "command 1 05", "volume 100"};
    QTest::newRow("control bytes are escaped in the log")
        << Arrivals{"01a\r\nb"} << QStringList{"command 1 01 a\\r\\nb", "refused 1 a\\r\\nb: no such file"};
}

void TestPlayerWire::commandsInAnyPieces()
{
    QFETCH(Arrivals, pieces);
    QFETCH(QStringList, events);

    PlayerProcess player;
    QVERIFY(player.start(m_mediaFolder));
    RawClient client;
    QVERIFY(client.connectTo(player.port()));
    client.sendPieces(pieces);
    // Waiting for at least the expected number, not exactly that number, lets surplus events
    // through to the comparison below, where they fail the test.
    QVERIFY(waitUntil([&] { return eventsAfterConnect(player.lines()).size() >= events.size(); }, 5000));

    // A list request answered afterwards shows that no further event was pending.
    client.send("00");
    QVERIFY(player.waitForLineStartingWith(QStringLiteral("list-sent 1")) >= 0);
    // The 4 is the number of names in mediaListText.
    QCOMPARE(eventsAfterConnect(player.lines()), (events + QStringList{"command 1 00", "list-sent 1 4"}));
}

void TestPlayerWire::eachClientGetsItsOwnAnswers()
{
    PlayerProcess player;
    QVERIFY(player.start(m_mediaFolder));
    RawClient first;
    RawClient second;
    QVERIFY(first.connectTo(player.port()));
    QVERIFY(second.connectTo(player.port()));

    first.send("00");
    // Both list parts must be in before the second client starts a track, or the title could
    // arrive among them.
    first.waitForArrivals(2);
    second.send("01untagged.wav");
    first.waitForArrivals(4);
    // The second client asks for its list only after the track has ended, so its four arrivals
    // have one possible order.
    second.waitForArrivals(2);
    second.send("00");
    second.waitForArrivals(4);

    const QByteArray list = "START" + mediaListText;
    // Title and end reach both clients although only the second asked for the track; a list goes
    // only to the client that requested it.
    QCOMPARE(first.arrivals(), (Arrivals{list, "END", "CODE_11untagged", "CODE_12"}));
    QCOMPARE(second.arrivals(), (Arrivals{"CODE_11untagged", "CODE_12", list, "END"}));
}

void TestPlayerWire::randomModeOnConnect_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Arrivals>("arrivals");

    const QByteArray list = "START" + mediaListText;
    QTest::newRow("random mode announced apart from the list")
        << QStringList{"--random"} << Arrivals{"CODE_13true", list, "END"};
    QTest::newRow("nothing announced without --random") << QStringList{} << Arrivals{list, "END"};
}

void TestPlayerWire::randomModeOnConnect()
{
    QFETCH(QStringList, arguments);
    QFETCH(Arrivals, arrivals);

    PlayerProcess player;
    QVERIFY(player.start(m_mediaFolder, arguments));
    RawClient client;
    QVERIFY(client.connectTo(player.port()));
    client.send("00"); // at once, as Quillory does on connecting
    client.waitForArrivals(arrivals.size());
    QCOMPARE(client.arrivals(), arrivals);
}

void TestPlayerWire::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");

    // Qt Test calls this after initTestCase, so the folder path and the busy port are already set.
    const QString media = m_mediaFolder;
    QTest::newRow("help") << QStringList{"--help"} << 0;
    QTest::newRow("version") << QStringList{"--version"} << 0;
    QTest::newRow("empty folder name, as from an unset service setting") << QStringList{""} << 2;
    // An IPv4 prefix has at most 32 bits, so 33 is out of range.
    QTest::newRow("allowed network without a valid prefix") << QStringList{"--allow", "192.168.1.0/33", media} << 2;
    QTest::newRow("allowed network that is no address") << QStringList{"--allow", "speakers/24", media} << 2;
    QTest::newRow("first-command time of zero") << QStringList{"--first-command-ms", "0", media} << 2;
    QTest::newRow("output budget that is no number") << QStringList{"--output-budget", "lots", media} << 2;
    QTest::newRow("no folder") << QStringList{} << 2;
    QTest::newRow("two folders") << QStringList{media, media} << 2;
    QTest::newRow("missing folder") << QStringList{scratchPath(QStringLiteral("nowhere"))} << 2;
    QTest::newRow("file instead of a folder") << QStringList{media + QStringLiteral("/tone.ogg")} << 2;
    QTest::newRow("unknown option") << QStringList{"--bogus", media} << 2;
    QTest::newRow("listen without a port") << QStringList{"--listen", "127.0.0.1", media} << 2;
    QTest::newRow("port out of range") << QStringList{"--listen", "127.0.0.1:70000", media} << 2;
    QTest::newRow("not an address") << QStringList{"--listen", "speakers:7433", media} << 2;
    QTest::newRow("audio sink GStreamer cannot build") << QStringList{"--audio-sink", "nosuchsink", media} << 2;
    // The arguments themselves are valid here and only opening the port fails, hence exit code 1
    // where the rows for bad arguments expect 2.
    QTest::newRow("port already taken")
        << QStringList{"--listen", QStringLiteral("127.0.0.1:%1").arg(m_busyPort.serverPort()), media} << 1;
}

void TestPlayerWire::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);

    QProcess process;
    process.start(QStringLiteral(QUILLORY_PLAYER_PATH), arguments);
    // A player that wrongly accepted the arguments would go on serving and fail here on the time
    // limit.
    QVERIFY(process.waitForFinished(5000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    // The version must match to the byte; help only has to mention an option, and a failure has to
    // name the program at the start of its error output.
    if (arguments == QStringList{"--version"})
        QCOMPARE(process.readAllStandardOutput(), QByteArray("quillory-player " QUILLORY_VERSION "\n"));
    else if (exitCode == 0)
        QVERIFY(process.readAllStandardOutput().contains("--listen"));
    else
        QVERIFY(process.readAllStandardError().startsWith("quillory-player: "));
}

// Sets up a QCoreApplication, so the tests need no display. The moc output is included below
// because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestPlayerWire)
#include "tst_playerwire.moc"
