// The life of a connection to a music daemon (Debian's real mpd, which closes a client that says
// nothing for its connection_timeout, here two seconds, unless the client waits in "idle"): the
// connection stays up across a long pause, and a daemon stopped and started again is reconnected to by
// itself, as a player of the window's own wire is.
#include "DaemonWindow.h"

#include "ui/PictureButton.h"

#include <QLabel>
#include <QtTest>

namespace {

constexpr int kTimeoutSeconds = 2;

} // namespace

class TestMpdLife : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void idleOutlastsTheTimeout();
    void restartedServerIsReconnected();

private:
    std::unique_ptr<MpdServer> m_mpd;
};

void TestMpdLife::initTestCase()
{
    m_mpd = std::make_unique<MpdServer>(QList<MpdServer::Track>{{"a.ogg", "A", "Tones", "", 60},
                                                                {"b.ogg", "B", "Tones", "", 60}},
                                        "connection_timeout \"" + QByteArray::number(kTimeoutSeconds) + "\"\n");
    QVERIFY2(m_mpd->isRunning(), qPrintable(m_mpd->error()));
}

void TestMpdLife::init()
{
    if (!m_mpd->isRunning())
        QVERIFY(m_mpd->start());
    m_mpd->mpc({"-q", "stop"});
    m_mpd->mpc({"-q", "clear"});
}

// Nothing happens for three times the daemon's timeout, paused and then stopped: the connection is
// still the same one, and a command goes through at once.
void TestMpdLife::idleOutlastsTheTimeout()
{
    DaemonWindow dw(*m_mpd);
    QVERIFY(dw.connect());
    dw.play("a.ogg");
    QTRY_COMPARE(m_mpd->mpc({"current", "-f", "%file%"}), QByteArray("a.ogg"));
    QTest::mouseClick(dw.w->cmdPause, Qt::LeftButton);
    QTRY_VERIFY(m_mpd->mpc({}).contains("[paused]"));
    const qsizetype logStart = m_mpd->log().size();
    QSignalSpy closed(dw.w->Winsock, &Winsock::closed);
    QSignalSpy failed(dw.w->Winsock, &Winsock::error);
    QTest::qWait(3 * kTimeoutSeconds * 1000);
    QCOMPARE(closed.size(), 0);
    QCOMPARE(failed.size(), 0);
    QVERIFY(!m_mpd->log().mid(logStart).contains("timeout"));
    dw.play("b.ogg");
    QTRY_COMPARE(m_mpd->mpc({"current", "-f", "%file%"}), QByteArray("b.ogg"));
    QCOMPARE(closed.size(), 0);
    QVERIFY(dw.fixture.dialogs.shown.isEmpty());
}

// The daemon goes: the window says so and tries again by itself; once the daemon is back, the
// connection is, with its list, and plays.
void TestMpdLife::restartedServerIsReconnected()
{
    DaemonWindow dw(*m_mpd, 100, 400);
    QVERIFY(dw.connect());
    // Asked whether to go on trying; Yes, and the tries go on meanwhile anyway.
    dw.fixture.dialogs.answer(MsgResult::Yes);
    m_mpd->stop();
    QTRY_COMPARE(dw.fixture.dialogs.shown.size(), 1);
    QCOMPARE(dw.fixture.dialogs.shown.first().title, QStringLiteral("Connection closed"));
    QTRY_COMPARE(dw.w->connectionState()->state(), ConnectionState::Reconnecting);
    QTRY_VERIFY(dw.w->connectionState()->tries() >= 2); // refused while the daemon is away
    QVERIFY(m_mpd->start());
    QTRY_COMPARE_WITH_TIMEOUT(dw.w->connectionState()->state(), ConnectionState::Connected, 10000);
    QVERIFY(dw.w->Winsock->playerSpeaksMpd());
    QTRY_COMPARE(dw.w->lstFiles->ListCount(), 2);
    dw.play("b.ogg");
    QTRY_COMPARE(m_mpd->mpc({"current", "-f", "%file%"}), QByteArray("b.ogg"));
    QTRY_COMPARE(dw.w->lblTrack->text(), QStringLiteral("Tones \u2013 B"));
    // Refusals while it tried again showed no box: only the one question.
    QCOMPARE(dw.fixture.dialogs.shown.size(), 1);
}

QTEST_MAIN(TestMpdLife)
#include "tst_mpdlife.moc"
