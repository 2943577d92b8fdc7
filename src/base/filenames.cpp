#include "filenames.h"

#include <algorithm>

#include "base/paths.h"

#include <QDir>
#include <QFile>
#include <QUrl>

namespace pf::fileNames {

namespace {

// The length of the valid UTF-8 sequence at p (RFC 3629: no overlong forms,
// no surrogates, nothing above U+10FFFF), or 0.
int validSequence(const uchar *p, qsizetype left)
{
    const uchar c = p[0];
    if (c < 0x80)
        return 1;
    int len;
    uint cp;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (left < len)
        return 0;
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

namespace {

// The text of bytes read as UTF-8, each byte that is not part of a valid
// sequence written by stray(out, byte).
template <typename Stray>
QString decodedWith(const QByteArray &bytes, Stray stray)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype n = bytes.size();
    QString out;
    qsizetype runStart = 0;
    qsizetype i = 0;
    while (i < n) {
        const int len = validSequence(p + i, n - i);
        if (len > 0) {
            i += len;
            continue;
        }
        if (runStart == 0 && out.isEmpty())
            out.reserve(n);
        out += QString::fromUtf8(bytes.constData() + runStart, i - runStart);
        stray(out, p[i]);
        ++i;
        runStart = i;
    }
    if (runStart == 0)
        return QString::fromUtf8(bytes);
    out += QString::fromUtf8(bytes.constData() + runStart, n - runStart);
    return out;
}

} // namespace

QString displayText(const QByteArray &bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    const auto escape = [](QString &out, uchar byte) {
        out += QLatin1String("\\x");
        out += QLatin1Char(hex[byte >> 4]);
        out += QLatin1Char(hex[byte & 15]);
    };
    QString text = decodedWith(bytes, escape);
    // A control character (a carriage return, a tab, a line feed) shows
    // nothing, or moves what follows: "c\r" would show as "c". Written
    // visibly too.
    if (std::none_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x20 || uchar(c) == 0x7f; }))
        return text;
    QString shown;
    shown.reserve(text.size() + 8);
    for (const QChar c : std::as_const(text)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            escape(shown, uchar(c.unicode()));
        else
            shown += c;
    }
    return shown;
}

QString editableText(const QByteArray &bytes)
{
    return decodedWith(bytes, [](QString &out, uchar byte) { out += QChar(char16_t(0xDC00 + byte)); });
}

bool holdsKeptBytes(QStringView text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF)
            return true;
    }
    return false;
}

QByteArray bytesOfEditableText(const QString &text)
{
    // Most names hold no surrogate at all: their UTF-8 form is the answer,
    // made in one block (a listing asks once per row). A name in ASCII is
    // its own Latin-1 form, made in a block of its exact size (the UTF-8
    // encoder asks for three bytes a character and shrinks the block after).
    const char16_t *u = reinterpret_cast<const char16_t *>(text.constData());
    char16_t all = 0;
    bool surrogate = false;
    for (qsizetype i = 0, n = text.size(); i < n; ++i) {
        all |= u[i];
        surrogate |= u[i] >= 0xD800 && u[i] <= 0xDFFF;
    }
    if (all < 0x80)
        return text.toLatin1();
    if (!surrogate)
        return text.toUtf8();
    QByteArray out;
    out.reserve(text.size());
    qsizetype runStart = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            ++i; // a pair: a character above U+FFFF
            continue;
        }
        if (!c.isSurrogate())
            continue;
        out += QStringView(text).mid(runStart, i - runStart).toUtf8();
        const char16_t u = c.unicode();
        if (u >= 0xDC80 && u <= 0xDCFF)
            out += char(u - 0xDC00);
        else
            out += "\xef\xbf\xbd";
        runStart = i + 1;
    }
    if (runStart == 0)
        return text.toUtf8();
    out += QStringView(text).mid(runStart).toUtf8();
    return out;
}

QString displayTextOfEditable(const QString &text)
{
    return holdsKeptBytes(text) ? displayText(bytesOfEditableText(text)) : text;
}

QByteArray ancestorShownAs(const QByteArray &path, const QString &shown)
{
    if (!path.startsWith('/') || shown.isEmpty())
        return {};
    if (shown == QLatin1String("/"))
        return "/";
    // Each prefix has one "/" more than the one before, so at most one of
    // them can show the text.
    for (qsizetype i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path.at(i) != '/')
            continue;
        const QByteArray prefix = path.left(i);
        if (displayText(prefix) == shown)
            return prefix;
    }
    return {};
}

namespace {
bool holdsControl(const QByteArray &bytes)
{
    for (char c : bytes)
        if (uchar(c) < 0x20 || uchar(c) == 0x7f)
            return true;
    return false;
}
} // namespace

QString textNaming(const QByteArray &path)
{
    const QString text = QString::fromUtf8(path);
    if (!holdsControl(path) && text.toUtf8() == path)
        return text;
    return shellWord(path);
}

QString shellWord(const QByteArray &path)
{
    auto safe = [](uchar c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
               || c == '.' || c == '/';
    };
    const QString text = QString::fromUtf8(path);
    if (holdsControl(path) || text.toUtf8() != path) {
        // Control characters act even behind a backslash (^C, ESC, a line
        // feed): the whole path in $'...' with every other byte as \ooo.
        QString out = QStringLiteral("$'");
        for (char c : path) {
            if (safe(uchar(c)))
                out += QLatin1Char(c);
            else
                out += QStringLiteral("\\%1").arg(uint(uchar(c)), 3, 8, QLatin1Char('0'));
        }
        return out + QLatin1Char('\'');
    }
    QString out;
    for (QChar c : text) {
        if (!(c.unicode() < 0x80 && safe(uchar(c.unicode()))))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

QByteArray fileUri(const QByteArray &path)
{
    return "file://" + path.toPercentEncoding("/");
}

QByteArray pathFromFileUri(const QByteArray &uri)
{
    QByteArray rest;
    if (uri.startsWith("file:///"))
        rest = uri.mid(7);
    else if (uri.startsWith("file://localhost/"))
        rest = uri.mid(16);
    else if (uri.startsWith("file:/") && !uri.startsWith("file://"))
        rest = uri.mid(5);
    else
        return {};
    // A query or fragment has no place in a file URI's path; "#" and "?" in
    // a name arrive percent-encoded.
    const qsizetype cut = rest.indexOf('#');
    if (cut >= 0)
        rest.truncate(cut);
    const QByteArray path = QByteArray::fromPercentEncoding(rest);
    if (path.isEmpty() || path.contains('\0') || !path.startsWith('/'))
        return {};
    return path;
}

QByteArray pathFromUrl(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    return pathFromFileUri(url.toEncoded());
}

QByteArray pathFromTypedText(const QString &text, const QByteArray &folderBytes)
{
    if (text.isEmpty() || text.contains(QChar(0)))
        return {};
    if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/"))) {
        QByteArray home = qgetenv("HOME");
        if (home.isEmpty())
            home = QFile::encodeName(QDir::homePath());
        if (!home.startsWith('/'))
            return {};
        return text.size() <= 2 ? home : paths::join(home, QFile::encodeName(text.mid(2)));
    }
    if (text.startsWith(QLatin1Char('/')))
        return QFile::encodeName(text);
    if (!folderBytes.startsWith('/') || folderBytes.contains('\0'))
        return {};
    return paths::join(folderBytes, QFile::encodeName(text));
}

QByteArray pathOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    return QFile::encodeName(value.toString());
}

} // namespace pf::fileNames
