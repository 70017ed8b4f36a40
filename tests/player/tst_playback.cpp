// Playback on its own: files named by the file system's bytes, whatever they hold.
#include "playback.h"
#include "tonefile.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gst/gst.h>

#include <cstdio>

class TestPlayback : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void playsAnyFileName_data();
    void playsAnyFileName();

private:
    QTemporaryDir m_scratch;
    QString m_tone; // an Ogg Vorbis tone to copy under each name
};

void TestPlayback::initTestCase()
{
    gst_init(nullptr, nullptr);
    QVERIFY(m_scratch.isValid());
    const QString path = m_scratch.filePath(QStringLiteral("tone.ogg"));
    QCOMPARE(encodeTone(path, "vorbisenc ! oggmux", 2), QByteArray());
    m_tone = path;
}

void TestPlayback::playsAnyFileName_data()
{
    QTest::addColumn<QByteArray>("name"); // the bytes of the file name

    QTest::newRow("Latin-1 byte, not UTF-8") << QByteArray("caf\xe9.ogg");
    QTest::newRow("UTF-8 in several scripts") << QByteArray("Café – 日本語.ogg");
    QTest::newRow("bytes that mean something in a URI") << QByteArray("100% #1 ?a=b&c.ogg");
    QTest::newRow("a line feed") << QByteArray("two\nlines.ogg");
}

// The name goes to GStreamer as bytes: a URI built from decoded text would name another file.
void TestPlayback::playsAnyFileName()
{
    QFETCH(QByteArray, name);

    const QByteArray path = QFile::encodeName(m_scratch.path()) + '/' + name;
    QVERIFY(QFile::copy(m_tone, m_scratch.filePath(QStringLiteral("copy.ogg"))));
    QCOMPARE(std::rename(QFile::encodeName(m_scratch.filePath(QStringLiteral("copy.ogg"))).constData(),
                         path.constData()),
             0);

    QString error;
    const std::unique_ptr<Playback> playback = Playback::create(QStringLiteral("fakesink sync=false"), &error);
    QVERIFY2(playback, qPrintable(error));
    QSignalSpy started(playback.get(), &Playback::started);
    QSignalSpy ended(playback.get(), &Playback::ended);
    QSignalSpy failed(playback.get(), &Playback::failed);
    playback->playFile(path);
    QVERIFY(QTest::qWaitFor([&] { return ended.size() > 0 || failed.size() > 0; }, 10000));
    QCOMPARE(failed.size() ? failed.first().first().toString() : QString(), QString());
    QCOMPARE(started.size(), 1);
    QCOMPARE(ended.size(), 1);
}

QTEST_GUILESS_MAIN(TestPlayback)
#include "tst_playback.moc"
