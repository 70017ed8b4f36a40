/*
 * Checks the two functions that make sense of one chunk of bytes from the remote player:
 * classifyArrival, which names its kind and cuts off the marker, and parseRandomFlag, which reads
 * the text of a random-mode message. Both are driven by tables: Qt Test runs the slot with the
 * _data suffix first, then its partner once per row, and QFETCH picks the row's values by column
 * name. The rows share no state, so they can be added or reordered freely. A separate test checks
 * by address that a payload is a view into the arrival.
 */
#include "protocol/Arrival.h"

#include <QTest>

using protocol::ArrivalKind;

// Lets the enum serve as a column type: addColumn and QFETCH handle a row's values through their
// meta-type.
Q_DECLARE_METATYPE(protocol::ArrivalKind)

class TestArrival : public QObject
{
    Q_OBJECT

private slots:
    void classify_data();
    void classify();
    void payloadPointsIntoArrival();
    void randomFlag_data();
    void randomFlag();
};

// The rows pin down the order of the rules as well as the rules. CODE_11 at the start wins, then
// CODE_12 as the whole arrival, CODE_13 or START at the start, END at the end, and whatever is
// left is a middle piece. The expected payload is the arrival without its markers, so a middle
// piece keeps all its bytes.
void TestArrival::classify_data()
{
    QTest::addColumn<QByteArray>("arrival");
    QTest::addColumn<ArrivalKind>("kind");
    QTest::addColumn<QByteArray>("payload");

    QTest::newRow("title") << QByteArray("CODE_11Song - Artist") << ArrivalKind::TrackTitle
                           << QByteArray("Song - Artist");
    QTest::newRow("title alone is an empty title") << QByteArray("CODE_11") << ArrivalKind::TrackTitle << QByteArray();
    QTest::newRow("title keeps its line end and spaces")
        << QByteArray("CODE_11 a \r\n") << ArrivalKind::TrackTitle << QByteArray(" a \r\n");
    // The text behind the prefix is not searched for further codes. Only a CODE_12 at the very end
    // is split off, as the next rows show.
    QTest::newRow("title swallows a message glued behind it")
        << QByteArray("CODE_11xCODE_13true") << ArrivalKind::TrackTitle << QByteArray("xCODE_13true");
    // 17 bytes: seven of prefix and seven of suffix are cut, which leaves the three of "t05".
    QTest::newRow("title and track end in one arrival")
        << QByteArray("CODE_11t05CODE_12") << ArrivalKind::TitleThenEnded << QByteArray("t05");
    QTest::newRow("empty title and track end in one arrival")
        << QByteArray("CODE_11CODE_12") << ArrivalKind::TitleThenEnded << QByteArray();
    QTest::newRow("track end must be last to be mended")
        << QByteArray("CODE_11tCODE_12\r\n") << ArrivalKind::TrackTitle << QByteArray("tCODE_12\r\n");
    QTest::newRow("a title ending in CODE_1 alone is a title")
        << QByteArray("CODE_11CODE_1") << ArrivalKind::TrackTitle << QByteArray("CODE_1");
    // Eight bytes cannot hold two codes of seven. The prefix takes the first seven and "2" remains
    // as the title.
    QTest::newRow("overlapping prefix and suffix is a title")
        << QByteArray("CODE_112") << ArrivalKind::TrackTitle << QByteArray("2");
    QTest::newRow("title wins over START and END")
        << QByteArray("CODE_11STARTEND") << ArrivalKind::TrackTitle << QByteArray("STARTEND");
    QTest::newRow("lower case prefix is list text")
        << QByteArray("code_11x") << ArrivalKind::MiddlePiece << QByteArray("code_11x");
    QTest::newRow("prefix not at the start") << QByteArray(" CODE_11x") << ArrivalKind::MiddlePiece
                                             << QByteArray(" CODE_11x");
    QTest::newRow("shorter than the prefix") << QByteArray("CODE_1") << ArrivalKind::MiddlePiece << QByteArray("CODE_1");

    QTest::newRow("track ended") << QByteArray("CODE_12") << ArrivalKind::TrackEnded << QByteArray();
    // CODE_12 carries no text, so it has to be the whole arrival; even a line end behind it turns
    // it into list text.
    QTest::newRow("track ended with a line end is list text")
        << QByteArray("CODE_12\r\n") << ArrivalKind::MiddlePiece << QByteArray("CODE_12\r\n");
    QTest::newRow("track ended with more is list text")
        << QByteArray("CODE_12x") << ArrivalKind::MiddlePiece << QByteArray("CODE_12x");
    QTest::newRow("track ended twice is list text")
        << QByteArray("CODE_12CODE_12") << ArrivalKind::MiddlePiece << QByteArray("CODE_12CODE_12");
    QTest::newRow("track ended in lower case") << QByteArray("code_12") << ArrivalKind::MiddlePiece
                                               << QByteArray("code_12");
    // Not equal to CODE_12, so the arrival falls through to the END rule, which cuts three bytes
    // and keeps the other seven as list text.
    QTest::newRow("track ended then END is a last piece")
        << QByteArray("CODE_12END") << ArrivalKind::LastPiece << QByteArray("CODE_12");

    QTest::newRow("random mode") << QByteArray("CODE_13true") << ArrivalKind::RandomMode << QByteArray("true");
    QTest::newRow("random mode alone") << QByteArray("CODE_13") << ArrivalKind::RandomMode << QByteArray();
    QTest::newRow("random mode ending in END") << QByteArray("CODE_13END") << ArrivalKind::RandomMode
                                               << QByteArray("END");

    QTest::newRow("first piece") << QByteArray("STARTa\r\nb") << ArrivalKind::FirstPiece << QByteArray("a\r\nb");
    QTest::newRow("first piece alone") << QByteArray("START") << ArrivalKind::FirstPiece << QByteArray();
    // START is tested before END, so one arrival with both opens a transfer and does not close it.
    // The END stays in the payload as text.
    QTest::newRow("first piece that ends with END stays a first piece")
        << QByteArray("STARTxEND") << ArrivalKind::FirstPiece << QByteArray("xEND");
    QTest::newRow("START then END only") << QByteArray("STARTEND") << ArrivalKind::FirstPiece << QByteArray("END");
    QTest::newRow("lower case start") << QByteArray("startx") << ArrivalKind::MiddlePiece << QByteArray("startx");
    QTest::newRow("shorter than START") << QByteArray("STAR") << ArrivalKind::MiddlePiece << QByteArray("STAR");

    QTest::newRow("last piece") << QByteArray("a\r\nbEND") << ArrivalKind::LastPiece << QByteArray("a\r\nb");
    QTest::newRow("last piece alone") << QByteArray("END") << ArrivalKind::LastPiece << QByteArray();
    QTest::newRow("END followed by a line end is list text")
        << QByteArray("aEND\r\n") << ArrivalKind::MiddlePiece << QByteArray("aEND\r\n");
    QTest::newRow("lower case end") << QByteArray("aend") << ArrivalKind::MiddlePiece << QByteArray("aend");
    QTest::newRow("shorter than END") << QByteArray("ND") << ArrivalKind::MiddlePiece << QByteArray("ND");

    QTest::newRow("empty arrival") << QByteArray() << ArrivalKind::MiddlePiece << QByteArray();
    // The lengths are given because the constructor would otherwise stop at the NUL: 7 + 1 + 1 + 1
    // = 10 bytes in, three bytes of payload out.
    QTest::newRow("NUL bytes stay in the payload")
        << QByteArray("CODE_11a\0b", 10) << ArrivalKind::TrackTitle << QByteArray("a\0b", 3);
    QTest::newRow("high bytes") << QByteArray("\xff\x80\r\n") << ArrivalKind::MiddlePiece << QByteArray("\xff\x80\r\n");
}

void TestArrival::classify()
{
    QFETCH(QByteArray, arrival);
    QFETCH(ArrivalKind, kind);
    QFETCH(QByteArray, payload);

    const protocol::Arrival result = protocol::classifyArrival(arrival);
    QCOMPARE(result.kind, kind);
    // Copies the view to compare bytes, which says nothing about where they lie;
    // payloadPointsIntoArrival covers that.
    QCOMPARE(result.payload.toByteArray(), payload);
}

// The window hands payloads on without copying, so they must be views of the arrival itself.
void TestArrival::payloadPointsIntoArrival()
{
    // A named variable, since the payload is a view and must not outlive the bytes it points to.
    const QByteArray arrival("STARTabc");
    const protocol::Arrival result = protocol::classifyArrival(arrival);
    // START is five bytes long, so the view begins at offset 5.
    QCOMPARE(result.payload.data(), arrival.constData() + 5);

    // END is cut from the back, so here the view begins at the arrival's first byte.
    const QByteArray last("abcEND");
    QCOMPARE(protocol::classifyArrival(last).payload.data(), last.constData());
}

// Three groups of rows: the words true and false in any letter case, numbers, where anything but
// zero is true, and text that is neither. The last group must give no value instead of false.
void TestArrival::randomFlag_data()
{
    QTest::addColumn<QByteArray>("flag");
    QTest::addColumn<int>("expected"); // 1 true, 0 false, -1 cannot be read

    QTest::newRow("true") << QByteArray("true") << 1;
    QTest::newRow("True") << QByteArray("True") << 1;
    QTest::newRow("TRUE") << QByteArray("TRUE") << 1;
    QTest::newRow("false") << QByteArray("false") << 0;
    QTest::newRow("FaLsE") << QByteArray("FaLsE") << 0;
    QTest::newRow("word with spaces around") << QByteArray(" true ") << 1;
    QTest::newRow("word with a line end after it") << QByteArray("false\r\n") << 0;
    QTest::newRow("0") << QByteArray("0") << 0;
    QTest::newRow("1") << QByteArray("1") << 1;
    QTest::newRow("-1") << QByteArray("-1") << 1;
    QTest::newRow("+0") << QByteArray("+0") << 0;
    QTest::newRow("-0") << QByteArray("-0") << 0;
    QTest::newRow("0.0") << QByteArray("0.0") << 0;
    QTest::newRow("2.5") << QByteArray("2.5") << 1;
    // Converting to an integer first would cut this to 0 and give false.
    QTest::newRow("0.5 is not zero") << QByteArray("0.5") << 1;
    QTest::newRow(".5") << QByteArray(".5") << 1;
    QTest::newRow("1.") << QByteArray("1.") << 1;
    QTest::newRow("000") << QByteArray("000") << 0;
    QTest::newRow("exponent") << QByteArray("1E3") << 1;
    // 0 times ten to the fifth is still 0, so the exponent digits must not count as a non-zero
    // value.
    QTest::newRow("zero with exponent") << QByteArray("0e5") << 0;
    QTest::newRow("number with spaces around") << QByteArray("  7 ") << 1;
    // &H starts a hexadecimal number and &O an octal one, in either letter case: &H1F is 31, so
    // true.
    QTest::newRow("hexadecimal") << QByteArray("&H1F") << 1;
    QTest::newRow("hexadecimal zero") << QByteArray("&h00") << 0;
    QTest::newRow("octal") << QByteArray("&O7") << 1;

    QTest::newRow("empty") << QByteArray() << -1;
    QTest::newRow("blanks only") << QByteArray(" \t ") << -1;
    // The whole text has to be used up; a valid start is not enough.
    QTest::newRow("word with more after it") << QByteArray("truex") << -1;
    QTest::newRow("abbreviated word") << QByteArray("t") << -1;
    QTest::newRow("yes") << QByteArray("yes") << -1;
    QTest::newRow("sign alone") << QByteArray("-") << -1;
    QTest::newRow("point alone") << QByteArray(".") << -1;
    QTest::newRow("two points") << QByteArray("1.2.3") << -1;
    QTest::newRow("space inside") << QByteArray("1 2") << -1;
    QTest::newRow("exponent without digits") << QByteArray("1e") << -1;
    QTest::newRow("two signs") << QByteArray("--1") << -1;
    QTest::newRow("octal digit out of range") << QByteArray("&O8") << -1;
    QTest::newRow("radix without digits") << QByteArray("&H") << -1;
    // Length 5 keeps the NUL in the flag. It is not a blank, so it is not trimmed like the spaces
    // and line ends above.
    QTest::newRow("NUL after the word") << QByteArray("true\0", 5) << -1;
    // 0xD4 is 'T' (0x54) with the top bit set, so a comparison that drops that bit would take this
    // for "True".
    QTest::newRow("high bytes") << QByteArray("\xd4rue") << -1;
}

void TestArrival::randomFlag()
{
    QFETCH(QByteArray, flag);
    QFETCH(int, expected);

    const std::optional<bool> result = protocol::parseRandomFlag(flag);
    // Folds the optional into the table's three numbers, so one comparison covers both whether
    // there is a value and which.
    QCOMPARE(result.has_value() ? int(*result) : -1, expected);
}

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestArrival)
#include "tst_arrival.moc"
