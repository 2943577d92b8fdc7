#pragma once
// The multi-rename tool's run and undo, as worker-thread work with no
// widgets: the run builds every new name from a snapshot of the settings,
// asks once when two result names are equal (ignoring letter case, folders
// not considered), renames item by item through the agent and keeps an
// undo record per success; the undo renames those back. Both order the
// renames so that chains of names (a renumbering shifted by one) and cycles
// (swapped names) go through.
//
// Threads: run() and undo() run on the worker; the hooks are called there
// too and must hand anything visible to the main thread themselves.
// `cancel` is set by the main thread and read before each item.
#include "multirename.h"

#include <QList>
#include <atomic>
#include <functional>

namespace pf {

class RenameAgent;

// Paths are the items' exact bytes (inside a mounted file system: its path
// text in UTF-8). Names are fileNames::editableText, so a name that is not
// UTF-8 is built on and renamed as itself.
struct MultiRenameItem {
    QByteArray location; // the item's full path ("Location")
    QString oldName;     // "OldName", editable text of the last component
    QDateTime date;      // "Date"
};

struct MultiRenameUndoRecord {
    QByteArray oldPath; // "OldPath": the path before the rename
    QByteArray newPath; // "NewPath": the path after it
};

class MultiRenameRun {
public:
    struct Hooks {
        // The duplicates question; true goes on ("Yes"). Missing: "No".
        std::function<bool()> confirmDuplicates;
        // An item's "Check" changed (1 renamed, -1 failed, 0 renamed back).
        std::function<void(int index, int check)> setCheck;
        // Why an item's rename failed, where the agent says (a taken name
        // on a server): called before its setCheck of -1.
        std::function<void(int index, const QString &why)> setReason;
    };

    struct Outcome {
        bool refused = false; // "No" to the duplicates question: nothing was done
        int renamed = 0;      // RenamedAmount: real renames only
        QList<MultiRenameUndoRecord> undo;
        // Items an earlier run left parked with no record, where they are
        // now (under their own name, or "NAME (restored)").
        QList<QByteArray> putBack;
    };

    // The new path of an item: its folder, "/", the new name's bytes (one
    // "/" in the root).
    static QByteArray newPath(const QByteArray &location, const QString &name);
    // The first index pair whose names compare equal the way names sort
    // (localised, ignoring letter case); false when all differ.
    static bool hasDuplicates(const QStringList &names);
    // The tool's rename: 0 at once for equal paths, else the agent's answer;
    // no agent fails.
    static int renameThrough(RenameAgent *agent, const QByteArray &from, const QByteArray &to);

    // One rename of a set: old path, new path (empty: refused, fails).
    struct Move {
        QByteArray from;
        QByteArray to;
    };
    // Renames a set of items whatever the order of their names: in list
    // order, except that a move whose new path is another move's old path
    // waits until that item has moved, and a cycle of names (a swap, a
    // rotation) turns whole or not at all (turnCycle).
    // Paths compare exactly, so names that differ only in letter case are
    // different names. `done` is called once per move tried (in the order
    // they happen), with the agent's reason for a failure when it gives one;
    // a move to its own path is done without a call to the agent. Moves not
    // tried because of the cancel are not reported.
    // Answers the number of items renamed (an item that keeps its name is
    // not renamed). Local items an earlier run left parked go back first;
    // *putBack, when given, gets where they now lie.
    static int renameAll(const QList<Move> &moves, RenameAgent *agent, const std::atomic<bool> &cancel,
                         const std::function<void(int index, bool ok, const QString &why)> &done,
                         QList<QByteArray> *putBack = nullptr);
    static int renameAll(const QList<Move> &moves, RenameAgent *agent, const std::atomic<bool> &cancel,
                         const std::function<void(int index, bool ok)> &done);

    // Turns a cycle of names: the item at names[i] takes names[i + 1], the
    // last one names[0]. Where the agent exchanges two names in one step the
    // cycle turns by exchanges; elsewhere its first item steps aside under
    // a park name (renameparks.h; recorded for the next start where the
    // paths are local). Any refusal puts every item back under its own name.
    // True when the whole cycle turned; *why: the agent's reason otherwise.
    static bool turnCycle(const QList<QByteArray> &names, RenameAgent *agent, QString *why = nullptr);

    static Outcome run(const QList<MultiRenameItem> &items, const MultiRenameSettings &settings, RenameAgent *agent,
                       const std::atomic<bool> &cancel, const Hooks &hooks);
    // indexOfOldPath: the list index of the record whose "Location" is that
    // path, or -1. Answers the number of renames undone.
    // undone, when given, gets the records whose rename went back.
    static int undo(const QList<MultiRenameUndoRecord> &records, RenameAgent *agent, const std::atomic<bool> &cancel,
                    const std::function<int(const QByteArray &oldPath)> &indexOfOldPath, const Hooks &hooks,
                    QList<MultiRenameUndoRecord> *undone = nullptr);
};

} // namespace pf
