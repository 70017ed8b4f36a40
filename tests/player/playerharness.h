#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>

#include <functional>

// Runs the built quillory-player on a media folder, listening on 127.0.0.1 with a port chosen
// by the system and a silent audio sink, and collects its log lines as they come.
class PlayerProcess
{
public:
    PlayerProcess() = default;
    ~PlayerProcess();

    // Starts the player with `extraArguments` in front of `mediaFolder`; waits for its
    // "listening" line and reads the port from it. Returns false if it never comes.
    bool start(const QString &mediaFolder, const QStringList &extraArguments = {});

    quint16 port() const { return m_port; }
    const QStringList &lines();

    // Waits until a log line from index `from` on satisfies `matches`; returns its index or -1.
    qsizetype waitForLine(const std::function<bool(const QString &)> &matches, qsizetype from = 0,
                          int timeoutMs = 20000);
    qsizetype waitForLineStartingWith(const QString &prefix, qsizetype from = 0, int timeoutMs = 20000);

private:
    void readLog();

    QProcess m_process;
    QByteArray m_partialLine;
    QStringList m_lines;
    quint16 m_port = 0;
};

// A bare TCP client that keeps every arrival (the bytes of one read) apart, as Quillory does.
class RawClient
{
public:
    RawClient();

    bool connectTo(quint16 port);
    // Writes the bytes and waits until they have left, so that the next send is a read of its own.
    void send(const QByteArray &bytes);
    // Waits until at least `count` arrivals are in; the caller then compares what came, so that a
    // wrong or merged message shows in the failure rather than as a bare time-out.
    bool waitForArrivals(qsizetype count, int timeoutMs = 20000);
    const QList<QByteArray> &arrivals() const { return m_arrivals; }

private:
    QTcpSocket m_socket;
    QList<QByteArray> m_arrivals;
};
