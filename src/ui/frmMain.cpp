#include "ui/frmMain.h"

#include "connection/ConnectionSettings.h"
#include "connection/RememberedPlayers.h"
#include "connection/SettingsStore.h"
#include "connection/Winsock.h"
#include "mpd/MpdPasswords.h"
#include "ui/ClickLabel.h"
#include "ui/Dialogs.h"
#include "ui/ListBox.h"
#include "ui/PictureButton.h"
#include "ui/PlayerStateView.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QMimeData>
#include <QDir>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

namespace {

// Rounds to the nearest pixel, so not every size survives the way back: 380 twips become 25
// pixels, which would be 375 twips.
int toPixels(int twips)
{
    return qRound(twips / double(frmMain::kTwipsPerPixel));
}

// Each of the four values is rounded by itself, so a left of 143 twips becomes 10 pixels and a
// width of 915 becomes 61, wherever the control stands.
QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(toPixels(left), toPixels(top), toPixels(width), toPixels(height));
}

const QString kPlaylistTip =
    QStringLiteral("This is the playlist, drag files from the window above to add it to the list.");

} // namespace

frmMain::frmMain(const frmMainServices &services, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_services(services)
    , m_transfer(services.installed ? QString() : services.programDir, services.fallbackDir,
                 services.settings ? ListLimits::read(*services.settings) : ListLimits())
{
    setWindowTitle(QStringLiteral("Quillory"));
    // The program's icon is the application's, set at start; a window made without it has its own.
    if (QApplication::windowIcon().isNull())
        setWindowIcon(QIcon(QStringLiteral(":/quillory.ico")));
    // The built-in background is decoded only if the window is painted with no other (paintEvent).
    setFixedSize(toPixels(kUnfoldedWidth), toPixels(6000));

    const QString images = imagesDir();
    auto button = [&](const char *name, const char *base, const QString &accessible, QRect geometry, bool enabled) {
        auto *b = new PictureButton(images, QString::fromLatin1(base), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAccessibleName(accessible);
        b->setToolTip(accessible);
        b->setGeometry(geometry);
        b->setEnabled(enabled);
        return b;
    };

    // Created in tab order.
    cmdBack = button("cmdBack", "back", tr("Back"), twipsRect(480, 143, 915, 465), false);
    cmdDown = button("cmdDown", "down", tr("Volume down"), twipsRect(4590, 960, 915, 255), false);
    cmdUp = button("cmdUp", "up", tr("Volume up"), twipsRect(4590, 660, 915, 255), false);
    cmdNext = button("cmdNext", "next", tr("Next"), twipsRect(4590, 143, 915, 465), false);
    cmdStop = button("cmdStop", "stop", tr("Stop"), twipsRect(3480, 143, 915, 465), false);
    cmdPlay = button("cmdPlay", "play", tr("Play"), twipsRect(1560, 143, 915, 465), false);

    lblTrack = new QLabel(this);
    lblTrack->setObjectName(QStringLiteral("lblTrack"));
    lblTrack->setGeometry(twipsRect(480, 660, 3885, 555));
    lblTrack->setTextFormat(Qt::PlainText); // titles come from the network
    lblTrack->setWordWrap(true);
    lblTrack->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblTrack->setAutoFillBackground(true);
    {
        QPalette palette = lblTrack->palette();
        palette.setColor(QPalette::Window, QColor(128, 128, 128));
        palette.setColor(QPalette::WindowText, Qt::black);
        lblTrack->setPalette(palette);
        QFont font(QStringLiteral("Arial"));
        font.setPointSizeF(8.25);
        font.setBold(true);
        lblTrack->setFont(font);
    }

    cmdPause = button("cmdPause", "pause", tr("Pause"), twipsRect(2520, 143, 915, 465), false);

    lstFiles = new ListBox(this);
    lstFiles->setObjectName(QStringLiteral("lstFiles"));
    lstFiles->setGeometry(twipsRect(180, 1500, 10515, 1815));
    lstFiles->setDragSource(true);
    lstFiles->setAccessibleName(tr("Remote files"));

    lblHide = new ClickLabel(QStringLiteral(">>"), this);
    lblHide->setObjectName(QStringLiteral("lblHide"));
    lblHide->setGeometry(twipsRect(0, 540, 420, 165));
    lblHide->setTextFormat(Qt::PlainText);
    {
        QPalette palette = lblHide->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        lblHide->setPalette(palette);
    }
    lblHide->setAccessibleName(tr("Fold"));

    cmdExit = button("cmdExit", "exit", tr("Exit"), twipsRect(9780, 720, 915, 465), true);
    cmdAbout = button("cmdAbout", "about", tr("About"), twipsRect(9780, 143, 915, 465), true);
    cmdPlaylist = button("cmdPlaylist", "playlist", tr("Playlist"), twipsRect(7770, 143, 1830, 465), true);
    cmdSettings = button("cmdSettings", "settings", tr("Settings"), twipsRect(7770, 720, 1830, 465), true);
    cmdConnect = button("cmdConnect", "connect", tr("Connect"), twipsRect(5760, 150, 1830, 465), true);
    cmdRandomize = button("cmdRandomize", "randomize", tr("Random mode"), twipsRect(8880, 5370, 1830, 465), false);
    cmdRefresh = button("cmdRefresh", "refresh", tr("Refresh"), twipsRect(6870, 5370, 1830, 465), false);

    lstPlaylist = new ListBox(this);
    lstPlaylist->setObjectName(QStringLiteral("lstPlaylist"));
    lstPlaylist->setGeometry(twipsRect(180, 3420, 10515, 1815));
    lstPlaylist->setDropTarget(true);
    lstPlaylist->setToolTip(kPlaylistTip);
    lstPlaylist->setAccessibleName(tr("Playlist"));

    chkUsePlaylist = new QCheckBox(QStringLiteral("Use Playlist"), this);
    chkUsePlaylist->setObjectName(QStringLiteral("chkUsePlaylist"));
    chkUsePlaylist->setGeometry(twipsRect(180, 5250, 1095, 285));
    {
        // Small enough for the caption to fit the box's 73 pixels.
        QFont font = chkUsePlaylist->font();
        font.setPixelSize(10);
        chkUsePlaylist->setFont(font);
        chkUsePlaylist->setStyleSheet(QStringLiteral("QCheckBox { spacing: 2px; }"));
    }

    Winsock = new ::Winsock(this);
    Winsock->setObjectName(QStringLiteral("Winsock"));
    setUpMpdPasswords();
    m_connection = new ConnectionState(this);
    m_connection->setBackoff(services.reconnectFirstMs, services.reconnectLongestMs);
    stateView = new PlayerStateView(this, services.settings);
    setUpPlayers();

    QWidget *previous = nullptr;
    for (QWidget *w : std::initializer_list<QWidget *>{cmdBack, cmdDown, cmdUp, cmdNext, cmdStop, cmdPlay, lblTrack,
                                                        cmdPause, lstFiles, lblHide, cmdExit, cmdAbout, cmdPlaylist,
                                                        cmdSettings, cmdConnect, cmdRandomize, cmdRefresh, lstPlaylist,
                                                        chkUsePlaylist}) {
        if (previous)
            setTabOrder(previous, w);
        previous = w;
    }

    // Assistive technology hears whether random mode is on and whether the connection is open. The
    // Connect button's state follows the connection before the handlers of its events, which may open a
    // box, and again after them and after the clicks that can open or close it.
    cmdRandomize->setOnOffState(false);
    cmdRandomize->setFaceReturnsToRest(false); // its face shows random mode
    const auto showConnection = [this] { cmdConnect->setOnOffState(Winsock->State() == ::Winsock::sckConnected); };
    showConnection();
    connect(Winsock, &::Winsock::connected, this, showConnection);
    connect(Winsock, &::Winsock::closed, this, showConnection);
    connect(Winsock, &::Winsock::error, this, showConnection);

    showConnectionState(m_connection->state());
    connect(m_connection, &ConnectionState::stateChanged, this, &frmMain::showConnectionState);
    connect(m_connection, &ConnectionState::retryDue, this, &frmMain::retryConnection);

    // Shell.
    connect(cmdPlaylist, &PictureButton::Click, this, &frmMain::cmdPlaylist_Click);
    connect(lblHide, &ClickLabel::Click, this, &frmMain::lblHide_Click);
    connect(cmdAbout, &PictureButton::Click, this, &frmMain::cmdAbout_Click);
    connect(cmdExit, &PictureButton::Click, this, &frmMain::cmdExit_Click);
    // Connection.
    connect(cmdSettings, &PictureButton::Click, this, &frmMain::cmdSettings_Click);
    connect(cmdConnect, &PictureButton::Click, this, &frmMain::cmdConnect_Click);
    connect(Winsock, &::Winsock::connected, this, &frmMain::Winsock_Connect);
    connect(Winsock, &::Winsock::closed, this, &frmMain::Winsock_Close);
    connect(Winsock, &::Winsock::error, this, &frmMain::Winsock_Error);
    // Protocol.
    connect(Winsock, &::Winsock::dataArrival, this, &frmMain::Winsock_DataArrival);
    connect(cmdRefresh, &PictureButton::Click, this, &frmMain::cmdRefresh_Click);
    connect(cmdPlay, &PictureButton::Click, this, &frmMain::cmdPlay_Click);
    connect(cmdPause, &PictureButton::Click, this, &frmMain::cmdPause_Click);
    connect(cmdStop, &PictureButton::Click, this, &frmMain::cmdStop_Click);
    connect(cmdUp, &PictureButton::Click, this, &frmMain::cmdUp_Click);
    connect(cmdDown, &PictureButton::Click, this, &frmMain::cmdDown_Click);
    // Playlist and navigation.
    connect(lstFiles, &ListBox::DblClick, this, &frmMain::lstFiles_DblClick);
    connect(lstPlaylist, &ListBox::DblClick, this, &frmMain::lstPlaylist_DblClick);
    connect(lstFiles, &ListBox::KeyDown, this, &frmMain::lstFiles_KeyDown);
    connect(lstPlaylist, &ListBox::KeyPress, this, &frmMain::lstPlaylist_KeyPress);
    connect(lstPlaylist, &ListBox::OLEDragDrop, this, &frmMain::lstPlaylist_OLEDragDrop);
    connect(cmdNext, &PictureButton::Click, this, &frmMain::cmdNext_Click);
    connect(cmdBack, &PictureButton::Click, this, &frmMain::cmdBack_Click);
    connect(cmdRandomize, &PictureButton::Click, this, &frmMain::cmdRandomize_Click);

    for (PictureButton *b : {cmdConnect, cmdSettings})
        connect(b, &PictureButton::Click, this, showConnection);
    connect(Winsock, &::Winsock::connected, this, showConnection);
    connect(Winsock, &::Winsock::closed, this, showConnection);
    connect(Winsock, &::Winsock::error, this, showConnection);

    // The release handler of every picture button but Randomize (cmdBack_MouseUp and its twelve twins):
    // whatever mouse button, wherever released, the at-rest face comes back. Randomize's face shows
    // random mode instead.
    for (PictureButton *b : pictureButtons()) {
        if (b == cmdRandomize)
            continue;
        connect(b, &PictureButton::MouseUp, b, [b] { b->ShowPicture(b->restPicture()); });
    }
}

frmMain::~frmMain()
{
    savePlaylistNow();
    Winsock->setPasswords(nullptr);
}

// Form_Load and the release handlers go by this list. A new button left out of it would get no
// face at start-up and would keep its active face after a click.
QList<PictureButton *> frmMain::pictureButtons() const
{
    // The order in which start-up gives them their faces.
    return {cmdBack, cmdPlay, cmdPause, cmdStop, cmdNext, cmdUp, cmdDown, cmdConnect,
            cmdPlaylist, cmdSettings, cmdAbout, cmdExit, cmdRefresh, cmdRandomize};
}

// The same nine buttons that the constructor creates disabled. One missing here would not be woken
// by setTransportEnabled.
QList<PictureButton *> frmMain::transportButtons() const
{
    return {cmdBack, cmdPlay, cmdPause, cmdStop, cmdNext, cmdUp, cmdDown, cmdRefresh, cmdRandomize};
}

// The buttons change one after the other, so whoever listens to their enabled state sees a mixture
// until the loop is through.
void frmMain::setTransportEnabled(bool enabled)
{
    for (PictureButton *b : transportButtons())
        b->setEnabled(enabled);
}

// Pictures come from the program's own folder even when it is installed; only list transfers move
// to fallbackDir then.
QString frmMain::imagesDir() const
{
    return picturesFolder(m_services.programDir);
}

// Dresses the window, loads the target's address and port, asks for either one never set, brings back
// the playlist of the last run, and opens the window short. Each step stands alone: one that fails is
// skipped and the next one runs.
void frmMain::Form_Load()
{
    // Every at-rest face and the background decoded side by side first; the swaps below take them.
    QStringList pictures{QDir(imagesDir()).filePath(QStringLiteral("bg.gif"))};
    for (PictureButton *b : pictureButtons())
        pictures << QDir(imagesDir()).filePath(b->restPicture());
    preloadPictures(pictures, devicePixelRatioF());
    setPicture(pictures.first());
    for (PictureButton *b : pictureButtons())
        b->ShowPicture(b->restPicture());
    intListFile = -1;
    settings::read(*m_services.settings, settings::kIPKey, strTargetIP);
    settings::read(*m_services.settings, settings::kPortKey, strTargetPort);
    // Players found on the network by now are offered first; the prompts are the way to type one in.
    if (strTargetIP != settings::kNotSet || !firstRunChooser())
        askTarget(strTargetIP == settings::kNotSet, strTargetPort == settings::kNotSet);
    restorePlaylist();
    setHeight(kShortHeight);
}

void frmMain::decodePicturesAhead(const QString &programDir)
{
    const QDir images(picturesFolder(programDir));
    QStringList first{images.filePath(QStringLiteral("bg.gif"))};
    QStringList later;
    for (const QString &name : images.entryList({QStringLiteral("*.gif")}, QDir::Files, QDir::Name)) {
        // A twin drawn at twice the size is read with its picture.
        if (name.contains(QLatin1String("@2x")) || name == QLatin1String("bg.gif"))
            continue;
        (name.endsWith(QLatin1String("_1.gif")) ? first : later) << images.filePath(name);
    }
    const QScreen *screen = QGuiApplication::primaryScreen();
    decodeAhead({first, later}, screen ? screen->devicePixelRatio() : 1.0);
}

bool frmMain::setPicture(const QString &path)
{
    const QPixmap picture = cachedPicture(path, devicePixelRatioF());
    if (picture.isNull())
        return false;
    m_background = picture;
    update();
    return true;
}

void frmMain::paintEvent(QPaintEvent *event)
{
    if (m_background.isNull())
        m_background.load(QStringLiteral(":/background.gif"));
    QPainter painter(this);
    // Band by band of the part to paint: across a region with holes (the controls that paint their own
    // background), a picture this size is shared out among helper threads, and the window's first
    // paint would wait for them to start.
    const QRect picture(QPoint(0, 0), m_background.deviceIndependentSize().toSize());
    const qreal ratio = m_background.devicePixelRatio();
    for (const QRect &band : event->region()) {
        painter.fillRect(band, Qt::black);
        const QRect covered = band & picture;
        if (!covered.isEmpty())
            painter.drawPixmap(QRectF(covered), m_background,
                               QRectF(QPointF(covered.topLeft()) * ratio, QSizeF(covered.size()) * ratio));
    }
}

// Docks the window when it is first shown, after the base class has handled the event. Later shows
// leave it where it is.
void frmMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        Form_Resize();
    }
}

// The twips are stored before applySize runs, because applySize and Form_Resize both read them
// back from the members.
void frmMain::setWidth(int twips)
{
    m_widthTwips = twips;
    applySize();
}

void frmMain::setHeight(int twips)
{
    m_heightTwips = twips;
    applySize();
}

// Every size change runs the resize handler before the next statement of its caller.
void frmMain::applySize()
{
    // At least one pixel is kept in each direction: 7 twips would round to 0. The fixed size also
    // keeps the user from resizing the window.
    setFixedSize(qMax(1, toPixels(m_widthTwips)), qMax(1, toPixels(m_heightTwips)));
    // Called directly because Qt holds back the resize event of a hidden widget until it is shown,
    // while callers rely on the docking being done already.
    Form_Resize();
    // The folding loops do not return to the event loop between steps, so update() would show only
    // the last one. repaint() draws each step at once.
    if (isVisible())
        repaint();
}

// Measures the whole screen, including what desktop panels cover. 1920 pixels give 28800 twips,
// and no screen gives 0.
int frmMain::ScreenWidth() const
{
    const QScreen *s = screen();
    return s ? s->geometry().width() * kTwipsPerPixel : 0;
}

// Counted from the left edge of the window's own screen. On a second screen that starts at pixel
// 1920, a window at pixel 3114 is 1194 pixels in, so the result is 17910.
int frmMain::Left() const
{
    const QScreen *s = screen();
    return (x() - (s ? s->geometry().x() : 0)) * kTwipsPerPixel;
}

int frmMain::Top() const
{
    const QScreen *s = screen();
    return (y() - (s ? s->geometry().y() : 0)) * kTwipsPerPixel;
}

void frmMain::Move(int leftTwips, int topTwips)
{
    const QScreen *s = screen();
    if (!s)
        return; // no screen to place on: the move is skipped
    move(s->geometry().x() + toPixels(leftTwips), s->geometry().y() + toPixels(topTwips));
}

// The number is remembered as given, but only vbHourglass has a cursor of its own here. Any other
// value returns to the cursor inherited from the parent or the system.
void frmMain::setMousePointer(int pointer)
{
    m_mousePointer = pointer;
    if (pointer == vbHourglass)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

// Keeps the window's right edge on the screen's right edge and its top on the screen's top.
void frmMain::Form_Resize()
{
    // Folded on a screen 28800 twips wide, the left edge is 28420 twips, rounded to pixel 1895;
    // with the window's 25 pixels it ends exactly at 1920. The move comes before the signal, so
    // listeners find the window in its new place.
    Move(ScreenWidth() - Width(), 0);
    emit resized(Width(), Height());
}

// Shows or hides the lists, in steps of 100 twips.
void frmMain::cmdPlaylist_Click()
{
    cmdPlaylist->ShowPicture(cmdPlaylist->activePicture());
    // Any height but the tall one counts as short, so after an unusual height the opening starts
    // again from kShortHeight.
    if (Height() == kTallHeight) {
        // Runs 6015, 5915 and so on down to 1415. The 50 in the condition stops the loop there,
        // and the line after it makes the last half step to exactly 1365.
        for (int h = kTallHeight; h >= kShortHeight + 50; h -= 100)
            setHeight(h);
        setHeight(kShortHeight);
        cmdPlaylist->Tag = QStringLiteral("FALSE");
    } else {
        // The mirror of the loop above: 1365 up to 5965, then a last step of 50 to 6015. Ending on
        // the exact constant is what lets the next click recognise the state.
        for (int h = kShortHeight; h <= kTallHeight - 50; h += 100)
            setHeight(h);
        setHeight(kTallHeight);
        cmdPlaylist->Tag = QStringLiteral("TRUE");
    }
}

// Folds the window to the left strip at the screen's edge, or unfolds it, in steps of 1000 twips.
// The width is the one the program last set, so 380 twips is recognised although no pixel width is.
void frmMain::lblHide_Click()
{
    if (Width() == kFoldedWidth) {
        // Runs from 380 to 10380, and the last step of 510 follows separately, so that the width
        // ends exactly on kUnfoldedWidth.
        for (int w = kFoldedWidth; w <= kUnfoldedWidth - 510; w += 1000)
            setWidth(w);
        setWidth(kUnfoldedWidth);
        // Folding shortens the window but leaves this Tag alone, so it still tells whether the
        // lists were open. Any value but TRUE leaves the window short.
        if (cmdPlaylist->Tag == QLatin1String("TRUE"))
            setHeight(kTallHeight);
        Move(ScreenWidth() - Width(), Top());
        lblHide->setText(QStringLiteral(">>"));
    } else {
        // Runs from 10890 down to 890, then steps to exactly 380. The test at the top of this
        // function compares with that number.
        for (int w = kUnfoldedWidth; w >= kFoldedWidth + 510; w -= 1000)
            setWidth(w);
        setWidth(kFoldedWidth);
        setHeight(kShortHeight);
        Move(ScreenWidth() - Width(), Top());
        lblHide->setText(QStringLiteral("<<"));
    }
}

void frmMain::cmdAbout_Click()
{
    cmdAbout->ShowPicture(cmdAbout->activePicture());
    const QString text = QStringList{
        QStringLiteral("Quillory v" QUILLORY_VERSION),
        QString(),
        QStringLiteral("Copyright \u00A9 2026 the Quillory developers. Free software under the GNU GPL, version 3 or later."),
        QString(),
        QStringLiteral("Visit the Quillory website at https://quillory.org for news and updates."),
    }.join(QStringLiteral("\r\n"));
    m_services.dialogs->MsgBox(text, MsgButtons::OK, MsgIcon::None, QStringLiteral("About"));
}

void frmMain::endRun()
{
    // Ending at once runs no destructor: the scratch file of a transfer under way goes first, and the
    // playlist's last changes are written.
    m_transfer.giveUp();
    savePlaylistNow();
}

void frmMain::bringToFront()
{
    // Unfolding animates; while a box is up it waits for the box.
    if (Width() == kFoldedWidth && !QApplication::activeModalWidget())
        lblHide_Click();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    if (QWidget *box = QApplication::activeModalWidget()) {
        box->raise();
        box->activateWindow();
    }
}

void frmMain::cmdExit_Click()
{
    cmdExit->ShowPicture(cmdExit->activePicture());
    if (m_services.dialogs->MsgBox(QStringLiteral("Are you sure you want to exit?"), MsgButtons::YesNo, MsgIcon::None,
                                   QStringLiteral("Confirm exit"))
        != MsgResult::Yes)
        return;
    endRun();
    if (m_services.endProgram) {
        m_services.endProgram();
        return;
    }
    // Ends at once: no further handler runs and nothing is sent; the connection ends with the process.
    std::fflush(nullptr);
    std::_Exit(0);
}
