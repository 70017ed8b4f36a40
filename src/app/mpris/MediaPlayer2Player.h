#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QVariantMap>

class Mpris2;
class PictureButton;
class frmMain;

// The MPRIS player interface. Each method is the click handler of the matching button, taken only
// while that button could be clicked; the Can… properties tell which. Position, length, volume and
// seeking come from the player's MPD face where it has one.
class MediaPlayer2Player : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate WRITE setRate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(bool Shuffle READ Shuffle WRITE setShuffle)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(bool CanGoNext READ CanGoNext)
    Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ CanPause)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ CanControl)

public:
    explicit MediaPlayer2Player(Mpris2 *owner);

    QString PlaybackStatus() const;
    QVariantMap Metadata() const;
    bool CanGoNext() const;
    bool CanGoPrevious() const;
    bool CanPlay() const;
    bool CanPause() const;
    // The desktop may always ask; what cannot be done now says so through the Can… properties.
    bool CanControl() const { return true; }
    bool CanSeek() const;
    // The remote player plays at its own speed.
    double Rate() const { return 1.0; }
    void setRate(double) {}
    double Volume() const;
    void setVolume(double volume);
    qlonglong Position() const;
    bool Shuffle() const;
    void setShuffle(bool on);

public slots:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong Offset);
    void SetPosition(const QDBusObjectPath &TrackId, qlonglong Position);
    void OpenUri(const QString &Uri) { Q_UNUSED(Uri) }

signals:
    void Seeked(qlonglong Position);

private:
    // False when the button could not be clicked; the handler has then not run.
    bool click(PictureButton *frmMain::*button, void (frmMain::*handler)());
    // A call the desktop may not make now: no effect, and an error to the caller.
    void refuse();

    Mpris2 *m_owner;
};
