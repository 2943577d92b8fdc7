#pragma once
// The application's user defaults: one domain, stored as JSON at
// $XDG_CONFIG_HOME/paneflux/Paneflux.json. Nothing is registered: every
// reader passes its own default, and a missing key stays distinct from 0,
// NO or an empty value (`contains`, `objectForKey` answering an invalid
// QVariant). Maps, lists, numbers, strings, booleans, dates and bytes
// round-trip with their types. Thread-safe.
//
// Values live in memory: a change is seen by readers on every thread at
// once. The file is written by a writer thread of its own, never by the
// thread that made the change: changes that arrive while it writes are
// coalesced into its next write, writes follow the order of the changes (the
// last value always ends on disk), and each write is atomic (a temporary
// beside the file, flushed to disk, renamed over it), so a crash never
// leaves half a file. When another process changed the file since it was
// last read, the write merges: that process's keys are kept, this one's
// changed keys win. `synchronize()` and the destructor return only when
// every change made before them is on disk; `standard()` is flushed at
// process exit too.
//
// A file that is there but cannot be read (cut short, not JSON, not
// readable by us) is never written over: its values are left out, and the
// first write keeps it under a new name beside it ("Paneflux-unreadable-
// <date>-<time>.json") before the new file takes its place. Each file kept
// so is told once (takeSetAside(), DidSetAsideFile).
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <memory>

namespace pf {

class UserDefaults {
public:
    // Posted on the default centre (from the writer thread: queued to the
    // main thread) when an unreadable file was kept under a new name.
    static inline const QString DidSetAsideFile = QStringLiteral("PFUserDefaultsDidSetAsideFile");
    struct SetAside {
        QString file;   // the settings file
        QString keptAs; // where its unreadable content is now
        QString reason; // why it could not be read ("it is not valid JSON: …")
        // Whether its values had been left out (it was unreadable when it
        // was first read): the settings start again from their defaults.
        // Otherwise another program broke it while this process ran, and
        // this process's settings were written in its place.
        bool defaults = true;
    };
    // Posted on the default centre (queued to the main thread) when a write
    // fails for a reason other than the last one's: the changes stay in
    // memory and every later change or synchronize() tries again.
    // writeError() says why.
    static inline const QString DidFailToWriteFile = QStringLiteral("PFUserDefaultsDidFailToWriteFile");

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
    // Waits until every change made before the call is on disk (written
    // atomically) and takes in what another process wrote to the file
    // meanwhile. False when the file could not be written (the reason is
    // in writeError() and the log); a later change or call tries again.
    bool synchronize();
    // Why the last write failed; empty after a write that succeeded.
    QString writeError() const;
    // Why the file could not be read when it was last read; empty when it
    // was read (or missing). Its values are left out until it is replaced.
    // Something other than a file in its place (a folder) is named here
    // too; it is never set aside, and every write fails while it is there.
    QString readError() const;
    // The unreadable files kept so far and not yet taken: each is answered
    // once. Any thread.
    QList<SetAside> takeSetAside();

    // Serialisation used by the file format; public for tests.
    static QByteArray toJson(const QVariantMap &map);
    static bool fromJson(const QByteArray &json, QVariantMap &out);

private:
    struct Private;
    void finish(); // flushes and stops the writer; later changes are written at once
    std::unique_ptr<Private> d;
};

// Whether a stored value holds a number (integer or floating), as records
// read from the defaults must check before converting. Any thread.
bool isNumberValue(const QVariant &v);

} // namespace pf
