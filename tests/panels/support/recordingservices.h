/*
 * Stands in for the services a file panel calls, so a widget test can drive a panel and then read
 * what it asked for. Each double joins one panel interface with Recorder and so keeps a call list
 * of its own; the order of calls between two doubles can't be read from them. Answers come from
 * public fields, which the test sets before the panel asks. RecordingServices passes five of the
 * doubles to PanelServices, whereas a RecordingTab is not among them and the test has to supply it
 * itself.
 */
#pragma once
// Recording doubles of the subsystems around a file panel, for widget tests:
// each remembers the calls it received as text ("openPath /x/a.txt") and
// answers from a small table the test fills. Installing them replaces the
// real ones for the test process; uninstall() puts the previous ones back.
#include "panels/panelservices.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <thread>

namespace pftest {

struct Recorder {
    QStringList calls;
    void rec(const QString &s) { calls << s; }
    // Matches by case-sensitive prefix: "openPath /x/a" is also found when only "openPath
    // /x/a.txt" was recorded. An empty prefix matches as soon as there is one call.
    bool called(const QString &prefix) const
    {
        for (const QString &c : calls)
            if (c.startsWith(prefix))
                return true;
        return false;
    }
};

class RecordingPluginHost : public pf::PanelPluginHost, public Recorder {
public:
    // A path missing from the table yields a default-constructed reference from openArchive and an
    // empty opener from archiveOpener.
    QHash<QString, pf::FileSystemRef> archives; // file path -> archive it opens
    void activateFileSystem(const pf::FileSystemRef &fs) override
    {
        rec(QStringLiteral("activateFileSystem ") + (fs ? fs->identifier() : QString()));
    }
    int openDelayMs = 0; // how long opening one of the archives takes (on the worker)
    pf::FileSystemRef openArchive(const QString &path) override
    {
        rec(QStringLiteral("openArchive ") + path);
        return archives.value(path);
    }
    // Logs the same text as openArchive, so a test needn't know which of the two the panel used.
    // The line is written when the opener is requested, not when it runs.
    ArchiveOpen archiveOpener(const QString &path) override
    {
        rec(QStringLiteral("openArchive ") + path);
        if (!archives.contains(path))
            return {}; // no class takes the file
        // The opener holds copies of the archive and the delay, so running it on a worker doesn't
        // touch this object, and changing openDelayMs later affects only openers handed out
        // afterwards.
        return [fs = archives.value(path), delay = openDelayMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            return fs;
        };
    }
};

class RecordingOperations : public pf::PanelOperations, public Recorder {
public:
    void startTransfer(Transfer kind, const pf::FileSystemRef &, const QStringList &paths, const QString &destination,
                       QObject *, QObject *other, bool prompt) override
    {
        // Indexed by the value of kind, so the names must stay in the order of the Transfer
        // enumerators.
        static const char *names[] = {"Unpack", "UnpackAndView", "Upload", "Delete", "Edit", "UnpackAndRun"};
        // Gives for example "Upload /a,/b -> /c other prompt". The multi-argument arg() fills all
        // places in one pass, so a "%1" inside a path is left as it is.
        rec(QStringLiteral("%1 %2 -> %3%4%5")
                .arg(QString::fromLatin1(names[int(kind)]), paths.join(QLatin1Char(',')), destination,
                     other ? QStringLiteral(" other") : QString(), prompt ? QStringLiteral(" prompt") : QString()));
    }
    void displayError(const QString &error, const QString &title) override
    {
        rec(QStringLiteral("displayError ") + title + QStringLiteral(": ") + error);
    }
};

class RecordingMountRegistry : public pf::PanelMountRegistry, public Recorder {
public:
    QList<Session> sessions;
    // Compared by address and not owned; the test keeps these file systems alive.
    QList<const pf::KSFileSystemProtocol *> archiveFileSystems;
    QList<Session> availableSessions() override { return sessions; }
    pf::FileSystemRef fileSystemAtMountPoint(const QString &name) override
    {
        // With duplicate mount names the first session wins. The lookup itself leaves no line in
        // the calls.
        for (const Session &s : sessions)
            if (s.mountName == name)
                return s.fs;
        return nullptr;
    }
    // Reports success but leaves sessions as it is, so a test that expects the mount to vanish
    // must remove it there itself.
    bool unmountFileSystem(const QString &name) override
    {
        rec(QStringLiteral("unmountFileSystem ") + name);
        return true;
    }
    void openProtocolLog() override { rec(QStringLiteral("openProtocolLog")); }
    bool isArchive(const pf::KSFileSystemProtocol *fs) override { return archiveFileSystems.contains(fs); }
    void showArchiveInfo(const pf::FileSystemRef &, const QString &path) override
    {
        rec(QStringLiteral("showArchiveInfo ") + path);
    }
};

class RecordingWorkspace : public pf::PanelWorkspace, public Recorder {
public:
    // Paths opened, as the exact bytes given.
    QList<QByteArray> opened;
    bool refuse = false; // as a desktop with no application for the file
    bool openPath(const QByteArray &path) override
    {
        // The call text passes through fromUtf8, which replaces invalid bytes, so names that are
        // not UTF-8 can be checked only against this list.
        opened << path;
        rec(QStringLiteral("openPath ") + QString::fromUtf8(path));
        // A refused path has been recorded too; refuse changes just the answer.
        return !refuse;
    }
    void ejectVolume(const QByteArray &path) override { rec(QStringLiteral("ejectVolume ") + QString::fromUtf8(path)); }
    bool isEjectable(const QByteArray &mountPoint) override { return mountPoint != "/"; }
};

class RecordingWindow : public pf::PanelWindow, public Recorder {
public:
    // The test sets opposite and inactive, while current is written by setCurrentPanel. None of
    // them is owned.
    QObject *opposite = nullptr;
    QObject *inactive = nullptr;
    QObject *current = nullptr;
    // displayLocation goes to this callback (the panel with the focus).
    std::function<void(const QString &)> display;
    void fireWarning(const QString &text) override { rec(QStringLiteral("fireWarning ") + text); }
    void showAlert(const QString &title, const QString &message, const QString &button) override
    {
        rec(QStringLiteral("alert ") + title + QStringLiteral(" | ") + message + QStringLiteral(" | ") + button);
    }
    void beep() override { rec(QStringLiteral("beep")); }
    void displayLocation(const QString &path) override
    {
        // Recorded before the callback runs, so calls it triggers on this window come later in the
        // list. The callback is tested first because calling an empty std::function throws.
        rec(QStringLiteral("displayLocation ") + path);
        if (display)
            display(path);
    }
    void setCurrentPanel(QObject *panel) override { current = panel; }
    QObject *oppositePanel(QObject *) override { return opposite; }
    QObject *inactivePanel() override { return inactive; }
    // These entries don't follow the method names: a test must look for "Select", "Open" and
    // "Delete", the last one standing for deleteOrEject.
    void select() override { rec(QStringLiteral("Select")); }
    void open() override { rec(QStringLiteral("Open")); }
    void deleteOrEject() override { rec(QStringLiteral("Delete")); }
    void moveToTrash() override { rec(QStringLiteral("moveToTrash")); }
    QList<QByteArray> copiedPaths; // the last copyFromOutside's, exact
    void copyFromOutside(const QList<QByteArray> &paths, QObject *, QObject *, const QByteArray &destination) override
    {
        copiedPaths = paths;
        rec(QStringLiteral("copyFromOutside ") + QString::fromUtf8(paths.join(',')) + QStringLiteral(" -> ")
            + QString::fromUtf8(destination));
    }
    QWidget *menuForFiles() override { return nullptr; }
};

class RecordingTab : public pf::PanelTab, public Recorder {
public:
    bool locked = false;
    int mode = 0;
    bool opensFoldersInNewTab() override { return locked; }
    void makeNewTab(const QByteArray &path, const pf::FileSystemRef &fs) override
    {
        // No tab is made. A file system shows up only as a trailing " fs", as in "makeNewTab /w
        // fs", so its identity can't be checked.
        rec(QStringLiteral("makeNewTab ") + QString::fromUtf8(path) + (fs ? QStringLiteral(" fs") : QString()));
    }
    void makeNewEmptyTab() override { rec(QStringLiteral("makeNewEmptyTab")); }
    void makeDiskTab() override { rec(QStringLiteral("makeDiskTab")); }
    void makeComputerTab() override { rec(QStringLiteral("makeComputerTab")); }
    void makeArchiveTab() override { rec(QStringLiteral("makeArchiveTab")); }
    void setPanelController(QObject *c) override { rec(QStringLiteral("setPanelController ") + (c ? "set" : "none")); }
    int listMode() override { return mode; }
};

// All doubles at once, installed for the lifetime of the object.
struct RecordingServices {
    RecordingPluginHost host;
    RecordingOperations operations;
    RecordingMountRegistry registry;
    RecordingWorkspace workspace;
    RecordingWindow window;

    RecordingServices()
    {
        pf::PanelServices::setPluginHost(&host);
        pf::PanelServices::setOperations(&operations);
        pf::PanelServices::setMountRegistry(&registry);
        pf::PanelServices::setWorkspace(&workspace);
        pf::PanelServices::setWindow(&window);
    }
    // The members are destroyed after this body, so PanelServices is made to drop its pointers
    // while the doubles still exist.
    ~RecordingServices()
    {
        pf::PanelServices::setPluginHost(nullptr);
        pf::PanelServices::setOperations(nullptr);
        pf::PanelServices::setMountRegistry(nullptr);
        pf::PanelServices::setWorkspace(nullptr);
        pf::PanelServices::setWindow(nullptr);
    }
    // Empties the call lists only. Prepared answers stay, and so do workspace.opened and
    // window.copiedPaths.
    void clear()
    {
        host.calls.clear();
        operations.calls.clear();
        registry.calls.clear();
        workspace.calls.clear();
        window.calls.clear();
    }
};

} // namespace pftest
