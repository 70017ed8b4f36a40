// quillory_discovery_bench: what looking for players costs the window's start-up. Each run makes the
// browser as start-up does, then the window with a stored target (so no prompt comes), loads and shows
// it; it times that, and separately how long the browser takes to know whether it can browse.
//
//   quillory_discovery_bench [--runs N]
//
// Run it as bench/discovery-start.sh does: with no system bus, with a bus but no avahi-daemon, and
// with a daemon, in a network of its own, to see the three side by side.
#include "BenchCommon.h"

#include "connection/SettingsStore.h"
#include "discovery/DnsSdBrowser.h"
#include "ui/Dialogs.h"
#include "ui/frmMain.h"

#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

class NoDialogs : public Dialogs
{
public:
    MsgResult MsgBox(const QString &, MsgButtons, MsgIcon, const QString &) override { return MsgResult::No; }
    std::optional<QString> InputBox(const QString &, const QString &, const QString &) override { return std::nullopt; }
};

class MapStore : public SettingsStore
{
public:
    QMap<QString, QString> values;
    std::optional<QString> GetSetting(const QString &section, const QString &key, const QString &fallback) override
    {
        return values.value(section + u'/' + key, fallback);
    }
    bool SaveSetting(const QString &section, const QString &key, const QString &value) override
    {
        values.insert(section + u'/' + key, value);
        return true;
    }
};

} // namespace

int main(int argc, char **argv)
{
    int runs = 20;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::atoi(argv[++i]);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir programDir;
    QFile::link(QStringLiteral(QUILLORY_IMAGES_DIR), programDir.filePath(QStringLiteral("Images")));

    std::vector<double> windowMs;
    std::vector<double> answerMs;
    QString reason;
    for (int run = 0; run < runs; ++run) {
        NoDialogs dialogs;
        MapStore store;
        store.values.insert(QStringLiteral("Settings/IP"), QStringLiteral("127.0.0.1"));
        store.values.insert(QStringLiteral("Settings/Port"), QStringLiteral("9"));
        QElapsedTimer clock;
        clock.start();
        auto *browser = new DnsSdBrowser(QDBusConnection::systemBus());
        bool answered = false;
        QObject::connect(browser, &DnsSdBrowser::availabilityChanged, browser, [&] {
            if (!answered)
                answerMs.push_back(clock.nsecsElapsed() / 1e6);
            answered = true;
        });
        browser->start();
        frmMainServices services;
        services.dialogs = &dialogs;
        services.settings = &store;
        services.programDir = programDir.path();
        services.fallbackDir = programDir.path();
        services.browser = browser;
        {
            frmMain window(services);
            browser->setParent(&window);
            window.Form_Load();
            window.show();
            QCoreApplication::processEvents();
            windowMs.push_back(clock.nsecsElapsed() / 1e6);
            if (!QTest::qWaitFor([&] { return answered; }, 10000))
                std::fprintf(stderr, "the browser did not answer in 10 s\n");
            reason = browser->isBrowsing() ? QStringLiteral("browsing") : browser->unavailableReason();
        }
    }
    std::printf("%-40s window loaded and shown: median %7.2f ms   browser's answer: median %7.2f ms   (%d runs)\n",
                qPrintable(reason), bench::median(windowMs), bench::median(answerMs), runs);
    return 0;
}
