// What the window shows for bytes from the wire, and which bytes it sends for text from outside.
#include "connection/WireText.h"
#include "playlist/EntryListModel.h"

#include <QtTest>

// The display rule judges a text as a whole: strictly valid UTF-8 is read as UTF-8, and a single
// bad byte makes every byte read as Windows-1252. Nothing is replaced by U+FFFD on that path, so
// the invalid rows expect one character for each byte.
class TestWireText : public QObject
{
    Q_OBJECT

private slots:
    void displayRule_data();
    void displayRule();
    void shownTextIsBounded_data();
    void shownTextIsBounded();
    void utf8OfOutsideText_data();
    void utf8OfOutsideText();
    void codePageOfText_data();
    void codePageOfText();
};

void TestWireText::displayRule_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");

    QTest::newRow("ASCII") << QByteArray("Track 01 - Intro.ogg") << QStringLiteral("Track 01 - Intro.ogg");
    QTest::newRow("empty") << QByteArray() << QString();
    // The length 6 is given because the literal holds a NUL; without it the array would end after
    // "a".
    QTest::newRow("NUL and control bytes are ASCII") << QByteArray("a\0b\tc\n", 6) << QStringLiteral("a\u0000b\tc\n");
    QTest::newRow("UTF-8 accented Latin")
        << QStringLiteral("Café del Mar – Ünïcödé.wav").toUtf8() << QStringLiteral("Café del Mar – Ünïcödé.wav");
    QTest::newRow("UTF-8 Japanese") << QStringLiteral("日本語のうた.wav").toUtf8() << QStringLiteral("日本語のうた.wav");
    QTest::newRow("UTF-8 Cyrillic and Greek")
        << QStringLiteral("Кино - Группа крови, Ελληνικά.mp3").toUtf8() << QStringLiteral("Кино - Группа крови, Ελληνικά.mp3");
    QTest::newRow("UTF-8 Arabic and Hebrew") << QStringLiteral("أغنية שיר.flac").toUtf8() << QStringLiteral("أغنية שיר.flac");
    // F4 8F BF BF is U+10FFFF, the last code point there is. The row "above U+10FFFF" is its
    // neighbour on the other side.
    QTest::newRow("UTF-8 four-byte forms") << QByteArray("\xF0\x9F\x8E\xB5 \xF4\x8F\xBF\xBF")
                                           << QString::fromUcs4(U"\U0001F3B5 \U0010FFFF");
    // Both readings are possible here, and UTF-8 wins: as Windows-1252 the two bytes would show as
    // "Â…".
    QTest::newRow("UTF-8 C1 control U+0085") << QByteArray("\xC2\x85") << QStringLiteral("\u0085");
    QTest::newRow("Windows-1252 text") << QByteArray("Caf\xE9 \x96 na\xEFve \x80\x92s \x93q\x94")
                                       << QStringLiteral("Café – naïve €’s “q”");
    // The letters c and d are written as \x63 and \x64 because a plain c or d would be taken as
    // another digit of the escape before it.
    QTest::newRow("Windows-1252 capitals") << QByteArray("\xDCn\xEF\x63\xF6\x64\xE9") << QStringLiteral("Ünïcödé");
    QTest::newRow("invalid UTF-8: lone continuation byte") << QByteArray("\x80" "abc") << QStringLiteral("€abc");
    QTest::newRow("invalid UTF-8: lead byte without its continuation")
        << QByteArray("\xC3" "x") << QStringLiteral("Ãx");
    // E6 97 begins a three-byte character (E6 97 A5 is 日). Without its last byte the whole text is
    // invalid, so the two bytes show as æ and an em dash.
    QTest::newRow("invalid UTF-8: sequence cut by the end") << QByteArray("abc\xE6\x97") << QStringLiteral("abcæ—");
    QTest::newRow("invalid UTF-8: 0xFF") << QByteArray("\xFF\xFE") << QStringLiteral("ÿþ");
    // C3 A9 alone would show as é, but the lone E9 at the end spoils the text, so the first pair
    // is split into two characters too.
    QTest::newRow("mixed UTF-8 and Windows-1252 reads as Windows-1252")
        << QByteArray("\xC3\xA9 and \xE9") << QStringLiteral("Ã© and é");
    // Windows-1252 assigns no character to these bytes. Each becomes the code point of the same
    // value, so no byte vanishes from the text shown.
    QTest::newRow("the five undefined bytes keep their value")
        << QByteArray("\x81\x8D\x8F\x90\x9D") << QStringLiteral("\u0081\u008D\u008F\u0090\u009D");
    // The payload bits of C0 AF make 0x2F, the slash. UTF-8 allows only the shortest form, so a
    // decoder that merely adds up the bits would wrongly accept this.
    QTest::newRow("overlong two-byte slash") << QByteArray("\xC0\xAF") << QStringLiteral("À¯");
    QTest::newRow("overlong two-byte NUL") << QByteArray("\xC1\x80") << QStringLiteral("Á€");
    QTest::newRow("overlong three-byte slash") << QByteArray("\xE0\x80\xAF") << QStringLiteral("à€¯");
    QTest::newRow("overlong four-byte slash") << QByteArray("\xF0\x80\x80\xAF") << QStringLiteral("ð€€¯");
    // The bits give D800, which UTF-8 may not encode. A0 is the no-break space in Windows-1252,
    // hence the escape in the expected text.
    QTest::newRow("surrogate U+D800") << QByteArray("\xED\xA0\x80") << QStringLiteral("í\u00A0€");
    QTest::newRow("surrogate U+DFFF") << QByteArray("\xED\xBF\xBF") << QStringLiteral("í¿¿");
    QTest::newRow("encoded surrogate pair") << QByteArray("\xED\xA0\xBD\xED\xB8\x80")
                                            << QStringLiteral("í\u00A0½í¸€");
    QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << QStringLiteral("ô\u0090€€");
    QTest::newRow("five-byte form") << QByteArray("\xF8\x88\x80\x80\x80") << QStringLiteral("ø\u02C6€€€");
    // The bad byte follows 20 ASCII bytes, so a check that passes over ASCII in blocks must still
    // look at what is left at the end.
    QTest::newRow("invalid after many valid ASCII bytes")
        << QByteArray("0123456789abcdefghij\xE9") << QStringLiteral("0123456789abcdefghijé");
}

// Shown from the bytes, which stay as they came, through the list's model too.
void TestWireText::displayRule()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    const QByteArray before = bytes;
    QCOMPARE(wire::displayText(bytes), shown);
    QCOMPARE(wire::shownText(bytes), shown);
    QCOMPARE(bytes, before);

    EntryListModel model;
    // With another entry in front, the tested bytes sit at row 1, so a wrong start offset in the
    // model would show.
    model.append("first");
    model.append(bytes);
    QCOMPARE(model.bytesAt(1), before);
    QCOMPARE(model.textAt(1), shown);
    QCOMPARE(model.data(model.index(1), Qt::DisplayRole).toString(), shown);
    QCOMPARE(model.data(model.index(1), Qt::AccessibleTextRole).toString(), shown);
    // What a drag carries: the shown text for other programs, the bytes for the playlist.
    std::unique_ptr<QMimeData> drag(model.mimeData({model.index(1)}));
    QCOMPARE(drag->text(), shown);
    QCOMPARE(model.bytesFor(drag.get()), before);
}

void TestWireText::shownTextIsBounded_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");

    // The bound counts bytes, not characters, so the number of characters left depends on the
    // encoding.
    const qsizetype bound = wire::kShownBytes;
    const QString ellipsis = QStringLiteral("\u2026");
    QTest::newRow("exactly the bound: whole") << QByteArray(bound, 'a') << QString(bound, u'a');
    QTest::newRow("one byte more: cut with an ellipsis") << QByteArray(bound + 1, 'a') << QString(bound, u'a') + ellipsis;
    // Only the first of the three bytes of 日 lies within the bound. It is dropped as cut off and
    // must not turn the whole text into Windows-1252.
    QTest::newRow("a UTF-8 character cut by the bound is left out")
        << QByteArray(bound - 1, 'a') + QStringLiteral("日本").toUtf8() << QString(bound - 1, u'a') + ellipsis;
    // The text is 2 * bound bytes of é with FF after them. The first bound bytes hold bound / 2
    // characters and are valid, so the FF has no say.
    QTest::newRow("judged by the part shown: a bad byte beyond it")
        << QStringLiteral("é").toUtf8().repeated(bound) + "\xFF" << QStringLiteral("é").repeated(bound / 2) + ellipsis;
    QTest::newRow("a bad byte within the part: Windows-1252")
        << QByteArray("\xE9") + QByteArray(bound * 2, 'b') << QStringLiteral("é") + QString(bound - 1, u'b') + ellipsis;
    // C3 and 28 are the last two bytes within the bound. As the byte after C3 is there and is
    // wrong, this is an invalid sequence and not a cut one, so both bytes show as Windows-1252.
    QTest::newRow("a broken sequence just inside the bound") << QByteArray(bound - 2, 'c') + "\xC3\x28zz"
                                                             << QString(bound - 2, u'c') + QStringLiteral("Ã(") + ellipsis;
}

void TestWireText::shownTextIsBounded()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(wire::shownText(bytes), shown);
    EntryListModel model;
    model.append(bytes);
    QCOMPARE(model.data(model.index(0), Qt::DisplayRole).toString(), shown);
    QCOMPARE(model.bytesAt(0), bytes); // sent whole
}

void TestWireText::utf8OfOutsideText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("ASCII") << QStringLiteral("song.ogg") << QByteArray("song.ogg");
    QTest::newRow("Latin") << QStringLiteral("Café – €") << QByteArray("Caf\xC3\xA9 \xE2\x80\x93 \xE2\x82\xAC");
    QTest::newRow("outside the BMP") << QString::fromUcs4(U"\U0001F3B5") << QByteArray("\xF0\x9F\x8E\xB5");
    // A lone surrogate has no UTF-8 form, so it becomes EF BF BD. The literal is split before "b"
    // because b would otherwise be read as a hex digit.
    QTest::newRow("lone high surrogate is U+FFFD, not '?'")
        << QString(QChar(u'a')) + QChar(0xD800) + QChar(u'b') << QByteArray("a\xEF\xBF\xBD" "b");
    QTest::newRow("lone low surrogate at the end") << QString(QChar(0xDC00)) << QByteArray("\xEF\xBF\xBD");
}

void TestWireText::utf8OfOutsideText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(wire::toUtf8(text), bytes);
    // Even text with a replaced surrogate must come out as valid UTF-8, or the display rule would
    // read it as Windows-1252.
    QVERIFY(wire::isUtf8(bytes));
}

void TestWireText::codePageOfText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("Latin-1 and the 0x80 row") << QStringLiteral("é€Ÿ\u0081") << true << QByteArray("\xE9\x80\x9F\x81");
    // Encoders often put '?' where a character does not fit, so a real question mark must not be
    // mistaken for a failure.
    QTest::newRow("a question mark is one") << QStringLiteral("?") << true << QByteArray("?");
    QTest::newRow("Japanese has none") << QStringLiteral("日") << false << QByteArray();
    // Byte 0x80 is the euro sign in this code page, so writing U+0080 as that byte would turn it
    // into another character. U+0081 in the first row fits because its byte is unassigned.
    QTest::newRow("C1 control that the code page uses") << QStringLiteral("\u0080") << false << QByteArray();
}

void TestWireText::codePageOfText()
{
    QFETCH(QString, text);
    QFETCH(bool, fits);
    QFETCH(QByteArray, bytes);
    const std::optional<QByteArray> got = wire::toCodePage(text);
    QCOMPARE(got.has_value(), fits);
    // There is no value to read when the text does not fit. When it does, the way back must give
    // the same text, which shows that nothing was lost.
    if (fits) {
        QCOMPARE(*got, bytes);
        QCOMPARE(wire::toText(*got), text);
    }
}

QTEST_MAIN(TestWireText)
#include "tst_wiretext.moc"
