#include "userdefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>

#include <cmath>

namespace pf {

namespace {

// Types that JSON cannot tell apart travel as one-key tagged objects.
const QString kDateTag = QStringLiteral("$date");
const QString kBytesTag = QStringLiteral("$bytes");
const QString kDoubleTag = QStringLiteral("$double");

QJsonValue encode(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return QJsonValue(QJsonValue::Null);
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return QJsonValue(v.toLongLong());
    case QMetaType::ULongLong:
    case QMetaType::ULong: {
        quint64 u = v.toULongLong();
        if (u <= quint64(std::numeric_limits<qint64>::max()))
            return QJsonValue(qint64(u));
        return QJsonObject{{kDoubleTag, double(u)}};
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        double d = v.toDouble();
        // An integral double would read back as an integer: tag it.
        if (std::isfinite(d) && d == std::floor(d))
            return QJsonObject{{kDoubleTag, d}};
        return d;
    }
    case QMetaType::QString:
        return v.toString();
    case QMetaType::QByteArray:
        return QJsonObject{{kBytesTag, QString::fromLatin1(v.toByteArray().toBase64())}};
    case QMetaType::QDateTime:
        return QJsonObject{{kDateTag, v.toDateTime().toUTC().toString(Qt::ISODateWithMs)}};
    case QMetaType::QDate:
        return QJsonObject{{kDateTag, v.toDate().startOfDay(Qt::UTC).toString(Qt::ISODateWithMs)}};
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QJsonArray a;
        for (const QVariant &e : v.toList())
            a.append(encode(e));
        return a;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QJsonObject o;
        const QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it)
            o.insert(it.key(), encode(it.value()));
        return o;
    }
    default:
        if (v.canConvert<QString>())
            return v.toString();
        return QJsonValue(QJsonValue::Null);
    }
}

QVariant decode(const QJsonValue &j)
{
    switch (j.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return {};
    case QJsonValue::Bool:
        return j.toBool();
    case QJsonValue::Double: {
        // Integers parse as integers; a tagged double keeps its type.
        QVariant v = j.toVariant();
        if (v.typeId() == QMetaType::LongLong)
            return v;
        double d = j.toDouble();
        if (d == std::floor(d) && std::fabs(d) < 9.0e15)
            return qint64(d);
        return d;
    }
    case QJsonValue::String:
        return j.toString();
    case QJsonValue::Array: {
        QVariantList l;
        const QJsonArray a = j.toArray();
        l.reserve(a.size());
        for (const auto &e : a)
            l.append(decode(e));
        return l;
    }
    case QJsonValue::Object: {
        const QJsonObject o = j.toObject();
        if (o.size() == 1) {
            if (o.contains(kDateTag))
                return QDateTime::fromString(o.value(kDateTag).toString(), Qt::ISODateWithMs);
            if (o.contains(kBytesTag))
                return QByteArray::fromBase64(o.value(kBytesTag).toString().toLatin1());
            if (o.contains(kDoubleTag))
                return o.value(kDoubleTag).toDouble();
        }
        QVariantMap m;
        for (auto it = o.begin(); it != o.end(); ++it)
            m.insert(it.key(), decode(it.value()));
        return m;
    }
    }
    return {};
}

bool readJson(QIODevice &device, QSettings::SettingsMap &map)
{
    QVariantMap m;
    const QByteArray data = device.readAll();
    if (data.trimmed().isEmpty())
        return true;
    if (!UserDefaults::fromJson(data, m))
        return false;
    for (auto it = m.begin(); it != m.end(); ++it)
        map.insert(it.key(), it.value());
    return true;
}

bool writeJson(QIODevice &device, const QSettings::SettingsMap &map)
{
    QVariantMap m;
    for (auto it = map.begin(); it != map.end(); ++it)
        m.insert(it.key(), it.value());
    return device.write(UserDefaults::toJson(m)) >= 0;
}

QSettings::Format jsonFormat()
{
    static const QSettings::Format f = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return f;
}

QString defaultPath()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base + QStringLiteral("/paneflux/Paneflux.json");
}

} // namespace

QByteArray UserDefaults::toJson(const QVariantMap &map)
{
    QJsonObject o;
    for (auto it = map.begin(); it != map.end(); ++it)
        o.insert(it.key(), encode(it.value()));
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

bool UserDefaults::fromJson(const QByteArray &json, QVariantMap &out)
{
    QJsonParseError err;
    QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    out = decode(doc.object()).toMap();
    return true;
}

UserDefaults &UserDefaults::standard()
{
    static UserDefaults *d = new UserDefaults(defaultPath());
    return *d;
}

UserDefaults::UserDefaults(const QString &filePath)
{
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    m_settings = std::make_unique<QSettings>(filePath, jsonFormat());
    m_settings->setAtomicSyncRequired(true);
    m_settings->setFallbacksEnabled(false);
}

UserDefaults::~UserDefaults()
{
    QMutexLocker lock(&m_mutex);
    m_settings->sync();
}

QString UserDefaults::filePath() const
{
    return m_settings->fileName();
}

bool UserDefaults::contains(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_settings->contains(key);
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_settings->value(key);
}

bool UserDefaults::boolForKey(const QString &key, bool fallback) const
{
    QVariant v = objectForKey(key);
    if (!v.isValid())
        return fallback;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().toLower();
        return s == QLatin1String("yes") || s == QLatin1String("true") || s.toLongLong() != 0;
    }
    return v.toBool();
}

qint64 UserDefaults::integerForKey(const QString &key, qint64 fallback) const
{
    QVariant v = objectForKey(key);
    if (!v.isValid())
        return fallback;
    bool ok = false;
    qint64 n = v.toLongLong(&ok);
    if (!ok)
        n = qint64(v.toDouble(&ok));
    return ok ? n : fallback;
}

double UserDefaults::doubleForKey(const QString &key, double fallback) const
{
    QVariant v = objectForKey(key);
    if (!v.isValid())
        return fallback;
    bool ok = false;
    double d = v.toDouble(&ok);
    return ok ? d : fallback;
}

QString UserDefaults::stringForKey(const QString &key, const QString &fallback) const
{
    QVariant v = objectForKey(key);
    return v.isValid() ? v.toString() : fallback;
}

QVariantList UserDefaults::arrayForKey(const QString &key) const
{
    QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList ? v.toList() : QVariantList{};
}

QVariantMap UserDefaults::dictionaryForKey(const QString &key) const
{
    QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap{};
}

QByteArray UserDefaults::dataForKey(const QString &key) const
{
    QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray{};
}

QDateTime UserDefaults::dateForKey(const QString &key) const
{
    QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime() : QDateTime{};
}

void UserDefaults::setObject(const QString &key, const QVariant &value)
{
    QMutexLocker lock(&m_mutex);
    if (!value.isValid())
        m_settings->remove(key);
    else
        m_settings->setValue(key, value);
}

void UserDefaults::removeObject(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    m_settings->remove(key);
}

void UserDefaults::synchronize()
{
    QMutexLocker lock(&m_mutex);
    m_settings->sync();
}

bool isNumberValue(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

} // namespace pf
