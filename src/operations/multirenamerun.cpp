#include "multirenamerun.h"

#include "unixfsproxy.h"

#include "base/filenames.h"
#include "panels/extensions.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace pf {

QByteArray MultiRenameRun::newPath(const QByteArray &location, const QString &name)
{
    const qsizetype slash = location.lastIndexOf('/');
    const QByteArray folder = slash <= 0 ? QByteArray() : location.left(slash);
    return folder + '/' + fileNames::bytesOfEditableText(name);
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
    for (int i = 0; i < items.size(); ++i) {
        if (cancel.load())
            break;
        const MultiRenameItem &item = items[i];
        // A name that would leave its folder is refused like a mask error.
        int r = -1;
        QByteArray to;
        if (names[i].status == MultiRenameNameBuilder::Name::Ok) {
            to = newPath(item.location, names[i].text);
            r = renameThrough(agent, item.location, to);
        }
        if (r == 0) {
            out.undo << MultiRenameUndoRecord{item.location, to};
            ++out.renamed;
        }
        if (hooks.setCheck)
            hooks.setCheck(i, r == 0 ? 1 : -1);
    }
    return out;
}

int MultiRenameRun::undo(const QList<MultiRenameUndoRecord> &records, RenameAgent *agent,
                         const std::atomic<bool> &cancel, const std::function<int(const QByteArray &)> &indexOfOldPath,
                         const Hooks &hooks)
{
    int undone = 0;
    for (const MultiRenameUndoRecord &u : records) {
        if (cancel.load())
            break;
        const int index = indexOfOldPath ? indexOfOldPath(u.oldPath) : -1;
        const int r = renameThrough(agent, u.newPath, u.oldPath);
        if (r == 0)
            ++undone;
        if (index >= 0 && hooks.setCheck)
            hooks.setCheck(index, r == 0 ? 0 : -1);
    }
    return undone;
}

} // namespace pf
