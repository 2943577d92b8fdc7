#pragma once
// The platform text-encoding numbers that settings and protocols store
// (4 UTF-8, 30 Mac OS Roman, 0x80000A02 KOI8-R …) mapped to ICU converters.
// Shared by the viewer, FTP and the terminal.
#include "result.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace pf {

namespace Encoding {
constexpr quint32 ASCII = 1;
constexpr quint32 UTF8 = 4;
constexpr quint32 ISOLatin1 = 5;
constexpr quint32 Unicode = 10;
constexpr quint32 MacRoman = 30;
} // namespace Encoding

struct EncodingInfo {
    quint32 number;
    const char *icuName;
    const char *displayName;
};

// Every known encoding whose converter ICU has on this machine, Unicode first.
const std::vector<EncodingInfo> &availableEncodings();
// nullptr when the number is unknown.
const EncodingInfo *encodingInfo(quint32 number);
QString encodingDisplayName(quint32 number);
bool isKnownEncoding(quint32 number);

// Strict conversions: an unmappable or malformed sequence is an error.
Result<QString> decodeText(const QByteArray &bytes, quint32 encoding);
Result<QByteArray> encodeText(const QString &text, quint32 encoding);
// Lenient decoding: malformed bytes become U+FFFD.
QString decodeTextLenient(const QByteArray &bytes, quint32 encoding);

} // namespace pf
