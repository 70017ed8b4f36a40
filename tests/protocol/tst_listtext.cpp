/*
 * Checks how list text is cut into entries, first as whole byte arrays and then as text that
 * arrives in pieces. The split rows go straight to splitListText, and a helper turns the spans
 * back into bytes so that rows compare as plain lists. The piece rows classify each arrival, hand
 * its payload to a ListTransfer according to its kind, and split the joined text once the transfer
 * has finished. Both tables hold to the same rules: a CR ends an entry, an LF right after it
 * belongs to that line end, and an LF elsewhere is content.
 */
#include "protocol/Arrival.h"
#include "protocol/ListText.h"
#include "protocol/ListTransfer.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// A span holds an offset and a length, not bytes, so it has meaning only together with the array
// that was split. The entries are cut from that same array.
QByteArrayList entriesOf(const QByteArray &text)
{
    QByteArrayList entries;
    for (const protocol::EntrySpan &span : protocol::splitListText(text))
        entries.append(text.mid(span.offset, span.length));
    return entries;
}

} // namespace

class TestListText : public QObject
{
    Q_OBJECT

private slots:
    void split_data();
    void split();
    void spansPointIntoText();
    void manyEntries();
    void transferInPieces_data();
    void transferInPieces();
};

void TestListText::split_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArrayList>("entries");

    // Empty text gives no entries, while a lone line end further down gives one empty entry, so an
    // empty list and a list of one blank line stay distinct.
    QTest::newRow("empty text has no entries") << QByteArray() << QByteArrayList();
    QTest::newRow("one line without a line end") << QByteArray("a") << QByteArrayList{"a"};
    QTest::newRow("CR LF") << QByteArray("a\r\nb") << QByteArrayList{"a", "b"};
    QTest::newRow("CR alone") << QByteArray("a\rb") << QByteArrayList{"a", "b"};
    QTest::newRow("lone LF stays in the entry") << QByteArray("a\nb\r\nc") << QByteArrayList{"a\nb", "c"};
    QTest::newRow("LF alone is one entry") << QByteArray("\n") << QByteArrayList{"\n"};
    QTest::newRow("LF before CR stays") << QByteArray("a\n\rb") << QByteArrayList{"a\n", "b"};
    // A line end closes an entry and does not separate two. Here the second CR LF closes "b", and
    // with nothing after it there are two entries, not three.
    QTest::newRow("no empty last entry after CR LF") << QByteArray("a\r\nb\r\n") << QByteArrayList{"a", "b"};
    QTest::newRow("no empty last entry after CR") << QByteArray("a\r") << QByteArrayList{"a"};
    QTest::newRow("line end alone is one empty entry") << QByteArray("\r\n") << QByteArrayList{""};
    QTest::newRow("CR alone is one empty entry") << QByteArray("\r") << QByteArrayList{""};
    // The first CR is followed by another CR, so it ends "a" by itself. The CR LF then ends an
    // empty entry and "b" is left over, which makes three.
    QTest::newRow("CR then CR LF") << QByteArray("a\r\r\nb") << QByteArrayList{"a", "", "b"};
    QTest::newRow("two CRs") << QByteArray("\r\r") << QByteArrayList{"", ""};
    QTest::newRow("empty line between lines") << QByteArray("a\r\n\r\nb") << QByteArrayList{"a", "", "b"};
    QTest::newRow("CR LF LF keeps the second LF") << QByteArray("a\r\n\nb") << QByteArrayList{"a", "\nb"};
    QTest::newRow("nothing trimmed") << QByteArray(" a \t\r\n b") << QByteArrayList{" a \t", " b"};
    QTest::newRow("repeated entries kept") << QByteArray("a\ra\ra") << QByteArrayList{"a", "a", "a"};
    // The length 5 has to be given, because a QByteArray built from a literal alone stops at the
    // NUL and would hold just "a".
    QTest::newRow("NUL inside an entry") << QByteArray("a\0b\rc", 5) << QByteArrayList{QByteArray("a\0b", 3), "c"};
}

void TestListText::split()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArrayList, entries);

    QCOMPARE(entriesOf(text), entries);
}

void TestListText::spansPointIntoText()
{
    const QByteArray text("ab\r\ncd");
    const std::vector<protocol::EntrySpan> spans = protocol::splitListText(text);
    QCOMPARE(spans.size(), size_t(2));
    // The bytes "ab", CR and LF take offsets 0 to 3, so the second entry starts at 4.
    QCOMPARE(spans[1].offset, qsizetype(4));
    QCOMPARE(spans[1].length, qsizetype(2));
}

// More entries than a 16-bit count holds.
void TestListText::manyEntries()
{
    const int count = 70000;
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += QByteArray::number(i) + "\r\n";

    const std::vector<protocol::EntrySpan> spans = protocol::splitListText(text);
    QCOMPARE(spans.size(), size_t(count));
    // The last entry is 69999 and starts at offset 478883, so reading it through its span also
    // shows that offsets do not wrap at 16 bits.
    const protocol::EntrySpan &last = spans.back();
    QCOMPARE(text.mid(last.offset, last.length), QByteArray::number(count - 1));
}

void TestListText::transferInPieces_data()
{
    QTest::addColumn<QByteArrayList>("arrivals");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QByteArrayList>("entries");

    QTest::newRow("three pieces") << QByteArrayList{"STARTa", "\r\nb", "END"} << true << QByteArrayList{"a", "b"};
    QTest::newRow("line split across two pieces")
        << QByteArrayList{"STARTal", "pha\r\nbe", "taEND"} << true << QByteArrayList{"alpha", "beta"};
    // The CR at the end of a piece may be half of a CR LF. The next piece opens with the LF, which
    // must join that CR and not become the start of "b".
    QTest::newRow("CR LF split across two pieces")
        << QByteArrayList{"STARTa\r", "\nbEND"} << true << QByteArrayList{"a", "b"};
    QTest::newRow("CR alone at the end of a piece")
        << QByteArrayList{"STARTa\r", "bEND"} << true << QByteArrayList{"a", "b"};
    QTest::newRow("lone LF kept") << QByteArrayList{"STARTa\nb", "END"} << true << QByteArrayList{"a\nb"};
    QTest::newRow("line end after START is an empty first entry")
        << QByteArrayList{"START\r\n", "aEND"} << true << QByteArrayList{"", "a"};
    QTest::newRow("line end before END gives no empty last entry")
        << QByteArrayList{"STARTa\r\n", "b\r\nEND"} << true << QByteArrayList{"a", "b"};
    QTest::newRow("START and END alone give an empty list")
        << QByteArrayList{"START", "END"} << true << QByteArrayList();
    QTest::newRow("no middle pieces") << QByteArrayList{"STARTa\r", "bEND"} << true << QByteArrayList{"a", "b"};
    QTest::newRow("many middle pieces")
        << QByteArrayList{"START", "a", "\r", "\n", "b", "\r", "c", "END"} << true << QByteArrayList{"a", "b", "c"};
    // The arrival counts as a first piece although it ends in END, so no last piece ever comes and
    // the transfer is still collecting at the end.
    QTest::newRow("START and END in one arrival stays open")
        << QByteArrayList{"STARTaEND"} << false << QByteArrayList();
    QTest::newRow("END in a first piece is list text")
        << QByteArrayList{"STARTaEND", "\r\nbEND"} << true << QByteArrayList{"aEND", "b"};
    QTest::newRow("messages between pieces are not list text")
        << QByteArrayList{"STARTa\r\n", "CODE_11title", "CODE_12", "CODE_13true", "bEND"} << true
        << QByteArrayList{"a", "b"};
    // "yEND" is a last piece with no transfer open, so it must not finish anything or leave text
    // behind for the transfer that follows.
    QTest::newRow("pieces while idle are ignored")
        << QByteArrayList{"x\r\n", "yEND", "STARTa", "END"} << true << QByteArrayList{"a"};
    QTest::newRow("a new first piece starts over")
        << QByteArrayList{"STARTold\r\n", "more", "STARTnew", "END"} << true << QByteArrayList{"new"};
    QTest::newRow("a piece that meets no message rule is list text")
        << QByteArrayList{"START", "CODE_12\r\n", "code_11xEND"} << true << QByteArrayList{"CODE_12", "code_11x"};
}

// The arrivals go through the classification and the scratch file, as the window hands them on.
void TestListText::transferInPieces()
{
    QFETCH(QByteArrayList, arrivals);
    QFETCH(bool, complete);
    QFETCH(QByteArrayList, entries);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Declared after the temporary folder and so destroyed before it, which matters for the row
    // that leaves its transfer open.
    ListTransfer transfer(dir.path(), dir.filePath("cache"));
    std::optional<QByteArray> list;
    for (const QByteArray &arrival : arrivals) {
        const protocol::Arrival a = protocol::classifyArrival(arrival);
        switch (a.kind) {
        case protocol::ArrivalKind::FirstPiece:
            transfer.begin(a.payload);
            break;
        case protocol::ArrivalKind::MiddlePiece:
            transfer.append(a.payload);
            break;
        case protocol::ArrivalKind::LastPiece:
            // The list is set on a finished transfer alone, so has_value() below tells whether the
            // arrivals completed one.
            if (QByteArray text; transfer.finish(a.payload, &text) == ListTransfer::Outcome::Finished)
                list = text;
            break;
        // Other kinds of arrival, such as the CODE_ messages in the rows, leave the transfer as it
        // is.
        default:
            break;
        }
    }
    QCOMPARE(list.has_value(), complete);
    QCOMPARE(transfer.isCollecting(), !complete);
    if (list)
        QCOMPARE(entriesOf(*list), entries);
}

QTEST_GUILESS_MAIN(TestListText)
#include "tst_listtext.moc"
