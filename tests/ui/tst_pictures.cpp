// Where the pictures come from. On a screen of two device pixels to the pixel (the test runs with
// QT_SCALE_FACTOR=2) the faces and the background come from the twice-size pictures, pixel for pixel,
// while the window keeps its size and layout in twips; which file is read at which ratio; and which
// folder holds them, beside the program or installed.
#include "WindowFixture.h"

#include "ui/PictureButton.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

// How many pixels of the two pictures differ; -1 when their sizes do.
int differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column)
            count += x.pixel(column, row) != y.pixel(column, row);
    return count;
}

QImage sourcePicture(const QString &name)
{
    return QImage(QDir(sourceImagesDir()).filePath(name));
}

} // namespace

class TestPictures : public QObject
{
    Q_OBJECT

private slots:
    void windowShowsTwiceSizePictures();
    void pictureChoice_data();
    void pictureChoice();
    void folder();
};

void TestPictures::windowShowsTwiceSizePictures()
{
    WindowFixture fixture;
    fixture.storeTarget("h", "1");
    frmMain &w = fixture.create();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.devicePixelRatioF(), 2.0);

    // Size and layout as on any screen.
    QCOMPARE(w.Width(), frmMain::kUnfoldedWidth);
    QCOMPARE(w.Height(), frmMain::kShortHeight);
    QCOMPARE(w.size(), QSize(726, 91));
    QCOMPARE(w.cmdConnect->geometry(), QRect(384, 10, 122, 31));
    QCOMPARE(w.cmdUp->geometry(), QRect(306, 44, 61, 17));
    QCOMPARE(w.cmdConnect->sizeHint(), QSize(122, 31));

    // The Connect face is connect_1@2x.gif itself, not connect_1.gif blown up (looked at without the
    // connection's mark).
    w.cmdConnect->setMark(QColor());
    const QImage face = w.cmdConnect->grab().toImage();
    QCOMPARE(face.size(), QSize(244, 62));
    QCOMPARE(differingPixels(face, sourcePicture("connect_1@2x.gif")), 0);
    const QImage blownUp = sourcePicture("connect_1.gif").scaled(244, 62);
    QVERIFY(differingPixels(face, blownUp) > 500);

    // And so is the face a swap brings.
    w.cmdConnect->ShowPicture(w.cmdConnect->activePicture());
    QCOMPARE(differingPixels(w.cmdConnect->grab().toImage(), sourcePicture("connect_2@2x.gif")), 0);

    // The background too, where no control covers it: the name plate right of Connect.
    const QRect plate(2 * 390, 2 * 45, 2 * 110, 2 * 40);
    QCOMPARE(differingPixels(w.grab().toImage().copy(plate), sourcePicture("bg@2x.gif").copy(plate)), 0);
}

void TestPictures::pictureChoice_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QByteArray>("twin"); // what pic@2x.gif holds: "picture", "junk" or "" for no file
    QTest::addColumn<bool>("twinShown");

    QTest::newRow("1x screen") << 1.0 << QByteArray("picture") << false;
    QTest::newRow("just under 1.5") << 1.49 << QByteArray("picture") << false;
    QTest::newRow("1.5") << 1.5 << QByteArray("picture") << true;
    QTest::newRow("2") << 2.0 << QByteArray("picture") << true;
    QTest::newRow("3") << 3.0 << QByteArray("picture") << true;
    QTest::newRow("no twin") << 2.0 << QByteArray() << false;
    QTest::newRow("unreadable twin") << 2.0 << QByteArray("junk") << false;
}

void TestPictures::pictureChoice()
{
    QFETCH(qreal, ratio);
    QFETCH(QByteArray, twin);
    QFETCH(bool, twinShown);

    QTemporaryDir dir;
    QImage small(4, 3, QImage::Format_RGB32);
    small.fill(Qt::red);
    QVERIFY(small.save(QDir(dir.path()).filePath("pic.gif"), "PNG"));
    const QString twinPath = QDir(dir.path()).filePath("pic@2x.gif");
    if (twin == "picture") {
        QImage large(8, 6, QImage::Format_RGB32);
        large.fill(Qt::blue);
        QVERIFY(large.save(twinPath, "PNG"));
    } else if (twin == "junk") {
        QFile junk(twinPath);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a picture");
    }

    const QImage image = readPicture(QDir(dir.path()).filePath("pic.gif"), ratio);
    QVERIFY(!image.isNull());
    QCOMPARE(QColor(image.pixel(0, 0)), twinShown ? QColor(Qt::blue) : QColor(Qt::red));
    QCOMPARE(image.devicePixelRatio(), twinShown ? 2.0 : 1.0);
    QCOMPARE(image.deviceIndependentSize().toSize(), QSize(4, 3)); // painted at the same size either way
}

// Images beside the program wins (the build tree, a copy run from its own folder); without it the
// program is an installed one and reads the data folder, found from its own folder.
void TestPictures::folder()
{
    QTemporaryDir prefix;
    const QDir usr(prefix.path());
    QVERIFY(usr.mkpath("bin") && usr.mkpath("share/quillory/Images"));
    QCOMPARE(picturesFolder(usr.filePath("bin")), usr.filePath("share/quillory/Images"));

    QVERIFY(usr.mkpath("bin/Images"));
    QCOMPARE(picturesFolder(usr.filePath("bin")), usr.filePath("bin/Images"));
}

QTEST_MAIN(TestPictures)
#include "tst_pictures.moc"
