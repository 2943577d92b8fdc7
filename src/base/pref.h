#pragma once
// One user-defaults setting: its key, the value a reader gets when it is
// missing (or unreadable), and the notification that tells readers it
// changed. Each setting is defined once, as a `Pref` constant in the keys
// header of the lowest subsystem that reads it, and every reader and writer
// goes through that constant:
//
//   inline const Pref<bool> ChangeLocked{QStringLiteral("PanefluxChangeLocked"), false};
//   if (prefs::ChangeLocked.value()) ...
//   prefs::ChangeLocked.set(box->isChecked());   // writes, then posts the notification
//   prefs::ChangeLocked.write(box->isChecked()); // writes only
//
// A missing key stays distinct from a stored one (`isStored`, `stored`).
// Booleans are stored as the numbers 0 and 1, as the preferences window
// always wrote them; a stored "YES"/"NO" string or a JSON boolean reads too.
// Any thread; `set` posts on the default centre (queued to the main thread
// from another thread).
#include "base/notificationcenter.h"
#include "base/userdefaults.h"

#include <QString>
#include <QVariant>
#include <optional>
#include <type_traits>

namespace pf {

template <typename T>
class Pref {
    static_assert(std::is_same_v<T, bool> || std::is_same_v<T, qint64> || std::is_same_v<T, double>
                      || std::is_same_v<T, QString>,
                  "a Pref holds a bool, an integer, a double or a string; lists and maps use UserDefaults");

public:
    // `notification` empty: readers look the value up when they need it.
    Pref(QString key, T fallback, QString notification = {})
        : m_key(std::move(key))
        , m_fallback(std::move(fallback))
        , m_notification(std::move(notification))
    {
    }

    const QString &key() const { return m_key; }
    const T &fallback() const { return m_fallback; }
    const QString &notification() const { return m_notification; }

    bool isStored(const UserDefaults &d = UserDefaults::standard()) const { return d.contains(m_key); }

    // The stored value; nothing when the key is missing or holds no value of this type.
    std::optional<T> stored(const UserDefaults &d = UserDefaults::standard()) const
    {
        const QVariant v = d.objectForKey(m_key);
        if (!v.isValid())
            return std::nullopt;
        if constexpr (std::is_same_v<T, bool>) {
            return d.boolForKey(m_key, m_fallback);
        } else if constexpr (std::is_same_v<T, qint64>) {
            bool ok = false;
            const qint64 n = v.toLongLong(&ok);
            if (ok)
                return n;
            const double f = v.toDouble(&ok);
            return ok ? std::optional<T>(qint64(f)) : std::nullopt;
        } else if constexpr (std::is_same_v<T, double>) {
            bool ok = false;
            const double f = v.toDouble(&ok);
            return ok ? std::optional<T>(f) : std::nullopt;
        } else {
            return v.toString();
        }
    }

    // The stored value, or the fallback.
    T value(const UserDefaults &d = UserDefaults::standard()) const { return stored(d).value_or(m_fallback); }

    // Writes the value, then posts the notification (the new value as its object).
    void set(const T &v, UserDefaults &d = UserDefaults::standard()) const
    {
        write(v, d);
        if (!m_notification.isEmpty())
            NotificationCenter::defaultCenter().post(m_notification, QVariant::fromValue(v));
    }

    // Writes the value and posts nothing: for a writer that stores several
    // settings and tells once, or that acts on the notification itself.
    void write(const T &v, UserDefaults &d = UserDefaults::standard()) const
    {
        if constexpr (std::is_same_v<T, bool>)
            d.setInteger(m_key, v ? 1 : 0);
        else
            d.setObject(m_key, QVariant::fromValue(v));
    }

    void remove(UserDefaults &d = UserDefaults::standard()) const { d.removeObject(m_key); }

private:
    QString m_key;
    T m_fallback;
    QString m_notification;
};

} // namespace pf
