#include "playerharness.h"

#include <QRegularExpression>
#include <QTest>

#ifndef QUILLORY_PLAYER_PATH
#error "QUILLORY_PLAYER_PATH must name the quillory-player program"
#endif

PlayerProcess::~PlayerProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

bool PlayerProcess::start(const QString &mediaFolder, const QStringList &extraArguments)
{
    m_process.setProgram(QStringLiteral(QUILLORY_PLAYER_PATH));
    m_process.setArguments(extraArguments
                           + QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                         QStringLiteral("--audio-sink"), QStringLiteral("fakesink sync=true"),
                                         mediaFolder});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(5000))
        return false;
    static const QRegularExpression listening(QStringLiteral("^listening 127\\.0\\.0\\.1:(\\d+)$"));
    const qsizetype index = waitForLine([](const QString &line) { return listening.match(line).hasMatch(); });
    if (index < 0)
        return false;
    m_port = listening.match(m_lines.at(index)).captured(1).toUShort();
    return m_port != 0;
}

const QStringList &PlayerProcess::lines()
{
    readLog();
    return m_lines;
}

void PlayerProcess::readLog()
{
    m_partialLine += m_process.readAllStandardOutput();
    qsizetype end;
    while ((end = m_partialLine.indexOf('\n')) >= 0) {
        m_lines.append(QString::fromUtf8(m_partialLine.first(end)));
        m_partialLine.remove(0, end + 1);
    }
}

qsizetype PlayerProcess::waitForLine(const std::function<bool(const QString &)> &matches, qsizetype from,
                                     int timeoutMs)
{
    qsizetype found = -1;
    (void)QTest::qWaitFor(
        [&] {
            readLog();
            for (qsizetype i = from; i < m_lines.size(); ++i) {
                if (matches(m_lines.at(i))) {
                    found = i;
                    return true;
                }
            }
            return m_process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    return found;
}

qsizetype PlayerProcess::waitForLineStartingWith(const QString &prefix, qsizetype from, int timeoutMs)
{
    return waitForLine([&prefix](const QString &line) { return line.startsWith(prefix); }, from, timeoutMs);
}

RawClient::RawClient()
{
    QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket,
                     [this] { m_arrivals.append(m_socket.readAll()); });
}

bool RawClient::connectTo(quint16 port)
{
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    return m_socket.waitForConnected(5000);
}

void RawClient::send(const QByteArray &bytes)
{
    m_socket.write(bytes);
    (void)QTest::qWaitFor([this] { return m_socket.bytesToWrite() == 0; }, 2000);
}

bool RawClient::waitForArrivals(qsizetype count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_arrivals.size() >= count; }, timeoutMs);
}
