// The automatic advance through a music daemon (Debian's real mpd): twenty two-second songs walked in
// the remote list's order and in the playlist's, each played once and in order, with no gap the
// daemon's own log reports (playback started once, never stopped, its output opened once).
#include "DaemonWindow.h"

#include <QCheckBox>
#include <QtTest>

namespace {

constexpr int kSongs = 20;
// Short, and still long enough for the window's pick to reach the daemon before the song ends on a
// loaded machine (a sanitizer run): the pick is asked for as soon as a song is seen to start.
constexpr int kSeconds = 2;

QString walkFile(int i)
{
    return QStringLiteral("walk/%1.ogg").arg(i, 2, 10, QChar(u'0'));
}

QList<MpdServer::Track> tracks()
{
    QList<MpdServer::Track> list;
    for (int i = 1; i <= kSongs; ++i)
        list.append({walkFile(i), QStringLiteral("Walk %1").arg(i), "Tones", "", kSeconds});
    return list;
}

} // namespace

class TestMpdGapless : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void walk_data();
    void walk();

private:
    std::unique_ptr<MpdServer> m_mpd;
};

void TestMpdGapless::initTestCase()
{
    m_mpd = std::make_unique<MpdServer>(tracks());
    QVERIFY2(m_mpd->isRunning(), qPrintable(m_mpd->error()));
}

void TestMpdGapless::walk_data()
{
    QTest::addColumn<bool>("usePlaylist");
    QTest::newRow("list order") << false;
    QTest::newRow("playlist order") << true;
}

void TestMpdGapless::walk()
{
    QFETCH(bool, usePlaylist);
    bool ok = false;
    m_mpd->mpc({"-q", "stop"});
    m_mpd->mpc({"-q", "clear"}, &ok);
    QVERIFY(ok);
    DaemonWindow dw(*m_mpd);
    QVERIFY(dw.connect());
    QCOMPARE(dw.files().size(), kSongs);

    // The order the walk must take: the list's, or a playlist that steps through it by sevens.
    QStringList order;
    for (int i = 0; i < kSongs; ++i)
        order << (usePlaylist ? walkFile(i * 7 % kSongs + 1) : dw.files().at(i));
    QStringList titles;
    QObject::connect(dw.w, &frmMain::trackTitleShown, dw.w, [&titles](const QString &t) { titles << t; });

    const qsizetype logStart = m_mpd->log().size();
    if (usePlaylist) {
        for (const QString &file : std::as_const(order))
            dw.w->lstPlaylist->entries()->append(file.toUtf8());
        dw.w->chkUsePlaylist->setChecked(true);
        dw.w->lstPlaylist->setListIndex(0);
        dw.w->lstPlaylist_DblClick();
    } else {
        dw.play(order.first());
    }
    // Looked at every 50 ms, as the log grows: a tighter loop would take the time the window needs.
    // Looked at every 50 ms, as the log grows: a tighter loop would take the time the window needs.
    QDeadlineTimer deadline(kSongs * kSeconds * 1000 + 15000);
    while (m_mpd->playedSince(logStart).size() < kSongs && !deadline.hasExpired())
        QTest::qWait(50);
    QVERIFY2(m_mpd->playedSince(logStart).size() >= kSongs, qPrintable(m_mpd->playedSince(logStart).join(u' ')));
    const QByteArray log = m_mpd->log().mid(logStart);
    m_mpd->mpc({"-q", "stop"});

    QCOMPARE(m_mpd->playedSince(logStart).mid(0, kSongs), order);
    QCOMPARE(titles.mid(0, kSongs).size(), kSongs);
    for (int i = 0; i < kSongs; ++i)
        QCOMPARE(titles.at(i), QStringLiteral("Tones \u2013 Walk %1").arg(order.at(i).mid(5, 2).toInt()));
    // Up to the end of the twentieth song, as the daemon tells it.
    const QByteArray walked = log.left(log.indexOf("player: played \"" + order.last().toUtf8()));
    QCOMPARE(walked.count("playlist: play "), 1);
    QCOMPARE(walked.count("playlist: stop"), 0);
    QCOMPARE(walked.count("output: opened"), 1);
    // What Quillory added has left the queue once played: at most the song now and the one after it.
    QVERIFY(m_mpd->mpc({"playlist"}).count('\n') <= 1);
    QVERIFY(dw.fixture.dialogs.shown.isEmpty());
}

QTEST_MAIN(TestMpdGapless)
#include "tst_mpdgapless.moc"
