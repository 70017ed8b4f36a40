// The window's handlers for what the remote player sends and for the transport commands.
#include "ui/frmMain.h"

#include "connection/WireText.h"
#include "connection/Winsock.h"
#include "protocol/Arrival.h"
#include "ui/Dialogs.h"
#include "ui/ListBox.h"
#include "ui/PictureButton.h"

#include <QLabel>

#include <new>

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
    // A transfer that has come to an end other than its list: the wait for it is over, and one box
    // says why nothing changed.
    const auto abandoned = [this](ListTransfer::Outcome outcome) {
        const QString message = protocol::abandonedMessage(outcome, m_transfer.limits());
        if (message.isEmpty())
            return;
        setMousePointer(vbDefault);
        m_services.dialogs->MsgBox(message, MsgButtons::OK, MsgIcon::Critical, QStringLiteral("Error"));
    };

    const protocol::Arrival arrival = protocol::classifyArrival(data);
    const bool listPiece = arrival.kind == protocol::ArrivalKind::FirstPiece
        || arrival.kind == protocol::ArrivalKind::MiddlePiece || arrival.kind == protocol::ArrivalKind::LastPiece;
    const bool wasCollecting = m_transfer.isCollecting();
    try {
        switch (arrival.kind) {
        case protocol::ArrivalKind::TrackTitle:
            lblTrack->setText(wire::shownText(arrival.payload));
            emit trackTitleShown(lblTrack->text());
            break;
        case protocol::ArrivalKind::TitleThenEnded:
            lblTrack->setText(wire::shownText(arrival.payload));
            emit trackTitleShown(lblTrack->text());
            cmdNext_Click();
            break;
        case protocol::ArrivalKind::TrackEnded:
            cmdNext_Click();
            break;
        case protocol::ArrivalKind::RandomMode:
            // A flag that cannot be read leaves random mode as it is.
            if (const auto on = protocol::parseRandomFlag(arrival.payload)) {
                blnRandom = *on;
                showRandomMode();
            }
            break;
        case protocol::ArrivalKind::FirstPiece: {
            const ListTransfer::Outcome outcome = m_transfer.begin(arrival.payload);
            intListFile = qint16(m_transfer.fileNumber());
            abandoned(outcome);
            break;
        }
        case protocol::ArrivalKind::MiddlePiece:
            abandoned(m_transfer.append(arrival.payload));
            break;
        case protocol::ArrivalKind::LastPiece: {
            // A last piece with no transfer under way is ignored.
            QByteArray listText;
            const ListTransfer::Outcome outcome = m_transfer.finish(arrival.payload, &listText);
            if (outcome == ListTransfer::Outcome::Finished)
                lstFiles->entries()->setListText(std::move(listText));
            if (wasCollecting)
                setMousePointer(vbDefault);
            abandoned(outcome);
            break;
        }
        }
    } catch (const std::bad_alloc &) {
        // Whatever did not fit is given up; the window and the connection go on.
        if (listPiece && (wasCollecting || arrival.kind == protocol::ArrivalKind::FirstPiece)) {
            m_transfer.giveUp();
            abandoned(ListTransfer::Outcome::OutOfMemory);
        } else {
            m_services.dialogs->MsgBox(
                QStringLiteral("There is not enough memory for what the remote player sent. It was not taken."),
                MsgButtons::OK, MsgIcon::Critical, QStringLiteral("Error"));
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
