/*
 * Sets up a window fixture aimed at a test's music daemon and drives it through the same clicks a
 * user makes. The target is stored before the window is created, and connect() has to succeed
 * before files() or play() have a list to work on.
 */
#pragma once

#include "FakeRemote.h"
#include "MpdServer.h"
#include "WindowFixture.h"

#include "connection/Winsock.h"
#include "ui/ListBox.h"

#include <QStringList>

// A window whose player is a music daemon (a test's MpdServer).
struct DaemonWindow
{
    WindowFixture fixture;
    frmMain *w = nullptr;

    // The waits between tries to reconnect as WindowFixture's.
    explicit DaemonWindow(const MpdServer &mpd, int reconnectFirstMs = 1000, int reconnectLongestMs = 30000)
    {
        fixture.reconnectFirstMs = reconnectFirstMs;
        fixture.reconnectLongestMs = reconnectLongestMs;
        fixture.storeTarget(FakeRemote::host(), mpd.portText());
        w = &fixture.create();
    }
    // True only once the list has entries too, so a daemon with nothing to list makes this fail by
    // timeout.
    bool connect()
    {
        w->cmdConnect_Click();
        return FakeRemote::waitUntil([this] { return w->Winsock->State() == Winsock::sckConnected; })
            && FakeRemote::waitUntil([this] { return w->lstFiles->ListCount() > 0; });
    }
    QStringList files() const
    {
        QStringList texts;
        for (int i = 0; i < w->lstFiles->ListCount(); ++i)
            texts << w->lstFiles->entries()->textAt(i);
        return texts;
    }
    void play(const QString &file)
    {
        // With duplicates the first match is taken; a name not in the list gives index -1.
        w->lstFiles->setListIndex(int(files().indexOf(file)));
        w->lstFiles_DblClick();
    }
};
