/*
 * Converts between QString and bytes in a numbered encoding through ICU. A number is looked up in
 * a fixed table, whose ICU name opens a converter for that one call. Decoding, strict or lenient,
 * runs through toUnicode(), and encodeText() is the strict way back. Failures come back as an
 * error Result, except from decodeTextLenient(), which always gives some text.
 */
#include "encodings.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <memory>

namespace pf {

namespace {

// Its order is the order of availableEncodings(), and encodingInfo() hands out pointers into it,
// which stay valid for the whole run.
const EncodingInfo kTable[] = {
#include "encodings_table.inc"
};

struct ConverterCloser {
    void operator()(UConverter *c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// ICU by default puts a substitute in place of what it cannot convert. The STOP callbacks make it
// report an error instead, which the strict conversions rely on.
ConverterPtr openConverter(const char *name, bool strict)
{
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr c(ucnv_open(name, &status));
    if (U_FAILURE(status) || !c)
        return nullptr;
    if (strict) {
        status = U_ZERO_ERROR;
        ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        status = U_ZERO_ERROR;
        ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    }
    return c;
}

// The number is checked before the empty case, so an unknown encoding is an error even for no
// bytes.
Result<QString> toUnicode(const QByteArray &bytes, quint32 encoding, bool strict)
{
    const EncodingInfo *info = encodingInfo(encoding);
    if (!info)
        return makeError(-1, QStringLiteral("Unknown text encoding %1").arg(encoding));
    if (bytes.isEmpty())
        return QString();
    ConverterPtr c = openConverter(info->icuName, strict);
    if (!c)
        return makeError(-1, QStringLiteral("No converter for %1").arg(QLatin1String(info->icuName)));
    // A byte never makes more than two UTF-16 units in the encodings above.
    QString out(bytes.size() * 2 + 2, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(c.get(), reinterpret_cast<UChar *>(out.data()), int32_t(out.size()),
                              bytes.constData(), int32_t(bytes.size()), &status);
    if (U_FAILURE(status))
        return makeError(-1, QStringLiteral("The text is not valid %1").arg(QLatin1String(info->displayName)));
    // ICU returns the number of UTF-16 units written, which is usually less than the room
    // reserved.
    out.truncate(n);
    return out;
}

} // namespace

// Built once, on the first call, by opening a converter for each table entry; later calls return
// the same list.
const std::vector<EncodingInfo> &availableEncodings()
{
    static const std::vector<EncodingInfo> list = [] {
        std::vector<EncodingInfo> v;
        for (const auto &e : kTable) {
            if (openConverter(e.icuName, false))
                v.push_back(e);
        }
        return v;
    }();
    return list;
}

// Searches the whole table, so a number can be known here and yet be absent from
// availableEncodings() when ICU lacks its converter.
const EncodingInfo *encodingInfo(quint32 number)
{
    for (const auto &e : kTable)
        if (e.number == number)
            return &e;
    return nullptr;
}

QString encodingDisplayName(quint32 number)
{
    const EncodingInfo *e = encodingInfo(number);
    return e ? QString::fromUtf8(e->displayName) : QString();
}

bool isKnownEncoding(quint32 number)
{
    return encodingInfo(number) != nullptr;
}

Result<QString> decodeText(const QByteArray &bytes, quint32 encoding)
{
    return toUnicode(bytes, encoding, true);
}

// When the encoding is unknown or has no converter, the bytes are read as Latin-1, which gives
// every byte a character.
QString decodeTextLenient(const QByteArray &bytes, quint32 encoding)
{
    auto r = toUnicode(bytes, encoding, false);
    return r.ok() ? r.value() : QString::fromLatin1(bytes);
}

Result<QByteArray> encodeText(const QString &text, quint32 encoding)
{
    const EncodingInfo *info = encodingInfo(encoding);
    if (!info)
        return makeError(-1, QStringLiteral("Unknown text encoding %1").arg(encoding));
    if (text.isEmpty())
        return QByteArray();
    ConverterPtr c = openConverter(info->icuName, true);
    if (!c)
        return makeError(-1, QStringLiteral("No converter for %1").arg(QLatin1String(info->icuName)));
    // Room for the longest form of every UTF-16 unit, plus 8 bytes: with at most 3 bytes a unit,
    // as in UTF-8, 4 units reserve 4 * 3 + 8 = 20.
    QByteArray out(int(text.size()) * int(ucnv_getMaxCharSize(c.get())) + 8, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_fromUChars(c.get(), out.data(), int32_t(out.size()),
                                reinterpret_cast<const UChar *>(text.constData()), int32_t(text.size()), &status);
    if (U_FAILURE(status))
        return makeError(-1, QStringLiteral("The text cannot be written as %1").arg(QLatin1String(info->displayName)));
    out.truncate(n);
    return out;
}

} // namespace pf
