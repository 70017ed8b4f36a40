#pragma once

#include "FakeRemote.h"
#include "WindowFixture.h"

#include "connection/Winsock.h"
#include "ui/ListBox.h"
#include "ui/PictureButton.h"

#include <QtTest>

#include <functional>

// True when the nine transport buttons are all enabled (or all disabled).
inline bool allTransport(const frmMain &w, bool enabled)
{
    for (const QAbstractButton *b : w.transportButtons()) {
        if (b->isEnabled() != enabled)
            return false;
    }
    return true;
}

// A main window whose stored target is a fake remote player on loopback.
struct RemoteWindow
{
    WindowFixture fixture;
    FakeRemote remote;
    frmMain *window = nullptr;

    // prepare runs before the window is made, e.g. to store more settings.
    explicit RemoteWindow(const std::function<void(WindowFixture &)> &prepare = {})
    {
        fixture.storeTarget(FakeRemote::host(), remote.portText());
        if (prepare)
            prepare(fixture);
        window = &fixture.create();
    }

    // Connects with the Connect button and waits for the list request; what was received is then cleared.
    bool connect()
    {
        window->cmdConnect_Click();
        if (!remote.waitForClient() || !remote.waitForReceived("00"))
            return false;
        if (!FakeRemote::waitUntil([this] { return window->Winsock->State() == Winsock::sckConnected; }))
            return false;
        remote.clearReceived();
        return true;
    }

    // Sends messages as arrivals of their own and waits until the window has handled each.
    bool send(const QList<QByteArray> &messages)
    {
        return remote.sendArrivals(messages, [this] { return FakeRemote::hasReadEverything(window->Winsock); });
    }

    // Sends a list transfer of the given entries: "START" with the lines, then "END".
    bool sendList(const QList<QByteArray> &entries)
    {
        QByteArray text = "START";
        for (const QByteArray &e : entries)
            text += e + "\r\n";
        if (!send({text, "END"}))
            return false;
        return FakeRemote::waitUntil([this, n = entries.size()] { return window->lstFiles->ListCount() == n; });
    }

    QStringList entries(const ListBox *list) const
    {
        QStringList texts;
        for (int i = 0; i < list->ListCount(); ++i)
            texts << list->entries()->textAt(i);
        return texts;
    }
};
