// The real thing: the main window, offscreen and tall, connected through its own Winsock to a sender
// in another process, its data-arrival handler collecting the transfer in the scratch file and filling
// lstFiles. The clock stops once lstFiles has been laid out and painted with the whole list.
#include "BenchCases.h"
#include "BenchSupport.h"
#include "BenchWindowServices.h"

#include "connection/Winsock.h"
#include "ui/ListBox.h"
#include "ui/PictureButton.h"
#include "ui/frmMain.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace bench {

namespace {

// Times every event that the event loop hands out (the outermost ones: how long the window could not
// answer), and lets the benchmark look at each event once it has been handled.
class BenchApplication : public QApplication
{
public:
    using QApplication::QApplication;

    std::function<void(std::int64_t start, std::int64_t end)> outerEventDone;
    std::function<void(QObject *, QEvent *)> eventDone;
    std::int64_t outerStart = 0;

    bool notify(QObject *receiver, QEvent *event) override
    {
        const bool outer = m_depth++ == 0;
        if (outer)
            outerStart = nowNs();
        const std::int64_t start = outerStart;
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        if (eventDone)
            eventDone(receiver, event);
        if (outer && outerEventDone)
            outerEventDone(start, nowNs());
        return handled;
    }

private:
    int m_depth = 0;
};

} // namespace

int runWindowCase(const CaseOptions &options, int argc, char **argv)
{
    // Forked before Qt starts any thread.
    Sender sender({options.entries, options.gapMs, true});
    const std::string dir = makeScratchDir(options.scratchBase);

    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt wants a private runtime folder; the scratch folder is one (mode 0700).
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir));
    BenchApplication app(argc, argv);
    const QString programDir = QString::fromStdString(dir);
    QFile::link(QStringLiteral(QUILLORY_IMAGES_DIR), QDir(programDir).filePath(QStringLiteral("Images")));

    QuietDialogs dialogs;
    MapSettings settings;
    settings.values.insert(QStringLiteral("Settings/IP"), QStringLiteral("127.0.0.1"));
    settings.values.insert(QStringLiteral("Settings/Port"), QString::number(sender.port()));
    frmMainServices services;
    services.dialogs = &dialogs;
    services.settings = &settings;
    services.programDir = programDir;
    services.fallbackDir = QDir(programDir).filePath(QStringLiteral("cache"));
    services.randomDraw = [] { return 0.0; };
    services.endProgram = [] {};

    frmMain window(services);
    window.Form_Load();
    // Lists shown, as after a click on the Playlist button.
    window.setHeight(frmMain::kTallHeight);
    window.cmdPlaylist->Tag = QStringLiteral("TRUE");
    window.show();

    QWidget *viewport = window.lstFiles->viewport();
    EntryListModel *model = window.lstFiles->entries();

    // Idle: shown and painted once, nothing received yet.
    {
        bool painted = false;
        app.eventDone = [&](QObject *receiver, QEvent *event) {
            if (receiver == viewport && event->type() == QEvent::Paint)
                painted = true;
        };
        QElapsedTimer waited;
        waited.start();
        while (!painted && waited.elapsed() < 3000)
            app.processEvents(QEventLoop::AllEvents, 50);
        app.processEvents();
        app.eventDone = nullptr;
    }
    const long idleKb = statusKb("VmRSS");
    const long idleFaults = minorFaults();

    // What happens from here to the painted list.
    std::int64_t painted = 0;
    std::int64_t aboutToReset = 0;
    std::int64_t reset = 0;
    std::int64_t lastPieceStart = 0;
    long lastPieceFaults = 0; // from the start of the run to the read-back list
    double lastPieceEventMs = 0;
    double longestBeforeMs = 0; // events before the last piece's
    double longestAfterMs = 0;  // events after it, up to the paint
    double longestTickGapMs = 0;
    int arrivals = 0;
    qint64 largestArrival = 0;
    qint64 lastArrival = 0;
    bool timedOut = false;

    const QMetaObject::Connection aboutToResetSeen =
        QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, [&] {
            aboutToReset = nowNs();
            lastPieceFaults = minorFaults();
            lastPieceStart = app.outerStart;
        });
    const QMetaObject::Connection resetSeen =
        QObject::connect(model, &QAbstractItemModel::modelReset, [&] { reset = nowNs(); });
    // Connected after the window's own handler, so this runs once the arrival has been handled.
    QObject::connect(window.Winsock, &::Winsock::dataArrival, [&](qint64 bytes) {
        ++arrivals;
        largestArrival = std::max(largestArrival, bytes);
        lastArrival = bytes;
    });
    app.outerEventDone = [&](std::int64_t start, std::int64_t end) {
        const double ms = msBetween(start, end);
        if (lastPieceStart == 0)
            longestBeforeMs = std::max(longestBeforeMs, ms);
        else if (start == lastPieceStart)
            lastPieceEventMs = ms;
        else
            longestAfterMs = std::max(longestAfterMs, ms);
    };
    app.eventDone = [&](QObject *receiver, QEvent *event) {
        if (painted == 0 && receiver == viewport && event->type() == QEvent::Paint
            && model->count() == options.entries) {
            painted = nowNs();
            app.exit(0);
        }
    };
    // A timer as a stand-in for the user: the longest wait between its ticks is the longest the
    // window would keep a click waiting.
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(2);
    std::int64_t lastTick = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const std::int64_t now = nowNs();
        if (lastTick != 0)
            longestTickGapMs = std::max(longestTickGapMs, msBetween(lastTick, now));
        lastTick = now;
    });
    QTimer::singleShot(120000, &app, [&] {
        timedOut = true;
        app.exit(1);
    });

    ticker.start();
    window.cmdConnect_Click();
    app.exec();
    ticker.stop();
    const long peakKb = statusKb("VmHWM");
    const long faults = minorFaults() - idleFaults;
    app.eventDone = nullptr;
    app.outerEventDone = nullptr;
    QObject::disconnect(aboutToResetSeen);
    QObject::disconnect(resetSeen);

    const SendTimes sent = sender.times();
    const int count = model->count();
    const bool listRight = count == options.entries
        && (count == 0
            || (model->textAt(0) == QString::fromStdString(nameAt(0))
                && model->textAt(count - 1) == QString::fromStdString(nameAt(count - 1))));
    const bool scratchGone = !QFile::exists(QDir(programDir).filePath(QStringLiteral("tracks.temp")));

    // Type-ahead on the filled list, each run starting from the top: letters typed into lstFiles, each
    // key handled to its end and the list painted.
    ListBox *list = window.lstFiles;
    list->setFocus();
    const auto typeAhead = [&](const QString &letters, int &landed) {
        // A pause longer than the keyboard input interval, so that these letters start a new prefix.
        std::this_thread::sleep_for(std::chrono::milliseconds(QApplication::keyboardInputInterval() + 50));
        list->setListIndex(0);
        app.processEvents();
        const std::int64_t from = nowNs();
        for (QChar c : letters) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(list, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(list, &release);
        }
        list->viewport()->repaint();
        landed = list->ListIndex();
        return msBetween(from, nowNs());
    };
    const int lastRow = count - 1;
    const QString lastDigits = QString::fromStdString(nameAt(lastRow)).left(7);
    int landedLast = -1, landedMiss = -1, landedWide = -1;
    const double typeLastMs = count > 0 ? typeAhead(lastDigits, landedLast) : 0;
    const double typeMissMs = count > 0 ? typeAhead(QStringLiteral("x"), landedMiss) : 0;

    // What a drop from another program costs: the entry that shows the dropped text is found by its
    // bytes, the last one or none.
    std::vector<double> dropMs;
    bool dropRight = true;
    for (int i = 0; i < 5 && count > 0; ++i) {
        const std::int64_t from = nowNs();
        const QByteArray found = model->bytesForText(QString::fromStdString(nameAt(lastRow)));
        const QByteArray none = model->bytesForText(QStringLiteral("shown by none \u00e9"));
        dropMs.push_back(msBetween(from, nowNs()) / 2);
        dropRight = dropRight && found == QByteArray::fromStdString(nameAt(lastRow));
    }
    std::sort(dropMs.begin(), dropMs.end());

    // The worst case for the type-ahead: names that begin beyond ASCII, every one of them decoded.
    {
        QByteArray wide;
        wide.reserve(qsizetype(count) * kLineBytes);
        char name[64];
        for (int row = 0; row < count; ++row) {
            std::snprintf(name, sizeof name, "\u65e5\u672c %07d \u2013 Caf\u00e9 \u00dcn\u00efc\u00f6d\u00e9.ogg",
                          row % 10000000);
            wide.append(name, kNameBytes).append("\r\n");
        }
        model->setListText(std::move(wide));
        app.processEvents();
    }
    const double typeWideMs =
        count > 0 ? typeAhead(QStringLiteral("\u65e5\u672c ") + lastDigits, landedWide) : 0;
    // Past ten million rows the names come round again; the type-ahead then lands on the first of them.
    const int firstOfLast = lastRow % 10000000;
    const bool typedRight = count == 0 || (landedLast == firstOfLast && landedMiss == 0 && landedWide == firstOfLast);
    if (!typedRight || !dropRight)
        std::fprintf(stderr, "quillory_bench: type-ahead landed on %d, %d, %d; drop lookup %s\n", landedLast,
                     landedMiss, landedWide, dropRight ? "right" : "wrong");
    const bool ok = !timedOut && sent.ok && listRight && scratchGone && dialogs.shown == 0 && typedRight && dropRight;
    if (timedOut)
        std::fprintf(stderr, "quillory_bench: no filled list after 120 s (%d entries so far)\n", count);
    window.Winsock->Close();
    sender.reap();
    removeScratchDir(dir);

    printFigures({
        {"ok", ok ? 1 : 0},
        {"entries", double(count)},
        {"bytes", double(options.entries) * kLineBytes},
        {"total_ms", msBetween(sent.firstByte, painted)},
        {"tail_ms", msBetween(sent.endSent, painted)},
        {"recv_ms", msBetween(sent.firstByte, lastPieceStart)},
        {"readback_ms", msBetween(lastPieceStart, aboutToReset)},
        {"model_ms", msBetween(aboutToReset, reset)},
        {"view_ms", msBetween(reset, painted)},
        {"lastev_ms", lastPieceEventMs},
        {"maxev_before_ms", longestBeforeMs},
        {"maxev_after_ms", longestAfterMs},
        {"maxtick_ms", longestTickGapMs},
        {"arrivals", double(arrivals)},
        {"faults", double(faults)},
        {"faults_to_readback", double(lastPieceFaults - idleFaults)},
        {"largest_arrival", double(largestArrival)},
        {"last_arrival", double(lastArrival)},
        {"idle_kb", double(idleKb)},
        {"peak_kb", double(peakKb - idleKb)},
        {"type_last_ms", typeLastMs},
        {"type_miss_ms", typeMissMs},
        {"type_wide_ms", typeWideMs},
        {"drop_lookup_ms", dropMs.empty() ? 0 : dropMs[dropMs.size() / 2]},
    });
    return ok ? 0 : 1;
}

} // namespace bench
