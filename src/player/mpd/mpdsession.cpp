#include "mpdsession.h"

#include "clientconnection.h"
#include "mpdcommand.h"
#include "mpdface.h"
#include "mpdtokenizer.h"
#include "playerlog.h"

MpdSession::MpdSession(MpdFace *face, ClientConnection *client)
    : QObject(client)
    , m_face(face)
    , m_client(client)
    , m_tagMask(SongTags::allTags)
{
    connect(client, &ClientConnection::lineReceived, this, [this](ClientConnection *, const QByteArray &line) { onLine(line); });
    // The greeting names the protocol version the face speaks.
    send("OK MPD " + QByteArray::number(MpdFace::protocolMajor) + '.' + QByteArray::number(MpdFace::protocolMinor)
         + ".0\n");
}

void MpdSession::send(const QByteArray &text)
{
    if (!text.isEmpty())
        m_client->send(text);
}

// One request line: a command, a line of a command list, or the end of an "idle".
void MpdSession::onLine(const QByteArray &line)
{
    if (m_closing)
        return;
    if (m_idle) {
        // Only "noidle" is expected; anything else also ends the wait, and is then run.
        finishIdle();
        if (line == "noidle")
            return;
    }
    if (m_inList) {
        if (line != "command_list_end") {
            m_listBytes += line.size();
            if (m_list.size() >= maxListCommands || m_listBytes > maxListBytes)
                m_listTooLong = true;
            if (!m_listTooLong)
                m_list.append(line);
            return;
        }
        m_inList = false;
        const QList<QByteArray> list = std::exchange(m_list, {});
        m_listBytes = 0;
        if (std::exchange(m_listTooLong, false)) {
            send(formatAck({MpdAck::System, "command list is too long (at most "
                                                + QByteArray::number(maxListCommands) + " commands, "
                                                + QByteArray::number(maxListBytes / (1024 * 1024)) + " MiB)"},
                           0, ""));
            return;
        }
        // Small answers go out together; a long one goes as it is (a kept answer is shared, not
        // copied), and each counts against the output budget before the next command runs.
        QByteArray out;
        for (qsizetype i = 0; i < list.size(); ++i) {
            QByteArray answer;
            const bool ok = run(list.at(i), int(i), answer, true);
            if (answer.size() > maxJoinedAnswer) {
                send(std::exchange(out, {}));
                send(answer);
                if (!m_client->isOpen())
                    return;
            } else {
                out += answer;
            }
            if (!ok) {
                send(out);
                return;
            }
            if (m_listOk)
                out += "list_OK\n";
        }
        send(out + "OK\n");
        if (m_closing)
            m_client->closeWhenSent();
        return;
    }
    if (line == "noidle")
        return; // no wait to end, and no answer: a client sends it only to end a wait
    if (line == "command_list_begin" || line == "command_list_ok_begin") {
        m_inList = true;
        m_listOk = line == "command_list_ok_begin";
        return;
    }
    QByteArray out;
    m_idleDeferred = false;
    const bool ok = run(line, 0, out, false);
    if (m_closing) {
        m_client->closeWhenSent();
        return;
    }
    if (ok && m_idleDeferred)
        return; // the answer comes with the next change, or at "noidle"
    if (!out.isEmpty())
        send(out); // as it is, so that a long kept answer is not copied for its "OK"
    if (ok)
        send(QByteArrayLiteral("OK\n"));
}

bool MpdSession::run(const QByteArray &line, int index, QByteArray &out, bool inList)
{
    QByteArray name;
    try {
        QList<QByteArray> tokens = tokenizeMpdLine(line);
        if (tokens.isEmpty())
            throw MpdAck{MpdAck::Unknown, "No command given"};
        name = tokens.takeFirst();
        const MpdCommand *command = findMpdCommand(name);
        if (!command)
            throw MpdAck{MpdAck::Unknown, "unknown command \"" + name + '"'};
        if (inList && (name == "idle" || name == "noidle" || name.startsWith("command_list")))
            throw MpdAck{MpdAck::Unknown, '"' + name + "\" is not allowed in a command list"};
        if (tokens.size() < command->minArgs || (command->maxArgs >= 0 && tokens.size() > command->maxArgs))
            throw MpdAck{MpdAck::Arg, "wrong number of arguments for \"" + name + '"'};
        MpdRequest request{*m_face, *this, name, tokens};
        MpdReply reply;
        command->handler(request, reply);
        if (out.isEmpty())
            out = reply.text(); // shared: a kept answer is not copied
        else
            out += reply.text();
        return true;
    } catch (const MpdAck &ack) {
        out += formatAck(ack, index, name);
        return false;
    }
}

void MpdSession::startIdle(unsigned mask)
{
    m_idle = true;
    m_idleDeferred = true;
    m_idleMask = mask;
    if (m_pending & m_idleMask) {
        // Changes since the last "idle" are told at once, after the rest of this read's answers.
        QMetaObject::invokeMethod(this, [this] {
            if (m_idle)
                finishIdle();
        }, Qt::QueuedConnection);
    }
}

void MpdSession::notify(unsigned subsystems)
{
    m_pending |= subsystems;
    if (m_idle && (m_pending & m_idleMask))
        finishIdle();
}

// Answers the "idle" with each change it waited on, and forgets those.
void MpdSession::finishIdle()
{
    m_idle = false;
    QByteArray out;
    const unsigned told = m_pending & m_idleMask;
    for (unsigned bit = 1; bit & MpdSubsystem::all; bit <<= 1) {
        if (told & bit)
            out += "changed: " + MpdSubsystem::name(bit).toByteArray() + '\n';
    }
    m_pending &= ~told;
    send(out + "OK\n");
}

void MpdSession::close()
{
    m_closing = true;
}
