/*
 * Checks how Qt socket errors and errno values become Winsock numbers with a description, and how
 * port text is parsed or refused. Each check pairs a table of rows with a body that runs once per
 * row, and the expected result stands in the row beside its input. The bodies also look inside the
 * description, because several inputs share the number 10050 and only the text tells them apart.
 * The functions are called directly, so no application object is created.
 */
#include "connection/WinsockErrors.h"

#include <QTest>

#include <cerrno>

class TestWinsockErrors : public QObject
{
    Q_OBJECT

private slots:
    void qtErrors_data();
    void qtErrors();
    void systemErrors_data();
    void systemErrors();
    void acceptedPorts_data();
    void acceptedPorts();
};

void TestWinsockErrors::qtErrors_data()
{
    QTest::addColumn<QAbstractSocket::SocketError>("error");
    QTest::addColumn<int>("number");
    QTest::newRow("refused") << QAbstractSocket::ConnectionRefusedError << 10061;
    QTest::newRow("timed out") << QAbstractSocket::SocketTimeoutError << 10060;
    QTest::newRow("host not found") << QAbstractSocket::HostNotFoundError << 11001;
    QTest::newRow("address in use") << QAbstractSocket::AddressInUseError << 10048;
    QTest::newRow("address not available") << QAbstractSocket::SocketAddressNotAvailableError << 10049;
    QTest::newRow("out of resources") << QAbstractSocket::SocketResourceError << 10055;
    QTest::newRow("not connected") << QAbstractSocket::OperationError << 10057;
    QTest::newRow("access denied") << QAbstractSocket::SocketAccessError << 10013;
    // This row and the next two share 10050, and for exactly these three the body expects the text
    // handed in by the caller to appear in the description.
    QTest::newRow("network failed") << QAbstractSocket::NetworkError << 10050;
    QTest::newRow("unknown") << QAbstractSocket::UnknownSocketError << 10050;
    QTest::newRow("proxy, which is never used") << QAbstractSocket::ProxyProtocolError << 10050;
}

void TestWinsockErrors::qtErrors()
{
    QFETCH(QAbstractSocket::SocketError, error);
    QFETCH(int, number);
    const winsock::ErrorInfo info = winsock::fromSocketError(error, QStringLiteral("Qt's own words"));
    QCOMPARE(info.number, number);
    QVERIFY(!info.description.isEmpty());
    // Qt's text helps only where the table has nothing more precise to say.
    QCOMPARE(info.description.contains(QLatin1String("Qt's own words")),
             error == QAbstractSocket::NetworkError || error == QAbstractSocket::UnknownSocketError
                 || error == QAbstractSocket::ProxyProtocolError);
}

void TestWinsockErrors::systemErrors_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("number");
    QTest::newRow("refused") << ECONNREFUSED << 10061;
    QTest::newRow("timed out") << ETIMEDOUT << 10060;
    QTest::newRow("network unreachable") << ENETUNREACH << 10051;
    QTest::newRow("host unreachable") << EHOSTUNREACH << 10065;
    QTest::newRow("reset") << ECONNRESET << 10054;
    QTest::newRow("aborted, the real Winsock number") << ECONNABORTED << 10053;
    QTest::newRow("cancelled, the real Winsock number") << ECANCELED << 10004;
    QTest::newRow("address in use") << EADDRINUSE << 10048;
    QTest::newRow("address not available") << EADDRNOTAVAIL << 10049;
    QTest::newRow("not connected") << ENOTCONN << 10057;
    QTest::newRow("no buffer space") << ENOBUFS << 10055;
    QTest::newRow("too many open files") << EMFILE << 10024;
    // This row and the next give the same number, but only EPROTO may carry the system's own text.
    QTest::newRow("network down") << ENETDOWN << 10050;
    QTest::newRow("unlisted") << EPROTO << 10050;
}

void TestWinsockErrors::systemErrors()
{
    QFETCH(int, error);
    QFETCH(int, number);
    const winsock::ErrorInfo info = winsock::fromErrno(error);
    QCOMPARE(info.number, number);
    QVERIFY(!info.description.isEmpty());
    // A listed error must be worded differently from the system's message for it, so copying that
    // message into the table would fail here.
    QCOMPARE(info.description.contains(qt_error_string(error)), error == EPROTO);
}

void TestWinsockErrors::acceptedPorts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port");
    QTest::newRow("lowest") << "1" << 1;
    QTest::newRow("highest") << "65535" << 65535;
    QTest::newRow("leading zeros") << "00080" << 80;
    QTest::newRow("one above the highest") << "65536" << 0;
    // These are the digits 8 and 0 in another script. Reading them by their Unicode digit value
    // would give port 80, so 0 shows that they are refused.
    QTest::newRow("arabic-indic digits") << QString::fromUtf8("\u0668\u0660") << 0;
}

void TestWinsockErrors::acceptedPorts()
{
    QFETCH(QString, text);
    QFETCH(int, port);
    winsock::ErrorInfo refusal;
    QCOMPARE(int(winsock::parsePort(text, &refusal)), port);
    // The port alone proves little for "65536", because wrapping it to 16 bits gives 0 as well.
    // The refusal number shows that the text was really turned down, and it separates a number out
    // of range (40021) from text that is not accepted as a number (40014).
    QCOMPARE(refusal.number, port ? 0 : (text == QLatin1String("65536") ? 40021 : 40014));
}

QTEST_APPLESS_MAIN(TestWinsockErrors)
#include "tst_winsockerrors.moc"
