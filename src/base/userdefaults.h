#pragma once
// The application's user defaults: one domain, stored as JSON at
// $XDG_CONFIG_HOME/paneflux/Paneflux.json. Nothing is registered: every
// reader passes its own default, and a missing key stays distinct from 0,
// NO or an empty value (`contains`, `objectForKey` answering an invalid
// QVariant). Maps, lists, numbers, strings, booleans, dates and bytes
// round-trip with their types. Thread-safe.
#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QVariant>
#include <memory>

class QSettings;

namespace pf {

class UserDefaults {
public:
    static UserDefaults &standard();
    // For tests and tools: defaults over another file.
    explicit UserDefaults(const QString &filePath);
    ~UserDefaults();

    QString filePath() const;

    bool contains(const QString &key) const;
    QVariant objectForKey(const QString &key) const; // invalid when missing
    bool boolForKey(const QString &key, bool fallback) const;
    qint64 integerForKey(const QString &key, qint64 fallback) const;
    double doubleForKey(const QString &key, double fallback) const;
    QString stringForKey(const QString &key, const QString &fallback = {}) const;
    QVariantList arrayForKey(const QString &key) const;  // empty when missing or not a list
    QVariantMap dictionaryForKey(const QString &key) const;
    QByteArray dataForKey(const QString &key) const;
    QDateTime dateForKey(const QString &key) const;

    void setObject(const QString &key, const QVariant &value);
    void setBool(const QString &key, bool v) { setObject(key, v); }
    void setInteger(const QString &key, qint64 v) { setObject(key, v); }
    void removeObject(const QString &key);
    // Writes pending changes now (atomically: a crash never leaves half a file).
    void synchronize();

    // Serialisation used by the file format; public for tests.
    static QByteArray toJson(const QVariantMap &map);
    static bool fromJson(const QByteArray &json, QVariantMap &out);

private:
    mutable QMutex m_mutex; // guards m_settings
    std::unique_ptr<QSettings> m_settings;
};

// Whether a stored value holds a number (integer or floating), as records
// read from the defaults must check before converting. Any thread.
bool isNumberValue(const QVariant &v);

} // namespace pf
