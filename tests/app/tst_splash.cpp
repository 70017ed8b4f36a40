// The splash window goes after two seconds, on a click or on a key that gives a character.
#include "app/frmSplash.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

// Each test builds its own splash dialog, because closing one also stops its timer and leaves
// nothing to test twice. The looks are checked before and after showing, while the closing tests
// show the dialog, let the timer, a click or a key act, and then read its visibility. The key test
// runs once for each row of its table.
class TestSplash : public QObject
{
    Q_OBJECT

private slots:
    void looks();
    void timerCloses();
    void clickCloses();
    void keys_data();
    void keys();
};

void TestSplash::looks()
{
    frmSplash splash;
    QCOMPARE(splash.size(), QSize(400, 172));
    QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(splash.tmrSplash->isActive());
    QCOMPARE(splash.tmrSplash->interval(), 2000);
    splash.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    const QRect screen = splash.screen()->geometry();
    QCOMPARE(splash.geometry().center(), screen.center());
}

void TestSplash::timerCloses()
{
    frmSplash splash;
    QElapsedTimer clock;
    clock.start();
    splash.show();
    QVERIFY(splash.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!splash.isVisible(), 5000);
    // A default QTimer is coarse and may fire 5 percent early, here 100 ms of 2000, so 1900 is the
    // lowest time that still counts as two seconds.
    QVERIFY(clock.elapsed() >= 1900);
    QCOMPARE(splash.result(), int(QDialog::Accepted));
}

void TestSplash::clickCloses()
{
    frmSplash splash;
    splash.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    QTest::mouseClick(&splash, Qt::LeftButton, {}, QPoint(100, 50));
    QVERIFY(!splash.isVisible());
    QVERIFY(!splash.tmrSplash->isActive());
}

void TestSplash::keys_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<bool>("closes");
    QTest::newRow("letter") << Qt::Key_A << true;
    QTest::newRow("digit") << Qt::Key_7 << true;
    QTest::newRow("space") << Qt::Key_Space << true;
    QTest::newRow("enter") << Qt::Key_Return << true;
    QTest::newRow("escape") << Qt::Key_Escape << true;
    QTest::newRow("shift") << Qt::Key_Shift << false;
    QTest::newRow("control") << Qt::Key_Control << false;
    QTest::newRow("arrow") << Qt::Key_Left << false;
    QTest::newRow("function key") << Qt::Key_F1 << false;
}

void TestSplash::keys()
{
    QFETCH(Qt::Key, key);
    QFETCH(bool, closes);
    frmSplash splash;
    splash.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    QTest::keyClick(&splash, key);
    QCOMPARE(!splash.isVisible(), closes);
    // Timer and window go together: Shift leaves both alive, while A ends both, so no later
    // timeout reaches a closed dialog.
    QCOMPARE(splash.tmrSplash->isActive(), !closes);
}

QTEST_MAIN(TestSplash)
#include "tst_splash.moc"
