/*
 * Builds a mailto URI from a recipient and file paths and starts xdg-email with it, and separately
 * turns a folder of vCard files into entries for an address list. The second path runs from
 * readContacts(), which picks and opens the files, through parseVCards(), which reads the text
 * line by line, to addressEntries(), which formats the result. No state is kept between calls. A
 * contact file or folder that cannot be read is passed over without an error, while a failed start
 * of the mail tool is returned to the caller.
 */
#include "postrelmail.h"

#include "base/paths.h"
#include "base/posix.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pf::postrel {

namespace {

// Keeps ASCII letters, digits, "-._~" and the characters in keep; other bytes become "%" and two
// hex digits. Byte 0xC3 gives "%C3": the high half 12 picks "C", the low half 3 picks "3". The
// cast to unsigned matters, since a negative char would index outside hex.
QByteArray percentEncoded(const QByteArray &bytes, const char *keep)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || std::strchr("-._~", c)
            || (c != 0 && std::strchr(keep, c))) {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

// Turns "\n" and "\N" into a line break and any other escaped character into itself, so "\," gives
// ",". A lone backslash at the very end is kept.
QString unescaped(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar n = value[++i];
            out += (n == QLatin1Char('n') || n == QLatin1Char('N')) ? QChar(QLatin1Char('\n')) : n;
        } else {
            out += value[i];
        }
    }
    return out;
}

// Splits a structured value at the ";" that are not escaped.
QStringList structured(const QString &value)
{
    QStringList parts{QString()};
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
            // The backslash is copied along with its character, because unescaping has to wait
            // until the split is done. "Lee\;Roe;Ann" thus gives "Lee;Roe" and "Ann"; unescaped
            // first, it would fall into three parts.
            parts.last() += value[i];
            parts.last() += value[++i];
        } else if (value[i] == QLatin1Char(';')) {
            parts.append(QString());
        } else {
            parts.last() += value[i];
        }
    }
    for (QString &p : parts)
        p = unescaped(p).trimmed();
    return parts;
}

} // namespace

QByteArray mailtoUri(const QString &recipient, const QStringList &paths)
{
    QByteArray uri = "mailto:" + percentEncoded(recipient.toUtf8(), "@");
    QByteArrayList attachments;
    // "/" may stay as it is, but an "&" inside a name becomes "%26" and cannot be taken for the
    // separator that joins the attachments: "/tmp/a&b" gives "attach=/tmp/a%26b".
    for (const QString &p : paths)
        attachments << "attach=" + percentEncoded(QFile::encodeName(p), "/");
    if (!attachments.isEmpty())
        uri += '?' + attachments.join('&');
    return uri;
}

Result<void> composeMessage(const QString &recipient, const QStringList &paths)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (tool.isEmpty())
        return makeError(ENOENT, QStringLiteral("xdg-email is not installed"));
    QProcess process;
    process.setProgram(tool);
    // The URI is plain ASCII: nothing in it is re-encoded on the way.
    process.setArguments({QString::fromLatin1(mailtoUri(recipient, paths))});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Detached, so the tool may outlive this process; what it does after starting, its exit code
    // included, is not seen here.
    if (!process.startDetached())
        return makeError(EIO, QStringLiteral("Cannot start %1").arg(tool));
    return success();
}

QString contactsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/paneflux/Contacts");
}

std::vector<Contact> parseVCards(const QByteArray &text)
{
    // Unfold: a line that begins with a blank or a tab continues the one before.
    QStringList lines;
    for (QByteArray raw : text.split('\n')) {
        // The "\r" goes before lines are joined, or it would end up in the middle of an unfolded
        // value.
        if (raw.endsWith('\r'))
            raw.chop(1);
        // Exactly one blank or tab is the fold mark; further ones belong to the value. "FN:An"
        // followed by " n" reads as "FN:Ann".
        if ((raw.startsWith(' ') || raw.startsWith('\t')) && !lines.isEmpty())
            lines.last() += QString::fromUtf8(raw.mid(1));
        else
            lines << QString::fromUtf8(raw);
    }
    std::vector<Contact> out;
    bool inCard = false;
    Contact card;
    QString formatted;
    bool hasN = false;
    for (const QString &line : lines) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        // Parameters are cut off first, then the group: "item1.email;type=work" becomes
        // "ITEM1.EMAIL", then "EMAIL".
        QString name = line.left(colon).section(QLatin1Char(';'), 0, 0).toUpper();
        if (const qsizetype dot = name.lastIndexOf(QLatin1Char('.')); dot >= 0)
            name = name.mid(dot + 1); // a group prefix ("item1.EMAIL")
        const QString value = line.mid(colon + 1);
        if (name == QLatin1String("BEGIN") && value.trimmed().compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0) {
            // A BEGIN inside an open card starts afresh, so a card that never reached its END is
            // dropped.
            inCard = true;
            card = Contact();
            formatted.clear();
            hasN = false;
        } else if (!inCard) {
            continue;
        } else if (name == QLatin1String("END")) {
            // Decided only at END, because FN may stand before or after N. An N that is present
            // but empty still counts, and FN is then not used.
            if (!hasN)
                card.firstName = formatted;
            out.push_back(card);
            inCard = false;
        } else if (name == QLatin1String("N")) {
            const QStringList parts = structured(value);
            card.lastName = parts.value(0);
            card.firstName = parts.value(1);
            hasN = true;
        } else if (name == QLatin1String("FN")) {
            formatted = unescaped(value).trimmed();
        } else if (name == QLatin1String("EMAIL")) {
            const QString address = unescaped(value).trimmed();
            if (!address.isEmpty())
                card.emails << address;
        }
    }
    return out;
}

std::vector<Contact> readContacts(const QString &folder)
{
    // By their bytes: a card whose name is not text is read by that name,
    // never by a look-alike its shown text would name.
    std::vector<Contact> out;
    const QByteArray dir = QFile::encodeName(folder);
    const Result<std::vector<posix::DirEntry>> entries = posix::listDirectory(dir);
    if (!entries)
        return out;
    QList<QByteArray> cards;
    for (const posix::DirEntry &e : entries.value())
        if (e.name.size() > 4 && e.name.right(4).toLower() == ".vcf" && !e.isDir())
            cards << paths::join(dir, e.name);
    std::sort(cards.begin(), cards.end());
    for (const QByteArray &card : std::as_const(cards)) {
        // Not blocking: a pipe that carries the extension reads as nothing.
        const int fd = ::open(card.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        QFile f;
        // AutoCloseHandle lets f close the descriptor when it goes out of scope; only a failed
        // open leaves that to us.
        if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            continue;
        }
        // Pipes and files above 16 MiB (16777216 bytes) are left out, since readAll() takes the
        // whole file into memory.
        if (!f.isSequential() && f.size() <= 16 * 1024 * 1024)
            for (Contact &c : parseVCards(f.readAll()))
                out.push_back(std::move(c));
    }
    return out;
}

QStringList addressEntries(const std::vector<Contact> &contacts)
{
    QStringList out;
    for (const Contact &c : contacts) {
        const QString name = c.firstName + c.lastName;
        // Both values go into one arg() call, so a "%2" inside a name is not replaced by the
        // address. A contact without addresses adds no entry.
        for (const QString &address : c.emails)
            out << (name.isEmpty() ? address : QStringLiteral("%1 <%2>").arg(name, address));
    }
    return out;
}

} // namespace pf::postrel
