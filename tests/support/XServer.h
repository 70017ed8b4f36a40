#pragma once

#include <QProcess>
#include <QString>

// An X server of the test's own (Xvfb) on a display number it picks itself, so that tests can run side
// by side; stopped when the object goes.
//
//     XServer x;
//     if (!XServer::isInstalled())
//         QSKIP("Xvfb is not installed");
//     QVERIFY(x.start());
//     env.insert("DISPLAY", x.display());
class XServer
{
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    static bool isInstalled();
    // Starts the server and waits until it takes clients; false when it does not come up in 10 s.
    bool start();
    // ":N", once started.
    QString display() const { return m_display; }

private:
    QProcess m_server;
    QString m_display;
};
