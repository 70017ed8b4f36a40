// The list fold and the side fold: every size set, and the window pinned to the top-right corner.
#include "WindowFixture.h"

#include "ui/ClickLabel.h"
#include "ui/PictureButton.h"

#include <QScreen>
#include <QtTest>

namespace {

// One resized signal: the size it carried, in twips, and the window's pixel geometry at that
// moment.
struct Step
{
    int widthTwips;
    int heightTwips;
    QRect frame;
};

// Counts from `from` to `to`, both included when the step lands on them; the sign of `step` gives
// the direction, and it must not be 0. For example, range(380, 10380, 1000) gives 11 values, 380
// to 10380.
QList<int> range(int from, int to, int step)
{
    QList<int> values;
    for (int v = from; step > 0 ? v <= to : v >= to; v += step)
        values << v;
    return values;
}

} // namespace

// Clicks the fold controls and compares the sizes collected from the resized signal with the
// expected sequence, then checks the position of the window at those sizes.
class TestFolding : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void listFold_data();
    void listFold();
    void sideFoldKeepsTheListFold_data();
    void sideFoldKeepsTheListFold();
    void playlistFromKeyboardWhileFolded();

private:
    void record();
    void verifyPinned();

    std::unique_ptr<WindowFixture> m_fixture;
    frmMain *m_window = nullptr;
    QList<Step> m_steps;
};

void TestFolding::init()
{
    m_fixture = std::make_unique<WindowFixture>();
    m_fixture->storeTarget("h", "1");
    m_window = &m_fixture->create();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_steps.clear();
    // Connected once the window is up, so the sizes set during start-up are not among the steps.
    connect(m_window, &frmMain::resized, this, [this](int w, int h) {
        m_steps.append({w, h, m_window->geometry()});
    });
}

void TestFolding::cleanup()
{
    m_fixture.reset();
    m_window = nullptr;
}

// Checks the frames recorded on the way as well as the final one, so a window that drifts during
// the fold and returns at the end still fails.
void TestFolding::verifyPinned()
{
    const QRect screen = m_window->screen()->geometry();
    for (const Step &step : std::as_const(m_steps)) {
        QCOMPARE(step.frame.right(), screen.right());
        QCOMPARE(step.frame.top(), screen.top());
    }
    QCOMPARE(m_window->geometry().right(), screen.right());
    QCOMPARE(m_window->geometry().top(), screen.top());
}

void TestFolding::listFold_data()
{
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QList<int>>("heights"); // of the last click
    QTest::addColumn<QString>("tag");

    // The steps of 100 stop at 5965, as another would overshoot; the last is 50, to 6015. Folding
    // back mirrors this: 6015 down to 1415, then 1365.
    QTest::newRow("first click makes the window tall")
        << 1 << (range(1365, 5965, 100) << 6015) << QStringLiteral("TRUE");
    QTest::newRow("second click makes it short again")
        << 2 << (range(6015, 1415, -100) << 1365) << QStringLiteral("FALSE");
}

void TestFolding::listFold()
{
    QFETCH(int, clicks);
    QFETCH(QList<int>, heights);
    QFETCH(QString, tag);

    // Guards the table itself: (5965 - 1365) / 100 + 1 = 47 values, plus the final height.
    QCOMPARE(heights.size(), 48);
    for (int i = 0; i < clicks; ++i) {
        // Cleared before each click, so the steps left after the loop belong to the last one.
        m_steps.clear();
        QTest::mouseClick(m_window->cmdPlaylist, Qt::LeftButton);
    }
    QList<int> set;
    for (const Step &step : std::as_const(m_steps)) {
        set << step.heightTwips;
        QCOMPARE(step.widthTwips, frmMain::kUnfoldedWidth);
    }
    QCOMPARE(set, heights);
    QCOMPARE(m_window->cmdPlaylist->Tag, tag);
    // At 15 twips to the pixel, 6015 twips are 401 pixels and 1365 are 91.
    QCOMPARE(m_window->height(), heights.last() == 6015 ? 401 : 91);
    verifyPinned();
}

void TestFolding::sideFoldKeepsTheListFold_data()
{
    QTest::addColumn<int>("playlistClicks");
    QTest::addColumn<int>("unfoldedHeight");
    QTest::newRow("never used: short again") << 0 << 1365;
    QTest::newRow("lists shown: tall again") << 1 << 6015;
    QTest::newRow("lists hidden: short again") << 2 << 1365;
}

void TestFolding::sideFoldKeepsTheListFold()
{
    QFETCH(int, playlistClicks);
    QFETCH(int, unfoldedHeight);

    for (int i = 0; i < playlistClicks; ++i)
        QTest::mouseClick(m_window->cmdPlaylist, Qt::LeftButton);
    // Taken before the side fold, which has to leave the list fold's state alone.
    const QString tag = m_window->cmdPlaylist->Tag;

    m_steps.clear();
    QTest::mouseClick(m_window->lblHide, Qt::LeftButton);
    QList<int> widths;
    for (const Step &step : std::as_const(m_steps))
        widths << step.widthTwips;
    // 12 width settings, then the height.
    QCOMPARE(widths.mid(0, 12), (range(10890, 890, -1000) << 380));
    // Index 12 is the first step after the 12 widths: the window becomes short even if the lists
    // were shown.
    QCOMPARE(m_steps.at(12).heightTwips, 1365);
    QCOMPARE(m_window->lblHide->text(), QStringLiteral("<<"));
    QCOMPARE(m_window->Width(), frmMain::kFoldedWidth);
    // 380 / 15 is 25.33, which the window holds as 25 pixels, while Width() keeps the twips.
    QCOMPARE(m_window->width(), 25);
    QCOMPARE(m_window->height(), 91);
    QCOMPARE(m_window->cmdPlaylist->Tag, tag);
    verifyPinned();

    // 380 twips is no whole pixel width, yet the next click knows the window is folded.
    m_steps.clear();
    QTest::mouseClick(m_window->lblHide, Qt::LeftButton);
    widths.clear();
    for (const Step &step : std::as_const(m_steps))
        widths << step.widthTwips;
    QCOMPARE(widths.mid(0, 12), (range(380, 10380, 1000) << 10890));
    QCOMPARE(m_window->lblHide->text(), QStringLiteral(">>"));
    QCOMPARE(m_window->Width(), frmMain::kUnfoldedWidth);
    // The height comes back from the list fold's state: 6015 after one playlist click, 1365 after
    // none or two.
    QCOMPARE(m_window->Height(), unfoldedHeight);
    QCOMPARE(m_window->width(), 726);
    verifyPinned();
}

// The two folds are independent: opening the lists while the window is narrow changes the height
// and leaves the width, and unfolding the side afterwards keeps the window tall.
void TestFolding::playlistFromKeyboardWhileFolded()
{
    QTest::mouseClick(m_window->lblHide, Qt::LeftButton);
    // The key goes to the button through the focus, so no pointer position in the narrow window is
    // involved.
    m_window->cmdPlaylist->setFocus();
    QTest::keyClick(m_window->cmdPlaylist, Qt::Key_Space);
    QCOMPARE(m_window->Width(), frmMain::kFoldedWidth);
    QCOMPARE(m_window->Height(), frmMain::kTallHeight);
    QCOMPARE(m_window->cmdPlaylist->Tag, QStringLiteral("TRUE"));
    QCOMPARE(m_window->lblHide->text(), QStringLiteral("<<"));

    QTest::mouseClick(m_window->lblHide, Qt::LeftButton);
    QCOMPARE(m_window->Width(), frmMain::kUnfoldedWidth);
    QCOMPARE(m_window->Height(), frmMain::kTallHeight);
    verifyPinned();
}

QTEST_MAIN(TestFolding)
#include "tst_folding.moc"
