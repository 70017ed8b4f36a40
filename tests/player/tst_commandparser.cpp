/*
 * Checks, by tables of examples, how the bytes a client sends are cut into player commands, how
 * known file names are looked up in them, and how an HTTP request is told from a client by its
 * first bytes. Qt Test calls a test once for each row that its _data slot adds. The parsing and
 * lookup tables both rest on one shared list of names, so a change to that list can change what
 * many rows should expect.
 */
#include "commandparser.h"

#include <QTest>

using Kind = PlayerCommand::Kind;
using Commands = QList<PlayerCommand>;

// Lets lists of commands pass through the QVariant in which Qt Test stores table cells.
Q_DECLARE_METATYPE(PlayerCommand)

namespace QTest {
// QCOMPARE uses this to show kind and argument when commands differ. It has to be declared before
// the first comparison that needs it.
template<>
char *toString(const PlayerCommand &command)
{
    return QTest::toString("kind " + QByteArray::number(int(command.kind)) + " argument \"" + command.argument + '"');
}
} // namespace QTest

class TestCommandParser : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void knownNames_data();
    void knownNames();
    void firstBytes_data();
    void firstBytes();
};

Q_DECLARE_METATYPE(FirstBytes)

static const KnownNames names({"a.ogg", "a.ogg.ogg", "album/one.flac", "b c.mp3", "0102.ogg"});

// `consumed` counts the bytes used up from the front; what lies behind them is left for a later
// call with more data. `settled` makes the parser decide on a name that more bytes could still
// lengthen.
void TestCommandParser::parse_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("settled");
    QTest::addColumn<Commands>("commands");
    QTest::addColumn<qsizetype>("consumed");

    // Seven codes of two digits make 14 bytes. "00" and "06" both ask for the list.
    QTest::newRow("every plain code") << QByteArray("00020304050600") << false
                                     << Commands{{Kind::List, {}},      {Kind::Play, {}},       {Kind::Pause, {}},
                                                 {Kind::Stop, {}},      {Kind::VolumeUp, {}},   {Kind::VolumeDown, {}},
                                                 {Kind::List, {}}}
                                     << qsizetype(14);
    QTest::newRow("half a code waits for the other half") << QByteArray("020") << false
                                                         << Commands{{Kind::Play, {}}} << qsizetype(2);
    // Settling only decides names: a single digit is still no code, so it stays unconsumed.
    QTest::newRow("half a code waits even when settled") << QByteArray("0") << true << Commands{} << qsizetype(0);
    // Nothing marks the end of a name in the stream; only the known names show that "03" is a new
    // code. That is 2 + 7 + 2 = 11 bytes.
    QTest::newRow("known name followed by a code") << QByteArray("01b c.mp303") << false
                                                  << Commands{{Kind::PlayName, "b c.mp3"}, {Kind::Pause, {}}}
                                                  << qsizetype(11);
    // The digits of the name would also pass for the codes 01 and 02, so the name has to be tried
    // first.
    QTest::newRow("name that looks like codes") << QByteArray("010102.ogg") << false
                                               << Commands{{Kind::PlayName, "0102.ogg"}} << qsizetype(10);
    // Stopping at "a.ogg" would leave ".ogg02" behind, which begins with no code.
    QTest::newRow("longest known name wins") << QByteArray("01a.ogg.ogg02") << false
                                            << Commands{{Kind::PlayName, "a.ogg.ogg"}, {Kind::Play, {}}}
                                            << qsizetype(13);
    // After "a.ogg" comes "0", which cannot lead on to "a.ogg.ogg", so the first name ends without
    // any waiting: 7 + 16 = 23 bytes.
    QTest::newRow("two names in one read") << QByteArray("01a.ogg01album/one.flac") << false
                                          << Commands{{Kind::PlayName, "a.ogg"}, {Kind::PlayName, "album/one.flac"}}
                                          << qsizetype(23);
    // "albu" may still grow into "album/one.flac", so only the "02" is used up and the name's code
    // stays with its beginning.
    QTest::newRow("start of a known name waits") << QByteArray("0201albu") << false << Commands{{Kind::Play, {}}}
                                                << qsizetype(2);
    QTest::newRow("start of a known name is taken once settled") << QByteArray("01albu") << true
                                                                << Commands{{Kind::PlayName, "albu"}} << qsizetype(6);
    // The name is complete, yet ".ogg" could follow and make it "a.ogg.ogg", so even the "01" is
    // left in place.
    QTest::newRow("known name that a longer one begins with waits") << QByteArray("01a.ogg") << false << Commands{}
                                                                   << qsizetype(0);
    QTest::newRow("known name that a longer one begins with, settled")
        << QByteArray("01a.ogg") << true << Commands{{Kind::PlayName, "a.ogg"}} << qsizetype(7);
    // Without a known name nothing tells where this one ends, so the digits behind it belong to it
    // and are not run as codes.
    QTest::newRow("unknown name takes the rest") << QByteArray("01new.ogg0203") << false
                                                << Commands{{Kind::PlayName, "new.ogg0203"}} << qsizetype(13);
    QTest::newRow("bare 01 waits for its name") << QByteArray("01") << false << Commands{} << qsizetype(0);
    QTest::newRow("bare 01 settled is an empty name") << QByteArray("01") << true
                                                     << Commands{{Kind::PlayName, {}}} << qsizetype(2);
    // After an unknown code the place where the next one starts is uncertain, so the "02" at the
    // end goes into the unknown part and is not carried out.
    QTest::newRow("unknown code drops the rest") << QByteArray("020902") << false
                                                << Commands{{Kind::Play, {}}, {Kind::Unknown, "0902"}} << qsizetype(6);
    // Codes begin with a digit, so one wrong byte is enough to decide, where "0" alone has to
    // wait.
    QTest::newRow("non-digit drops the rest at once") << QByteArray("x") << false
                                                     << Commands{{Kind::Unknown, "x"}} << qsizetype(1);
    QTest::newRow("lower-case noise") << QByteArray("hello\r\n") << false
                                     << Commands{{Kind::Unknown, "hello\r\n"}} << qsizetype(7);
}

void TestCommandParser::parse()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, settled);
    QFETCH(Commands, commands);
    QFETCH(qsizetype, consumed);

    const ParsedCommands parsed = parseCommands(input, names, settled);
    QCOMPARE(parsed.commands, commands);
    QCOMPARE(parsed.consumed, consumed);
}

// `longestPrefix` is the longest known name that the text begins with. `startOfLonger` says
// whether some known name begins with the text and goes on after it. The two are independent, and
// all four combinations occur below.
void TestCommandParser::knownNames_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("longestPrefix");
    QTest::addColumn<bool>("startOfLonger");

    // Every name begins with the empty text, so more can always follow.
    QTest::newRow("empty text") << QByteArray() << QByteArray() << true;
    QTest::newRow("exact name, longer one exists") << QByteArray("a.ogg") << QByteArray("a.ogg") << true;
    QTest::newRow("exact name, no longer one") << QByteArray("b c.mp3") << QByteArray("b c.mp3") << false;
    QTest::newRow("name and more") << QByteArray("a.oggX") << QByteArray("a.ogg") << false;
    // Both answers apply here: "a.ogg" is contained whole, and "a.ogg.ogg" is still possible.
    QTest::newRow("between two names") << QByteArray("a.ogg.") << QByteArray("a.ogg") << true;
    // In an ordered search this text lands behind the last name, where there is no entry to look
    // at.
    QTest::newRow("sorts after every name") << QByteArray("zzz") << QByteArray() << false;
    QTest::newRow("differs in the last byte") << QByteArray("b c.mp4") << QByteArray() << false;
}

void TestCommandParser::knownNames()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, longestPrefix);
    QFETCH(bool, startOfLonger);

    QCOMPARE(names.longestPrefixOf(text), longestPrefix);
    QCOMPARE(names.isStartOfLongerName(text), startOfLonger);
}

// Undecided means that the bytes so far could still become a method with its space, or a Host
// header. The answer is to be asked for again when more have come.
void TestCommandParser::firstBytes_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<FirstBytes>("kind");

    QTest::newRow("list request") << QByteArray("00") << FirstBytes::Client;
    // No method and no header begins with a digit, so a single one already settles it.
    QTest::newRow("half a code") << QByteArray("0") << FirstBytes::Client;
    QTest::newRow("plain junk") << QByteArray("hello") << FirstBytes::Client;
    // Three rows for each method: the whole line, the method with its space, which is already
    // enough, and the bare word, which is not.
    for (const char *method : {"GET", "POST", "PUT", "HEAD", "OPTIONS", "CONNECT"}) {
        const QByteArray line = QByteArray(method) + " / HTTP/1.1\r\n";
        QTest::addRow("%s request line", method) << line << FirstBytes::Http;
        QTest::addRow("%s and its space only", method) << QByteArray(method) + ' ' << FirstBytes::Http;
        QTest::addRow("%s without its space yet", method) << QByteArray(method) << FirstBytes::Undecided;
    }
    QTest::newRow("start of a method") << QByteArray("PO") << FirstBytes::Undecided;
    // Methods count only in capitals, while the Host header further down is accepted in any case.
    QTest::newRow("method in lower case is no request") << QByteArray("get / HTTP/1.1") << FirstBytes::Client;
    // The byte after "GET" has to be a space; an "S" there rules a request out for good.
    QTest::newRow("method word without its space") << QByteArray("GETS") << FirstBytes::Client;
    QTest::newRow("Host header") << QByteArray("Host: 127.0.0.1\r\n") << FirstBytes::Http;
    QTest::newRow("host header in any case") << QByteArray("hOST:x") << FirstBytes::Http;
    QTest::newRow("start of a host header") << QByteArray("ho") << FirstBytes::Undecided;
    QTest::newRow("request line after other bytes") << QByteArray("xGET / HTTP/1.1") << FirstBytes::Client;
}

void TestCommandParser::firstBytes()
{
    QFETCH(QByteArray, start);
    QFETCH(FirstBytes, kind);

    QCOMPARE(classifyFirstBytes(start), kind);
}

// The tests only call plain functions, so no application object or event loop is needed.
QTEST_APPLESS_MAIN(TestCommandParser)
#include "tst_commandparser.moc"
