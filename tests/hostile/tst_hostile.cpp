// Whatever the remote side does, the window keeps working and loses nothing that arrived whole.
#include "RemoteWindow.h"

#include <QElapsedTimer>
#include <QLabel>

namespace {

// Each line is "track-" and its index, padded with x to the width, then CR LF: width 8 gives
// "track-0x" and "track-19", 10 bytes a line. Padding never cuts, so a number too long for the
// width makes a longer line.
QByteArray listText(int entries, int width)
{
    QByteArray text;
    text.reserve(qsizetype(entries) * (width + 2));
    for (int i = 0; i < entries; ++i) {
        QByteArray name = "track-" + QByteArray::number(i);
        name = name.leftJustified(width, 'x');
        text += name + "\r\n";
    }
    return text;
}

} // namespace

// Qt Test runs these private slots one by one. Each builds a RemoteWindow of its own, so no
// connection, list or scripted answer carries over from one test to the next.
class TestHostile : public QObject
{
    Q_OBJECT

private slots:
    void listOneBytePerArrival();
    void hugeList();
    void nulBytesInNames();
    void dropMidListThenReconnect();
    void peerThatNeverAnswers();
    void resetRightAfterAcceptIsNoticed();
    void resetWhileConnected();
    void connectClickedTenTimes();
    void thousandTrackEnds();
    void binaryJunk();
};

void TestHostile::listOneBytePerArrival()
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    const QByteArray text = listText(20, 8);
    QList<QByteArray> arrivals{"START"};
    // One arrival per byte splits every CR from its LF. The 20 lines make 200 arrivals, and a line
    // end taken twice would show as more than 20 entries.
    for (char c : text)
        arrivals << QByteArray(1, c);
    arrivals << "END";
    QVERIFY(rw.send(arrivals));
    QTRY_COMPARE(w.lstFiles->ListCount(), 20);
    QCOMPARE(w.lstFiles->entries()->bytesAt(0), QByteArray("track-0x"));
    QCOMPARE(w.lstFiles->entries()->bytesAt(19), QByteArray("track-19"));
}

void TestHostile::hugeList()
{
    // About 100 MB: 2,000,000 lines of 48 bytes.
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    const int entries = 2'000'000;
    QByteArray text = listText(entries, 48);
    // 2,000,000 lines of 48 + 2 bytes are exactly 100,000,000, so a single short line would
    // already fail here.
    QVERIFY(text.size() >= 100'000'000);
    QVERIFY(rw.remote.send("START" + text));
    text.clear();
    // END goes out only after the window has read the whole list, so it comes as an arrival of its
    // own behind the last line end.
    QVERIFY(FakeRemote::waitUntil([&] { return FakeRemote::hasReadEverything(w.Winsock); }, 60000));
    FakeRemote::pause(50);
    QVERIFY(rw.send({"END"}));
    QVERIFY(FakeRemote::waitUntil([&] { return w.lstFiles->ListCount() == entries; }, 60000));
    QCOMPARE(w.lstFiles->entries()->bytesAt(entries - 1), QByteArray("track-1999999").leftJustified(48, 'x'));
    // Still answering.
    w.cmdPlay_Click();
    QVERIFY(rw.remote.waitForReceived("02"));
}

void TestHostile::nulBytesInNames()
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    // The length is given because a constructor that looks for the terminator would stop at the
    // first NUL and keep only "a".
    const QByteArray name("a\0b\0\0c", 6);
    // The second entry is a single NUL with no line end after it; END alone completes it, which
    // makes the count 2.
    QVERIFY(rw.send({QByteArray("START") + name + "\r\n" + QByteArray(1, '\0'), "END"}));
    QTRY_COMPARE(w.lstFiles->ListCount(), 2);
    QCOMPARE(w.lstFiles->entries()->bytesAt(0), name);
    QCOMPARE(w.lstFiles->entries()->bytesAt(1), QByteArray(1, '\0'));
    w.lstFiles->setListIndex(0);
    w.lstFiles_DblClick();
    // The command must carry the name whole, with the bytes behind its first NUL.
    QVERIFY(rw.remote.waitForReceived("01" + name));
}

void TestHostile::dropMidListThenReconnect()
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    QVERIFY(rw.sendList({"old"}));
    // Set before the drop, because the question comes up while the test is waiting and its answer
    // must be ready by then.
    rw.fixture.dialogs.answer(MsgResult::Yes); // reconnect
    // The cut falls after one complete line and inside a second, so both kinds of remainder have
    // to be discarded.
    QVERIFY(rw.send({"STARTpartial\r\nhalf", "way"}));
    rw.remote.closeClient();
    QVERIFY(rw.remote.waitForClient());
    QVERIFY(rw.remote.waitForReceived("00"));
    QTRY_COMPARE(w.Winsock->State(), int(Winsock::sckConnected));
    QCOMPARE(w.lblTrack->text(), QString()); // connected again: no longer ">>NOT CONNECTED"
    QCOMPARE(rw.entries(w.lstFiles), QStringList{"old"});
    // The new transfer starts over, and arrives whole.
    QVERIFY(rw.sendList({"n1", "n2", "n3"}));
    QCOMPARE(rw.entries(w.lstFiles), (QStringList{"n1", "n2", "n3"}));
}

void TestHostile::peerThatNeverAnswers()
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    FakeRemote::pause(300);
    QCOMPARE(w.Winsock->State(), int(Winsock::sckConnected));
    QElapsedTimer clock;
    clock.start();
    w.cmdConnect_Click();
    // Disconnecting must not wait for the silent remote side.
    QVERIFY(clock.elapsed() < 1000);
    QCOMPARE(w.Winsock->State(), int(Winsock::sckClosed));
    QVERIFY(rw.fixture.dialogs.shown.isEmpty());
}

void TestHostile::resetRightAfterAcceptIsNoticed()
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    // Must be set before the click, since the reset comes as soon as the connection is accepted.
    rw.remote.setResetOnAccept(true);
    rw.fixture.dialogs.answer(MsgResult::No);
    QElapsedTimer clock;
    clock.start();
    w.cmdConnect_Click();
    QVERIFY(FakeRemote::waitUntil([&] { return !rw.fixture.dialogs.shown.isEmpty(); }, 3000));
    // The wait above allows 3000 ms, so a box that comes late but does come fails here with its
    // measured time.
    QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    // A reset this early may show up as a closed connection or as an error; either box will do.
    QVERIFY(rw.fixture.dialogs.shown.first().title == QStringLiteral("Connection closed")
            || rw.fixture.dialogs.shown.first().title == QStringLiteral("Error"));
}

void TestHostile::resetWhileConnected()
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    QVERIFY(rw.sendList({"a"}));
    rw.fixture.dialogs.answer(MsgResult::No);
    rw.remote.resetClient();
    QTRY_COMPARE(rw.fixture.dialogs.shown.size(), 1);
    // Error box or reconnect question, the window is still there and usable.
    if (rw.fixture.dialogs.shown.first().title == QStringLiteral("Error")) {
        w.cmdConnect_Click();
        QCOMPARE(w.Winsock->State(), int(Winsock::sckClosed));
    }
    QCOMPARE(rw.entries(w.lstFiles), QStringList{"a"});
}

void TestHostile::connectClickedTenTimes()
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    for (int i = 0; i < 10; ++i)
        w.cmdConnect_Click();
    // An even number of clicks: connect, close, ... ends closed, and nothing was asked.
    QCOMPARE(w.Winsock->State(), int(Winsock::sckClosed));
    // Gives late events of the abandoned attempts time to arrive; none of them may bring up a box.
    FakeRemote::pause(200);
    QVERIFY(rw.fixture.dialogs.shown.isEmpty());
    QVERIFY(rw.connect());
    QVERIFY(rw.sendList({"still", "works"}));
}

void TestHostile::thousandTrackEnds()
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    QVERIFY(rw.sendList({"a", "b", "c"}));

    // Every arrival must be handled at the same depth of the stack.
    quintptr lowest = ~quintptr(0);
    quintptr highest = 0;
    // The address of a local variable stands for the stack depth at which the signal is handled.
    // Handling one arrival from inside another would push the lowest address further down each
    // time.
    connect(w.Winsock, &Winsock::dataArrival, this, [&] {
        int marker = 0;
        const auto at = reinterpret_cast<quintptr>(&marker);
        lowest = qMin(lowest, at);
        highest = qMax(highest, at);
    });
    QList<QByteArray> ends;
    QByteArray expected;
    for (int i = 0; i < 1000; ++i) {
        ends << "CODE_12";
        // Each track end moves on one entry and wraps after the third: i = 0, 1, 2, 3 gives a, b,
        // c, a, and i = 999 gives a again.
        expected += "01" + QByteArray(1, "abc"[i % 3]);
    }
    QVERIFY(rw.send(ends));
    QVERIFY(rw.remote.waitForReceived(expected, 20000));
    FakeRemote::pause(100);
    // After the pause an exact match also rules out surplus commands, which waiting for the
    // expected bytes alone might miss.
    QCOMPARE(rw.remote.received(), expected);
    QVERIFY2(highest - lowest < 1024, qPrintable(QString::number(highest - lowest)));
}

void TestHostile::binaryJunk()
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    // The fixed seed gives the same junk on every run, so a failure can be repeated.
    std::mt19937 engine(7);
    QList<QByteArray> junk;
    for (int i = 0; i < 50; ++i) {
        // Lengths run from 1 to 200, so no arrival is empty; the loop below fills every byte.
        QByteArray bytes(int(engine() % 200) + 1, Qt::Uninitialized);
        for (char &c : bytes)
            c = char(engine());
        junk << bytes;
    }
    QVERIFY(rw.send(junk));
    QVERIFY(rw.sendList({"after", "junk"}));
    QCOMPARE(rw.entries(w.lstFiles), (QStringList{"after", "junk"}));
}

QTEST_MAIN(TestHostile)
#include "tst_hostile.moc"
