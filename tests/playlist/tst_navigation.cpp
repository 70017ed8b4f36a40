// Where Next, Back and a random pick move the selection.
#include "playlist/Navigation.h"

#include <QtTest>

#include <array>

// Works on plain counts and positions, with no list or window, so it runs under the main function
// without a GUI.
class TestNavigation : public QObject
{
    Q_OBJECT

private slots:
    void steps_data();
    void steps();
    void randomPosition_data();
    void randomPosition();
    void randomPicksAreUniform();
    void sourcesDoNotRepeatEachOther();
};

// Positions count from 0, and -1 means nothing selected on the way in and nowhere to go on the way
// out.
void TestNavigation::steps_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("next");
    QTest::addColumn<int>("back");

    QTest::newRow("middle of three") << 3 << 1 << 2 << 0;
    QTest::newRow("last wraps to first") << 3 << 2 << 0 << 1;
    QTest::newRow("first wraps back to last") << 3 << 0 << 1 << 2;
    // With three entries and -1 selected, next gives 0 and back gives 2. Plain arithmetic would
    // not do for back, since -1 - 1 is -2.
    QTest::newRow("nothing selected: next first, back last") << 3 << -1 << 0 << 2;
    QTest::newRow("one entry plays again") << 1 << 0 << 0 << 0;
    QTest::newRow("one entry, nothing selected") << 1 << -1 << 0 << 0;
    QTest::newRow("empty list goes nowhere") << 0 << -1 << -1 << -1;
    QTest::newRow("beyond 16 bits: last wraps") << 100000 << 99999 << 0 << 99998;
    // 32767 is the largest signed 16-bit value, so the step to 32768 fails if a position is ever
    // held in 16 bits.
    QTest::newRow("beyond 16 bits: past 32767") << 100000 << 32767 << 32768 << 32766;
}

void TestNavigation::steps()
{
    QFETCH(int, count);
    QFETCH(int, selected);
    QFETCH(int, next);
    QFETCH(int, back);
    QCOMPARE(playlist::nextPosition(count, selected), next);
    QCOMPARE(playlist::backPosition(count, selected), back);
}

void TestNavigation::randomPosition_data()
{
    // The draw is passed in rather than made inside, so each outcome can be fixed exactly.
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("draw");
    QTest::addColumn<int>("position");

    QTest::newRow("two entries, below one half") << 2 << 0.49 << 0;
    // The draw is scaled by the count and cut down to a whole number: 2 * 0.5 is 1.0 and gives 1,
    // while 2 * 0.49 is 0.98 and gives 0.
    QTest::newRow("two entries, one half") << 2 << 0.5 << 1;
    QTest::newRow("two entries, near one") << 2 << 0.999 << 1;
    QTest::newRow("three entries, first third") << 3 << 0.2 << 0;
    QTest::newRow("three entries, middle third") << 3 << 0.5 << 1;
    QTest::newRow("three entries, last third") << 3 << 0.9 << 2;
    QTest::newRow("draw of zero") << 5 << 0.0 << 0;
    // nextafter gives the double just below 1.0. Times 5 it must still come out under 5, or the
    // position would lie one past the last entry.
    QTest::newRow("largest draw below one stays in the list") << 5 << std::nextafter(1.0, 0.0) << 4;
    QTest::newRow("a draw of one is clamped") << 5 << 1.0 << 4;
    QTest::newRow("one entry") << 1 << 0.7 << 0;
    QTest::newRow("empty list") << 0 << 0.5 << -1;
    QTest::newRow("beyond 16 bits") << 1000000 << 0.75 << 750000;
}

void TestNavigation::randomPosition()
{
    QFETCH(int, count);
    QFETCH(double, draw);
    QFETCH(int, position);
    QCOMPARE(playlist::randomPosition(count, draw), position);
}

void TestNavigation::randomPicksAreUniform()
{
    // A fixed seed keeps the run repeatable; each of three entries must come up a third of the time.
    std::mt19937_64 engine(12345);
    // Yields values from 0 up to but not including 1, the same range that RandomSource is held to
    // below.
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::array<int, 3> hits{};
    // Each entry should come up about 100000 times. The tolerance of 0.02 allows roughly 94000 to
    // 106000 hits.
    const int picks = 300000;
    for (int i = 0; i < picks; ++i)
        ++hits[size_t(playlist::randomPosition(3, unit(engine)))];
    for (int h : hits)
        QVERIFY2(qAbs(h / double(picks) - 1.0 / 3.0) < 0.02, qPrintable(QString::number(h)));
}

void TestNavigation::sourcesDoNotRepeatEachOther()
{
    // Picks made in the same clock tick must not come out the same.
    playlist::RandomSource a;
    // Built straight after the first, so sources seeded from the clock alone could start alike and
    // give equal first draws.
    playlist::RandomSource b;
    QVERIFY(a.draw() != b.draw());
    playlist::RandomSource source;
    QList<double> draws;
    for (int i = 0; i < 100; ++i) {
        const double r = source.draw();
        // The upper bound matters because a draw of exactly 1 would scale to the count itself,
        // which is no position in the list.
        QVERIFY(r >= 0.0 && r < 1.0);
        draws << r;
    }
    QVERIFY(draws[0] != draws[1]);
}

QTEST_GUILESS_MAIN(TestNavigation)
#include "tst_navigation.moc"
