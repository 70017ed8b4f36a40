#include "XServer.h"

#include <QDeadlineTimer>
#include <QStandardPaths>

XServer::~XServer()
{
    if (m_server.state() != QProcess::NotRunning) {
        m_server.kill();
        m_server.waitForFinished();
    }
}

bool XServer::isInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty();
}

bool XServer::start()
{
    // -displayfd writes the number it took once the server is ready. -noreset: a server that resets
    // when its last client goes drops a client connecting meanwhile (a second start as the first ends).
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                            QStringLiteral("tcp"), QStringLiteral("-noreset"), QStringLiteral("-screen"),
                                            QStringLiteral("0"), QStringLiteral("1280x800x24")});
    if (!m_server.waitForStarted())
        return false;
    QByteArray number;
    const QDeadlineTimer deadline(10000);
    while (!number.contains('\n') && !deadline.hasExpired() && m_server.state() == QProcess::Running) {
        m_server.waitForReadyRead(100);
        number += m_server.readAllStandardOutput();
    }
    if (!number.contains('\n'))
        return false;
    m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    return true;
}
