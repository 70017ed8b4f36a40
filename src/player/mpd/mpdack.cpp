#include "mpdack.h"

QByteArray formatAck(const MpdAck &ack, int index, QByteArrayView command)
{
    QByteArray text = ack.text;
    text.replace('\n', ' '); // one line, whatever a file name or a reason held
    return "ACK [" + QByteArray::number(int(ack.code)) + '@' + QByteArray::number(index) + "] {" + command.toByteArray()
         + "} " + text + '\n';
}
