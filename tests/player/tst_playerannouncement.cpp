// What the player announces over DNS-SD and where: its name from the command line, and the
// interfaces and protocol on which a client can reach the address it listens on.
#include "playerannouncement.h"
#include "playeroptions.h"

#include <QNetworkInterface>
#include <QTemporaryDir>
#include <QtTest>

// Runs two table-driven checks: the name and announce flag that a command line yields, and the
// interface and protocol that a listening address maps to. The _data slots fill the tables, and
// the slots of the same name run once for each row. Declaring the optional scope a metatype lets
// it pass through a table column and QFETCH.
Q_DECLARE_METATYPE(std::optional<AnnounceScope>)

class TestPlayerAnnouncement : public QObject
{
    Q_OBJECT

private slots:
    void nameOptions_data();
    void nameOptions();
    void scope_data();
    void scope();
};

void TestPlayerAnnouncement::nameOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("name");  // empty: the command line is refused
    QTest::addColumn<bool>("announce");

    // U+20AC takes three bytes in UTF-8, so 21 of them make 63 bytes. One more ASCII letter gives
    // 64 bytes in only 22 characters, which tells a limit on bytes from one on characters.
    const QString longest = QString(21, QChar(0x20AC)); // 63 bytes of UTF-8
    QTest::newRow("default name names the host") << QStringList{} << defaultPlayerName() << true;
    QTest::newRow("--name is taken as given") << QStringList{"--name", "Küche"} << QStringLiteral("Küche") << true;
    QTest::newRow("--no-announce keeps the name but announces nothing")
        << QStringList{"--no-announce"} << defaultPlayerName() << false;
    QTest::newRow("63 bytes of UTF-8 fit one DNS label") << QStringList{"--name", longest} << longest << true;
    QTest::newRow("64 bytes do not") << QStringList{"--name", longest + u'x'} << QString() << true;
    QTest::newRow("an empty name is refused") << QStringList{"--name", ""} << QString() << true;
}

void TestPlayerAnnouncement::nameOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, name);
    QFETCH(bool, announce);

    QTemporaryDir folder;
    const ParsedOptions parsed = parsePlayerOptions(QStringList{"quillory-player"} + arguments + QStringList{folder.path()});
    // Rows that expect a refusal return inside this branch, so their announce value is not
    // compared.
    if (name.isEmpty()) {
        QVERIFY(!parsed.options);
        QCOMPARE(parsed.message, QStringLiteral("--name needs a name of 1 to 63 bytes"));
        return;
    }
    // Has to come before the two comparisons: they dereference the optional, and a failed QVERIFY2
    // leaves the function first.
    QVERIFY2(parsed.options, qPrintable(parsed.message));
    QCOMPARE(parsed.options->name, name);
    QCOMPARE(parsed.options->announce, announce);
    QVERIFY(defaultPlayerName().startsWith(QLatin1String("Quillory on ")));
    QVERIFY(defaultPlayerName().toUtf8().size() <= kMaxPlayerNameBytes);
}

void TestPlayerAnnouncement::scope_data()
{
    QTest::addColumn<QHostAddress>("listening");
    // The first number of a scope is the interface index, -1 for every interface; the second is
    // the protocol, 0 for IPv4, 1 for IPv6 and -1 for both.
    QTest::addColumn<std::optional<AnnounceScope>>("scope");

    // Asked from the system because an interface's index is not fixed; Qt gives 0 when no
    // interface has that name.
    const int lo = QNetworkInterface::interfaceIndexFromName(QStringLiteral("lo"));
    QTest::newRow("0.0.0.0: every interface over IPv4") << QHostAddress(QHostAddress::AnyIPv4)
                                                         << std::optional(AnnounceScope{-1, 0});
    QTest::newRow("[::]: every interface over IPv6") << QHostAddress(QHostAddress::AnyIPv6)
                                                      << std::optional(AnnounceScope{-1, 1});
    QTest::newRow("any: every interface, both protocols") << QHostAddress(QHostAddress::Any)
                                                          << std::optional(AnnounceScope{-1, -1});
    QTest::newRow("127.0.0.1: loopback only") << QHostAddress(QHostAddress::LocalHost)
                                              << std::optional(AnnounceScope{lo, 0});
    QTest::newRow("another loopback address: loopback only") << QHostAddress(QStringLiteral("127.0.0.2"))
                                                             << std::optional(AnnounceScope{lo, 0});
    QTest::newRow("::1: loopback only, over IPv6") << QHostAddress(QHostAddress::LocalHostIPv6)
                                                   << std::optional(AnnounceScope{lo, 1});
    // The address lies in a block reserved for documentation, so a real interface should not hold
    // it.
    QTest::newRow("an address no interface holds: nowhere") << QHostAddress(QStringLiteral("192.0.2.77"))
                                                            << std::optional<AnnounceScope>();
}

void TestPlayerAnnouncement::scope()
{
    QFETCH(QHostAddress, listening);
    QFETCH(std::optional<AnnounceScope>, scope);
    QCOMPARE(announceScope(listening), scope);
}

QTEST_GUILESS_MAIN(TestPlayerAnnouncement)
#include "tst_playerannouncement.moc"
