#pragma once

#include "connection/ConnectionState.h"
#include "protocol/ListTransfer.h"

#include <QByteArray>
#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class ClickLabel;
class Dialogs;
class DnsSdBrowser;
class frmChooser;
class RememberedPlayers;
enum class PlayerKind;
struct PlayerChoice;
struct ResolvedService;
class ListBox;
class MpdPasswords;
class PictureButton;
class PlayerStateView;
class PlaylistStore;
class QCheckBox;
class QLabel;
class QMimeData;
class QTimer;
class SettingsStore;
class Winsock;

// What the main window needs from outside: the boxes it shows, the settings store, the folders it
// reads pictures from and collects list transfers in, and where the playlist is kept between runs.
struct frmMainServices
{
    Dialogs *dialogs = nullptr;
    SettingsStore *settings = nullptr;
    QString programDir;       // holds Images/ and the scratch file
    QString fallbackDir;      // where list transfers are collected when programDir is not writable
    bool installed = false;   // list transfers go to fallbackDir only: an installed program's folder is the system's
    std::function<double()> randomDraw; // a number in [0, 1); empty for the program's own generator
    std::function<void()> endProgram;   // ends the program at once; empty for the real end
    PlaylistStore *playlistStore = nullptr; // none: the playlist lives only as long as the window
    // The waits between tries to bring a lost connection back; tests shorten them.
    int reconnectFirstMs = 1000;
    int reconnectLongestMs = 30000;
    DnsSdBrowser *browser = nullptr; // finds players on the network; none: no chooser, nothing remembered
    DnsSdBrowser *mpdBrowser = nullptr; // finds music daemons on the network, offered beside the players
};

// The program's one working window: frameless, skinned, docked at the top-right corner of the screen.
// Its handlers keep the names of the controls and events they serve; each stays short and calls the
// logic of its subsystem.
class frmMain : public QWidget
{
    Q_OBJECT

public:
    explicit frmMain(const frmMainServices &services, QWidget *parent = nullptr);
    ~frmMain() override;

    // Sizes and places are in twips, 15 to the pixel.
    static constexpr int kTwipsPerPixel = 15;
    static constexpr int kUnfoldedWidth = 10890;
    static constexpr int kFoldedWidth = 380;
    static constexpr int kShortHeight = 1365;
    static constexpr int kTallHeight = 6015;
    // How long a change of the playlist may wait before it is written.
    static constexpr int kPlaylistSaveDelayMs = 300;

    enum MousePointerConstants { vbDefault = 0, vbHourglass = 11 };

    // Window operations in twips.
    int Width() const { return m_widthTwips; }
    int Height() const { return m_heightTwips; }
    void setWidth(int twips);
    void setHeight(int twips);
    int Left() const;
    int Top() const;
    void Move(int leftTwips, int topTwips);
    int ScreenWidth() const;
    int MousePointer() const { return m_mousePointer; }
    void setMousePointer(int pointer);
    // Replaces the background; false (and the old background kept) when the file cannot be read.
    bool setPicture(const QString &path);

    QString imagesDir() const;
    // Starts decoding the window's pictures on another thread, the background and the faces at rest
    // first, so that Form_Load and the first swaps find them decoded; start-up calls it before the splash.
    static void decodePicturesAhead(const QString &programDir);

    // Enables or disables the nine transport buttons together, in their fixed order.
    void setTransportEnabled(bool enabled);

    // State shared by the handlers.
    QString strTargetIP;
    QString strTargetPort;
    qint16 intListFile = 0;
    bool blnRandom = false;

    // Controls, in tab order.
    PictureButton *cmdBack;
    PictureButton *cmdDown;
    PictureButton *cmdUp;
    PictureButton *cmdNext;
    PictureButton *cmdStop;
    PictureButton *cmdPlay;
    QLabel *lblTrack;
    PictureButton *cmdPause;
    ListBox *lstFiles;
    ClickLabel *lblHide;
    PictureButton *cmdExit;
    PictureButton *cmdAbout;
    PictureButton *cmdPlaylist;
    PictureButton *cmdSettings;
    PictureButton *cmdConnect;
    PictureButton *cmdRandomize;
    PictureButton *cmdRefresh;
    ListBox *lstPlaylist;
    QCheckBox *chkUsePlaylist;
    ::Winsock *Winsock;
    QLabel *lblPlayer; // the name of the player the window is connected to, in the skin's title area
    // What plays, where the player has an MPD face: the bar and time under the title.
    PlayerStateView *stateView;

    // What Exit's Yes does before the program ends: the transfer under way is given up and its scratch
    // file deleted. A signal that ends the program and the session manager's logout take this path too.
    void endRun();
    // Shows the window in front, unfolded, as a second start or the desktop's Raise asks.
    void bringToFront();

    // Acts on one arrival from the remote player, as the data-arrival handler does once it has it.
    void handleArrival(const QByteArray &arrival);

    // Writes the playlist now if a change is still waiting to be written (at exit, before the end).
    void savePlaylistNow();

    // Connected, connecting, reconnecting or not connected, as the window shows it.
    ConnectionState *connectionState() const { return m_connection; }

    QList<PictureButton *> pictureButtons() const;
    QList<PictureButton *> transportButtons() const;

public slots:
    // Start-up and the shell.
    void Form_Load();
    void Form_Resize();
    void cmdPlaylist_Click();
    void lblHide_Click();
    void cmdAbout_Click();
    void cmdExit_Click();

    // Connection.
    void cmdSettings_Click();
    void cmdConnect_Click();
    void Winsock_Connect();
    void Winsock_Close();
    void Winsock_Error(int number, const QString &description);
    // A music daemon asks for a password that is not kept: a masked prompt, once.
    void Winsock_PasswordWanted(const QString &host, quint16 port);
    // The quick switch (Connect's context menu, Ctrl+K): the player chooser, then a connection to the
    // chosen player.
    void playerSwitch();

    // Remote control protocol.
    void Winsock_DataArrival(qint64 bytesTotal);
    void cmdRefresh_Click();
    void cmdPlay_Click();
    void cmdPause_Click();
    void cmdStop_Click();
    void cmdUp_Click();
    void cmdDown_Click();

    // Playlist and navigation.
    void lstFiles_DblClick();
    void lstPlaylist_DblClick();
    void lstFiles_KeyDown(int keyCode, Qt::KeyboardModifiers shift);
    void lstPlaylist_KeyPress(int keyAscii);
    void lstPlaylist_OLEDragDrop(const QMimeData *data);
    void cmdNext_Click();
    void cmdBack_Click();
    void cmdRandomize_Click();

signals:
    // After every resize handler run, with the size in twips; lets tests follow an animation.
    void resized(int widthTwips, int heightTwips);
    // After a track title from the remote side has been put in lblTrack, with the text it shows.
    void trackTitleShown(const QString &title);
    // A player chooser is about to be shown modally; lets tests drive it.
    void chooserShown(frmChooser *chooser);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setUpMpdPasswords();
    // Asks for the target's address, its port or both, in that order, and stores what is typed. The one
    // place where the target is asked for, at start-up and from Settings.
    void askTarget(bool address, bool port);
    void startConnecting();
    void stopConnection();
    void connectionLost();
    void askReconnect();
    void retryConnection();
    void showConnectionState(ConnectionState::State state);
    static QColor connectionMark(ConnectionState::State state);
    void applySize();
    ListBox *activeList() const;
    void stepTo(ListBox *list, int position);
    void randomPick();
    double drawRandom();
    void showRandomMode();
    void restorePlaylist();
    void schedulePlaylistSave();
    void savePlaylist();
    // Players found and remembered (frmMain_players.cpp).
    void setUpPlayers();
    bool firstRunChooser();
    bool settingsChooser();
    int runChooser(int mode, PlayerChoice *chosen);
    void switchTo(const PlayerChoice &choice);
    void storeTarget(const QString &ip, const QString &port);
    void rememberTarget();
    void followPlayer(const ResolvedService &service, PlayerKind kind);
    void showPlayerName();
    void refreshPlayerName();
    void offerMpdPort();

    frmMainServices m_services;
    ListTransfer m_transfer;
    QPixmap m_background;
    int m_widthTwips = kUnfoldedWidth;
    int m_heightTwips = 6000;
    int m_mousePointer = vbDefault;
    bool m_shownOnce = false;
    QTimer *m_playlistSave = nullptr; // runs while a change of the playlist waits to be written
    ConnectionState *m_connection = nullptr;
    bool m_reconnectQuestionOpen = false; // asked, or about to be, for the loss under way
    std::unique_ptr<RememberedPlayers> m_remembered;
    std::unique_ptr<MpdPasswords> m_mpdPasswords;
    QString m_playerName; // the DNS-SD name of the stored target, when known
};
