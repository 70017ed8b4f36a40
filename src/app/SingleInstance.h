#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QLocalServer;
class QLocalSocket;

// One Quillory per user and display. The first start holds a lock in the user's runtime folder and
// answers on a local socket beside it; a later start on the same display finds the lock held, asks the
// first one to raise its window, and ends without touching any file of the program's.
//
// claim() needs no application object and is the first thing a start does; listen() follows once
// the application exists.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Claim {
        First,       // this start owns the display: it goes on
        Raised,      // another one runs and has raised its window: this start ends
        NoAnswer,    // another one holds the lock but did not answer: this start ends
        Unavailable, // no private folder for the lock: this start goes on alone, unguarded
    };

    // display: what the window system calls the display this start opens (-display, WAYLAND_DISPLAY,
    // DISPLAY, in that order; empty: none named).
    explicit SingleInstance(const QString &display, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The display a start without -display opens.
    static QString displayFromEnvironment();

    Claim claim();
    // Serves raise requests from later starts; false (with problem() saying why) when it cannot.
    bool listen();

    QString socketPath() const { return m_socketPath; }
    QString lockPath() const { return m_lockPath; }
    // Why claim() gave Unavailable or NoAnswer, or listen() failed.
    QString problem() const { return m_problem; }

    // The wire between two starts: the later one sends kRaise, the first one answers kRaised once its
    // window is in front.
    static constexpr char kRaise[] = "raise\n";
    static constexpr char kRaised[] = "raised\n";

signals:
    // A later start on this display asked for the window.
    void raiseRequested();

private:
    void serve(QLocalSocket *socket);
    bool askToRaise(int timeoutMs);

    QString m_folder;
    QString m_socketPath;
    QString m_lockPath;
    QString m_problem;
    int m_lockFd = -1;
    QPointer<QLocalServer> m_server; // goes with the application, which a start outlives
};
