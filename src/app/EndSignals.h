#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM (what a desktop sends at logout), SIGINT and SIGHUP, handed to the event loop: the handler
// only writes the signal's number into a pipe, which a socket notifier reads. A second signal that
// comes while the first still waits for the event loop ends the program at once, as if none were
// caught.
class EndSignals : public QObject
{
    Q_OBJECT

public:
    explicit EndSignals(QObject *parent = nullptr);
    ~EndSignals() override;

    // Whether the handlers are in place.
    bool isWatching() const { return m_notifier != nullptr; }

    // Ends the process by the signal, as it would have ended had it not been caught, so that whoever
    // started it sees the usual status.
    [[noreturn]] static void endBy(int signalNumber);

signals:
    void received(int signalNumber);

private:
    void take();

    QSocketNotifier *m_notifier = nullptr;
};
