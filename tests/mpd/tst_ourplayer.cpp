// The window against the reference player's own MPD face: one playback behind both faces, so what the
// window sends on its wire ("05", "06") shows as the face's volume, and a seek on the bar moves what
// the player plays (checked with mpc, Debian's client of the face).
#include "FakeRemote.h"
#include "MpdServer.h"
#include "WindowFixture.h"
#include "playerharness.h"

#include "connection/Winsock.h"
#include "mpd/MpdStatus.h"
#include "ui/ListBox.h"
#include "ui/PictureButton.h"
#include "ui/PlayerStateView.h"
#include "ui/TrackProgress.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray mpc(quint16 port, const QStringList &arguments)
{
    QProcess p;
    p.start("mpc", QStringList{"-h", "127.0.0.1", "-p", QString::number(port)} + arguments);
    p.waitForFinished(10000);
    return p.readAllStandardOutput().trimmed();
}

} // namespace

class TestOurPlayer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void volumeFromTheWireShows();
    void barShowsAndSeeksWhatPlays();

private:
    QTemporaryDir m_media;
    PlayerProcess m_player;
};

void TestOurPlayer::initTestCase()
{
    QVERIFY(m_media.isValid());
    const QString problem = MpdServer::makeTone(m_media.filePath("tone.ogg"), 40, "Tone", "", "");
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(m_player.start(m_media.path()));
    if (m_player.mpdPort() == 0)
        QSKIP("this player has no MPD face");
}

void TestOurPlayer::volumeFromTheWireShows()
{
    WindowFixture fixture;
    fixture.storeTarget(FakeRemote::host(), QString::number(m_player.port()));
    fixture.settings.values.insert("Settings/MpdPort", QString::number(m_player.mpdPort()));
    frmMain &w = fixture.create();
    w.cmdConnect_Click();
    QTRY_VERIFY(w.stateView->mpd()->isUp());
    const int before = w.stateView->mpd()->status().volume;
    QVERIFY(before >= 0);
    QTest::mouseClick(before >= 100 ? w.cmdDown : w.cmdUp, Qt::LeftButton);
    QTRY_VERIFY(w.stateView->mpd()->status().volume != before);
    const int after = w.stateView->mpd()->status().volume;
    QTRY_COMPARE(w.stateView->timeLabel()->text(), QStringLiteral("Vol %1%").arg(after));
    QVERIFY(w.cmdUp->toolTip().contains(QStringLiteral("%1%").arg(after)));
    QVERIFY(mpc(m_player.mpdPort(), {}).contains(QStringLiteral("volume: %1%").arg(after, 2).toUtf8().trimmed()));
}

void TestOurPlayer::barShowsAndSeeksWhatPlays()
{
    WindowFixture fixture;
    fixture.storeTarget(FakeRemote::host(), QString::number(m_player.port()));
    fixture.settings.values.insert("Settings/MpdPort", QString::number(m_player.mpdPort()));
    frmMain &w = fixture.create();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.cmdConnect_Click();
    // The window reads as it does in the program, as bytes come: the list and its "END" are two arrivals.
    QVERIFY(waitUntil([&] { return w.lstFiles->ListCount() == 1; }));
    w.lstFiles->setListIndex(0);
    w.lstFiles_DblClick();
    TrackProgress *bar = w.stateView->progress();
    QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible() && bar->maximum() == 40, 5000);
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(bar);
    QVERIFY(a && a->valueInterface());
    const double first = a->valueInterface()->currentValue().toDouble();
    QTRY_VERIFY_WITH_TIMEOUT(a->valueInterface()->currentValue().toDouble() >= first + 2, 4000);

    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint((bar->width() - 1) * 3 / 4, bar->height() / 2));
    // mpc's status line: "[playing] #1/1   0:30/0:40 (75%)".
    QTRY_VERIFY_WITH_TIMEOUT(mpc(m_player.mpdPort(), {}).contains("0:30/0:40") || mpc(m_player.mpdPort(), {}).contains("0:31/0:40"),
                             3000);
}

QTEST_MAIN(TestOurPlayer)
#include "tst_ourplayer.moc"
