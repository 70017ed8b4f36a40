#include "mediacatalog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// A media folder with links in and out of it, inside a scratch folder that also holds a
// file outside the media folder.
class TestMediaCatalog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void scanSkipsLinksThatLeave();
    void resolve_data();
    void resolve();
    void fallbackTitle_data();
    void fallbackTitle();

private:
    void makeFile(const QString &relativePath);
    void makeLink(const QString &target, const QString &relativeLink);

    QTemporaryDir m_scratch;
    QString m_root;
};

void TestMediaCatalog::makeFile(const QString &relativePath)
{
    const QString path = m_scratch.filePath(relativePath);
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

void TestMediaCatalog::makeLink(const QString &target, const QString &relativeLink)
{
    QVERIFY(QFile::link(target, m_scratch.filePath(relativeLink)));
}

void TestMediaCatalog::initTestCase()
{
    QVERIFY(m_scratch.isValid());
    makeFile(QStringLiteral("outside.ogg"));
    makeFile(QStringLiteral("outside/other.ogg"));
    makeFile(QStringLiteral("media/song.ogg"));
    makeFile(QStringLiteral("media/sub/inner.flac"));
    makeLink(m_scratch.filePath(QStringLiteral("outside.ogg")), QStringLiteral("media/link-out.ogg"));
    makeLink(m_scratch.filePath(QStringLiteral("media/song.ogg")), QStringLiteral("media/link-in.ogg"));
    makeLink(m_scratch.filePath(QStringLiteral("outside")), QStringLiteral("media/linked-folder"));
    makeLink(m_scratch.filePath(QStringLiteral("media/sub")), QStringLiteral("media/sub-again"));
    m_root = QFileInfo(m_scratch.filePath(QStringLiteral("media"))).canonicalFilePath();
}

void TestMediaCatalog::scanSkipsLinksThatLeave()
{
    const QList<QByteArray> expected{"link-in.ogg", "song.ogg", "sub/inner.flac"};
    QCOMPARE(MediaCatalog::scan(m_root), expected);
}

void TestMediaCatalog::resolve_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("expectedPath"); // relative to the media folder; empty when refused

    QTest::newRow("plain file") << QByteArray("song.ogg") << QStringLiteral("song.ogg");
    QTest::newRow("nested file") << QByteArray("sub/inner.flac") << QStringLiteral("sub/inner.flac");
    QTest::newRow("link inside plays its target") << QByteArray("link-in.ogg") << QStringLiteral("song.ogg");
    QTest::newRow("redundant parts") << QByteArray("./sub//inner.flac") << QStringLiteral("sub/inner.flac");
    QTest::newRow("dot-dot to the parent") << QByteArray("../outside.ogg") << QString();
    QTest::newRow("dot-dot that comes back in") << QByteArray("sub/../song.ogg") << QString();
    QTest::newRow("absolute path") << QByteArray("/etc/passwd") << QString();
    QTest::newRow("link that leads outside") << QByteArray("link-out.ogg") << QString();
    QTest::newRow("file in a linked folder outside") << QByteArray("linked-folder/other.ogg") << QString();
    QTest::newRow("missing file") << QByteArray("missing.ogg") << QString();
    QTest::newRow("folder") << QByteArray("sub") << QString();
    QTest::newRow("the media folder itself") << QByteArray(".") << QString();
    QTest::newRow("empty name") << QByteArray() << QString();
    QTest::newRow("NUL byte") << QByteArray("song.ogg\0x", 10) << QString();
}

void TestMediaCatalog::resolve()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, expectedPath);

    const MediaCatalog::Resolution resolution = MediaCatalog::resolve(m_root, name);
    if (expectedPath.isEmpty()) {
        QVERIFY(resolution.path.isEmpty());
        QVERIFY(!resolution.refusal.isEmpty());
    } else {
        QCOMPARE(resolution.path, m_root + u'/' + expectedPath);
        QCOMPARE(resolution.refusal, QByteArray());
    }
}

void TestMediaCatalog::fallbackTitle_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("title");

    QTest::newRow("folder and extension go") << QByteArray("Album/Song.ogg") << QByteArray("Song");
    QTest::newRow("only the last extension goes") << QByteArray("a.b.flac") << QByteArray("a.b");
    QTest::newRow("no extension") << QByteArray("dir.d/README") << QByteArray("README");
    QTest::newRow("leading dot is no extension") << QByteArray(".ogg") << QByteArray(".ogg");
}

void TestMediaCatalog::fallbackTitle()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, title);
    QCOMPARE(MediaCatalog::fallbackTitle(name), title);
}

QTEST_GUILESS_MAIN(TestMediaCatalog)
#include "tst_mediacatalog.moc"
