// The window's handlers for what the remote player sends and for the transport commands.
#include "ui/frmMain.h"

#include "connection/WireText.h"
#include "connection/Winsock.h"
#include "protocol/Arrival.h"
#include "ui/ListBox.h"
#include "ui/PictureButton.h"

#include <QLabel>

// Acts on one arrival from the remote player: a title, a track's end, its random mode, or a piece of
// its file list.
void frmMain::Winsock_DataArrival(qint64)
{
    QByteArray data;
    Winsock->GetData(data);
    handleArrival(data);
}

void frmMain::handleArrival(const QByteArray &data)
{
    const protocol::Arrival arrival = protocol::classifyArrival(data);
    switch (arrival.kind) {
    case protocol::ArrivalKind::TrackTitle:
        lblTrack->setText(wire::shownText(arrival.payload));
        break;
    case protocol::ArrivalKind::TrackEnded:
        cmdNext_Click();
        break;
    case protocol::ArrivalKind::RandomMode:
        // A flag that cannot be read leaves random mode as it is.
        if (const auto on = protocol::parseRandomFlag(arrival.payload)) {
            blnRandom = *on;
            cmdRandomize->ShowPicture(blnRandom ? QStringLiteral("randomize_2.gif") : QStringLiteral("randomize_1.gif"));
        }
        break;
    case protocol::ArrivalKind::FirstPiece:
        intListFile = qint16(m_transfer.begin(arrival.payload));
        break;
    case protocol::ArrivalKind::MiddlePiece:
        m_transfer.append(arrival.payload);
        break;
    case protocol::ArrivalKind::LastPiece: {
        // A last piece with no transfer under way is ignored. One whose collected text could not be
        // read back leaves the list as it was, but the wait for it is over all the same.
        const bool collecting = m_transfer.isCollecting();
        if (auto listText = m_transfer.finish(arrival.payload))
            lstFiles->entries()->setListText(std::move(*listText));
        if (collecting)
            setMousePointer(vbDefault);
        break;
    }
    }
}

// Sends a command that stands alone: two digits, nothing appended.
static void sendCommand(Winsock *winsock, const char (&code)[3])
{
    winsock->SendData(QByteArray(code, 2));
}

// Asks for the remote list again; the hourglass shows until it has been read in.
void frmMain::cmdRefresh_Click()
{
    setMousePointer(vbHourglass);
    cmdRefresh->ShowPicture(cmdRefresh->activePicture());
    sendCommand(Winsock, "00");
}

// Play or resume.
void frmMain::cmdPlay_Click()
{
    cmdPlay->ShowPicture(cmdPlay->activePicture());
    sendCommand(Winsock, "02");
}

// Pause.
void frmMain::cmdPause_Click()
{
    cmdPause->ShowPicture(cmdPause->activePicture());
    sendCommand(Winsock, "03");
}

// Stop; while closed the click does nothing at all.
void frmMain::cmdStop_Click()
{
    if (Winsock->State() == Winsock::sckClosed)
        return;
    cmdStop->ShowPicture(cmdStop->activePicture());
    sendCommand(Winsock, "04");
}

// Volume up.
void frmMain::cmdUp_Click()
{
    cmdUp->ShowPicture(cmdUp->activePicture());
    sendCommand(Winsock, "05");
}

// Volume down.
void frmMain::cmdDown_Click()
{
    cmdDown->ShowPicture(cmdDown->activePicture());
    sendCommand(Winsock, "06");
}
