/*
 * Reads an XML property list, given as bytes or as a file, into a QVariantMap, or gives the reason
 * why it can't. The file path ends in the bytes path: the file is opened, checked, read into
 * memory up to the size limit and then parsed like any other bytes. Parsing is a recursive descent
 * over a pull parser, in which nextStart() finds the next element and value() reads it, calling
 * itself for what a dict or array holds. The first failure is kept in one string that all parsing
 * methods share, and it stops the whole read, so no partial dictionary comes back.
 */
#include "plistreader.h"

#include <QFile>
#include <QXmlStreamReader>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hilitor {

namespace {

// Serves for one read: the parser only moves forward and m_error is not reset.
class Reader {
public:
    explicit Reader(const QByteArray &bytes) : m_xml(bytes) {}

    PlistResult read()
    {
        PlistResult out;
        // The root: <plist> holding one value, which must be a dictionary.
        if (!nextStart() || m_xml.name() != QLatin1String("plist")) {
            out.error = fail(QStringLiteral("no plist element"));
            return out;
        }
        if (!nextStart()) {
            out.error = fail(QStringLiteral("an empty plist"));
            return out;
        }
        // Checked before value(), which would accept an array or a plain string here just as well.
        if (m_xml.name() != QLatin1String("dict")) {
            out.error = QStringLiteral("the top-level value is no dictionary");
            return out;
        }
        // Depth counts from 1 at the top-level dictionary, so with a limit of 32 a value at depth
        // 33 fails.
        QVariant v;
        if (!value(v, 1)) {
            out.error = m_error;
            return out;
        }
        // The root was checked to be a dict, so the variant holds a map. An empty dict gives an
        // empty map with no error.
        out.dictionary = v.toMap();
        return out;
    }

private:
    // Keeps the first reason only, so a caller further up may report its own general one without
    // hiding the cause. The parser's own message goes before the given text.
    QString fail(const QString &why)
    {
        if (m_error.isEmpty())
            m_error = m_xml.hasError() ? m_xml.errorString() : why;
        return m_error;
    }

    // Moves to the next start element; false at an end element, the end or
    // an error. Text between elements must be blank.
    bool nextStart()
    {
        // A false return alone doesn't tell the end of the enclosing element from a failure;
        // callers look at m_error for that. Comments and processing instructions fall to the
        // default case and are passed over.
        while (!m_xml.atEnd()) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::StartElement:
                return true;
            case QXmlStreamReader::EndElement:
                return false;
            case QXmlStreamReader::DTD:
                // A plain DOCTYPE line is accepted; only one that declares entities or notations
                // is refused.
                if (!m_xml.entityDeclarations().isEmpty() || !m_xml.notationDeclarations().isEmpty()) {
                    fail(QStringLiteral("entity declarations are not read"));
                    return false;
                }
                break;
            case QXmlStreamReader::EntityReference:
                fail(QStringLiteral("an unknown entity"));
                return false;
            case QXmlStreamReader::Characters:
                if (!m_xml.isWhitespace()) {
                    fail(QStringLiteral("text outside a value"));
                    return false;
                }
                break;
            case QXmlStreamReader::Invalid:
                fail(QStringLiteral("not well-formed"));
                return false;
            default:
                break;
            }
        }
        return false;
    }

    // The text of a simple element, up to its end.
    bool text(QString &out)
    {
        // A child element inside the text is raised as a parser error. On success the reader
        // stands at this element's end tag, where the caller's nextStart() goes on.
        out = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (m_xml.hasError()) {
            // The empty reason is never shown, as the parser has an error of its own here.
            fail({});
            return false;
        }
        return true;
    }

    // Reads the value whose start element is current.
    bool value(QVariant &out, int depth)
    {
        if (depth > kMaxPlistDepth) {
            fail(QStringLiteral("nested too deeply"));
            return false;
        }
        // A view into the reader's current token, so it must be compared before the reader moves
        // on.
        const QStringView name = m_xml.name();
        if (name == QLatin1String("dict")) {
            QVariantMap map;
            while (nextStart()) {
                if (m_xml.name() != QLatin1String("key")) {
                    fail(QStringLiteral("a dictionary value without its key"));
                    return false;
                }
                QString key;
                if (!text(key))
                    return false;
                if (!nextStart()) {
                    fail(QStringLiteral("a key without a value"));
                    return false;
                }
                QVariant v;
                if (!value(v, depth + 1))
                    return false;
                // A key that occurs twice keeps its last value.
                map.insert(key, v);
            }
            // The loop ends both at </dict> and on an error; only an empty m_error means the
            // dictionary is complete.
            if (!m_error.isEmpty())
                return false;
            out = map;
            return true;
        }
        if (name == QLatin1String("array")) {
            QVariantList list;
            while (nextStart()) {
                QVariant v;
                if (!value(v, depth + 1))
                    return false;
                list.append(v);
            }
            if (!m_error.isEmpty())
                return false;
            out = list;
            return true;
        }
        if (name == QLatin1String("true") || name == QLatin1String("false")) {
            // Decided before text() advances the reader, as name is only a view of the current
            // token.
            const bool b = name == QLatin1String("true");
            QString t;
            if (!text(t))
                return false;
            if (!t.trimmed().isEmpty()) {
                fail(QStringLiteral("a boolean with text"));
                return false;
            }
            out = b;
            return true;
        }
        if (name == QLatin1String("string")) {
            QString t;
            if (!text(t))
                return false;
            out = t;
            return true;
        }
        if (name == QLatin1String("integer")) {
            QString t;
            if (!text(t))
                return false;
            bool ok = false;
            // Decimal only. Blanks around the number are accepted, but an empty element or a
            // number beyond 64 bits fails.
            const qlonglong n = t.trimmed().toLongLong(&ok);
            if (!ok) {
                fail(QStringLiteral("an integer that does not read as one"));
                return false;
            }
            out = n;
            return true;
        }
        if (name == QLatin1String("real")) {
            QString t;
            if (!text(t))
                return false;
            bool ok = false;
            const double d = t.trimmed().toDouble(&ok);
            if (!ok) {
                fail(QStringLiteral("a real that does not read as one"));
                return false;
            }
            out = d;
            return true;
        }
        fail(QStringLiteral("an element this reader does not read: ") + name.toString());
        return false;
    }

    QXmlStreamReader m_xml;
    // Empty as long as nothing has failed; the container loops in value() rely on this.
    QString m_error;
};

} // namespace

PlistResult readPlistDictionary(const QByteArray &bytes)
{
    // Also catches a file that grew while it was read, as readPlistFile() passes on what it has
    // once that is over the limit.
    if (bytes.size() > kMaxPlistBytes)
        return {{}, QStringLiteral("the file is too large")};
    return Reader(bytes).read();
}

PlistResult readPlistFile(const QString &path)
{
    // encodeName() gives a QByteArray, which selects the overload that does the reading.
    return readPlistFile(QFile::encodeName(path));
}

PlistResult readPlistFile(const QByteArray &path)
{
    // A regular file by its name; opened without blocking on anything else.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // O_NONBLOCK keeps the open from waiting for a writer when the path names a FIFO.
    if (fd < 0)
        return {{}, QString::fromLocal8Bit(std::strerror(errno))};
    struct stat st;
    // Asks about the open descriptor and not the path, so the answer holds for the very file that
    // is read below even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {{}, QStringLiteral("not a regular file")};
    }
    if (st.st_size > kMaxPlistBytes) {
        ::close(fd);
        return {{}, QStringLiteral("the file is too large")};
    }
    QByteArray bytes;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first, as close() may change errno.
            const int err = errno;
            ::close(fd);
            return {{}, QString::fromLocal8Bit(std::strerror(err))};
        }
        if (n == 0)
            break;
        // Memory stays bounded: at most the limit plus one buffer of 65536 bytes is held before
        // the loop stops.
        bytes.append(buf, n);
        // A file that grew past the limit while it was read.
        if (bytes.size() > kMaxPlistBytes)
            break;
    }
    ::close(fd);
    return readPlistDictionary(bytes);
}

} // namespace hilitor
