// The list's entries as bytes: which bytes stand for text from outside, and the type-ahead's search.
#include "playlist/EntryListModel.h"

#include <QtTest>

namespace {

// Appends in list order, so an entry's place in the list is its row in the model. The row numbers
// expected by findPrefix() and the "first entry's" case below rest on this.
void fill(EntryListModel &model, const QList<QByteArray> &entries)
{
    for (const QByteArray &entry : entries)
        model.append(entry);
}

} // namespace

// Qt Test pairs a slot with the _data slot of the same name and runs it once per row. Each row
// builds its own model, so no entries carry over from one case to the next.
class TestEntryListModel : public QObject
{
    Q_OBJECT

private slots:
    void outsideText_data();
    void outsideText();
    void outsideTextInALongList();
    void findPrefix_data();
    void findPrefix();
};

void TestEntryListModel::outsideText_data()
{
    QTest::addColumn<QList<QByteArray>>("entries");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    // The same shown name in two spellings: é is the two bytes C3 A9 in UTF-8 and the single byte
    // E9 in Windows-1252. The shown text cannot tell them apart; only the compared bytes can.
    const QByteArray cafeUtf8("Caf\xC3\xA9.ogg");
    const QByteArray cafeSingle("Caf\xE9.ogg");
    QTest::newRow("an entry spelt in UTF-8") << QList<QByteArray>{"x", cafeUtf8} << QStringLiteral("Café.ogg") << cafeUtf8;
    QTest::newRow("an entry spelt in Windows-1252 is sent so")
        << QList<QByteArray>{"x", cafeSingle} << QStringLiteral("Café.ogg") << cafeSingle;
    // Both entries show the same text, so the order of the list decides. With E9 in row 0 and C3
    // A9 in row 1, the answer is the E9 spelling.
    QTest::newRow("two spellings: the first entry's") << QList<QByteArray>{cafeSingle, cafeUtf8}
                                                      << QStringLiteral("Café.ogg") << cafeSingle;
    QTest::newRow("no entry shows it: UTF-8, though Windows-1252 could spell it")
        << QList<QByteArray>{"other"} << QStringLiteral("Café.ogg") << cafeUtf8;
    QTest::newRow("no entry, Japanese: UTF-8, never '?'")
        << QList<QByteArray>{} << QStringLiteral("日本語のうた.wav") << QStringLiteral("日本語のうた.wav").toUtf8();
    // C3 A9 would spell "Ã©" in Windows-1252, but as valid UTF-8 that entry shows "é".
    QTest::newRow("bytes that show as something else are not a match")
        << QList<QByteArray>{"\xC3\xA9"} << QStringLiteral("Ã©") << QByteArray("\xC3\x83\xC2\xA9");
    // If letter case were ignored, the entry would match and "cafe" would come back instead of the
    // text's own bytes.
    QTest::newRow("letter case counts") << QList<QByteArray>{"cafe"} << QStringLiteral("Cafe") << QByteArray("Cafe");
    // The literal is split after \x81 because a hex escape takes every hex digit that follows, and
    // b is one. Byte 81 has no character in Windows-1252 and shows as U+0081, which must lead back
    // to the same byte.
    QTest::newRow("an undefined byte's entry") << QList<QByteArray>{"a\x81" "b"} << QStringLiteral("a\u0081b")
                                               << QByteArray("a\x81" "b");
    // The lone E9 makes the whole entry invalid as UTF-8, so its C3 A9 is shown byte by byte as
    // "Ã©" and not as "é".
    QTest::newRow("a mixed entry") << QList<QByteArray>{"\xC3\xA9 \xE9"} << QStringLiteral("Ã© é")
                                   << QByteArray("\xC3\xA9 \xE9");
    QTest::newRow("empty text") << QList<QByteArray>{"a"} << QString() << QByteArray();
}

void TestEntryListModel::outsideText()
{
    QFETCH(QList<QByteArray>, entries);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    EntryListModel model;
    fill(model, entries);
    QCOMPARE(model.bytesForText(text), bytes);
    // Plain text from another program takes the same way.
    QMimeData dropped;
    dropped.setText(text);
    QCOMPARE(model.bytesFor(&dropped), bytes);
}

void TestEntryListModel::outsideTextInALongList()
{
    // Makes 100000 numbered lines, 0 to 99999, and one last line without a line end, which becomes
    // an entry as well.
    QByteArray text;
    for (int i = 0; i < 100000; ++i)
        text += "name " + QByteArray::number(i) + "\r\n";
    text += "Caf\xE9 at the end";
    EntryListModel model;
    model.setListText(text);
    // The match is the very last entry. Were the search to stop early, the fallback would be UTF-8
    // with C3 A9, so getting E9 back proves that the entry was found.
    QCOMPARE(model.bytesForText(QStringLiteral("Café at the end")), QByteArray("Caf\xE9 at the end"));
    QCOMPARE(model.bytesForText(QStringLiteral("name 99999")), QByteArray("name 99999"));
}

void TestEntryListModel::findPrefix_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("row");

    // The list of the test: see findPrefix().
    QTest::newRow("first from the start") << QStringLiteral("b") << 0 << 1;
    QTest::newRow("the start itself counts") << QStringLiteral("b") << 1 << 1;
    QTest::newRow("later from further on") << QStringLiteral("b") << 2 << 2;
    // Only row 0 starts with "a". A search from row 1 has to pass the end and come round to find
    // it.
    QTest::newRow("wraps round past the end") << QStringLiteral("a") << 1 << 0;
    // There are nine entries, so 99 is no row. The search then behaves as if it began at row 0 and
    // finds "beta" in row 1.
    QTest::newRow("start beyond the end wraps") << QStringLiteral("b") << 99 << 1;
    QTest::newRow("letters form a prefix") << QStringLiteral("bra") << 0 << 2;
    // "Bravo" in row 2 is shorter than the prefix and is passed over; "bravo two" in row 4 is the
    // first that fits.
    QTest::newRow("letter case does not count") << QStringLiteral("BRAVO T") << 0 << 4;
    QTest::newRow("no match") << QStringLiteral("xyz") << 0 << -1;
    QTest::newRow("longer than every entry") << QStringLiteral("charlie and more") << 0 << -1;
    QTest::newRow("UTF-8 entry, other case") << QStringLiteral("éc") << 0 << 5;
    QTest::newRow("Windows-1252 entry") << QStringLiteral("ünï") << 0 << 6;
    QTest::newRow("Japanese entry") << QStringLiteral("日本") << 0 << 7;
    QTest::newRow("mixed entry as shown") << QStringLiteral("ã©") << 0 << 8;
    // Had the C3 A9 of the last entry been read as UTF-8 on its own, this prefix would match row
    // 8.
    QTest::newRow("mixed entry not as UTF-8") << QStringLiteral("é é") << 0 << -1;
    QTest::newRow("space is a letter") << QStringLiteral("bravo ") << 0 << 4;
}

void TestEntryListModel::findPrefix()
{
    QFETCH(QString, prefix);
    QFETCH(int, from);
    QFETCH(int, row);
    EntryListModel model;
    // Rows 0 to 8, in the order the expected numbers refer to; a new entry belongs at the end, or
    // those numbers shift. In row 6, c and d are written as \x63 and \x64 because as plain letters
    // they would be taken into the hex escape before them.
    fill(model, {"Alpha", "beta", "Bravo", "Charlie", "bravo two", QStringLiteral("École").toUtf8(),
                 "\xDCn\xEF\x63\xF6\x64\xE9", QStringLiteral("日本語のうた").toUtf8(), "\xC3\xA9 \xE9"});
    QCOMPARE(model.findPrefix(prefix, from), row);
}

QTEST_MAIN(TestEntryListModel)
#include "tst_entrylistmodel.moc"
