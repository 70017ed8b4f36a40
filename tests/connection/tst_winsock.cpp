/*
 * Drives a Winsock, mostly against a FakeRemote on real sockets, and checks its states, its error
 * numbers and the order of its events. In most tests a Recorder listens before Connect() is
 * called, empties each arrival with GetData() and notes every event as text such as "data:one" or
 * "error:10061", which the test compares with the list it expects. A call that is refused returns
 * false at once and reports its error later, as an event. Tests wait for a condition first and
 * often pause afterwards, so that an event too many still has time to show up. The harder cases
 * work from inside the dataArrival slot through onArrival: they nest an event loop there,
 * reconnect or delete the component.
 */
#include "connection/Winsock.h"

#include "FakeRemote.h"

#include <QPointer>
#include <QTest>

#include <algorithm>
#include <functional>

namespace {

// Records a Winsock's events in the order of delivery, with the state seen in each slot and how deeply
// the slots were nested.
class Recorder : public QObject
{
public:
    explicit Recorder(Winsock &winsock) : ws(winsock)
    {
        connect(&ws, &Winsock::connected, this, [this] { record(QStringLiteral("connected")); });
        connect(&ws, &Winsock::closed, this, [this] { record(QStringLiteral("closed")); });
        connect(&ws, &Winsock::error, this, [this](int number, const QString &description) {
            // Only errors add a description, so the indexes here do not match those of events;
            // tests look at the first or last one.
            descriptions << description;
            record(QStringLiteral("error:%1").arg(number));
        });
        connect(&ws, &Winsock::dataArrival, this, [this](qint64 bytesTotal) {
            QByteArray bytes;
            // The bytes are taken before anything else happens in the slot, so onArrival gets them
            // as an argument and would find nothing left for a GetData() of its own.
            ws.GetData(bytes);
            sizesMatch = sizesMatch && bytesTotal == bytes.size();
            // The address of a local variable stands for the current stack depth. volatile keeps
            // the variable in memory. manyQueuedArrivalsKeepTheStackFlat() compares these
            // addresses.
            volatile char marker = 0;
            stackAddresses << quintptr(&marker);
            // onArrival is passed into record() instead of being called after it, so that it runs
            // while depth is raised. An event delivered during a nested loop would then be counted
            // as depth 2.
            record(QStringLiteral("data:") + QString::fromLatin1(bytes), [&] {
                if (onArrival)
                    onArrival(bytes);
            });
        });
    }

    bool waitForEvents(qsizetype count, int timeoutMs = 5000)
    {
        // Reaching the count is enough here; surplus events do not fail the wait. That is why the
        // tests compare the size or the whole list afterwards.
        return FakeRemote::waitUntil([&] { return events.size() >= count; }, timeoutMs);
    }

    // Not owned. Two tests delete the Winsock while the Recorder lives on, and must not use this
    // reference after that.
    Winsock &ws;
    QStringList events;
    // One entry for each event, at the same index: the state the slot saw on entry.
    QList<int> states;
    QStringList descriptions;
    QList<quintptr> stackAddresses;
    // Once false it stays false, so one arrival whose announced size differs from the bytes taken
    // is enough to fail the check.
    bool sizesMatch = true;
    int depth = 0;
    int maxDepth = 0;
    std::function<void(const QByteArray &)> onArrival;

private:
    void record(const QString &event, const std::function<void()> &then = {})
    {
        maxDepth = qMax(maxDepth, ++depth);
        events << event;
        // The state is read before then() runs, because then() may close, reconnect or delete the
        // Winsock.
        states << ws.State();
        if (then)
            then();
        // After then() only the Recorder's own members may be touched: in destroyInsideSlot() the
        // Winsock is gone by now.
        --depth;
    }
};

bool readEverything(const Winsock &ws)
{
    return FakeRemote::hasReadEverything(&ws);
}

// Run inside a slot: the remote sends "two" and "three" as arrivals of their own and closes, and the
// component has read and queued all of it when this returns.
void sendTwoAndClose(FakeRemote &remote, Winsock &ws)
{
    // TCP keeps no borders between messages, so "two" and "three" could be read as one. The
    // callback tells the remote whether the component has read what was sent so far.
    remote.sendArrivals({"two", "three"}, [&] { return readEverything(ws); });
    remote.closeClient();
    // The state turns to sckClosing as soon as the close is noticed, even though the closed event
    // still has to wait for the running slot.
    FakeRemote::waitUntil([&] { return ws.State() == Winsock::sckClosing; }, 2000);
}

// Connects to the remote and waits for the connected event.
bool connectTo(Winsock &ws, FakeRemote &remote, Recorder &recorder)
{
    // Counting from the events already there lets a test connect after earlier errors:
    // refusedAttemptThenNewOne() comes here with two events and leaves with three.
    const qsizetype before = recorder.events.size();
    return ws.Connect(FakeRemote::host(), remote.portText()) && remote.waitForClient()
        && recorder.waitForEvents(before + 1) && recorder.events.last() == QLatin1String("connected");
}

// The text that goes with 40006, both for a Connect() while not closed and for a SendData() while
// not connected.
const QString kBadState = QStringLiteral("Wrong protocol or connection state for the requested transaction or request");

} // namespace

class TestWinsock : public QObject
{
    Q_OBJECT

private slots:
    void successfulAttempt_data();
    void successfulAttempt();
    void refusedAttemptThenNewOne();
    void unknownHost();
    void refusedAtTheCall_data();
    void refusedAtTheCall();
    void sendRefusedUnlessConnected_data();
    void sendRefusedUnlessConnected();
    void everyByteValueRoundTrips();
    void resetOrClose_data();
    void resetOrClose();
    void eventsWaitForTheRunningSlot();
    void closeInsideSlotDropsTheOldConnection();
    void manyQueuedArrivalsKeepTheStackFlat();
    void closeAbandonsAHangingAttempt();
    void heldArrivalsMakeTheRemoteWait();
    void sendsPileUpOnlyToABound();
    void oneLargeSendGoesWhole();
    void destroyWithQueuedEvents();
    void destroyInsideSlot();
};

void TestWinsock::successfulAttempt_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("stateAtReturn");
    // An address needs no lookup, so the attempt is already at sckConnecting when Connect()
    // returns; a name stops at sckResolvingHost first.
    QTest::newRow("address") << QStringLiteral("127.0.0.1") << int(Winsock::sckConnecting);
    QTest::newRow("host name") << QStringLiteral("localhost") << int(Winsock::sckResolvingHost);
}

void TestWinsock::successfulAttempt()
{
    QFETCH(QString, host);
    QFETCH(int, stateAtReturn);
    FakeRemote remote;
    Winsock ws;
    Recorder recorder(ws);
    QCOMPARE(ws.State(), int(Winsock::sckClosed));

    QVERIFY(ws.Connect(host, remote.portText()));
    QCOMPARE(ws.State(), stateAtReturn);
    QVERIFY(recorder.events.isEmpty()); // nothing is raised from inside the call

    QVERIFY(recorder.waitForEvents(1));
    QCOMPARE(recorder.events, QStringList {"connected"});
    // The state has changed before the event is raised, so a slot may send at once.
    QCOMPARE(recorder.states, QList<int> {Winsock::sckConnected});
    QVERIFY(remote.waitForClient());
    QVERIFY(ws.SendData(QStringLiteral("00")));
    QVERIFY(remote.waitForReceived("00"));

    ws.Close();
    QCOMPARE(ws.State(), int(Winsock::sckClosed));
    QVERIFY(remote.waitForClientGone());
    FakeRemote::pause(50);
    QCOMPARE(recorder.events.size(), 1); // the program's own close raises no event
}

void TestWinsock::refusedAttemptThenNewOne()
{
    FakeRemote gone;
    // The port is read while the remote still listens. Once it stops, nobody answers on that port
    // and the attempt is refused.
    const QString port = gone.portText();
    gone.stopListening();
    Winsock ws;
    Recorder recorder(ws);

    QVERIFY(ws.Connect(FakeRemote::host(), port));
    QVERIFY(recorder.waitForEvents(1));
    QCOMPARE(recorder.events, QStringList {"error:10061"});
    QVERIFY(!recorder.descriptions.first().isEmpty());
    QCOMPARE(recorder.states, QList<int> {Winsock::sckError});

    // The error state lasts until Close(): another attempt is refused meanwhile.
    QVERIFY(!ws.Connect(FakeRemote::host(), port));
    // The refused call leaves the state as it was, and its own error 40006 follows the 10061 as a
    // second event.
    QCOMPARE(ws.State(), int(Winsock::sckError));
    QVERIFY(recorder.waitForEvents(2));
    QCOMPARE(recorder.events.last(), QStringLiteral("error:40006"));

    ws.Close();
    QCOMPARE(ws.State(), int(Winsock::sckClosed));
    FakeRemote remote;
    QVERIFY(connectTo(ws, remote, recorder));
    QCOMPARE(recorder.events.size(), 3);
}

void TestWinsock::unknownHost()
{
    Winsock ws;
    Recorder recorder(ws);
    // Names under .invalid are reserved and never resolve. Connect() still returns true, because
    // the lookup has only begun.
    QVERIFY(ws.Connect(QStringLiteral("no-such-host.invalid"), QStringLiteral("80")));
    QCOMPARE(ws.State(), int(Winsock::sckResolvingHost));
    // A resolver may take several seconds to give up, hence the long limit.
    QVERIFY(recorder.waitForEvents(1, 20000));
    QCOMPARE(recorder.events, QStringList {"error:11001"});
    QCOMPARE(ws.State(), int(Winsock::sckError));
}

void TestWinsock::refusedAtTheCall_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port"); // "*" is the remote's port
    QTest::addColumn<bool>("connectFirst");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("mentions");

    const QString ip = FakeRemote::host();
    // The one row that connects first. Host and port are good here, so only the state can be the
    // reason for the refusal.
    QTest::newRow("connection not closed") << ip << "*" << true << 40006 << kBadState;
    QTest::newRow("empty host") << "" << "*" << false << 40014 << "remote host";
    QTest::newRow("empty port") << ip << "" << false << 40014 << "port is empty";
    // Ports are given as text, and the message must quote the text as it was passed. The next rows
    // show that blanks, letters and signs are not skipped over.
    QTest::newRow("port not set") << ip << "not set" << false << 40014 << "\"not set\" is not a whole number";
    QTest::newRow("space before port") << ip << " 80" << false << 40014 << "\" 80\" is not a whole number";
    QTest::newRow("letter after port") << ip << "80x" << false << 40014 << "\"80x\" is not a whole number";
    QTest::newRow("sign before port") << ip << "+80" << false << 40014 << "\"+80\" is not a whole number";
    // Digits alone make a whole number, so from here on the range decides: 0 and 70000 lie outside
    // 1 to 65535 and give 40021 instead of 40014.
    QTest::newRow("port zero") << ip << "0" << false << 40021 << "\"0\" is out of range";
    QTest::newRow("port above 65535") << ip << "70000" << false << 40021 << "\"70000\" is out of range";
    // Twenty nines do not fit into 64 bits either. The text must still count as a number out of
    // range, not as something that is no number.
    QTest::newRow("port of twenty digits") << ip << "99999999999999999999" << false << 40021 << "is out of range";
}

void TestWinsock::refusedAtTheCall()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(bool, connectFirst);
    QFETCH(int, number);
    QFETCH(QString, mentions);
    FakeRemote remote;
    Winsock ws;
    Recorder recorder(ws);
    if (connectFirst)
        QVERIFY(connectTo(ws, remote, recorder));
    const int stateBefore = ws.State();
    // 1 if the row connected first, else 0. The refusal must add exactly one event to this.
    const qsizetype eventsBefore = recorder.events.size();

    // The remote gets its port only in the test itself, so the table writes "*" and the real
    // number is put in here.
    QVERIFY(!ws.Connect(host, port == QLatin1String("*") ? remote.portText() : port));
    QCOMPARE(ws.State(), stateBefore);
    QCOMPARE(recorder.events.size(), eventsBefore); // reported later, as an event

    QVERIFY(recorder.waitForEvents(eventsBefore + 1));
    QCOMPARE(recorder.events.last(), QStringLiteral("error:%1").arg(number));
    QVERIFY2(recorder.descriptions.last().contains(mentions), qPrintable(recorder.descriptions.last()));
    FakeRemote::pause(50);
    QCOMPARE(recorder.events.size(), eventsBefore + 1);
    // A refused call must not reach the network: the remote has seen the first connection of the
    // 40006 row and no other.
    QCOMPARE(remote.clientCount(), connectFirst ? 1 : 0);
}

void TestWinsock::sendRefusedUnlessConnected_data()
{
    QTest::addColumn<int>("stage");
    QTest::newRow("closed") << int(Winsock::sckClosed);
    QTest::newRow("still connecting") << int(Winsock::sckConnecting);
    QTest::newRow("closed by the remote side") << int(Winsock::sckClosing);
}

void TestWinsock::sendRefusedUnlessConnected()
{
    QFETCH(int, stage);
    FakeRemote remote;
    Winsock ws;
    Recorder recorder(ws);
    if (stage == Winsock::sckConnecting) {
        // Nothing waits between this call and SendData() below, so the attempt is still under way
        // when the send is tried.
        QVERIFY(ws.Connect(FakeRemote::host(), remote.portText()));
    } else if (stage == Winsock::sckClosing) {
        QVERIFY(connectTo(ws, remote, recorder));
        remote.closeClient();
        QVERIFY(recorder.waitForEvents(2));
        QCOMPARE(recorder.events.last(), QStringLiteral("closed"));
    }
    QCOMPARE(ws.State(), stage);

    QVERIFY(!ws.SendData(QStringLiteral("00")));
    // Looked up by content, since one row has no event before the error and another has
    // "connected" and "closed".
    QVERIFY(FakeRemote::waitUntil([&] { return recorder.events.contains(QStringLiteral("error:40006")); }));
    QCOMPARE(recorder.descriptions.last(), kBadState);

    if (stage == Winsock::sckConnecting) {
        QVERIFY(remote.waitForClient());
        QVERIFY(recorder.waitForEvents(2));
        // The refusal was queued before the connection came up, so it is delivered first; it does
        // not disturb the attempt.
        QCOMPARE(recorder.events, (QStringList {"error:40006", "connected"}));
    }
    FakeRemote::pause(100);
    QCOMPARE(remote.received(), QByteArray()); // not kept back to be sent later either
}

void TestWinsock::everyByteValueRoundTrips()
{
    FakeRemote remote;
    Winsock ws;
    Recorder recorder(ws);
    QVERIFY(connectTo(ws, remote, recorder));
    QByteArray all;
    for (int value = 0; value < 256; ++value)
        all += char(value);

    QString text;
    bool takenOnce = true;
    // The Recorder was connected first and would empty the buffer before the slot below could, so
    // its dataArrival connection is removed. Its other events stay.
    disconnect(&ws, &Winsock::dataArrival, &recorder, nullptr);
    connect(&ws, &Winsock::dataArrival, this, [&] {
        QString arrival;
        ws.GetData(arrival);
        QString again;
        // The first GetData() takes all the bytes of the arrival, so a second one in the same slot
        // must give an empty string.
        ws.GetData(again);
        takenOnce = takenOnce && again.isEmpty();
        // The 256 bytes may come in more than one arrival, so the text is put together and each
        // part is sent back on its own.
        text += arrival;
        ws.SendData(arrival);
    });
    QVERIFY(remote.send(all));
    QVERIFY(remote.waitForReceived(all));
    // One character for each byte: values from 128 up must not be joined or replaced, as decoding
    // them as UTF-8 would do.
    QCOMPARE(text.size(), 256);
    QVERIFY(takenOnce);
}

void TestWinsock::resetOrClose_data()
{
    QTest::addColumn<bool>("resetOnAccept");
    QTest::addColumn<QByteArray>("sentFirst");
    QTest::addColumn<bool>("reset");
    QTest::addColumn<QStringList>("expected");

    // The reset overtakes the connected event, so the slot hears only of the error.
    QTest::newRow("reset right after accepting") << true << QByteArray() << true << QStringList {"error:10054"};
    QTest::newRow("reset once connected") << false << QByteArray() << true
                                          << QStringList {"connected", "error:10054"};
    // Bytes that came in before the reset are still delivered, ahead of the error.
    QTest::newRow("reset after sending") << false << QByteArray("x") << true
                                         << QStringList {"connected", "data:x", "error:10054"};
    QTest::newRow("orderly close") << false << QByteArray() << false << QStringList {"connected", "closed"};
    QTest::newRow("orderly close after sending") << false << QByteArray("x") << false
                                                 << QStringList {"connected", "data:x", "closed"};
}

void TestWinsock::resetOrClose()
{
    QFETCH(bool, resetOnAccept);
    QFETCH(QByteArray, sentFirst);
    QFETCH(bool, reset);
    QFETCH(QStringList, expected);
    FakeRemote remote;
    // Must be set before Connect(), since the remote acts on it when it accepts.
    remote.setResetOnAccept(resetOnAccept);
    Winsock ws;
    Recorder recorder(ws);

    QVERIFY(ws.Connect(FakeRemote::host(), remote.portText()));
    QVERIFY(remote.waitForClient());
    if (!resetOnAccept) {
        // Without this wait the reset could arrive before the connected event, which is the case
        // of the first row.
        QVERIFY(recorder.waitForEvents(1));
        if (!sentFirst.isEmpty())
            QVERIFY(remote.send(sentFirst));
        if (reset)
            remote.resetClient();
        else
            remote.closeClient();
    }
    // Noticed at once; Qt on its own would take the reset for a failed handshake and dial again.
    QVERIFY2(recorder.waitForEvents(expected.size(), 1000), qPrintable(recorder.events.join(u' ')));
    FakeRemote::pause(100);
    QCOMPARE(recorder.events, expected);
    QCOMPARE(ws.State(), int(reset ? Winsock::sckError : Winsock::sckClosing));
    // A second client would mean that the attempt had been repeated behind the program's back.
    QCOMPARE(remote.clientCount(), 1);
    if (reset)
        QCOMPARE(recorder.descriptions.last(), QStringLiteral("The remote machine reset the connection."));
}

void TestWinsock::eventsWaitForTheRunningSlot()
{
    FakeRemote remote;
    Winsock ws;
    Recorder recorder(ws);
    QVERIFY(connectTo(ws, remote, recorder));
    // Stays at -1 if the slot never gets to the end of its wait, so the comparison with 2 cannot
    // pass by chance.
    qsizetype eventsWhileBoxOpen = -1;
    recorder.onArrival = [&](const QByteArray &bytes) {
        if (bytes != "one")
            return;
        // As a modal box would: a nested event loop while the remote sends two messages and closes.
        sendTwoAndClose(remote, ws);
        FakeRemote::pause(200);
        eventsWhileBoxOpen = recorder.events.size();
    };
    QVERIFY(remote.send("one"));

    QVERIFY(recorder.waitForEvents(5));
    FakeRemote::pause(50);
    // The two are "connected" and "data:one", which record() notes before it calls onArrival. The
    // three others came in meanwhile but had to wait for the slot to return.
    QCOMPARE(eventsWhileBoxOpen, 2);
    QCOMPARE(recorder.events, (QStringList {"connected", "data:one", "data:two", "data:three", "closed"}));
    QCOMPARE(recorder.maxDepth, 1);
    QVERIFY(recorder.sizesMatch);
}

void TestWinsock::closeInsideSlotDropsTheOldConnection()
{
    FakeRemote remote;
    Winsock ws;
    Recorder recorder(ws);
    QVERIFY(connectTo(ws, remote, recorder));
    recorder.onArrival = [&](const QByteArray &bytes) {
        if (bytes != "one")
            return;
        // When this returns, "two", "three" and the close are all waiting for delivery, so Close()
        // below has something to drop.
        sendTwoAndClose(remote, ws);
        ws.Connect(FakeRemote::host(), remote.portText()); // refused: not closed; the refusal is kept
        ws.Close();
        // The state is sckClosed again after Close(), so this attempt is accepted although the
        // slot of the old connection is still running.
        ws.Connect(FakeRemote::host(), remote.portText());
    };
    QVERIFY(remote.send("one"));

    QVERIFY(remote.waitForClient());
    QVERIFY(recorder.waitForEvents(4));
    FakeRemote::pause(100);
    // Close() drops what belongs to the old connection, so "two", "three" and its closed event are
    // missing. The refusal from the first Connect() in the slot outlives it and comes before the
    // new connected event.
    QCOMPARE(recorder.events, (QStringList {"connected", "data:one", "error:40006", "connected"}));
    QCOMPARE(ws.State(), int(Winsock::sckConnected));
    QVERIFY(ws.SendData(QByteArray("00")));
    QVERIFY(remote.waitForReceived("00"));
}

void TestWinsock::manyQueuedArrivalsKeepTheStackFlat()
{
    FakeRemote remote;
    Winsock ws;
    Recorder recorder(ws);
    QVERIFY(connectTo(ws, remote, recorder));
    QList<QByteArray> messages;
    // 1 to 999; together with the "0" sent below that makes 1000 arrivals, and 1001 events with
    // "connected".
    for (int i = 1; i < 1000; ++i)
        messages << QByteArray::number(i);
    bool sent = false;
    recorder.onArrival = [&](const QByteArray &bytes) {
        // Everything is sent from inside the slot for "0", so all 999 messages are queued when it
        // returns and are then delivered in one go.
        if (bytes == "0")
            sent = remote.sendArrivals(messages, [&] { return readEverything(ws); });
    };
    QVERIFY(remote.send("0"));

    QVERIFY(recorder.waitForEvents(1001, 20000));
    QVERIFY(sent);
    QStringList expected {"connected"};
    for (int i = 0; i < 1000; ++i)
        expected << QStringLiteral("data:%1").arg(i);
    QCOMPARE(recorder.events, expected);
    QCOMPARE(recorder.maxDepth, 1);
    // Delivered by one loop, not by recursion: every queued arrival reached its slot at the same depth.
    const auto queued = recorder.stackAddresses.mid(1);
    // The first address, that of "0", was left out above because its slot was not called from the
    // queue. The comparison of events has already shown that 999 others exist, so both iterators
    // can be read.
    const auto [low, high] = std::minmax_element(queued.begin(), queued.end());
    QVERIFY2(*high - *low < 1024, qPrintable(QString::number(*high - *low)));
}

void TestWinsock::closeAbandonsAHangingAttempt()
{
    FakeRemote remote;
    // The handshake never completes, so the attempt neither succeeds nor fails while the test
    // looks on.
    QVERIFY(remote.blockHandshakes());
    Winsock ws;
    Recorder recorder(ws);

    QVERIFY(ws.Connect(FakeRemote::host(), remote.portText()));
    FakeRemote::pause(300);
    QCOMPARE(ws.State(), int(Winsock::sckConnecting));
    QVERIFY(recorder.events.isEmpty());

    ws.Close();
    QCOMPARE(ws.State(), int(Winsock::sckClosed));
    // Time for a late result of the abandoned attempt to appear; neither a connected nor an error
    // event may come after Close().
    FakeRemote::pause(100);
    QVERIFY(recorder.events.isEmpty());
}

// While a slot holds the delivery (a modal box), the component reads only a few MB ahead and TCP
// makes the remote side wait; once the slot returns, everything comes, in order, one arrival at a time.
// How much the system itself buffers on loopback depends on the machine (a receive buffer can grow to
// tens of MB), so the remote side sends block after block until it has to wait.
void TestWinsock::heldArrivalsMakeTheRemoteWait()
{
    FakeRemote remote;
    Winsock ws;
    QVERIFY(ws.Connect(FakeRemote::host(), remote.portText()));
    QVERIFY(remote.waitForClient());
    // There is no Recorder here, as its slot would take the bytes first, so the test watches the
    // state instead of an event.
    QVERIFY(FakeRemote::waitUntil([&] { return ws.State() == Winsock::sckConnected; }));

    constexpr qsizetype blockSize = 8 * 1024 * 1024;
    constexpr int mostBlocks = 24; // far past what any system buffers for one connection
    const auto block = [](int number) {
        QByteArray bytes(blockSize, Qt::Uninitialized);
        // The value moves on by one about every 585 bytes and starts 31 higher in each block: byte
        // 4096 of block 2 is 62 + 7 = 69. Lost, repeated or swapped data therefore shows in the
        // final comparison.
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(number * 31 + i * 7 / 4096);
        return bytes;
    };
    QByteArray sent;
    QByteArray got;
    int depth = 0;
    int maxDepth = 0;
    bool remoteWaited = false;
    connect(&ws, &Winsock::dataArrival, this, [&] {
        maxDepth = qMax(maxDepth, ++depth);
        QByteArray bytes;
        ws.GetData(bytes);
        // "go" is sent alone and nothing follows until this slot runs, so it arrives by itself. It
        // is not added to got.
        if (bytes == "go") {
            // Still in the slot: nothing is delivered, and the remote side must come to a stop with
            // bytes it cannot send.
            for (int number = 0; number < mostBlocks && !remoteWaited; ++number) {
                const QByteArray next = block(number);
                QVERIFY(remote.sendInBackground(next));
                sent += next;
                FakeRemote::pause(300);
                const qint64 unsent = remote.unsent();
                FakeRemote::pause(300);
                // Two equal readings above zero, 300 ms apart, mean that the remote is stuck and
                // not just slow. The loop then ends, usually before all 24 blocks are sent.
                remoteWaited = unsent > 0 && remote.unsent() == unsent;
            }
        } else {
            got += bytes;
        }
        --depth;
    });
    QVERIFY(remote.send("go"));
    // Until "go" has arrived both arrays are empty and 0 >= 0 would end the wait at once, hence
    // the check that something was sent.
    QVERIFY(FakeRemote::waitUntil([&] { return !sent.isEmpty() && got.size() >= sent.size(); }, 60000));
    QVERIFY2(remoteWaited, qPrintable(QStringLiteral("%1 MB sent and none held back").arg(sent.size() >> 20)));
    QCOMPARE(remote.unsent(), 0);
    // No arrival was delivered while the "go" slot sat in its pauses.
    QCOMPARE(maxDepth, 1);
    QVERIFY(got == sent);
}

// A remote side that reads nothing: what waits to be sent grows to a bound, and then the connection is
// given up with 10055, as the error event says.
void TestWinsock::sendsPileUpOnlyToABound()
{
    FakeRemote remote;
    Winsock ws;
    Recorder recorder(ws);
    QVERIFY(connectTo(ws, remote, recorder));
    remote.stopReading();
    const QByteArray entry = "01" + QByteArray(4 * 1024 * 1024, 'e');
    int taken = 0;
    // The loop should end with a refused send. The limit of 64 entries, about 256 MB, only keeps
    // it from running on if no bound took effect.
    while (taken < 64 && ws.SendData(entry)) {
        ++taken;
        // Lets the event loop pass waiting bytes to the system, so that its buffers fill up as
        // well as the component's.
        FakeRemote::pause(5);
    }
    // The system's buffers take some MB on either side, the component 16 MB more.
    QVERIFY2(taken >= 4 && taken < 16, qPrintable(QString::number(taken)));
    // The failing SendData() sets the error state itself, before the event is delivered.
    QCOMPARE(ws.State(), int(Winsock::sckError));
    QVERIFY(recorder.waitForEvents(2));
    QCOMPARE(recorder.events, (QStringList {"connected", "error:10055"}));
    QCOMPARE(recorder.descriptions.last(), QStringLiteral("No buffer space is available"));
    // The connection has been given up, so this send fails for its state, with 40006, and not once
    // more for lack of space.
    QVERIFY(!ws.SendData(QByteArray("02")));
    QVERIFY(recorder.waitForEvents(3));
    QCOMPARE(recorder.events.last(), QStringLiteral("error:40006"));
    ws.Close();
    QCOMPARE(ws.State(), int(Winsock::sckClosed));
}

// The bound is on what earlier sends left waiting: one send larger than it still goes, whole.
void TestWinsock::oneLargeSendGoesWhole()
{
    FakeRemote remote;
    Winsock ws;
    Recorder recorder(ws);
    QVERIFY(connectTo(ws, remote, recorder));
    // 40 MB is well above the 16 MB that may wait, but nothing waits yet when this send is made.
    QByteArray entry = "01" + QByteArray(40 * 1024 * 1024, 'e');
    // A different last byte marks the end, so the comparison covers the tail of the entry too.
    entry.back() = 'z';
    QVERIFY(ws.SendData(entry));
    QVERIFY(remote.waitForReceived(entry, 20000));
    QCOMPARE(recorder.events, QStringList {"connected"});
}

void TestWinsock::destroyWithQueuedEvents()
{
    FakeRemote remote;
    // On the heap, so that the test can choose the moment of destruction while the Recorder and
    // the remote live on.
    auto *ws = new Winsock;
    Recorder recorder(*ws);
    QVERIFY(connectTo(*ws, remote, recorder));
    QVERIFY(remote.send("unread"));
    QVERIFY(!ws->Connect(FakeRemote::host(), remote.portText())); // a refusal waits in the queue
    QVERIFY(ws->SendData(QByteArray("bye")));

    delete ws;
    QVERIFY(remote.waitForClientGone()); // the connection went with the component
    FakeRemote::pause(50);
    // Neither the arrival nor the refusal's 40006 may be delivered once the component is gone.
    QCOMPARE(recorder.events, QStringList {"connected"});
}

void TestWinsock::destroyInsideSlot()
{
    FakeRemote remote;
    auto *ws = new Winsock;
    // Turns null when the component is destroyed, which tells the test that the slot got as far as
    // its delete without touching ws.
    QPointer<Winsock> watch(ws);
    Recorder recorder(*ws);
    QVERIFY(connectTo(*ws, remote, recorder));
    recorder.onArrival = [&](const QByteArray &) {
        sendTwoAndClose(remote, *ws);
        // Deletes the sender while its own signal is being delivered, with "two", "three" and the
        // close still queued. The delivery must stop there and not go back to the object's
        // members.
        delete ws;
    };
    QVERIFY(remote.send("one"));

    QVERIFY(FakeRemote::waitUntil([&] { return watch.isNull(); }));
    FakeRemote::pause(100);
    QCOMPARE(recorder.events, (QStringList {"connected", "data:one"}));
}

QTEST_GUILESS_MAIN(TestWinsock)
#include "tst_winsock.moc"
