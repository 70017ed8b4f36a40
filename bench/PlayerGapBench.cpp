// quillory_player_bench: the silence between tracks at the reference player's audio output during
// automatic advance, with a client that answers each track end at once (the next file is handed
// over gaplessly) beside one that answers only after the track has stopped (the file is started anew).
//
//   quillory_player_bench [--tracks N] [--runs N] [--tenths N] [--sink SINK] [--keep FOLDER]
//
// --tenths is each track's length in tenths of a second (10 unless given): with short tracks the
// track end comes right behind the next title, so the hand-over has only the messages' spacing to
// spare. A change is gapless when the output had nothing to play for at most gaplessMs and no
// sample of the track went missing; the others are counted.
//
// The player's output is a clocked sink that writes each buffer when it is due into a pipe; this
// program notes when each one comes, lays the samples on a time line (a wav file, silence where
// nothing came) and measures, at each change of track, how long the output had nothing to play.
#include "BenchCommon.h"
#include "playback.h"
#include "tonefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gst/gst.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#ifndef QUILLORY_PLAYER_PATH
#error "QUILLORY_PLAYER_PATH must name the quillory-player program"
#endif

namespace {

constexpr int rate = 44100;
constexpr int bytesPerSample = 2;  // mono S16LE
constexpr double gaplessMs = 2.0;  // what a listener does not hear as a break
int trackSamples = rate; // one second each unless --tenths says otherwise

qint64 nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// What came out of the pipe: when, and how many bytes.
struct Chunk
{
    qint64 atNs;
    QByteArray bytes;
};

class PipeRecorder
{
public:
    explicit PipeRecorder(const QString &fifo)
    {
        // Opened for reading and writing, so that the player closing it between files is no end.
        m_fd = ::open(QFile::encodeName(fifo).constData(), O_RDWR);
        if (m_fd >= 0)
            m_thread = std::thread([this] { run(); });
    }
    ~PipeRecorder()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }
    std::vector<Chunk> take()
    {
        std::lock_guard lock(m_mutex);
        return std::move(m_chunks);
    }
    qint64 bytes() const { return m_bytes; }

private:
    void run()
    {
        char buffer[65536];
        while (!m_stop) {
            pollfd ready{m_fd, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            const qint64 at = nowNs();
            std::lock_guard lock(m_mutex);
            m_chunks.push_back({at, QByteArray(buffer, got)});
            m_bytes += got;
        }
    }

    int m_fd = -1;
    std::thread m_thread;
    std::atomic_bool m_stop = false;
    std::mutex m_mutex;
    std::vector<Chunk> m_chunks;
    std::atomic<qint64> m_bytes = 0;
};

struct RunFigures
{
    std::vector<double> gapsMs; // one per change of track
    qint64 samples = 0;
    int breaks = 0; // changes after which the output ran later than before by more than gaplessMs
};

// Lays the chunks on a time line: a chunk plays from when it came, or from when the one before
// it ran out if that is later. Silence before the first chunk of each track is that change's gap.
RunFigures analyse(const std::vector<Chunk> &chunks, int tracks, const QString &wavPath)
{
    RunFigures figures;
    QByteArray line; // the output as a listener hears it, silence included
    std::vector<qint64> earliest; // per track's worth of samples, its least lateness
    qint64 cursorNs = 0;
    qint64 startNs = chunks.empty() ? 0 : chunks.front().atNs;
    qint64 samples = 0;
    for (const Chunk &chunk : chunks) {
        const qint64 chunkSamples = chunk.bytes.size() / bytesPerSample;
        if (samples > 0 && samples % trackSamples == 0 && samples / trackSamples < tracks) {
            const double gap = std::max<qint64>(0, chunk.atNs - cursorNs) / 1e6;
            figures.gapsMs.push_back(gap);
        }
        // How late this chunk is against the clock of the samples before it: the earliest of a
        // track is its start, the rest is the scheduler's jitter.
        const qint64 offsetNs = chunk.atNs - startNs - samples * 1000000000 / rate;
        const qint64 window = samples / trackSamples;
        if (window >= qint64(earliest.size()))
            earliest.resize(window + 1, offsetNs);
        earliest[window] = std::min(earliest[window], offsetNs);
        if (samples > 0 && chunk.atNs > cursorNs) {
            const qint64 silent = (chunk.atNs - cursorNs) * rate / 1000000000;
            line.append(QByteArray(silent * bytesPerSample, '\0'));
            cursorNs = chunk.atNs;
        } else if (samples == 0) {
            cursorNs = chunk.atNs;
        }
        line.append(chunk.bytes);
        cursorNs += chunkSamples * 1000000000 / rate;
        samples += chunkSamples;
    }
    figures.samples = samples;
    // A change that broke the sound moved every later sample: the least lateness steps up by the
    // silence, where jitter alone only scatters single chunks.
    for (size_t i = 1; i < earliest.size(); ++i) {
        if (std::abs(earliest[i] - earliest[i - 1]) > qint64(gaplessMs * 1e6))
            ++figures.breaks;
    }

    QFile wav(wavPath);
    if (wav.open(QIODevice::WriteOnly)) {
        auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
        auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
        wav.write("RIFF" + le32(36 + line.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(rate)
                  + le32(rate * bytesPerSample) + le16(bytesPerSample) + le16(16) + "data" + le32(line.size()));
        wav.write(line);
    }
    return figures;
}

// One run: the player on the folder, a client that plays the tracks in turn, answering each
// end after `answerDelayMs`.
bool runOnce(const QString &folder, const QStringList &names, int answerDelayMs, int messageGapMs,
             const QString &wavPath, RunFigures *figures)
{
    const QString fifo = folder + QStringLiteral("/output.fifo");
    QFile::remove(fifo);
    if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0)
        return false;
    PipeRecorder recorder(fifo);
    if (!recorder.isOpen())
        return false;

    QProcess player;
    player.setProgram(QStringLiteral(QUILLORY_PLAYER_PATH));
    player.setArguments({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--audio-sink"),
                         QStringLiteral("audioconvert ! audio/x-raw,format=S16LE,rate=44100,channels=1 ! "
                                        "filesink buffer-mode=unbuffered sync=true location=\"%1\"")
                             .arg(fifo),
                         folder + QStringLiteral("/tracks")});
    if (messageGapMs >= 0)
        player.setArguments(player.arguments() + QStringList{QStringLiteral("--message-gap-ms"), QString::number(messageGapMs)});
    player.start();
    if (!player.waitForStarted(5000))
        return false;
    static const QRegularExpression listening(QStringLiteral("^listening 127\\.0\\.0\\.1:(\\d+)$"), QRegularExpression::MultilineOption);
    QByteArray log;
    quint16 port = 0;
    QElapsedTimer waited;
    waited.start();
    while (port == 0 && waited.elapsed() < 10000) {
        player.waitForReadyRead(100);
        log += player.readAllStandardOutput();
        const QRegularExpressionMatch match = listening.match(QString::fromUtf8(log));
        if (match.hasMatch())
            port = match.captured(1).toUShort();
    }
    if (port == 0)
        return false;

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    if (!client.waitForConnected(5000))
        return false;
    int next = 0;
    int ends = 0;
    QEventLoop loop;
    auto playNext = [&] {
        client.write("01" + QFile::encodeName(names.at(next++)));
        client.flush();
    };
    QObject::connect(&client, &QTcpSocket::readyRead, &loop, [&] {
        const QByteArray arrival = client.readAll();
        if (arrival != "CODE_12")
            return;
        if (++ends >= names.size()) {
            QTimer::singleShot(1500, &loop, &QEventLoop::quit); // the last track plays out
            return;
        }
        if (answerDelayMs == 0)
            playNext();
        else
            QTimer::singleShot(answerDelayMs, &loop, playNext);
    });
    QTimer::singleShot(names.size() * 3000 + 10000, &loop, &QEventLoop::quit);
    playNext();
    loop.exec();
    player.kill();
    player.waitForFinished(2000);

    *figures = analyse(recorder.take(), names.size(), wavPath);
    return ends == names.size();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    gst_init(nullptr, nullptr);
    int tracks = 10;
    int runs = 3;
    int tenths = 10;
    int messageGapMs = -1; // the player's own
    bool wavOnly = false;
    bool gaplessOnly = false;
    QString keep;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--tracks") && i + 1 < args.size())
            tracks = qMax(2, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--runs") && i + 1 < args.size())
            runs = qMax(1, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--tenths") && i + 1 < args.size())
            tenths = qMax(1, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--message-gap-ms") && i + 1 < args.size())
            messageGapMs = qMax(0, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--wav"))
            wavOnly = true;
        else if (args.at(i) == QLatin1String("--gapless-only"))
            gaplessOnly = true;
        else if (args.at(i) == QLatin1String("--keep") && i + 1 < args.size())
            keep = args.at(++i);
        else {
            std::fprintf(stderr, "usage: quillory_player_bench [--tracks N] [--runs N] [--tenths N] [--wav] "
                                 "[--gapless-only] [--message-gap-ms MS] [--keep FOLDER]\n");
            return 2;
        }
    }
    trackSamples = rate * tenths / 10;

    QTemporaryDir scratch;
    const QString folder = keep.isEmpty() ? scratch.path() : keep;
    QDir().mkpath(folder + QStringLiteral("/tracks"));
    // WAV and FLAC hold exactly their length, so every change of track falls on a known sample.
    QStringList names;
    for (int i = 0; i < tracks; ++i) {
        const bool flac = !wavOnly && i % 2;
        const QString name = QStringLiteral("%1 tone.%2").arg(i, 3, 10, QLatin1Char('0')).arg(flac ? "flac" : "wav");
        if (!encodeTone(folder + QStringLiteral("/tracks/") + name, flac ? "flacenc" : "wavenc", tenths, {},
                        330 + 55 * (i % 20))
                 .isEmpty()) {
            std::fprintf(stderr, "cannot encode %s\n", qPrintable(name));
            return 1;
        }
        names.append(name);
    }

    struct Mode
    {
        const char *name;
        int answerDelayMs;
    };
    const Mode modes[] = {
        {"answer at once (gapless hand-over)", 0},
        {"answer after the end (file started anew)", Playback::handOverWaitMs + 100},
    };
    std::printf("silence at the output between %d tracks of %.1f s (%s), %d runs per mode, message gap %s\n", tracks,
                tenths / 10.0, wavOnly ? "WAV" : "WAV and FLAC", runs,
                messageGapMs < 0 ? "the player's own" : qPrintable(QStringLiteral("%1 ms").arg(messageGapMs)));
    std::vector<double> medians;
    std::vector<int> failures;
    for (const Mode &mode : modes) {
        if (gaplessOnly && mode.answerDelayMs > 0)
            break;
        std::vector<double> gaps;
        qint64 samples = 0;
        int notGapless = 0;
        bool complete = true;
        for (int run = 0; run < runs; ++run) {
            RunFigures figures;
            const QString wav = folder + QStringLiteral("/output-%1-%2.wav").arg(mode.answerDelayMs).arg(run);
            complete = runOnce(folder, names, mode.answerDelayMs, messageGapMs, wav, &figures) && complete;
            gaps.insert(gaps.end(), figures.gapsMs.begin(), figures.gapsMs.end());
            samples += figures.samples;
            notGapless += figures.breaks;
        }
        const qint64 expected = qint64(runs) * tracks * trackSamples;
        const double med = bench::median(gaps);
        medians.push_back(med);
        failures.push_back(notGapless);
        const double worst = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
        std::printf("  %-44s median %7.2f ms  max %7.2f ms  changes %3zu  not gapless %3d  samples %lld of %lld%s\n",
                    mode.name, med, worst, gaps.size(), notGapless, static_cast<long long>(samples),
                    static_cast<long long>(expected), complete ? "" : "  (a run did not end)");
    }
    std::printf("  goal: gapless median <= 2 ms and no change that is not gapless: %s\n",
                medians.front() <= 2.0 && failures.front() == 0 ? "met" : "NOT met");
    if (!keep.isEmpty())
        std::printf("  the recorded output is in %s/output-*.wav\n", qPrintable(keep));
    return 0;
}
