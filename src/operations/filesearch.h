#pragma once
// The file search engine: a name pattern and a list of conditions turned
// into one query, run by a backend that reports the found paths in batches.
//
// The default backend walks the chosen folders on worker threads: one
// directory read per folder, a stat only when a date or size condition
// needs one, symbolic links never followed, pseudo file systems (/proc,
// /sys …) never entered, file contents read last in bounded chunks. Values
// typed by the user are only ever compared with names and contents; they
// never become part of any query text.
//
// KSMetaSearcher lives on the main thread and tells its delegate there.
#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QTimer;

namespace pf {

// Unit texts of the date and size conditions (also the search window's
// pop-up titles). The gigabyte unit reads "Bbytes".
inline const QString KSNotOlderDays = QStringLiteral("Days");
inline const QString KSNotOlderWeeks = QStringLiteral("Weeks");
inline const QString KSNotOlderMonths = QStringLiteral("Months");
inline const QString KSNotOlderYears = QStringLiteral("Years");
inline const QString KSBytes = QStringLiteral("Bytes");
inline const QString KSKbytes = QStringLiteral("Kbytes");
inline const QString KSMbytes = QStringLiteral("Mbytes");
inline const QString KSGbytes = QStringLiteral("Bbytes");

// One search condition. Types: 1 folder scope, 2 volume scope, 3 text
// content (subconditions 4: letter case matters, 5: items not containing
// it), 6 modified between two dates, 7 modified not longer ago than a count
// of units, 8 / 9 / 10 size equal to / less than / greater than a count of
// units. Other types are ignored.
class KSMetaSearchCondition {
public:
    KSMetaSearchCondition(int conditionType, QVariant firstParam = {}, QVariant secondParam = {});
    int conditionType() const { return m_type; }
    const QVariant &firstParameter() const { return m_first; }
    const QVariant &secondParameter() const { return m_second; }
    void addSubcondition(const KSMetaSearchCondition &c) { m_subconditions.push_back(c); }
    const KSMetaSearchCondition *getSubconditionOfType(int type) const;

private:
    int m_type;
    QVariant m_first;
    QVariant m_second;
    std::vector<KSMetaSearchCondition> m_subconditions;
};

// A "*" and "?" pattern matched against whole names, letter case ignored.
// "?" is one character (not one byte); every other character, "[" included,
// stands for itself.
class NamePattern {
public:
    explicit NamePattern(const QString &pattern = QStringLiteral("*"));
    bool matches(const char *name, size_t length) const;
    bool matches(const QByteArray &name) const { return matches(name.constData(), size_t(name.size())); }
    bool matchesEverything() const { return m_everything; }

private:
    bool m_everything = false;
    bool m_ascii = true;
    QByteArray m_asciiLower;
    std::u32string m_folded;
};

// The search's name pattern as the engine uses it: wrapped as "*…*" when
// it holds no "*" (so an empty text matches every name).
QString wrappedNamePattern(const QString &searchString);

struct SearchQuery {
    QString namePattern = QStringLiteral("*");
    std::vector<QByteArray> scopes; // volume scopes first, then the folder

    struct Content {
        QByteArray text; // UTF-8
        bool caseSensitive = false;
        bool notContaining = false;
    };
    std::optional<Content> content;

    struct DateRange {
        qint64 from; // seconds since the epoch, both ends included
        qint64 to;
    };
    std::vector<DateRange> dates;

    enum class SizeOp { Equal, Less, Greater };
    struct SizeTerm {
        SizeOp op;
        quint64 limit;
    };
    std::vector<SizeTerm> sizes;

    // A term needs the item's attributes.
    bool needsStat() const { return !dates.empty() || !sizes.empty(); }
};

// Builds the query from the search string and the conditions; now is the
// clock for "not older than".
SearchQuery buildSearchQuery(const QString &searchString, const std::vector<KSMetaSearchCondition> &conditions,
                             const QDateTime &now);
// The range of "not older than count units" at now, local time.
SearchQuery::DateRange notOlderRange(qint64 count, const QString &unit, const QDateTime &now);
// count units in bytes (saturating).
quint64 sizeLimit(quint64 count, const QString &unit);

// Runs a query. Batches and the end may be reported from any thread.
class SearchBackend {
public:
    using Batch = std::vector<QByteArray>;
    virtual ~SearchBackend() = default;
    // Starts and returns at once. done is called once when the search ends
    // by itself (not after stop()).
    virtual void start(const SearchQuery &query, std::function<void(Batch &&)> batch, std::function<void()> done) = 0;
    // Returns when the backend will report nothing more.
    virtual void stop() = 0;
};

// The walker: the default backend.
class WalkerBackend final : public SearchBackend {
public:
    explicit WalkerBackend(int threads = 0); // 0: one per processor, at most 8
    ~WalkerBackend() override;
    void start(const SearchQuery &query, std::function<void(Batch &&)> batch, std::function<void()> done) override;
    void stop() override;

    // Mount points the walk never enters (pseudo file systems), read from
    // the mount table.
    static std::vector<QByteArray> pseudoMountPoints();

private:
    struct Walk;
    std::shared_ptr<Walk> m_walk;
    int m_threads;
};

// Whether a file's contents contain the text (or, for notContaining, do
// not); reads fd in bounded chunks; nothing when stopped or unreadable.
std::optional<bool> contentMatches(int fd, const SearchQuery::Content &content, const std::atomic<bool> &stop);

class KSMetaSearcher;

// Told on the main thread.
class KSMetaSearcherDelegate {
public:
    virtual ~KSMetaSearcherDelegate() = default;
    virtual void metaSearcherDidStartSearching(KSMetaSearcher *searcher) = 0;
    // All paths found so far; the earlier ones are unchanged.
    virtual void metaSearcherFoundPaths(KSMetaSearcher *searcher, const std::vector<QByteArray> &paths) = 0;
    virtual void metaSearcherDidFinishSearching(KSMetaSearcher *searcher, const std::vector<QByteArray> &paths) = 0;
};

class KSMetaSearcher : public QObject {
    Q_OBJECT
public:
    explicit KSMetaSearcher(const QString &searchString = QString(), QObject *parent = nullptr);
    ~KSMetaSearcher() override;

    void setSearchString(const QString &s) { m_searchString = s; }
    QString searchString() const { return m_searchString; }
    void addCondition(const KSMetaSearchCondition &c) { m_conditions.push_back(c); }
    void clearConditions() { m_conditions.clear(); }
    const std::vector<KSMetaSearchCondition> &conditions() const { return m_conditions; }
    void setDelegate(KSMetaSearcherDelegate *d) { m_delegate = d; }
    KSMetaSearcherDelegate *delegate() const { return m_delegate; }

    void startSearching();
    // Stops the walk (nothing it found after this reaches the delegate) and
    // reports the finish with the paths found so far, also when gathering
    // had already finished.
    void stopSearching();
    const std::vector<QByteArray> &getFoundPaths() const { return m_found; }
    bool isGathering() const { return m_gathering; }

    // Tests: the clock and the backend.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    void setBackendFactory(std::function<std::unique_ptr<SearchBackend>()> f) { m_factory = std::move(f); }

    // While a search runs, what it found reaches the delegate at most this
    // often (the first paths at once, the last ones with the finish).
    static constexpr int kReportMs = 25;

private:
    // Hands what the workers found to the delegate; unless `now`, not
    // sooner than kReportMs after the last report (a timer takes it then).
    void drain(quint64 generation, bool now = false);
    void gatheringFinished(quint64 generation);

    QString m_searchString;
    std::vector<KSMetaSearchCondition> m_conditions;
    KSMetaSearcherDelegate *m_delegate = nullptr;
    std::function<QDateTime()> m_clock;
    std::function<std::unique_ptr<SearchBackend>()> m_factory;
    std::unique_ptr<SearchBackend> m_backend;
    std::vector<QByteArray> m_found;
    bool m_gathering = false;

    // Batches waiting for the main thread; guarded by m_mutex.
    struct Pending {
        std::mutex mutex;
        quint64 generation = 0;
        std::vector<QByteArray> paths;
        bool scheduled = false;
    };
    std::shared_ptr<Pending> m_pending;
    quint64 m_generation = 0; // main thread
    // Main thread: when the delegate was last told, and the drain held back
    // until kReportMs have passed since.
    QElapsedTimer m_reported;
    QTimer *m_reportTimer = nullptr;
};

} // namespace pf
