#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QPixmap>

// Reads a picture file from disk, deciding its format by its content; a null image when it cannot.
// For a screen of 1.5 device pixels per pixel or more it reads the file's twin drawn at twice the
// size (bg@2x.gif beside bg.gif) when there is one, marked so that it paints at the same size,
// sharper; without a readable twin it reads the file itself.
QImage readPicture(const QString &path, qreal devicePixelRatio = 1.0);

// The picture at `path` as readPicture() gives it, decoded once and kept while the file (and its
// twin drawn at twice the size) keeps its size and modification time: a picture replaced on disk
// shows at the next swap, and an unchanged one is not decoded again. A null pixmap when it cannot
// be read. For the user-interface thread.
QPixmap cachedPicture(const QString &path, qreal devicePixelRatio = 1.0);

// Decodes the pictures side by side, into the cache of cachedPicture(), so that start-up does not
// read one file after another.
void preloadPictures(const QStringList &paths, qreal devicePixelRatio = 1.0);

// The folder that holds the pictures: Images beside the program, as in the build tree or a copy
// run from its own folder; otherwise the installed share/quillory/Images, found relative to the
// program so that an installation moved as a whole still finds it.
QString picturesFolder(const QString &programDir);

// A command button whose face is a GIF read from the Images folder. Its click signal comes when the
// mouse is released over it or it is activated from the keyboard (Space, Return or keypad Enter);
// MouseUp follows every mouse release that the button receives (any mouse button, inside or outside),
// after the click's slots have returned. Keyboard activation gives the click alone.
class PictureButton : public QAbstractButton
{
    Q_OBJECT

public:
    PictureButton(const QString &imagesDir, const QString &baseName, QWidget *parent = nullptr);

    QString baseName() const { return m_baseName; }
    QString restPicture() const { return m_baseName + QStringLiteral("_1.gif"); }
    QString activePicture() const { return m_baseName + QStringLiteral("_2.gif"); }
    // The file last shown, for the curious; the face itself is the only state that matters.
    QString shownPicture() const { return m_shown; }

    // Makes the file its face: decoded anew when the file changed since it was last decoded (see
    // cachedPicture()). A file that cannot be read leaves the face as it was.
    bool ShowPicture(const QString &fileName);

    // Tells assistive technology that the button stands for something on or off (random mode, an open
    // connection), and which. The face does not follow it, and a click never flips it by itself: only
    // the program's own call does.
    void setOnOffState(bool on);

    // A tag text that handlers keep on the button.
    QString Tag;

    QSize sizeHint() const override;

signals:
    void Click();
    void MouseUp(Qt::MouseButton button);
    // Every face change, with the file name; lets tests follow the order of swaps.
    void pictureShown(const QString &fileName);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void nextCheckState() override;

private:
    QString m_imagesDir;
    QString m_baseName;
    QString m_shown;
    QPixmap m_face;
};
