// The window's handlers for the connection settings and the life of the connection.
#include "ui/frmMain.h"

#include "connection/ConnectionSettings.h"
#include "connection/Winsock.h"
#include "ui/Dialogs.h"
#include "ui/PictureButton.h"

#include <QLabel>

// The two prompts come as a pair when both are asked for: a cancelled address still asks for the port.
void frmMain::askTarget(bool address, bool port)
{
    if (address)
        settings::askAndStore(*m_services.dialogs, *m_services.settings, settings::kAddressPrompt, settings::kIPKey,
                              strTargetIP, settings::addressProblem);
    if (port)
        settings::askAndStore(*m_services.dialogs, *m_services.settings, settings::kPortPrompt, settings::kPortKey,
                              strTargetPort, settings::portProblem);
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
            // A user who asks for the new target gets it: a connection still open goes first, as the
            // Connect button would close it.
            if (Winsock->State() != Winsock::sckClosed) {
                setTransportEnabled(false);
                Winsock->Close();
                m_transfer.giveUp();
            }
            Winsock->Connect(strTargetIP, strTargetPort);
        }
    } else if (dialogs.MsgBox(QStringLiteral("Would you like to connect now?"), MsgButtons::YesNo, MsgIcon::None,
                              QStringLiteral("Connect"))
               == MsgResult::Yes) {
        if (Winsock->State() == Winsock::sckClosed)
            Winsock->Connect(strTargetIP, strTargetPort);
    }
}

// Connects to the stored target while closed; otherwise closes whatever the connection is doing.
void frmMain::cmdConnect_Click()
{
    cmdConnect->ShowPicture(cmdConnect->activePicture());
    if (Winsock->State() == Winsock::sckClosed) {
        setMousePointer(vbHourglass);
        Winsock->Connect(strTargetIP, strTargetPort);
    } else {
        setTransportEnabled(false);
        Winsock->Close();
        m_transfer.giveUp();
    }
    setMousePointer(vbDefault);
}

// The connection is up: asks for the remote list ("00") and enables the transport buttons, even if the
// request could not be sent.
void frmMain::Winsock_Connect()
{
    Winsock->SendData(QByteArrayLiteral("00"));
    setTransportEnabled(true);
}

// The remote side closed the connection: says so and offers to reconnect.
void frmMain::Winsock_Close()
{
    lblTrack->setText(QStringLiteral(">>NOT CONNECTED"));
    Winsock->Close();
    // The rest of a list under way can no longer come.
    m_transfer.giveUp();
    if (m_services.dialogs->MsgBox(QStringLiteral("The connection has been closed.  Would you like to try to reconnect?"),
                                   MsgButtons::YesNo, MsgIcon::None, QStringLiteral("Connection closed"))
        == MsgResult::Yes) {
        Winsock->Connect(strTargetIP, strTargetPort);
    } else {
        setTransportEnabled(false);
        Winsock->Close();
    }
}

// A failure of the connection, or a call it refused, explained in the error box. Nothing else changes.
void frmMain::Winsock_Error(int number, const QString &description)
{
    // A connection that failed brings no more of a list under way.
    if (Winsock->State() == Winsock::sckError)
        m_transfer.giveUp();
    const QString text = QStringLiteral("An error has occurred:\r\nError: %1\r\nDescription: %2").arg(number).arg(description);
    m_services.dialogs->MsgBox(text, MsgButtons::OK, MsgIcon::Critical, QStringLiteral("Error"));
}
