#include "plistreader.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace hilitor {

namespace {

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
        if (m_xml.name() != QLatin1String("dict")) {
            out.error = QStringLiteral("the top-level value is no dictionary");
            return out;
        }
        QVariant v;
        if (!value(v, 1)) {
            out.error = m_error;
            return out;
        }
        out.dictionary = v.toMap();
        return out;
    }

private:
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
        while (!m_xml.atEnd()) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::StartElement:
                return true;
            case QXmlStreamReader::EndElement:
                return false;
            case QXmlStreamReader::DTD:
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
        out = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (m_xml.hasError()) {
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
                map.insert(key, v);
            }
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
    QString m_error;
};

} // namespace

PlistResult readPlistDictionary(const QByteArray &bytes)
{
    if (bytes.size() > kMaxPlistBytes)
        return {{}, QStringLiteral("the file is too large")};
    return Reader(bytes).read();
}

PlistResult readPlistFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return {{}, QStringLiteral("not a regular file")};
    if (info.size() > kMaxPlistBytes)
        return {{}, QStringLiteral("the file is too large")};
    QFile f(path);
    // A regular file by its name; opened without blocking on anything else.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {{}, f.errorString()};
    const QByteArray bytes = f.read(kMaxPlistBytes + 1);
    return readPlistDictionary(bytes);
}

} // namespace hilitor
