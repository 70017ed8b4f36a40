// What the remote player sends, over a real socket: titles, random mode, list transfers in pieces.
#include "RemoteWindow.h"

#include "ui/PictureButton.h"

#include <QDir>
#include <QFile>
#include <QLabel>

// Slots ending in _data fill the table for the slot of the same name, which runs once per row on a
// fresh RemoteWindow. Sockets deliver later, so the checks poll or wait for bytes.
class TestRemoteMessages : public QObject
{
    Q_OBJECT

private slots:
    void listInPieces_data();
    void listInPieces();
    void titles_data();
    void titles();
    void randomMode_data();
    void randomMode();
    void hourglassLastsUntilTheLastPiece();
    void openTransferSurvivesATitleAndStartEnd();
    void everyByteValueComesBackInThePlayCommand();
    void newListLeavesThePlaylist();
};

// The first piece carries START, the last one ends in END, and what lies between them is the list
// text. A row needs at least two pieces, because the test holds back the last one to look at the
// window mid-transfer.
void TestRemoteMessages::listInPieces_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("three pieces, a line across two")
        << QList<QByteArray>{"STARTa", "\r\nb", "END"} << QStringList{"a", "b"};
    QTest::newRow("CR alone ends a line") << QList<QByteArray>{"STARTone\rtwo", "END"} << QStringList{"one", "two"};
    QTest::newRow("lone LF stays in the entry")
        << QList<QByteArray>{"STARTa\nb\r\nc", "END"} << QStringList{"a\nb", "c"};
    QTest::newRow("line end right after START gives an empty first entry")
        << QList<QByteArray>{"START\r\nx", "END"} << QStringList{"", "x"};
    // The text is x, CR LF, y, CR LF. The final line end closes y and starts no third entry, while
    // an empty line in the middle does count, as the next row shows.
    QTest::newRow("no empty last entry after a final line end")
        << QList<QByteArray>{"STARTx\r\ny\r\n", "END"} << QStringList{"x", "y"};
    QTest::newRow("empty line between two") << QList<QByteArray>{"STARTx\r\n\r\ny", "END"} << QStringList{"x", "", "y"};
    QTest::newRow("START and END alone empty the list") << QList<QByteArray>{"START", "END"} << QStringList{};
    QTest::newRow("text in the last piece") << QList<QByteArray>{"STARTa\r\n", "bEND"} << QStringList{"a", "b"};
    QTest::newRow("duplicates kept") << QList<QByteArray>{"STARTd\r\nd", "END"} << QStringList{"d", "d"};
    // The line end after CODE_12 makes this piece list text; it must not be taken for a track's
    // end while the transfer is open.
    QTest::newRow("a CODE_12 with a line end is list text")
        << QList<QByteArray>{"STARTa\r\n", "CODE_12\r\n", "END"} << QStringList{"a", "CODE_12"};
}

void TestRemoteMessages::listInPieces()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QStringList, entries);

    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    // Known old entries let the test see that the list stays as it was until END arrives.
    w.lstFiles->entries()->setListText("old\r\nentries");
    const QString scratch = QDir(rw.fixture.programDir()).filePath("tracks.temp");
    QVERIFY(rw.send(pieces.mid(0, pieces.size() - 1)));
    // The collected text sits in this scratch file while a transfer is open, so its appearance
    // shows that the window has begun to take the list in.
    QTRY_VERIFY(QFile::exists(scratch));
    QCOMPARE(rw.entries(w.lstFiles), (QStringList{"old", "entries"}));
    QVERIFY(rw.send({pieces.last()}));
    QTRY_COMPARE(rw.entries(w.lstFiles), entries);
    // No polling here: by the time the new entries show, the scratch file must already be gone.
    QVERIFY(!QFile::exists(scratch));
    QCOMPARE(w.lstFiles->ListIndex(), -1);
    QVERIFY(rw.fixture.dialogs.shown.isEmpty());
}

void TestRemoteMessages::titles_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("label");
    QTest::newRow("title") << QByteArray("CODE_11Morning Bell") << QStringLiteral("Morning Bell");
    QTest::newRow("empty title empties the label") << QByteArray("CODE_11") << QString();
    QTest::newRow("spaces kept") << QByteArray("CODE_11  x  ") << QStringLiteral("  x  ");
    QTest::newRow("line end kept") << QByteArray("CODE_11a\r\nb") << QStringLiteral("a\r\nb");
    QTest::newRow("markup shown as text") << QByteArray("CODE_11<b>x</b><img src=x>")
                                          << QStringLiteral("<b>x</b><img src=x>");
    // These bytes are not valid UTF-8, so each is read as one code page 1252 character: 0x80 is
    // the euro sign, 0xe9 is é, 0x93 and 0x94 are the curly quotes.
    QTest::newRow("code page 1252") << QByteArray("CODE_11\x80 caf\xe9 \x93q\x94") << QStringLiteral("€ café “q”");
    QTest::newRow("UTF-8") << (QByteArray("CODE_11") + QStringLiteral("日本語 – Café").toUtf8())
                           << QStringLiteral("日本語 – Café");
    // 0xc3 0xa9 alone would be UTF-8 for é, but the lone 0xe9 at the end makes the whole title
    // invalid. The pair then turns into Ã and ©: one choice of encoding holds for the full text.
    QTest::newRow("not quite UTF-8 is code page 1252") << QByteArray("CODE_11caf\xc3\xa9 \xe9") << QStringLiteral("cafÃ© é");
    QTest::newRow("a message glued after a title is title text")
        << QByteArray("CODE_11aCODE_13true") << QStringLiteral("aCODE_13true");
    QTest::newRow("a track's end glued after a title is not shown")
        << QByteArray("CODE_11aCODE_12") << QStringLiteral("a");
}

void TestRemoteMessages::titles()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, label);
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    // Without a text to begin with, the row with the empty title could pass before the message
    // arrives.
    w.lblTrack->setText("before");
    QVERIFY(rw.send({message}));
    QTRY_COMPARE(w.lblTrack->text(), label);
    QCOMPARE(w.lblTrack->textFormat(), Qt::PlainText);
    QCOMPARE(rw.remote.received(), QByteArray());
}

void TestRemoteMessages::randomMode_data()
{
    QTest::addColumn<bool>("before");
    QTest::addColumn<QByteArray>("flag");
    QTest::addColumn<bool>("after");
    QTest::addColumn<QString>("face");

    QTest::newRow("0 turns it off") << true << QByteArray("0") << false << "randomize_1.gif";
    QTest::newRow("1 turns it on") << false << QByteArray("1") << true << "randomize_2.gif";
    QTest::newRow("-1 turns it on") << false << QByteArray("-1") << true << "randomize_2.gif";
    QTest::newRow("true in any case") << false << QByteArray("TrUe") << true << "randomize_2.gif";
    QTest::newRow("false") << true << QByteArray("false") << false << "randomize_1.gif";
    QTest::newRow("same value still shows the face") << true << QByteArray("true") << true << "randomize_2.gif";
    // An empty face stands for no pictureShown signal at all: an unreadable flag leaves both the
    // mode and the button alone.
    QTest::newRow("unreadable leaves it on") << true << QByteArray("maybe") << true << "";
    QTest::newRow("unreadable leaves it off") << false << QByteArray("") << false << "";
}

void TestRemoteMessages::randomMode()
{
    QFETCH(bool, before);
    QFETCH(QByteArray, flag);
    QFETCH(bool, after);
    QFETCH(QString, face);

    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    w.blnRandom = before;
    QStringList faces;
    connect(w.cmdRandomize, &PictureButton::pictureShown, this, [&](const QString &f) { faces << f; });
    // The title is a marker. Messages are handled in order, so once "done" shows, the flag before
    // it has been dealt with, even in rows where nothing visible changes.
    QVERIFY(rw.send({"CODE_13" + flag, "CODE_11done"}));
    QTRY_COMPARE(w.lblTrack->text(), QStringLiteral("done"));
    QCOMPARE(w.blnRandom, after);
    QCOMPARE(faces, face.isEmpty() ? QStringList() : QStringList{face});
    QCOMPARE(rw.remote.received(), QByteArray());
}

void TestRemoteMessages::hourglassLastsUntilTheLastPiece()
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    w.cmdRefresh_Click();
    QVERIFY(rw.remote.waitForReceived("00"));
    QCOMPARE(w.MousePointer(), int(frmMain::vbHourglass));
    QVERIFY(rw.send({"STARTa\r\n", "b\r\n", "CODE_11t"}));
    QTRY_COMPARE(w.lblTrack->text(), QStringLiteral("t"));
    QCOMPARE(w.MousePointer(), int(frmMain::vbHourglass));
    QVERIFY(rw.send({"END"}));
    QTRY_COMPARE(w.lstFiles->ListCount(), 2);
    QCOMPARE(w.MousePointer(), int(frmMain::vbDefault));
}

void TestRemoteMessages::openTransferSurvivesATitleAndStartEnd()
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    QVERIFY(rw.sendList({"kept"}));
    w.cmdRefresh_Click();
    // Begins with START and ends with END: a first piece only, so the transfer stays open.
    QVERIFY(rw.send({"STARTxEND", "CODE_11between"}));
    QTRY_COMPARE(w.lblTrack->text(), QStringLiteral("between"));
    QCOMPARE(rw.entries(w.lstFiles), QStringList{"kept"});
    QCOMPARE(w.MousePointer(), int(frmMain::vbHourglass));
    // The text joins to xEND, CR LF, y: the first END was content, and the one in the last piece
    // closes the transfer.
    QVERIFY(rw.send({"\r\ny", "END"}));
    QTRY_COMPARE(rw.entries(w.lstFiles), (QStringList{"xEND", "y"}));
    QCOMPARE(w.MousePointer(), int(frmMain::vbDefault));
}

void TestRemoteMessages::everyByteValueComesBackInThePlayCommand()
{
    QByteArray name;
    for (int b = 0; b < 256; ++b) {
        // CR ends a list line even when alone, so it can't be part of an entry; the other 255
        // values can, zero and LF included.
        if (b != '\r')
            name.append(char(b));
    }
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    QVERIFY(rw.sendList({"first", name}));
    w.lstFiles->setListIndex(1);
    w.lstFiles_DblClick();
    // The name is not valid UTF-8, and code page 1252 leaves values such as 0x81 unassigned, so
    // the list has to hold it in a form that turns back into the exact bytes.
    QVERIFY(rw.remote.waitForReceived("01" + name));
}

void TestRemoteMessages::newListLeavesThePlaylist()
{
    RemoteWindow rw;
    frmMain &w = *rw.window;
    QVERIFY(rw.connect());
    w.lstPlaylist->entries()->append("mine");
    QVERIFY(rw.sendList({"a", "b"}));
    QVERIFY(rw.sendList({"c"}));
    QCOMPARE(rw.entries(w.lstFiles), QStringList{"c"});
    QCOMPARE(rw.entries(w.lstPlaylist), QStringList{"mine"});
}

QTEST_MAIN(TestRemoteMessages)
#include "tst_remotemessages.moc"
