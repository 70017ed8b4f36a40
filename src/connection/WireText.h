#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Text travels one byte per character in the Windows-1252 code page. Bytes that the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control with the same value, so every byte
// value survives the trip into text and back unchanged.
namespace wire {

QString toText(QByteArrayView bytes);

// Characters that have no byte in the code page become '?'.
QByteArray toBytes(QStringView text);

} // namespace wire
