#include "ui/PlayerStateView.h"

#include "connection/ConnectionSettings.h"
#include "connection/SettingsStore.h"
#include "connection/Winsock.h"
#include "mpd/MpdStatus.h"
#include "ui/PictureButton.h"
#include "ui/TrackProgress.h"
#include "ui/frmMain.h"

#include <QEvent>
#include <QLabel>

#include <cmath>

namespace {

// Under the title, within the top bar: the bar on the left, the time text at the title's right edge.
const QRect kProgressRect(32, 84, 196, 4);
const QRect kTimeRect(231, 81, 60, 10);

} // namespace

PlayerStateView::PlayerStateView(frmMain *window, SettingsStore *settings)
    : QObject(window), m_window(window), m_settings(settings), m_mpd(new MpdStatus(this))
{
    m_progress = new TrackProgress(window);
    m_progress->setObjectName(QStringLiteral("sldPosition"));
    m_progress->setGeometry(kProgressRect);
    m_progress->setAccessibleName(tr("Position"));
    m_progress->hide();

    m_time = new QLabel(window);
    m_time->setObjectName(QStringLiteral("lblTime"));
    m_time->setGeometry(kTimeRect);
    m_time->setTextFormat(Qt::PlainText);
    m_time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_time->setAutoFillBackground(true);
    {
        QPalette palette = m_time->palette();
        palette.setColor(QPalette::Window, QColor(128, 128, 128));
        palette.setColor(QPalette::WindowText, Qt::black);
        m_time->setPalette(palette);
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(9);
        font.setBold(true);
        m_time->setFont(font);
    }
    m_time->hide();

    m_tick.setSingleShot(true);
    connect(&m_tick, &QTimer::timeout, this, &PlayerStateView::showTime);
    m_volumeShown.setSingleShot(true);
    m_volumeShown.setInterval(kVolumeShownMs);
    connect(&m_volumeShown, &QTimer::timeout, this, &PlayerStateView::showTime);

    connect(window->Winsock, &Winsock::connected, this, &PlayerStateView::connectionUp);
    connect(window->Winsock, &Winsock::closed, this, &PlayerStateView::connectionDown);
    // The user's own disconnect raises no event: the transport buttons going off tell it.
    window->cmdPlay->installEventFilter(this);
    connect(m_mpd, &MpdStatus::upChanged, this, &PlayerStateView::faceChanged);
    connect(m_mpd, &MpdStatus::changed, this, &PlayerStateView::faceChanged);
    connect(window, &frmMain::trackTitleShown, this, &PlayerStateView::titleShown);
    connect(m_progress, &TrackProgress::seekRequested, m_mpd, [this](int seconds) { m_mpd->seek(seconds); });
}

PlayerStateView::~PlayerStateView() = default;

void PlayerStateView::setDiscoveredMpdPort(quint16 port)
{
    m_mpd->setDiscoveredPort(port);
}

bool PlayerStateView::eventFilter(QObject *watched, QEvent *event)
{
    // The type first: while the window is being destroyed its buttons' last events come here, and the
    // window is no longer a frmMain to ask.
    if (event->type() == QEvent::EnabledChange && watched == m_window->cmdPlay && !m_window->cmdPlay->isEnabled()
        && m_window->Winsock->State() != Winsock::sckConnected)
        connectionDown();
    return QObject::eventFilter(watched, event);
}

// The player is reached: its MPD face is looked for on the same host, once.
void PlayerStateView::connectionUp()
{
    int port = -1;
    if (m_settings) {
        const std::optional<QString> stored = m_settings->GetSetting(settings::kSection, kMpdPortKey, settings::kNotSet);
        bool ok = false;
        const int value = stored ? stored->trimmed().toInt(&ok) : -1;
        if (ok && value >= 0 && value <= 65535)
            port = value;
    }
    // A music daemon as the player is its own face, read with the password it took.
    m_mpd->setPassword(m_window->Winsock->mpdPassword());
    if (m_window->Winsock->playerSpeaksMpd())
        port = m_window->strTargetPort.toInt();
    m_mpd->setConfiguredPort(port);
    m_mpd->start(m_window->strTargetIP);
}

void PlayerStateView::connectionDown()
{
    m_mpd->stop();
}

void PlayerStateView::faceChanged()
{
    const bool up = m_mpd->isUp();
    m_progress->setVisible(up);
    m_time->setVisible(up);
    const int volume = up ? m_mpd->status().volume : -1;
    if (volume != m_volume) {
        const bool first = m_volume < 0;
        m_volume = volume;
        if (volume >= 0 && !first)
            showVolume(volume);
        const QString level = volume >= 0 ? tr(" (volume %1%)").arg(volume) : QString();
        m_window->cmdUp->setToolTip(tr("Volume up") + level);
        m_window->cmdDown->setToolTip(tr("Volume down") + level);
        const QString description = volume >= 0 ? tr("Volume %1%").arg(volume) : QString();
        m_window->cmdUp->setAccessibleDescription(description);
        m_window->cmdDown->setAccessibleDescription(description);
    }
    const bool paused = up && m_mpd->status().state == mpd::PlayState::Paused;
    if (paused != m_paused) {
        m_paused = paused;
        QPalette palette = m_window->lblTrack->palette();
        palette.setColor(QPalette::WindowText, paused ? QColor(72, 72, 72) : QColor(Qt::black));
        m_window->lblTrack->setPalette(palette);
        QFont font = m_window->lblTrack->font();
        font.setItalic(paused);
        m_window->lblTrack->setFont(font);
    }
    if (!up) {
        m_tick.stop();
        m_volumeShown.stop();
        m_songKey.clear();
        return;
    }
    applyTitle();
    showTime();
}

// The bar and the time text as they stand now; while the song plays, again at the next whole second.
void PlayerStateView::showTime()
{
    if (!m_mpd->isUp())
        return;
    const mpd::PlayerStatus &status = m_mpd->status();
    const double elapsed = m_mpd->elapsed();
    const double duration = status.duration;
    m_progress->setEnabled(duration > 0);
    if (!m_progress->isDragging()) {
        m_progress->setRange(0, duration > 0 ? int(std::ceil(duration)) : 0);
        m_progress->setValue(elapsed > 0 ? int(elapsed) : 0);
    }
    const QString state = status.state == mpd::PlayState::Paused    ? tr("Paused")
                        : status.state == mpd::PlayState::Playing   ? tr("Playing")
                                                                    : tr("Stopped");
    const QString time = elapsed < 0 ? QString()
                       : duration > 0 ? mpd::formatTime(elapsed) + QStringLiteral(" / ") + mpd::formatTime(duration)
                                      : mpd::formatTime(elapsed);
    m_progress->setAccessibleDescription(time.isEmpty() ? state : state + QStringLiteral(", ") + time);
    if (!m_volumeShown.isActive()) {
        m_time->setText(status.state == mpd::PlayState::Paused && !time.isEmpty() ? QStringLiteral("\u2016 ") + time : time);
        m_time->setAccessibleName(tr("Time"));
        m_time->setAccessibleDescription(m_progress->accessibleDescription());
    }
    if (status.state == mpd::PlayState::Playing && elapsed >= 0) {
        const double toNext = 1.0 - (elapsed - std::floor(elapsed));
        m_tick.start(qBound(50, int(toNext * 1000) + 5, 1000));
    } else {
        m_tick.stop();
    }
}

void PlayerStateView::showVolume(int percent)
{
    m_time->setText(tr("Vol %1%").arg(percent));
    m_time->setAccessibleDescription(tr("Volume %1%").arg(percent));
    m_volumeShown.start();
}

// The window's own title came: where the face knows the same song's artist, both are shown.
void PlayerStateView::titleShown(const QString &title)
{
    if (!m_mpd->isUp())
        return;
    const mpd::Song &song = m_mpd->song();
    if (!song.artist.isEmpty() && title == song.title)
        m_window->lblTrack->setText(mpd::displayTitle(song));
}

// A new song on the face, or its tags read once it has started: its name as the tags give it. A song
// without a title tag leaves the title that came with its start (the player's own, from the file's
// name), which a bare file name would only make worse.
void PlayerStateView::applyTitle()
{
    const mpd::Song &song = m_mpd->song();
    const QString key = QString::number(song.id) + u'\n' + song.file + u'\n' + song.title + u'\n' + song.artist;
    if (key == m_songKey)
        return;
    m_songKey = key;
    if (!song.title.isEmpty())
        m_window->lblTrack->setText(mpd::displayTitle(song));
}
