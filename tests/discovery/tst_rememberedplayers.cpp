// The remembered players in the settings store: what each change leaves in the Players section, and
// what a damaged section still gives.
#include "MemorySettings.h"

#include "connection/PlayerChoices.h"
#include "connection/RememberedPlayers.h"

#include <QtTest>

using Players = QList<RememberedPlayer>;
using Keys = QMap<QString, QString>;
// Lets a player travel through QVariant, which is how a test's data table hands its columns to
// QFETCH; the columns holding a list of players build on it.
Q_DECLARE_METATYPE(RememberedPlayer)

namespace {

// The section as text, "size" first, so a failure shows every key.
QMap<QString, QString> section(const MemorySettings &store)
{
    QMap<QString, QString> keys;
    for (auto it = store.values.constBegin(); it != store.values.constEnd(); ++it) {
        // "Players/" is eight characters long, so "Players/1/Kind" becomes "1/Kind"; keys of other
        // sections in the same store are passed over.
        if (it.key().startsWith(QLatin1String("Players/")))
            keys.insert(it.key().mid(8), it.value());
    }
    return keys;
}

// Writes the section by hand instead of through RememberedPlayers, so the class is checked against
// a layout it did not produce itself. Nothing is removed first: a store that already held a longer
// list would keep the old keys past the new end, so callers pass an empty one.
void store(MemorySettings &settings, const Players &players)
{
    settings.values.insert(QStringLiteral("Players/size"), QString::number(players.size()));
    for (int i = 0; i < players.size(); ++i) {
        // Entries are numbered from 1 while the list counts from 0: players.at(0) goes to
        // "Players/1/Name".
        settings.values.insert(QStringLiteral("Players/%1/Name").arg(i + 1), players.at(i).name);
        settings.values.insert(QStringLiteral("Players/%1/IP").arg(i + 1), players.at(i).ip);
        settings.values.insert(QStringLiteral("Players/%1/Port").arg(i + 1), players.at(i).port);
        // An unset host is still written, as an empty value. The comparison of whole sections in
        // changes() therefore expects a Host key for each entry, even one like office that has
        // none.
        settings.values.insert(QStringLiteral("Players/%1/Host").arg(i + 1), players.at(i).host);
        // An unknown kind is stored as the absence of the key, not as an empty value, so a Kind
        // left behind by an earlier entry shows up as a difference.
        if (players.at(i).kind != PlayerKind::Unknown)
            settings.values.insert(QStringLiteral("Players/%1/Kind").arg(i + 1),
                                   players.at(i).kind == PlayerKind::Mpd ? QStringLiteral("mpd") : QStringLiteral("wire"));
    }
}

// Works on its own copy, so the shared constants below keep their unknown kind.
RememberedPlayer ofKind(RememberedPlayer player, PlayerKind kind)
{
    player.kind = kind;
    return player;
}

// The three differ in what identifies them: kitchen has a name and a host, office a name but no
// host yet, typed only an address and port. None sets a kind, so they count as unknown.
const RememberedPlayer kitchen{QStringLiteral("Kitchen"), QStringLiteral("10.0.0.5"), QStringLiteral("7433"),
                               QStringLiteral("kitchen.local")};
const RememberedPlayer office{QStringLiteral("Office"), QStringLiteral("10.0.0.6"), QStringLiteral("7433")};
const RememberedPlayer typed{QString(), QStringLiteral("10.0.0.7"), QStringLiteral("7000")};

} // namespace

class TestRememberedPlayers : public QObject
{
    Q_OBJECT

private slots:
    void changes_data();
    void changes();
    void damagedSection_data();
    void damagedSection();
    void fullListDropsTheOldest();
    void choicesMarkOnline();
};

// Selects which method of RememberedPlayers a row of changes() calls; the switch there has one
// case for each value.
enum class Change { Remember, Follow, Adopt, Forget };
Q_DECLARE_METATYPE(Change)

void TestRememberedPlayers::changes_data()
{
    QTest::addColumn<Players>("before");
    QTest::addColumn<Change>("change");
    QTest::addColumn<RememberedPlayer>("player"); // for Follow and Adopt: the name found at this address
    QTest::addColumn<Players>("after");

    // Same name and host as kitchen but another address and port, which is what makes it the same
    // player after a move.
    const RememberedPlayer kitchenMoved{kitchen.name, QStringLiteral("10.0.0.9"), QStringLiteral("7500"), kitchen.host};
    // Shares only name and port with kitchen. The differing host is what must keep Follow from
    // redirecting the entry to 10.0.0.66.
    const RememberedPlayer kitchenElsewhere{kitchen.name, QStringLiteral("10.0.0.66"), QStringLiteral("7433"),
                                            QStringLiteral("intruder.local")};
    const RememberedPlayer officeFound{office.name, QStringLiteral("10.0.0.8"), office.port, QStringLiteral("office.local")};
    const RememberedPlayer typedNamed{QStringLiteral("Garage"), typed.ip, typed.port};
    const RememberedPlayer kitchenMpd = ofKind(kitchen, PlayerKind::Mpd);
    const RememberedPlayer officeWire = ofKind(office, PlayerKind::Wire);

    QTest::newRow("first player is added") << Players{} << Change::Remember << kitchen << Players{kitchen};
    QTest::newRow("a second is added after the first")
        << Players{kitchen} << Change::Remember << office << Players{kitchen, office};
    // The replacement keeps its position: kitchen stays first, ahead of office, instead of being
    // dropped and appended.
    QTest::newRow("same name at a new address replaces its entry")
        << Players{kitchen, office} << Change::Remember << kitchenMoved << Players{kitchenMoved, office};
    QTest::newRow("a typed address is added without a name") << Players{kitchen} << Change::Remember << typed
                                                              << Players{kitchen, typed};
    QTest::newRow("the same typed address twice is one entry")
        << Players{typed} << Change::Remember << typed << Players{typed};
    QTest::newRow("a named player at a typed address takes its entry")
        << Players{typed, kitchen} << Change::Remember << typedNamed << Players{typedNamed, kitchen};
    QTest::newRow("found at a new address: followed by name")
        << Players{kitchen, office} << Change::Follow << kitchenMoved << Players{kitchenMoved, office};
    QTest::newRow("found under its name on another host: not followed")
        << Players{kitchen, office} << Change::Follow << kitchenElsewhere << Players{kitchen, office};
    QTest::newRow("an entry never found before takes the host it is found on")
        << Players{kitchen, office} << Change::Follow << officeFound << Players{kitchen, officeFound};
    // Follow only updates entries that exist. Attic is not in the list, so it must not be added.
    QTest::newRow("found under an unknown name: nothing changes")
        << Players{kitchen} << Change::Follow << RememberedPlayer{"Attic", "10.0.0.9", "7433"} << Players{kitchen};
    QTest::newRow("typed address found on the network takes its name")
        << Players{typed} << Change::Adopt << typedNamed << Players{typedNamed};
    // Adopting here would turn the nameless entry into a second Kitchen, and names are what
    // entries are matched by, so the entry stays nameless.
    QTest::newRow("a name already remembered is not given to a second entry")
        << Players{kitchen, typed} << Change::Adopt << RememberedPlayer{kitchen.name, typed.ip, typed.port}
        << Players{kitchen, typed};
    QTest::newRow("forgetting the first keeps the rest in order")
        << Players{kitchen, office, typed} << Change::Forget << kitchen << Players{office, typed};
    QTest::newRow("forgetting a nameless one goes by its address")
        << Players{kitchen, typed} << Change::Forget << typed << Players{kitchen};
    QTest::newRow("forgetting the last leaves an empty section") << Players{kitchen} << Change::Forget << kitchen
                                                                  << Players{};
    // What a player speaks, as a connection learns it.
    QTest::newRow("the kind a connection learned is stored")
        << Players{kitchen, office} << Change::Remember << officeWire << Players{kitchen, officeWire};
    QTest::newRow("a new kind replaces the old one")
        << Players{officeWire} << Change::Remember << ofKind(office, PlayerKind::Mpd)
        << Players{ofKind(office, PlayerKind::Mpd)};
    // kitchenMoved carries an unknown kind, which means nothing was learned and must not overwrite
    // the stored mpd, though address and port are replaced.
    QTest::newRow("remembered again without a kind: the kind stays")
        << Players{kitchenMpd} << Change::Remember << kitchenMoved << Players{ofKind(kitchenMoved, PlayerKind::Mpd)};
    QTest::newRow("a typed address's kind stays when the network names it")
        << Players{ofKind(typed, PlayerKind::Wire)} << Change::Adopt << typedNamed
        << Players{ofKind(typedNamed, PlayerKind::Wire)};
    QTest::newRow("followed to a new address, the kind goes along")
        << Players{kitchenMpd} << Change::Follow << kitchenMoved << Players{ofKind(kitchenMoved, PlayerKind::Mpd)};
    // Office moves from slot 2 to slot 1, where "Players/1/Kind" held mpd. Since an unknown kind
    // has no key of its own to write, the old key has to be removed, or office would read back as
    // a music daemon.
    QTest::newRow("the entry moved up in the place of a forgotten one does not take its kind")
        << Players{kitchenMpd, office} << Change::Forget << kitchen << Players{office};
}

void TestRememberedPlayers::changes()
{
    QFETCH(Players, before);
    QFETCH(Change, change);
    QFETCH(RememberedPlayer, player);
    QFETCH(Players, after);

    MemorySettings settings;
    store(settings, before);
    RememberedPlayers players(settings);
    // Confirms that the handwritten section is read as intended before anything is changed, so a
    // later mismatch points to the change itself.
    QCOMPARE(players.players(), before);
    switch (change) {
    case Change::Remember:
        // True is expected even when the list stays the same, as in the row that remembers one
        // typed address twice.
        QVERIFY(players.remember(player));
        break;
    case Change::Follow:
        // Only name, address, port and host are passed, so a kind that survives the move must come
        // from the stored entry.
        players.follow(player.name, player.ip, player.port, player.host);
        break;
    case Change::Adopt:
        players.adoptName(player.ip, player.port, player.name);
        break;
    case Change::Forget:
        QVERIFY(players.forget(player));
        break;
    }
    QCOMPARE(players.players(), after);
    // What was written reads back the same, with no leftovers past its end.
    MemorySettings expected;
    store(expected, after);
    if (after == before && !section(settings).isEmpty())
        return; // nothing to write
    // Compares whole maps, so surplus keys fail too: after forgetting one of two players, a
    // remaining "2/Name" would be caught. With the last one forgotten, just "size" with the value
    // 0 is left.
    QCOMPARE(section(settings), section(expected));
    // A fresh object reads the store again, which shows that the result does not live only in the
    // memory of the object that made the change.
    QCOMPARE(RememberedPlayers(settings).players(), after);
}

void TestRememberedPlayers::damagedSection_data()
{
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<Players>("read");

    // Builds the four keys of one entry without the "Players/" prefix, which damagedSection()
    // adds. Kind is left out, as in older files.
    const auto entry = [](int n, const RememberedPlayer &p) {
        return Keys{{QStringLiteral("%1/Name").arg(n), p.name},
                    {QStringLiteral("%1/IP").arg(n), p.ip},
                    {QStringLiteral("%1/Port").arg(n), p.port},
                    {QStringLiteral("%1/Host").arg(n), p.host}};
    };
    auto both = entry(1, kitchen);
    both.insert(entry(2, office));
    // Takes the map by value, so adding a size for one row leaves both, kinds and the others
    // unchanged for the next.
    const auto with = [](Keys keys, const QString &size) {
        keys.insert(QStringLiteral("size"), size);
        return keys;
    };

    QTest::newRow("no section at all") << Keys{} << Players{};
    QTest::newRow("entries without Kind, as written before players had kinds, are of unknown kind")
        << with(both, "2") << Players{kitchen, office};
    auto kinds = both;
    kinds.insert("1/Kind", "mpd");
    kinds.insert("2/Kind", "wire");
    QTest::newRow("each Kind as written")
        << with(kinds, "2") << Players{ofKind(kitchen, PlayerKind::Mpd), ofKind(office, PlayerKind::Wire)};
    // Overwrites the kinds set above; the previous row already holds its own copy of the map.
    kinds.insert("1/Kind", "speaker");
    kinds.insert("2/Kind", QString());
    QTest::newRow("a Kind that names no kind is unknown") << with(kinds, "2") << Players{kitchen, office};
    QTest::newRow("size is not a number") << with(both, "two") << Players{};
    QTest::newRow("size is negative") << with(both, "-3") << Players{};
    QTest::newRow("size past the entries: the missing ones are left out")
        << with(both, "5") << Players{kitchen, office};
    // The number is a valid int, so it cannot be rejected as unreadable. The reader has to limit
    // how many entries it tries, or it would look up two billion of them.
    QTest::newRow("size far past the bound: only the first entries are read")
        << with(both, "2000000000") << Players{kitchen, office};
    auto noAddress = both;
    noAddress.insert("1/IP", QString());
    QTest::newRow("an entry without an address is left out")
        << with(noAddress, "2") << Players{office};
    // The second Kitchen has a different address, so it is the name alone that makes it a
    // duplicate.
    auto repeated = entry(1, kitchen);
    repeated.insert(entry(2, RememberedPlayer{kitchen.name, "10.9.9.9", "1"}));
    QTest::newRow("a repeated name: the first counts")
        << with(repeated, "2") << Players{kitchen};
    auto missingKey = both;
    missingKey.remove("2/Port");
    QTest::newRow("an entry without its port key keeps an empty port")
        << with(missingKey, "2")
        << Players{kitchen, RememberedPlayer{office.name, office.ip, QString(), office.host}};
}

void TestRememberedPlayers::damagedSection()
{
    QFETCH(Keys, keys);
    QFETCH(Players, read);

    MemorySettings settings;
    for (auto it = keys.constBegin(); it != keys.constEnd(); ++it)
        settings.values.insert(QStringLiteral("Players/") + it.key(), it.value());
    RememberedPlayers players(settings);
    QCOMPARE(players.players(), read);
    // The next change writes the section clean.
    QVERIFY(players.remember(typed));
    // The address of typed occurs in none of the rows, so it is always appended. With size "two"
    // nothing was read, and the rewritten section must hold typed alone, without reviving the
    // entries still lying there.
    QCOMPARE(RememberedPlayers(settings).players(), read + Players{typed});
}

void TestRememberedPlayers::fullListDropsTheOldest()
{
    MemorySettings settings;
    RememberedPlayers players(settings);
    // One more player than the list holds, each with a name of its own so that none replaces
    // another. The remainder keeps the last part of the address at 249 or below.
    for (int i = 0; i < RememberedPlayers::kMaxPlayers + 1; ++i)
        QVERIFY(players.remember({QStringLiteral("Player %1").arg(i), QStringLiteral("10.0.1.%1").arg(i % 250), "7433"}));
    QCOMPARE(players.players().size(), RememberedPlayers::kMaxPlayers);
    // Player 0 was remembered first and had to make room, so Player 1 is now at the front.
    QCOMPARE(players.players().first().name, QStringLiteral("Player 1"));
    QCOMPARE(RememberedPlayers(settings).players(), players.players());
}

// Without a browser the rows are the remembered players, none online, and the line says why.
void TestRememberedPlayers::choicesMarkOnline()
{
    MemorySettings settings;
    const RememberedPlayer music{QStringLiteral("Music"), QStringLiteral("10.0.0.8"), QStringLiteral("6600"),
                                 QString(), PlayerKind::Mpd};
    const RememberedPlayer typedMusic{QString(), QStringLiteral("10.0.0.9"), QStringLiteral("6600"), QString(),
                                      PlayerKind::Mpd};
    // Stored in a different order from the one expected below, which shows that the rows are
    // sorted by what they display and not by age.
    store(settings, {office, typed, music, typedMusic, ofKind(kitchen, PlayerKind::Wire)});
    RememberedPlayers players(settings);
    PlayerChoices choices(nullptr, nullptr, &players, true);
    const QList<PlayerChoice> rows = choices.rows();
    QStringList texts;
    for (const PlayerChoice &row : rows)
        texts << row.text();
    // Only a music daemon is marked, after the name if it has one, otherwise after the address.
    // Kitchen is known to speak the wire, yet reads just like Office, whose kind is unknown.
    QCOMPARE(texts, (QStringList{QStringLiteral("10.0.0.7:7000, not online"),
                                 QStringLiteral("10.0.0.9:6600 (music daemon), not online"),
                                 QStringLiteral("Kitchen, 10.0.0.5:7433, not online"),
                                 QStringLiteral("Music (music daemon), 10.0.0.8:6600, not online"),
                                 QStringLiteral("Office, 10.0.0.6:7433, not online")}));
    // Rows are checked by their sorted position: 3 is Music and 4 is Office, which was stored
    // first.
    QCOMPARE(rows.at(3).kind, PlayerKind::Mpd);
    QCOMPARE(rows.at(4).kind, PlayerKind::Unknown);
    QVERIFY(!choices.unavailableLine().isEmpty());
    // The spy has to exist before forget() is called, or the signal would go uncounted. One
    // removal must announce itself exactly once.
    QSignalSpy changed(&choices, &PlayerChoices::changed);
    choices.forget(rows.at(4));
    QCOMPARE(changed.count(), 1);
    // Asks for the rows anew, because the list fetched earlier is a copy that still holds all
    // five.
    QCOMPARE(choices.rows().size(), 4);
}

// Runs with a QCoreApplication and no display, which is enough because nothing here creates a
// widget.
QTEST_GUILESS_MAIN(TestRememberedPlayers)
#include "tst_rememberedplayers.moc"
