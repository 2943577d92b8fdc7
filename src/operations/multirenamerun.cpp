#include "multirenamerun.h"

#include "unixfsproxy.h"

#include "base/filenames.h"
#include "base/paths.h"
#include "base/renameparks.h"
#include "panels/extensions.h"

#include <QHash>
#include <QLoggingCategory>
#include <QSet>

#include <algorithm>
#include <numeric>
#include <optional>
#include <unistd.h>
#include <vector>

namespace pf {

Q_LOGGING_CATEGORY(lcMultiRename, "pf.ops.multirename")

QByteArray MultiRenameRun::newPath(const QByteArray &location, const QString &name)
{
    const qsizetype slash = location.lastIndexOf('/');
    const QByteArray leaf = fileNames::bytesOfEditableText(name);
    QByteArray out;
    out.reserve(std::max<qsizetype>(slash, 0) + 1 + leaf.size());
    if (slash > 0)
        out.append(location.constData(), slash);
    return out.append('/').append(leaf);
}

bool MultiRenameRun::hasDuplicates(const QStringList &names)
{
    if (names.size() < 2)
        return false;
    NameSortKeys keys;
    keys.reserve(size_t(names.size()));
    for (const QString &n : names)
        keys.add(n);
    std::vector<int> order(size_t(names.size()));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return keys.compare(a, b) < 0; });
    for (size_t i = 1; i < order.size(); ++i)
        if (keys.compare(order[i - 1], order[i]) == 0)
            return true;
    return false;
}

int MultiRenameRun::renameThrough(RenameAgent *agent, const QByteArray &from, const QByteArray &to)
{
    if (from == to)
        return 0;
    if (!agent)
        return -1;
    return agent->rename(from, to);
}

namespace {

// The state of one move in renameAll.
enum class MoveState : quint8 {
    Pending, // not tried yet
    Waiting, // its new path is the old path of a move not done yet
    Done,
    Failed,
    Skipped, // cancelled before it was tried
};

} // namespace

int MultiRenameRun::renameAll(const QList<Move> &moves, RenameAgent *agent, const std::atomic<bool> &cancel,
                              const std::function<void(int index, bool ok, const QString &why)> &done,
                              QList<QByteArray> *putBack)
{
    const std::unique_ptr<RenameAgent> runAgent = agent ? agent->forRun() : nullptr;
    if (runAgent)
        agent = runAgent.get();
    // Items a killed run left parked go back first.
    // (Only by their records: a park-named item no record names stays.)
    if (agent && agent->renamesLocalPaths())
        renameparks::putBackLeftovers(putBack);
    const int n = int(moves.size());
    std::vector<QByteArray> from(static_cast<size_t>(n));
    std::vector<MoveState> state(size_t(n), MoveState::Pending);
    // The moves waiting for a move's old path to be freed: a list per move,
    // linked through nextWaiter.
    std::vector<int> firstWaiter(size_t(n), -1), nextWaiter(size_t(n), -1);
    // Old paths still taken by a move of the set that has not been done.
    QHash<QByteArray, int> occupied;
    occupied.reserve(n);
    for (int i = 0; i < n; ++i) {
        from[size_t(i)] = moves[i].from;
        if (moves[i].from != moves[i].to && !occupied.contains(moves[i].from))
            occupied.insert(moves[i].from, i);
    }
    int succeeded = 0;
    std::vector<int> ready;

    auto finish = [&](int i, bool ok, const QString &why = QString()) {
        state[size_t(i)] = ok ? MoveState::Done : MoveState::Failed;
        if (ok) {
            // An item that keeps its name is not a rename.
            if (moves[i].from != moves[i].to)
                ++succeeded;
            const auto it = occupied.constFind(from[size_t(i)]);
            if (it != occupied.cend() && it.value() == i)
                occupied.erase(it);
        }
        // Waiters go on either way: after a failure they fail on the taken
        // name, through the agent, like any other taken name.
        for (int w = firstWaiter[size_t(i)]; w >= 0; w = nextWaiter[size_t(w)])
            ready.push_back(w);
        firstWaiter[size_t(i)] = -1;
        if (done)
            done(i, ok, why);
    };
    auto attempt = [&](int i, bool mustFinish) {
        if (!mustFinish && cancel.load()) {
            state[size_t(i)] = MoveState::Skipped;
            return;
        }
        const QByteArray &to = moves[i].to;
        if (to.isEmpty()) {
            finish(i, false);
            return;
        }
        if (from[size_t(i)] != to) {
            const int j = occupied.value(to, -1);
            if (j >= 0 && j != i && (state[size_t(j)] == MoveState::Pending || state[size_t(j)] == MoveState::Waiting)) {
                state[size_t(i)] = MoveState::Waiting;
                nextWaiter[size_t(i)] = firstWaiter[size_t(j)];
                firstWaiter[size_t(j)] = i;
                return;
            }
        }
        const bool ok = renameThrough(agent, from[size_t(i)], to) == 0;
        finish(i, ok, ok || !agent ? QString() : agent->failureText());
    };
    auto drain = [&](bool mustFinish) {
        while (!ready.empty()) {
            const int w = ready.back();
            ready.pop_back();
            // A move of a cycle waits on the next one of it: the turn of the
            // cycle has done it already.
            if (state[size_t(w)] == MoveState::Waiting)
                attempt(w, mustFinish);
        }
    };

    for (int i = 0; i < n; ++i) {
        if (state[size_t(i)] != MoveState::Pending)
            continue;
        attempt(i, false);
        drain(false);
    }

    // What still waits is a cycle (names that swap or rotate), or a chain
    // that ends in one. A cycle turns whole or not at all (turnCycle); the
    // chains waiting on it go on after it either way. A cycle once begun is
    // finished even after a cancel.
    for (int i = 0; i < n; ++i) {
        if (state[size_t(i)] != MoveState::Waiting)
            continue;
        if (cancel.load())
            break;
        // Follow what each move waits for until a move repeats: it lies on
        // the cycle.
        QSet<int> seen;
        int c = i;
        while (!seen.contains(c)) {
            seen.insert(c);
            const int next = occupied.value(moves[c].to, -1);
            if (next < 0 || state[size_t(next)] != MoveState::Waiting)
                break; // cannot happen: a move only waits on a waiting move here
            c = next;
        }
        std::vector<int> cycle{c};
        for (int x = occupied.value(moves[c].to, -1); x != c; x = occupied.value(moves[x].to, -1)) {
            if (x < 0 || state[size_t(x)] != MoveState::Waiting || cycle.size() > size_t(n)) {
                cycle.clear();
                break;
            }
            cycle.push_back(x);
        }
        QList<QByteArray> names;
        for (int x : cycle)
            names << moves[x].from;
        QString why;
        const bool turned = names.size() >= 2 && turnCycle(names, agent, &why);
        for (int x : cycle.empty() ? std::vector<int>{c} : cycle)
            finish(x, turned, why);
        drain(true);
    }
    return succeeded;
}

bool MultiRenameRun::turnCycle(const QList<QByteArray> &names, RenameAgent *agent, QString *why)
{
    if (!agent)
        return false;
    const int k = int(names.size());
    auto failed = [&] {
        if (why)
            *why = agent->failureText();
        return false;
    };
    // Exchanging the first name with each other one in turn gives each item
    // its new name, with no item ever without one.
    const int first = agent->exchange(names[0], names[1]);
    if (first != RenameAgent::CannotExchange) {
        if (first != 0)
            return failed();
        for (int j = 2; j < k; ++j) {
            if (agent->exchange(names[0], names[j]) == 0)
                continue;
            failed();
            for (int b = j - 1; b >= 1; --b)
                if (agent->exchange(names[0], names[b]) != 0)
                    qCWarning(lcMultiRename) << "cannot exchange back" << names[0] << names[b];
            return false;
        }
        return true;
    }

    // No exchange here: the first item steps aside under a park name, the
    // last item takes its name, each one before it the name freed by the one
    // after, and the parked item takes its new name last. A local park is
    // recorded first, so that the next start puts the cycle back after a
    // kill; a cycle that cannot turn is put back at once.
    std::optional<renameparks::Record> record;
    if (agent->renamesLocalPaths())
        record.emplace();
    QByteArray park;
    bool parked = false;
    for (int attemptNo = 0; attemptNo < 4 && !parked; ++attemptNo) {
        park = renameparks::parkPathFor(names[0]);
        if (record && !record->write(park, names)) {
            qCWarning(lcMultiRename) << "cannot record a park: a cycle of names is not turned";
            return false;
        }
        parked = agent->rename(names[0], park) == 0;
    }
    if (!parked) {
        if (record)
            record->clear();
        return failed();
    }
    auto putBack = [&](int movedDownTo) {
        // Items movedDownTo..k-1 moved, the last one first: back in the
        // opposite order, then the parked item.
        bool whole = true;
        for (int b = movedDownTo; b < k && whole; ++b)
            whole = agent->rename(names[(b + 1) % k], names[b]) == 0;
        if (whole)
            whole = agent->rename(park, names[0]) == 0;
        if (!whole && record)
            whole = renameparks::putBack(park, names);
        if (!whole)
            qCWarning(lcMultiRename) << "a cycle of names could not be put back whole; parked:" << park;
        if (record && whole)
            record->clear();
        return false;
    };
    for (int j = k - 1; j >= 1; --j) {
        if (agent->rename(names[j], names[(j + 1) % k]) != 0) {
            failed();
            return putBack(j + 1);
        }
    }
    if (agent->rename(park, names[1]) != 0) {
        failed();
        return putBack(1);
    }
    if (record)
        record->clear();
    return true;
}

int MultiRenameRun::renameAll(const QList<Move> &moves, RenameAgent *agent, const std::atomic<bool> &cancel,
                              const std::function<void(int index, bool ok)> &done)
{
    return renameAll(moves, agent, cancel, [&done](int index, bool ok, const QString &) {
        if (done)
            done(index, ok);
    });
}

MultiRenameRun::Outcome MultiRenameRun::run(const QList<MultiRenameItem> &items, const MultiRenameSettings &settings,
                                            RenameAgent *agent, const std::atomic<bool> &cancel, const Hooks &hooks)
{
    Outcome out;
    const MultiRenameNameBuilder builder(settings);
    if (!builder.masksValid()) {
        out.refused = true;
        return out;
    }
    QList<MultiRenameNameBuilder::Name> names;
    names.reserve(items.size());
    QStringList texts;
    texts.reserve(items.size());
    for (int i = 0; i < items.size(); ++i) {
        names << builder.build(items[i].oldName, items[i].date, i);
        if (names.back().status == MultiRenameNameBuilder::Name::Ok)
            texts << names.back().text;
    }
    if (hasDuplicates(texts) && !(hooks.confirmDuplicates && hooks.confirmDuplicates())) {
        out.refused = true;
        return out;
    }
    // Items are renamed in list order, except that an item whose new name
    // is still another listed item's old name waits for that item to move.
    QList<Move> moves;
    QList<int> itemOf; // the item index of each move
    moves.reserve(items.size());
    itemOf.reserve(items.size());
    out.undo.reserve(items.size());
    for (int i = 0; i < items.size(); ++i) {
        // A name that would leave its folder is refused like a mask error:
        // a move without a new path, which fails.
        const bool ok = names[i].status == MultiRenameNameBuilder::Name::Ok;
        moves << Move{items[i].location, ok ? newPath(items[i].location, names[i].text) : QByteArray()};
        itemOf << i;
    }
    out.renamed = renameAll(moves, agent, cancel, [&](int m, bool ok, const QString &why) {
        if (ok && moves[m].from != moves[m].to)
            out.undo << MultiRenameUndoRecord{moves[m].from, moves[m].to};
        if (!ok && !why.isEmpty() && hooks.setReason)
            hooks.setReason(itemOf[m], why);
        if (hooks.setCheck)
            hooks.setCheck(itemOf[m], ok ? 1 : -1);
    }, &out.putBack);
    return out;
}

int MultiRenameRun::undo(const QList<MultiRenameUndoRecord> &records, RenameAgent *agent,
                         const std::atomic<bool> &cancel, const std::function<int(const QByteArray &)> &indexOfOldPath,
                         const Hooks &hooks, QList<MultiRenameUndoRecord> *undone)
{
    QList<Move> moves;
    moves.reserve(records.size());
    for (const MultiRenameUndoRecord &u : records)
        moves << Move{u.newPath, u.oldPath};
    return renameAll(moves, agent, cancel, [&](int m, bool ok, const QString &why) {
        if (ok && undone)
            undone->append(records[m]);
        const int index = indexOfOldPath ? indexOfOldPath(records[m].oldPath) : -1;
        if (index >= 0 && !ok && !why.isEmpty() && hooks.setReason)
            hooks.setReason(index, why);
        if (index >= 0 && hooks.setCheck)
            hooks.setCheck(index, ok ? 0 : -1);
    });
}

} // namespace pf
