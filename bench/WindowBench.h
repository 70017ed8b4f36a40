#pragma once

#include <QByteArray>

// The cases of quillory_window_bench, each run in a process of its own on a real X server; each prints
// its figures as one RESULT line (BenchSupport.h) for the parent.
namespace bench {

// The names the remote list holds, and the play entry commands that answer track ends: all of one
// length, so that the remote side knows where an answer ends.
constexpr int kTrackNameBytes = 13;
QByteArray trackName(int row);

// The real window, shown with its lists, connected through its own Winsock to the remote side on
// 127.0.0.1:port, which sends it a list of names and then track ends; it answers them.
int runTrackEndWindow(int port, int argc, char **argv);
// The floor: a plain QTcpSocket program that answers each "CODE_12" with "01" and the next name.
int runTrackEndMinimal(int port, int argc, char **argv);

// Start-up after the splash: the splash shown as start-up shows it, left to its timer or clicked away
// as soon as it is on the screen, then the window made, dressed and shown (painted on the server);
// the floor is a hello window (a QWidget with a QLabel) after the same splash. Left to its timer, the
// splash's own length is measured too.
int runStartupWindow(bool clickSplash, int argc, char **argv);
int runStartupHello(bool clickSplash, int argc, char **argv);

} // namespace bench
