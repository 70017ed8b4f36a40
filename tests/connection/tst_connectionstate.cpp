// The connection's state as the user is told it, and the tries that bring a lost connection back.
#include "connection/ConnectionState.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using State = ConnectionState::State;
// states() takes each State back out of a QVariant with value<State>(), and a QSignalSpy keeps
// signal arguments as QVariants, so the type must be known to the meta-object system.
Q_DECLARE_METATYPE(ConnectionState::State)

namespace {

// Drives the object by the letters of a script: c the user connects, e established, f attempt failed,
// l lost, u closed by the user, r wait until the next try is due.
void run(ConnectionState &state, const QString &script)
{
    // The letters run back to back with no event loop in between; only r hands control to one, so
    // timers get their turn there.
    for (QChar step : script) {
        switch (step.unicode()) {
        case 'c': state.attemptStarted(); break;
        case 'e': state.established(); break;
        case 'f': state.attemptFailed(); break;
        case 'l': state.lost(); break;
        case 'u': state.closedByUser(); break;
        case 'r': {
            // A new spy for each r sees only a retryDue that comes during this step. A try
            // announced earlier does not count, and the wait then times out.
            QSignalSpy due(&state, &ConnectionState::retryDue);
            // A failed QVERIFY leaves run() alone: the test is marked as failed, but its caller
            // goes on with the next line.
            QVERIFY(due.wait(2000));
            break;
        }
        default: QFAIL("unknown step");
        }
    }
}

} // namespace

class TestConnectionState : public QObject
{
    Q_OBJECT

private slots:
    void states_data();
    void states();
    void waitsGrowToTheLongestAndStartOverWhenBack();
    void noTryAfterTheUserStops_data();
    void noTryAfterTheUserStops();
    void realTimeFirstTryComesAfterAboutASecond();
};

void TestConnectionState::states_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QList<State>>("changes"); // every stateChanged, in order
    QTest::addColumn<int>("tries");            // retryDue signals

    using S = ConnectionState;
    QTest::newRow("connect, up") << "ce" << QList<State>{S::Connecting, S::Connected} << 0;
    QTest::newRow("connect refused: not connected, no tries") << "cf" << QList<State>{S::Connecting, S::NotConnected}
                                                              << 0;
    // No c comes before the try's e, so Connecting is not expected a second time: c, e, l and e
    // give the four changes, and r the one signal.
    QTest::newRow("lost, back at the first try")
        << "celre" << QList<State>{S::Connecting, S::Connected, S::Reconnecting, S::Connected} << 1;
    QTest::newRow("lost, two failed tries, back at the third")
        << "celrfrfre" << QList<State>{S::Connecting, S::Connected, S::Reconnecting, S::Connected} << 3;
    QTest::newRow("failed tries do not repeat the state")
        << "celrfrfrf" << QList<State>{S::Connecting, S::Connected, S::Reconnecting} << 3;
    QTest::newRow("lost twice is one loss") << "cell" << QList<State>{S::Connecting, S::Connected, S::Reconnecting}
                                            << 0;
    QTest::newRow("the user stops the tries")
        << "celrfu" << QList<State>{S::Connecting, S::Connected, S::Reconnecting, S::NotConnected} << 1;
    // The c arrives while the wait for a try is running and no r follows, so the count stays 0.
    QTest::newRow("the user connects while tries go on")
        << "celce" << QList<State>{S::Connecting, S::Connected, S::Reconnecting, S::Connecting, S::Connected} << 0;
    QTest::newRow("closing while closed changes nothing") << "uu" << QList<State>{} << 0;
    QTest::newRow("a late failure while waiting changes nothing")
        << "celff" << QList<State>{S::Connecting, S::Connected, S::Reconnecting} << 0;
}

void TestConnectionState::states()
{
    QFETCH(QString, script);
    QFETCH(QList<State>, changes);
    QFETCH(int, tries);

    ConnectionState state;
    // Waits of 5 to 20 ms keep each r far below the 2000 ms that run() allows.
    state.setBackoff(5, 20);
    QSignalSpy changed(&state, &ConnectionState::stateChanged);
    // This spy lives through the whole script, so it also counts the signals that run() waits for
    // with its own spies.
    QSignalSpy due(&state, &ConnectionState::retryDue);
    run(state, script);
    QList<State> seen;
    for (const QList<QVariant> &args : changed)
        seen << args.at(0).value<State>();
    QCOMPARE(seen, changes);
    QCOMPARE(due.count(), tries);
    // The guard is for the "uu" row, whose list is empty: last() must not be called on an empty
    // list.
    if (!changes.isEmpty())
        QCOMPARE(state.state(), changes.last());
}

void TestConnectionState::waitsGrowToTheLongestAndStartOverWhenBack()
{
    ConnectionState state;
    state.setBackoff(10, 70);
    state.attemptStarted();
    state.established();
    state.lost();
    QList<int> waits{state.nextWaitMs()};
    // Each round lets one try come due and fail. The wait doubles, 10, 20, 40, and what would be
    // 80 is held at 70.
    for (int i = 0; i < 5; ++i) {
        run(state, "rf");
        waits << state.nextWaitMs();
    }
    QCOMPARE(waits, (QList<int>{10, 20, 40, 70, 70, 70}));
    QCOMPARE(state.tries(), 5);
    // The sixth try succeeds, which puts back both the wait and the count; the next loss starts at
    // 10 again, not at 70.
    run(state, "re");
    QCOMPARE(state.nextWaitMs(), 10);
    QCOMPARE(state.tries(), 0);
    state.lost();
    QCOMPARE(state.nextWaitMs(), 10);
}

void TestConnectionState::noTryAfterTheUserStops_data()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("stopped while waiting") << "celu";
    QTest::newRow("stopped after a failed try") << "celrfu";
    QTest::newRow("connected by hand meanwhile") << "celce";
}

void TestConnectionState::noTryAfterTheUserStops()
{
    QFETCH(QString, script);
    ConnectionState state;
    state.setBackoff(5, 5);
    run(state, script);
    // Made after the script, so the retryDue that "celrfu" itself waits for is not counted. With a
    // wait of 5 ms, a try still pending would show well within the 100 ms.
    QSignalSpy due(&state, &ConnectionState::retryDue);
    QVERIFY(!due.wait(100));
}

// The one case at the real waits: the first try comes about a second after the loss.
void TestConnectionState::realTimeFirstTryComesAfterAboutASecond()
{
    // Without setBackoff() the object keeps its built-in waits, which are what this test measures.
    ConnectionState state;
    state.attemptStarted();
    state.established();
    QElapsedTimer clock;
    clock.start();
    state.lost();
    QSignalSpy due(&state, &ConnectionState::retryDue);
    QVERIFY(due.wait(5000));
    // The bound is 100 ms under the expected second, to leave room for a timer that fires a little
    // early.
    QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
    // A try that is due does not yet lengthen the wait; only its failure does, from 1000 to 2000.
    QCOMPARE(state.nextWaitMs(), 1000);
    state.attemptFailed();
    QCOMPARE(state.nextWaitMs(), 2000);
}

QTEST_MAIN(TestConnectionState)
#include "tst_connectionstate.moc"
