#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QPixmap>

class QTimer;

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
// read one file after another. Those decoded ahead (below) are taken as they are, while their files
// are unchanged.
void preloadPictures(const QStringList &paths, qreal devicePixelRatio = 1.0);

// Starts decoding pictures on another thread and returns at once, batch after batch, the pictures of a
// batch side by side. cachedPicture() and preloadPictures() take what was decoded, waiting for the
// batch that holds the picture asked for if it is not done yet, and read a file again if it changed
// since. Start-up decodes the window's pictures this way while the splash shows.
void decodeAhead(const QList<QStringList> &batches, qreal devicePixelRatio = 1.0);

// The folder that holds the pictures: Images beside the program, as in the build tree or a copy
// run from its own folder; otherwise the installed share/quillory/Images, found relative to the
// program so that an installation moved as a whole still finds it.
QString picturesFolder(const QString &programDir);

// A command button whose face is a GIF read from the Images folder. Its click signal comes when the
// mouse is released over it or when a key that activates it (Space, Return or keypad Enter) is let go;
// MouseUp follows every mouse release that the button receives (any mouse button, inside or outside),
// after the click's slots have returned.
//
// Its face comes back to rest by itself: the active face shows while an activating key is held and
// through the click that its release gives, then the at-rest face returns. An active face shown with
// no key or mouse button down (a media key, a track's end, any handler called directly) returns to rest
// after kBriefActiveMs, but never while a box is open, so that it lasts through the action.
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

    // Off for a button whose faces show a state (random mode) rather than a press: its face then changes
    // only when the program shows another.
    void setFaceReturnsToRest(bool on) { m_returnsToRest = on; }

    static constexpr int kBriefActiveMs = 200;

    // A small round mark in the face's top right corner, in the given colour; an invalid colour shows none.
    // The Connect button shows the connection's state with it.
    void setMark(const QColor &colour);
    QColor mark() const { return m_mark; }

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
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void nextCheckState() override;

private:
    void restAfterBriefly();
    void rest();

    bool m_returnsToRest = true;
    QColor m_mark;
    bool m_keyDown = false; // an activating key was pressed here and not let go yet
    QTimer *m_restTimer = nullptr;
    QString m_imagesDir;
    QString m_baseName;
    QString m_shown;
    QPixmap m_face;
};
