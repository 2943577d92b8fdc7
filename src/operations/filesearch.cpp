#include "filesearch.h"

#include "base/filenames.h"

#include <QFile>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>

Q_LOGGING_CATEGORY(lcSearch, "pf.ops.search")

namespace pf {

// ---- Conditions and the query ---------------------------------------------------

KSMetaSearchCondition::KSMetaSearchCondition(int conditionType, QVariant firstParam, QVariant secondParam)
    : m_type(conditionType), m_first(std::move(firstParam)), m_second(std::move(secondParam))
{
}

const KSMetaSearchCondition *KSMetaSearchCondition::getSubconditionOfType(int type) const
{
    for (const KSMetaSearchCondition &c : m_subconditions) {
        if (c.conditionType() == type)
            return &c;
    }
    return nullptr;
}

QString wrappedNamePattern(const QString &searchString)
{
    if (searchString.contains(QLatin1Char('*')))
        return searchString;
    return QLatin1Char('*') + searchString + QLatin1Char('*');
}

SearchQuery::DateRange notOlderRange(qint64 count, const QString &unit, const QDateTime &now)
{
    const QDateTime local = now.toLocalTime();
    const QDateTime end(local.date(), QTime(23, 59, 59));
    QDate start = local.date();
    if (unit == KSNotOlderWeeks)
        start = start.addDays(-7 * count);
    else if (unit == KSNotOlderMonths)
        start = start.addMonths(int(-count));
    else if (unit == KSNotOlderYears)
        start = start.addYears(int(-count));
    else
        start = start.addDays(-count);
    return {QDateTime(start, QTime(0, 0, 0)).toSecsSinceEpoch(), end.toSecsSinceEpoch()};
}

quint64 sizeLimit(quint64 count, const QString &unit)
{
    int shift = 0;
    if (unit == KSKbytes)
        shift = 10;
    else if (unit == KSMbytes)
        shift = 20;
    else if (unit == KSGbytes)
        shift = 30;
    if (shift && count > (~quint64(0) >> shift))
        return ~quint64(0);
    return count << shift;
}

SearchQuery buildSearchQuery(const QString &searchString, const std::vector<KSMetaSearchCondition> &conditions,
                             const QDateTime &now)
{
    SearchQuery q;
    q.namePattern = wrappedNamePattern(searchString);
    std::vector<QByteArray> folders;
    for (const KSMetaSearchCondition &c : conditions) {
        switch (c.conditionType()) {
        case 1:
            // The panel's folder comes as its bytes, a typed one as text.
            folders.push_back(fileNames::pathOf(c.firstParameter()));
            break;
        case 2:
            // A volume comes as its mount point's bytes.
            q.scopes.push_back(fileNames::pathOf(c.firstParameter()));
            break;
        case 3: {
            SearchQuery::Content content;
            content.text = c.firstParameter().toString().toUtf8();
            content.caseSensitive = c.getSubconditionOfType(4) != nullptr;
            content.notContaining = c.getSubconditionOfType(5) != nullptr;
            q.content = content;
            break;
        }
        case 6:
            // The two dates are taken as they come: a later first date
            // matches nothing.
            q.dates.push_back({c.firstParameter().toDateTime().toSecsSinceEpoch(),
                               c.secondParameter().toDateTime().toSecsSinceEpoch()});
            break;
        case 7:
            q.dates.push_back(notOlderRange(c.firstParameter().toLongLong(), c.secondParameter().toString(), now));
            break;
        case 8:
        case 9:
        case 10: {
            const qint64 count = std::max<qint64>(0, c.firstParameter().toLongLong());
            const auto op = c.conditionType() == 8   ? SearchQuery::SizeOp::Equal
                            : c.conditionType() == 9 ? SearchQuery::SizeOp::Less
                                                     : SearchQuery::SizeOp::Greater;
            q.sizes.push_back({op, sizeLimit(quint64(count), c.secondParameter().toString())});
            break;
        }
        default:
            break;
        }
    }
    q.scopes.insert(q.scopes.end(), folders.begin(), folders.end());
    return q;
}

// ---- Name patterns ---------------------------------------------------------------

namespace {

inline char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

// "*" any run, "?" one unit; iterative, going back only to the last "*".
template <typename P, typename N, typename Eq>
bool globMatch(const P *p, size_t pn, const N *n, size_t nn, Eq eq)
{
    size_t pi = 0, ni = 0, star = size_t(-1), mark = 0;
    while (ni < nn) {
        if (pi < pn && p[pi] == P('*')) {
            star = pi++;
            mark = ni;
        } else if (pi < pn && (p[pi] == P('?') || eq(p[pi], n[ni]))) {
            ++pi;
            ++ni;
        } else if (star != size_t(-1)) {
            pi = star + 1;
            ni = ++mark;
        } else {
            return false;
        }
    }
    while (pi < pn && p[pi] == P('*'))
        ++pi;
    return pi == pn;
}

std::u32string folded(const QString &s)
{
    const QList<uint> ucs4 = s.toCaseFolded().toUcs4();
    return std::u32string(ucs4.begin(), ucs4.end());
}

} // namespace

NamePattern::NamePattern(const QString &pattern)
{
    m_everything = !pattern.isEmpty() && std::all_of(pattern.begin(), pattern.end(), [](QChar c) { return c == QLatin1Char('*'); });
    for (QChar c : pattern) {
        if (c.unicode() >= 0x80)
            m_ascii = false;
    }
    if (m_ascii)
        m_asciiLower = pattern.toLatin1().toLower();
    m_folded = folded(pattern);
}

bool NamePattern::matches(const char *name, size_t length) const
{
    if (m_everything)
        return true;
    bool asciiName = true;
    for (size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(name[i]) >= 0x80) {
            asciiName = false;
            break;
        }
    }
    if (asciiName && m_ascii) {
        return globMatch(m_asciiLower.constData(), size_t(m_asciiLower.size()), name, length,
                         [](char p, char n) { return p == asciiLower(n); });
    }
    if (asciiName) // a pattern with other letters never matches an ASCII name through them
        return false;
    const std::u32string n = folded(QString::fromUtf8(name, qsizetype(length)));
    return globMatch(m_folded.data(), m_folded.size(), n.data(), n.size(), [](char32_t a, char32_t b) { return a == b; });
}

// ---- Contents --------------------------------------------------------------------

namespace {
constexpr size_t kChunk = 256 * 1024;

bool isAscii(const QByteArray &s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
} // namespace

std::optional<bool> contentMatches(int fd, const SearchQuery::Content &content, const std::atomic<bool> &stop)
{
    const QByteArray &text = content.text;
    if (text.isEmpty())
        return !content.notContaining;
    const bool fold = !content.caseSensitive;
    const bool asciiFold = fold && isAscii(text);
    const QByteArray needle = asciiFold ? text.toLower() : text;
    const QString foldedNeedle = fold && !asciiFold ? QString::fromUtf8(text).toCaseFolded() : QString();
    // Enough of the previous chunk is kept in front of the next one for a
    // match that straddles the two (four bytes per character when folding
    // other letters, whose UTF-8 length may change).
    const size_t keep = asciiFold || !fold ? size_t(needle.size()) - 1 : size_t(text.size()) * 4;
    std::unique_ptr<char[]> buf(new char[kChunk + keep]);
    size_t carried = 0;
    bool found = false;
    for (;;) {
        if (stop.load(std::memory_order_relaxed))
            return std::nullopt;
        const ssize_t n = ::read(fd, buf.get() + carried, kChunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            break;
        char *data = buf.get();
        const size_t len = carried + size_t(n);
        if (asciiFold) {
            for (size_t i = carried; i < len; ++i)
                data[i] = asciiLower(data[i]);
        }
        if (foldedNeedle.isEmpty()) {
            if (::memmem(data, len, needle.constData(), size_t(needle.size()))) {
                found = true;
                break;
            }
        } else if (QString::fromUtf8(data, qsizetype(len)).toCaseFolded().contains(foldedNeedle)) {
            found = true;
            break;
        }
        carried = std::min(keep, len);
        std::memmove(data, data + len - carried, carried);
    }
    return found != content.notContaining;
}

// ---- The walker ------------------------------------------------------------------

namespace {

const char *const kPseudoTypes[] = {"proc",   "sysfs",      "devtmpfs", "devpts",    "cgroup",    "cgroup2",
                                    "securityfs", "debugfs", "tracefs",  "pstore",    "bpf",       "mqueue",
                                    "hugetlbfs", "configfs", "fusectl",  "binfmt_misc", "efivarfs", "autofs",
                                    "rpc_pipefs", "nsfs",    "selinuxfs"};

// "\040" and the like in the mount table.
QByteArray unescapeMountField(const QByteArray &s)
{
    QByteArray out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7') {
            out += char(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

} // namespace

std::vector<QByteArray> WalkerBackend::pseudoMountPoints()
{
    std::vector<QByteArray> points;
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    if (!f.open(QIODevice::ReadOnly))
        return points;
    const QByteArray all = f.readAll();
    for (const QByteArray &line : all.split('\n')) {
        // id parent major:minor root mountpoint options [optional…] - type source options
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() < 5 || dash < 0 || dash + 1 >= fields.size())
            continue;
        const QByteArray &type = fields.at(dash + 1);
        for (const char *pseudo : kPseudoTypes) {
            if (type == pseudo) {
                points.push_back(unescapeMountField(fields.at(4)));
                break;
            }
        }
    }
    return points;
}

struct WalkerBackend::Walk {
    SearchQuery query;
    NamePattern pattern;
    std::function<void(Batch &&)> batch;
    std::function<void()> done;
    std::unordered_set<std::string> skipped; // pseudo mount points

    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<QByteArray> folders; // guarded by mutex; taken from the back
    int busy = 0;                    // guarded by mutex: workers inside a folder
    int waiting = 0;                 // guarded by mutex: workers asleep on wake
    bool finished = false;           // guarded by mutex
    std::vector<std::thread> threads;

    void run();
    void scan(const QByteArray &folder, char *buffer, size_t size, std::vector<QByteArray> &found,
              std::vector<QByteArray> &subfolders);
    void share(std::vector<QByteArray> &subfolders);
    bool accept(int dirFd, const char *name, size_t length, unsigned char type);
};
bool WalkerBackend::Walk::accept(int dirFd, const char *name, size_t length, unsigned char type)
{
    if (!pattern.matches(name, length))
        return false;
    const bool needsStat = query.needsStat() || (query.content && type == DT_UNKNOWN);
    struct stat st {};
    if (needsStat) {
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        for (const SearchQuery::DateRange &r : query.dates) {
            const qint64 t = st.st_mtim.tv_sec;
            if (t < r.from || t > r.to)
                return false;
        }
        if (!query.sizes.empty()) {
            // Folders have no size of their own to compare.
            if (S_ISDIR(st.st_mode))
                return false;
            const quint64 size = quint64(st.st_size);
            for (const SearchQuery::SizeTerm &s : query.sizes) {
                const bool ok = s.op == SearchQuery::SizeOp::Equal  ? size == s.limit
                                : s.op == SearchQuery::SizeOp::Less ? size < s.limit
                                                                    : size > s.limit;
                if (!ok)
                    return false;
            }
        }
    }
    if (query.content) {
        const bool regular = needsStat ? S_ISREG(st.st_mode) : type == DT_REG;
        if (!regular)
            return false;
        const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        const std::optional<bool> m = contentMatches(fd, *query.content, stop);
        ::close(fd);
        return m.value_or(false);
    }
    return true;
}

namespace {

// Folders found in a folder are handed to the other workers in groups of
// this many while it is still being read, so a wide folder (thousands of
// folders in one) keeps every worker busy from its first entries on.
constexpr size_t kShareFolders = 32;
// Names found in a big folder are reported in groups of at most this many.
constexpr size_t kReportNames = 4096;
// Directory entries read with one system call.
constexpr size_t kEntryBuffer = 64 * 1024;

} // namespace

void WalkerBackend::Walk::share(std::vector<QByteArray> &subfolders)
{
    if (subfolders.empty())
        return;
    int sleepers = 0;
    {
        std::lock_guard lock(mutex);
        for (QByteArray &s : subfolders)
            folders.push_back(std::move(s));
        sleepers = waiting;
    }
    // Wake as many workers as there are new folders, not all for each.
    if (size_t(sleepers) <= subfolders.size())
        wake.notify_all();
    else
        for (size_t i = 0; i < subfolders.size(); ++i)
            wake.notify_one();
    subfolders.clear();
}

void WalkerBackend::Walk::scan(const QByteArray &folder, char *buffer, size_t size, std::vector<QByteArray> &found,
                               std::vector<QByteArray> &subfolders)
{
    // The entries are read straight into the worker's own buffer: a
    // directory stream would cost its own allocation, a stat and a flag
    // change for each of the tens of thousands of folders of a home folder.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    const QByteArray prefix = folder.endsWith('/') ? folder : folder + '/';
    while (!stop.load(std::memory_order_relaxed)) {
        const ssize_t n = ::getdents64(fd, buffer, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const struct dirent64 *>(buffer + at);
            at += e->d_reclen;
            const char *name = e->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            const size_t length = std::strlen(name);
            unsigned char type = e->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                    type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
            }
            if (type == DT_DIR) {
                QByteArray sub = prefix + QByteArray(name, qsizetype(length));
                if (skipped.count(sub.toStdString()) == 0)
                    subfolders.push_back(std::move(sub));
                if (subfolders.size() >= kShareFolders)
                    share(subfolders);
            }
            if (accept(fd, name, length, type))
                found.push_back(prefix + QByteArray(name, qsizetype(length)));
        }
        if (found.size() >= kReportNames && !stop) {
            batch(std::move(found));
            found.clear();
        }
    }
    ::close(fd);
}

void WalkerBackend::Walk::run()
{
    std::vector<QByteArray> found;
    std::vector<QByteArray> subfolders;
    const std::unique_ptr<char[]> buffer(new char[kEntryBuffer]);
    for (;;) {
        QByteArray folder;
        {
            std::unique_lock lock(mutex);
            ++waiting;
            wake.wait(lock, [this] { return stop || finished || !folders.empty(); });
            --waiting;
            if (stop || finished)
                return;
            // Depth first from the back keeps the queue short on deep trees.
            folder = std::move(folders.back());
            folders.pop_back();
            ++busy;
        }
        scan(folder, buffer.get(), kEntryBuffer, found, subfolders);
        if (!found.empty() && !stop)
            batch(std::move(found));
        found.clear();
        share(subfolders);
        bool last = false;
        {
            std::lock_guard lock(mutex);
            --busy;
            last = busy == 0 && folders.empty() && !finished;
            if (last)
                finished = true;
        }
        if (last) {
            wake.notify_all();
            if (!stop)
                done();
            return;
        }
    }
}

WalkerBackend::WalkerBackend(int threads)
    : m_threads(threads > 0 ? threads : std::clamp(int(std::thread::hardware_concurrency()), 1, 8))
{
}

WalkerBackend::~WalkerBackend()
{
    stop();
}

void WalkerBackend::start(const SearchQuery &query, std::function<void(Batch &&)> batch, std::function<void()> done)
{
    stop();
    auto w = std::make_shared<Walk>();
    w->query = query;
    w->pattern = NamePattern(query.namePattern);
    w->batch = std::move(batch);
    w->done = std::move(done);
    for (const QByteArray &p : pseudoMountPoints())
        w->skipped.insert(p.toStdString());
    // A scope inside another scope is walked once.
    std::vector<QByteArray> scopes;
    for (QByteArray s : query.scopes) {
        // A relative scope would be walked in whatever folder the process
        // is in, and its results would name other items once that changes:
        // only absolute folders are searched, so every result is absolute.
        if (!s.startsWith('/')) {
            qCWarning(lcSearch) << "a folder that is not absolute is not searched:" << s;
            continue;
        }
        while (s.size() > 1 && s.endsWith('/'))
            s.chop(1);
        if (!s.isEmpty() && std::find(scopes.begin(), scopes.end(), s) == scopes.end())
            scopes.push_back(s);
    }
    for (const QByteArray &s : scopes) {
        const bool nested = std::any_of(scopes.begin(), scopes.end(), [&s](const QByteArray &o) {
            return o != s && (o == "/" ? s.startsWith('/') : s.startsWith(o + '/'));
        });
        if (!nested)
            w->folders.push_back(s);
    }
    if (w->folders.empty()) {
        m_walk.reset();
        if (w->done)
            w->done();
        return;
    }
    m_walk = w;
    for (int i = 0; i < m_threads; ++i)
        w->threads.emplace_back([w] { w->run(); });
}

void WalkerBackend::stop()
{
    if (!m_walk)
        return;
    {
        std::lock_guard lock(m_walk->mutex);
        m_walk->stop = true;
    }
    m_walk->wake.notify_all();
    for (std::thread &t : m_walk->threads) {
        if (t.get_id() == std::this_thread::get_id())
            t.detach(); // stopped from its own done report
        else if (t.joinable())
            t.join();
    }
    m_walk.reset();
}

// ---- The searcher ----------------------------------------------------------------

KSMetaSearcher::KSMetaSearcher(const QString &searchString, QObject *parent)
    : QObject(parent), m_searchString(searchString), m_pending(std::make_shared<Pending>())
{
    // Each report hands the delegate every path found so far, and a walk
    // finds new ones in every folder: told of each, a results list took in
    // thousands of small changes a second, the main thread's time taken
    // from the walk's threads (most of it on a busy machine).
    m_reportTimer = new QTimer(this);
    m_reportTimer->setSingleShot(true);
    connect(m_reportTimer, &QTimer::timeout, this, [this] { drain(m_generation); });
}

KSMetaSearcher::~KSMetaSearcher()
{
    if (m_backend)
        m_backend->stop();
}

void KSMetaSearcher::startSearching()
{
    if (m_backend)
        m_backend->stop();
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
    SearchQuery query = buildSearchQuery(m_searchString, m_conditions, now);
    if (query.scopes.empty()) {
        // No scope chosen: the whole computer, as the volumes list shows it.
        query.scopes.push_back("/");
    }
    qCInfo(lcSearch) << "searching" << query.namePattern << "in" << query.scopes.size() << "scopes";
    const quint64 generation = ++m_generation;
    {
        std::lock_guard lock(m_pending->mutex);
        m_pending->generation = generation;
        m_pending->paths.clear();
        m_pending->scheduled = false;
    }
    m_found.clear();
    m_reportTimer->stop();
    m_reported.invalidate(); // the first paths are shown at once
    m_backend = m_factory ? m_factory() : std::make_unique<WalkerBackend>();
    m_gathering = true;
    if (m_delegate)
        m_delegate->metaSearcherDidStartSearching(this);

    // Workers report through these; they end (stop() joins them) before
    // the searcher goes, and a queued call dies with it.
    std::weak_ptr<Pending> weak = m_pending;
    KSMetaSearcher *self = this;
    auto batch = [weak, self, generation](SearchBackend::Batch &&paths) {
        auto pending = weak.lock();
        if (!pending)
            return;
        bool schedule = false;
        {
            std::lock_guard lock(pending->mutex);
            if (pending->generation != generation)
                return;
            for (QByteArray &p : paths)
                pending->paths.push_back(std::move(p));
            schedule = !pending->scheduled;
            pending->scheduled = true;
        }
        // One queued drain at a time; it takes everything that came since.
        if (schedule)
            QMetaObject::invokeMethod(self, [self, generation] { self->drain(generation); }, Qt::QueuedConnection);
    };
    auto done = [self, generation] {
        QMetaObject::invokeMethod(self, [self, generation] { self->gatheringFinished(generation); },
                                  Qt::QueuedConnection);
    };
    m_backend->start(query, batch, done);
}

void KSMetaSearcher::drain(quint64 generation, bool now)
{
    if (!now && generation == m_generation && m_reported.isValid() && m_reported.elapsed() < kReportMs) {
        // Workers see the drain as still scheduled and post no more.
        if (!m_reportTimer->isActive())
            m_reportTimer->start(int(kReportMs - m_reported.elapsed()));
        return;
    }
    m_reportTimer->stop();
    std::vector<QByteArray> paths;
    {
        std::lock_guard lock(m_pending->mutex);
        if (m_pending->generation != generation)
            return;
        paths.swap(m_pending->paths);
        m_pending->scheduled = false;
    }
    if (generation != m_generation || paths.empty())
        return;
    m_found.insert(m_found.end(), std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
    m_reported.start();
    if (m_delegate)
        m_delegate->metaSearcherFoundPaths(this, m_found);
}

void KSMetaSearcher::gatheringFinished(quint64 generation)
{
    if (generation != m_generation || !m_gathering)
        return;
    drain(generation, true);
    m_gathering = false;
    // The window hears of the end first; the walk's threads, which only
    // have to return, are waited for after.
    const std::unique_ptr<SearchBackend> ended = std::move(m_backend);
    if (m_delegate)
        m_delegate->metaSearcherDidFinishSearching(this, m_found);
    if (ended)
        ended->stop();
}

void KSMetaSearcher::stopSearching()
{
    // The walk ends first and what it had queued is dropped, so nothing of
    // it arrives after the finish report.
    if (m_backend) {
        m_backend->stop();
        m_backend.reset();
    }
    ++m_generation;
    m_reportTimer->stop();
    {
        std::lock_guard lock(m_pending->mutex);
        m_pending->generation = m_generation;
        m_pending->paths.clear();
        m_pending->scheduled = false;
    }
    m_gathering = false;
    if (m_delegate)
        m_delegate->metaSearcherDidFinishSearching(this, m_found);
}

} // namespace pf
