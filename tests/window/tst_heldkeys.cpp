// Keys held on the real window with its real boxes: a keyboard click comes once, on the release, and
// neither the key's press, its repeats nor its release reach a box that the click opened. The prompts
// of the settings dialogue open with the stored value, selected, and Cancel keeps it.
#include "RemoteWindow.h"

#include "ui/Dialogs.h"
#include "ui/PictureButton.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <functional>

namespace {

// Answers the real modal boxes as a user would, one at a time: each box is left open for a while
// first, so that anything else that would answer it (a key still held) has the chance to, and the
// box is recorded only if it is still open then.
class BoxDriver : public QObject
{
public:
    using Action = std::function<void(QWidget *box)>;

    explicit BoxDriver(QList<Action> actions) : m_actions(std::move(actions))
    {
        connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
        m_poll.start(10);
    }

    QStringList seen; // the text of every box that was still open when its turn came
    int keptOpenMs = 300;

private:
    void poll()
    {
        QWidget *box = QApplication::activeModalWidget();
        if (box != m_box) {
            m_box = box;
            m_since.start();
        }
        if (!m_box || m_since.elapsed() < keptOpenMs || m_actions.isEmpty())
            return;
        if (auto *message = qobject_cast<QMessageBox *>(m_box))
            seen << message->text();
        else if (auto *input = qobject_cast<QInputDialog *>(m_box))
            seen << input->labelText();
        QPointer<QWidget> answered = m_box;
        m_actions.takeFirst()(m_box);
        m_box = nullptr;
    }

    QList<Action> m_actions;
    QTimer m_poll;
    QPointer<QWidget> m_box;
    QElapsedTimer m_since;
};

void press(QWidget *box, QMessageBox::StandardButton which)
{
    auto *message = qobject_cast<QMessageBox *>(box);
    QVERIFY(message);
    message->button(which)->click();
}

// Sends a key to whatever has the keyboard focus at that moment, as the window system does.
void sendKey(QEvent::Type type, Qt::Key key, bool repeat)
{
    QWidget *target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    if (!target)
        return;
    QKeyEvent event(type, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r"),
                    repeat);
    QApplication::sendEvent(target, &event);
}

// Holds a key for `holdMs`: a press, then after the usual delay repeats at the usual rate (each an
// auto-repeated release and press, as X11 sends them), then the release. Driven by a timer, so that it
// goes on inside any box that opens meanwhile.
void holdKey(Qt::Key key, int holdMs, bool *done)
{
    constexpr int kRepeatDelayMs = 250;
    constexpr int kRepeatEveryMs = 30;
    auto *clock = new QElapsedTimer;
    clock->start();
    auto *timer = new QTimer;
    timer->setInterval(kRepeatEveryMs);
    // The repeats are under way before the press is sent, in case the press itself opens a box.
    timer->start();
    sendKey(QEvent::KeyPress, key, false);
    QObject::connect(timer, &QTimer::timeout, [=] {
        if (clock->elapsed() >= holdMs) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            *done = true;
            sendKey(QEvent::KeyRelease, key, false); // may open a box and return only once it is answered
            return;
        }
        if (clock->elapsed() >= kRepeatDelayMs) {
            sendKey(QEvent::KeyRelease, key, true);
            sendKey(QEvent::KeyPress, key, true);
        }
    });
}

// The window against a fake remote, with the real modal boxes, shown and active.
struct RealBoxesWindow
{
    QtDialogs dialogs;
    RemoteWindow rw{[this](WindowFixture &f) { f.realDialogs = &dialogs; }};

    bool activate()
    {
        dialogs.setParent(rw.window);
        rw.window->show();
        rw.window->activateWindow();
        return QTest::qWaitForWindowActive(rw.window);
    }
};

} // namespace

class TestHeldKeys : public QObject
{
    Q_OBJECT

private slots:
    void heldKeyAnswersNoBox_data();
    void heldKeyAnswersNoBox();
    void promptsOfferTheStoredValueAndCancelKeepsIt();
};

void TestHeldKeys::heldKeyAnswersNoBox_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<int>("holdMs");

    for (const char *button : {"cmdExit", "cmdSettings"}) {
        for (int hold : {0, 150, 1000, 2500}) {
            QTest::addRow("%s, Return held %d ms", button, hold) << QString::fromLatin1(button) << Qt::Key_Return
                                                                 << hold;
        }
        QTest::addRow("%s, Space held 1000 ms", button) << QString::fromLatin1(button) << Qt::Key_Space << 1000;
    }
}

void TestHeldKeys::heldKeyAnswersNoBox()
{
    QFETCH(QString, button);
    QFETCH(Qt::Key, key);
    QFETCH(int, holdMs);

    RealBoxesWindow real;
    RemoteWindow &rw = real.rw;
    frmMain &w = *rw.window;
    QVERIFY(real.activate());
    PictureButton *target = w.findChild<PictureButton *>(button);
    QVERIFY(target);
    target->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), target);

    const QString address = rw.fixture.settings.values.value("Settings/IP");
    const QString port = rw.fixture.settings.values.value("Settings/Port");
    QStringList expected;
    QList<BoxDriver::Action> answers;
    if (button == "cmdExit") {
        expected << QStringLiteral("Are you sure you want to exit?");
        answers << [](QWidget *box) { press(box, QMessageBox::No); };
    } else {
        expected << QStringLiteral("Do you want to edit the connection settings?")
                 << QStringLiteral("Would you like to connect now?");
        answers << [](QWidget *box) { press(box, QMessageBox::No); }
                << [](QWidget *box) { press(box, QMessageBox::No); };
    }
    BoxDriver driver(answers);
    QList<QString> faces;
    connect(target, &PictureButton::pictureShown, this, [&](const QString &f) { faces << f; });

    bool released = false;
    holdKey(key, holdMs, &released);
    QTRY_VERIFY_WITH_TIMEOUT(released, holdMs + 5000);
    QTRY_COMPARE_WITH_TIMEOUT(driver.seen.size(), expected.size(), 5000);
    QCOMPARE(driver.seen, expected);
    QTRY_VERIFY(!QApplication::activeModalWidget());

    QCOMPARE(rw.fixture.endCalls, 0);
    QCOMPARE(rw.fixture.settings.values.value("Settings/IP"), address);
    QCOMPARE(rw.fixture.settings.values.value("Settings/Port"), port);
    QCOMPARE(w.Winsock->State(), int(Winsock::sckClosed));
    QCOMPARE(rw.remote.clientCount(), 0);
    // Active while held and through the boxes, at rest afterwards.
    QVERIFY(!faces.isEmpty());
    QCOMPARE(faces.first(), target->activePicture());
    QCOMPARE(target->shownPicture(), target->restPicture());
}

// Settings, Yes; the address prompt shows the stored address selected, so typing replaces it; the port
// prompt shows the stored port and is cancelled, which keeps it.
void TestHeldKeys::promptsOfferTheStoredValueAndCancelKeepsIt()
{
    RealBoxesWindow real;
    RemoteWindow &rw = real.rw;
    frmMain &w = *rw.window;
    QVERIFY(real.activate());
    const QString port = rw.remote.portText();

    QStringList offered;
    QStringList selected;
    const auto look = [&](QWidget *box) {
        auto *field = box->findChild<QLineEdit *>();
        QVERIFY(field);
        offered << field->text();
        selected << field->selectedText();
    };
    BoxDriver driver({
        [](QWidget *box) { press(box, QMessageBox::Yes); },
        [&](QWidget *box) {
            look(box);
            QTest::keyClicks(box->findChild<QLineEdit *>(), QStringLiteral("localhost"));
            QTest::keyClick(box->findChild<QLineEdit *>(), Qt::Key_Return);
        },
        [&](QWidget *box) {
            look(box);
            QTest::keyClick(box->findChild<QLineEdit *>(), Qt::Key_Escape);
        },
        [](QWidget *box) { press(box, QMessageBox::No); },
    });
    QTimer::singleShot(0, &w, [&] { w.cmdSettings->click(); });
    QTRY_COMPARE_WITH_TIMEOUT(driver.seen.size(), 4, 10000);
    QTRY_VERIFY(!QApplication::activeModalWidget());

    QCOMPARE(offered, (QStringList{FakeRemote::host(), port}));
    QCOMPARE(selected, offered);
    QCOMPARE(rw.fixture.settings.values.value("Settings/IP"), QStringLiteral("localhost"));
    QCOMPARE(rw.fixture.settings.values.value("Settings/Port"), port);
    QCOMPARE(w.strTargetIP, QStringLiteral("localhost"));
    QCOMPARE(w.strTargetPort, port);
}

QTEST_MAIN(TestHeldKeys)
#include "tst_heldkeys.moc"
