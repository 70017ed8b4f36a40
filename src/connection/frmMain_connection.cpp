// The window's handlers for the connection settings and the life of the connection.
#include "ui/frmMain.h"

#include "connection/ConnectionSettings.h"
#include "connection/ConnectionState.h"
#include "connection/Winsock.h"
#include "connection/WinsockErrors.h"
#include "mpd/MpdPasswords.h"
#include "ui/Dialogs.h"
#include "ui/PictureButton.h"

#include <QLabel>

namespace {
const QString kConnectionClosedTitle = QStringLiteral("Connection closed");
}

// The two prompts come as a pair when both are asked for: a cancelled address still asks for the port.
void frmMain::askTarget(bool address, bool port)
{
    if (address)
        settings::askAndStore(*m_services.dialogs, *m_services.settings, settings::kAddressPrompt, settings::kIPKey,
                              strTargetIP, settings::addressProblem);
    if (port)
        settings::askAndStore(*m_services.dialogs, *m_services.settings, settings::kPortPrompt, settings::kPortKey,
                              strTargetPort, settings::portProblem);
    refreshPlayerName(); // a typed target is a player of its own, unless it is one remembered or found
}

// Edits and stores the target's address and port, then offers to connect.
void frmMain::cmdSettings_Click()
{
    cmdSettings->ShowPicture(cmdSettings->activePicture());
    Dialogs &dialogs = *m_services.dialogs;
    if (dialogs.MsgBox(QStringLiteral("Do you want to edit the connection settings?"), MsgButtons::YesNo,
                       MsgIcon::None, QStringLiteral("Settings"))
        == MsgResult::Yes) {
        // With players to choose from, the chooser comes first; it connects to the one chosen.
        if (settingsChooser())
            return;
        askTarget(true, true);
        if (dialogs.MsgBox(QStringLiteral("Would you like to connect using the new parameters now?"),
                           MsgButtons::YesNo, MsgIcon::None, QStringLiteral("Connect"))
            == MsgResult::Yes) {
            // A user who asks for the new target gets it: a connection still open (or being tried again)
            // goes first, as the Connect button would close it.
            if (Winsock->State() != Winsock::sckClosed) {
                setTransportEnabled(false);
                Winsock->Close();
                m_transfer.giveUp();
            }
            startConnecting();
        }
    } else if (dialogs.MsgBox(QStringLiteral("Would you like to connect now?"), MsgButtons::YesNo, MsgIcon::None,
                              QStringLiteral("Connect"))
               == MsgResult::Yes) {
        if (Winsock->State() == Winsock::sckClosed)
            startConnecting();
    }
}

// Connects to the stored target while closed, and also from the error state, which it closes first.
// While the connection is being tried again, a press stops the tries. Otherwise it closes whatever the
// connection is doing.
void frmMain::cmdConnect_Click()
{
    cmdConnect->ShowPicture(cmdConnect->activePicture());
    const int state = Winsock->State();
    if (m_connection->state() == ConnectionState::Reconnecting) {
        stopConnection();
    } else if (state == Winsock::sckClosed || state == Winsock::sckError) {
        setMousePointer(vbHourglass);
        if (state == Winsock::sckError) {
            setTransportEnabled(false);
            Winsock->Close();
            m_transfer.giveUp();
        }
        startConnecting();
    } else {
        stopConnection();
    }
    setMousePointer(vbDefault);
}

// An attempt that the user asked for.
void frmMain::startConnecting()
{
    m_connection->attemptStarted();
    if (!Winsock->Connect(strTargetIP, strTargetPort))
        m_connection->attemptFailed(); // refused at the call; its error box says why
}

// Closes the connection in whatever state it is, and gives up trying again.
void frmMain::stopConnection()
{
    setTransportEnabled(false);
    Winsock->Close();
    m_transfer.giveUp();
    m_connection->closedByUser();
}

// The connection is up: asks for the remote list ("00") and enables the transport buttons, even if the
// request could not be sent. After the connection came back by itself the list is asked for again, so
// whatever changed on the remote side meanwhile shows.
void frmMain::Winsock_Connect()
{
    m_connection->established();
    m_services.dialogs->closeBox(kConnectionClosedTitle); // nothing is left to decide
    Winsock->SendData(QByteArrayLiteral("00"));
    setTransportEnabled(true);
}

// The remote side closed the connection: says so, and tries again in the background.
void frmMain::Winsock_Close()
{
    lblTrack->setText(QStringLiteral(">>NOT CONNECTED"));
    Winsock->Close();
    connectionLost();
}

// The connection ended without the user asking. The tries begin at once; the question whether to go
// on trying is asked once per loss, from the event loop rather than from the connection's own event, so
// that the tries (and their outcome) go on while it is open.
void frmMain::connectionLost()
{
    // The rest of a list under way can no longer come.
    m_transfer.giveUp();
    setTransportEnabled(false);
    m_connection->lost();
    if (m_reconnectQuestionOpen)
        return;
    m_reconnectQuestionOpen = true;
    QMetaObject::invokeMethod(this, &frmMain::askReconnect, Qt::QueuedConnection);
}

void frmMain::askReconnect()
{
    const bool stillTrying = m_connection->state() == ConnectionState::Reconnecting;
    const MsgResult answer = stillTrying
        ? m_services.dialogs->MsgBox(QStringLiteral("The connection has been closed.  Would you like to try to reconnect?"),
                                     MsgButtons::YesNo, MsgIcon::None, kConnectionClosedTitle)
        : MsgResult::Yes;
    m_reconnectQuestionOpen = false;
    // An answer given after the connection came back decides nothing.
    if (answer == MsgResult::No && m_connection->state() == ConnectionState::Reconnecting)
        stopConnection();
}

// The wait is over: one more try at the stored target. A target that the connection refuses at the
// call stops the tries; its one error box says why.
void frmMain::retryConnection()
{
    if (Winsock->State() != Winsock::sckClosed)
        Winsock->Close();
    if (!Winsock->Connect(strTargetIP, strTargetPort))
        m_connection->closedByUser();
}

// A failure of the connection, or a call it refused, explained in the error box. A connection that
// fails while open is lost and tried again, and a try that fails waits for the next: neither shows a box.
void frmMain::Winsock_Error(int number, const QString &description)
{
    const bool failed = Winsock->State() == Winsock::sckError;
    // A connection that failed brings no more of a list under way.
    if (failed)
        m_transfer.giveUp();
    // Given up by this side because the remote side takes nothing of what is sent (10055): trying again
    // would meet the same, so the error box says it, as for any other failure.
    const bool lost = failed && number != winsock::sckNoBufferSpace;
    if (lost && m_connection->state() == ConnectionState::Connected) {
        lblTrack->setText(QStringLiteral(">>NOT CONNECTED"));
        Winsock->Close();
        connectionLost();
        return;
    }
    if (failed && m_connection->state() == ConnectionState::Reconnecting) {
        Winsock->Close();
        m_connection->attemptFailed();
        return;
    }
    if (failed)
        m_connection->attemptFailed();
    const QString text = QStringLiteral("An error has occurred:\r\nError: %1\r\nDescription: %2").arg(number).arg(description);
    m_services.dialogs->MsgBox(text, MsgButtons::OK, MsgIcon::Critical, QStringLiteral("Error"));
}

void frmMain::setUpMpdPasswords()
{
    m_mpdPasswords = std::make_unique<SecretMpdPasswords>(m_services.settings);
    Winsock->setPasswords(m_mpdPasswords.get());
    connect(Winsock, &::Winsock::passwordWanted, this, &frmMain::Winsock_PasswordWanted);
}

// Asked once per connection; the answer is kept once the daemon takes it, and a wrong one comes back
// as the error box, to be asked again at the next connection.
void frmMain::Winsock_PasswordWanted(const QString &host, quint16 port)
{
    const std::optional<QString> password = m_services.dialogs->PasswordBox(
        QStringLiteral("The music server at %1, port %2, asks for a password.").arg(host).arg(port),
        QStringLiteral("Password"));
    if (password && !password->isEmpty())
        Winsock->givePassword(*password);
    else
        Winsock->withholdPassword();
}

// What the connection is, everywhere the user looks: the Connect button's mark and what it tells a
// screen reader, and the track label while it shows no title.
void frmMain::showConnectionState(ConnectionState::State state)
{
    const QString words = ConnectionState::describe(state);
    cmdConnect->setAccessibleDescription(words);
    cmdConnect->setToolTip(QStringLiteral("Connect (%1)").arg(words.toLower()));
    cmdConnect->setMark(connectionMark(state));

    static const QStringList stateTexts{QStringLiteral(">>NOT CONNECTED"), QStringLiteral(">>CONNECTING"),
                                        QStringLiteral(">>RECONNECTING")};
    const QString shown = lblTrack->text();
    if (!shown.isEmpty() && !stateTexts.contains(shown))
        return; // a title: it stays
    switch (state) {
    case ConnectionState::Connected:
        lblTrack->clear();
        break;
    case ConnectionState::Connecting:
        lblTrack->setText(stateTexts[1]);
        break;
    case ConnectionState::Reconnecting:
        lblTrack->setText(stateTexts[2]);
        break;
    case ConnectionState::NotConnected:
        if (!shown.isEmpty())
            lblTrack->setText(stateTexts[0]);
        break;
    }
}

QColor frmMain::connectionMark(ConnectionState::State state)
{
    switch (state) {
    case ConnectionState::Connected:
        return QColor(0x3c, 0xd0, 0x4a);
    case ConnectionState::Connecting:
    case ConnectionState::Reconnecting:
        return QColor(0xf0, 0xb4, 0x28);
    case ConnectionState::NotConnected:
        break;
    }
    return QColor(0x9a, 0x9a, 0x9a);
}
