/*
 * Lets command code run against plain, settable state instead of a real window. A test makes one
 * Log, passes it by reference to the panel, window and operation doubles, sets their public
 * fields, runs a command and compares the lines, which stand in the order of the calls. Queries
 * log nothing, while actions add a line and some also change the fields, so that a later query
 * sees the new place. Volumes keeps its own list behind a mutex instead of using the log. The Log
 * must outlive the doubles that refer to it.
 */
#pragma once
// Recording doubles of the main window, its panels and the services the
// commands hand work to. Every call lands in one shared log as a line.
#include "app/commanddispatch.h"
#include "services/commandservices.h"
#include "app/commandtargets.h"
#include "services/ejection.h"

#include <QFile>
#include <QMutex>
#include <QObject>
#include <QStringList>

namespace cmdtest {

// Nothing guards the list, so the doubles that share it must be called from one thread at a time.
// has() compares whole lines: "left reload" is found only if exactly that was added, not as part
// of a longer line.
struct Log {
    QStringList lines;
    void add(const QString &s) { lines << s; }
    bool has(const QString &s) const { return lines.contains(s); }
    void clear() { lines.clear(); }
};

class Panel : public QObject, public pf::CommandPanel {
public:
    Panel(QString name, Log &log, QString path = QStringLiteral("/l"), int mode = LocalFolder)
        : path(std::move(path)), mode(mode), m_name(std::move(name)), m_log(log)
    {
        // Window::makeFirstResponder() and Operations::start() print the object name, so it has to
        // equal the prefix say() puts on this panel's lines. The member is used because the
        // parameter has already been moved from.
        setObjectName(m_name);
    }

    QString path;
    int mode;
    QStringList selection;
    // Set apart from selection: neither is derived from the other, so a test that needs both fills
    // both.
    QStringList names;
    int cursor = 0;
    Row row;
    bool hasRow = false;
    bool backs = false, forwards = false;
    bool native = false;
    std::shared_ptr<pf::KSFileSystemProtocol> fs;

    QObject *identity() override { return this; }
    QString getDisplayPath() const override { return path; }
    QStringList getSelectedDisplayPaths() const override { return selection; }
    // The selection's exact bytes when they have no text form.
    QList<QByteArray> rawSelection;
    // The folder's exact bytes when its text cannot name it.
    QByteArray rawPath;
    QList<QByteArray> getSelectedRawPaths() const override
    {
        // A raw selection replaces the text one as a whole. The two are not merged, so a test with
        // one name that has no text form must list the other names' bytes there too.
        if (!rawSelection.isEmpty())
            return rawSelection;
        QList<QByteArray> out;
        for (const QString &p : selection)
            out << QFile::encodeName(p);
        return out;
    }
    QByteArray getRawPath() const override { return rawPath.isEmpty() ? QFile::encodeName(path) : rawPath; }
    int panelMode() const override { return mode; }
    // A borrowed pointer, good only while some owner holds the file system; currentFileSystemRef()
    // gives a share to callers that keep it longer.
    pf::KSFileSystemProtocol *currentFileSystem() const override { return fs.get(); }
    void deselect() override {}
    void unSubscribe() override {}
    void SubscribeToPath(const QByteArray &) override {}

    QStringList getSelectedNames() const override { return names; }
    int selectedRow() const override { return cursor; }
    bool cursorRow(Row *r) const override
    {
        // Without a row *r stays as the caller had it, so only the result tells whether it was
        // filled.
        if (hasRow)
            *r = row;
        return hasRow;
    }
    bool hasBacks() const override { return backs; }
    bool hasForwards() const override { return forwards; }
    // A bool is printed as 1 or 0: row 3 with ignoreApp set on a panel named "left" logs "left
    // activate 3 1".
    void activateItem(int r, bool ignoreApp) override { say(QStringLiteral("activate %1 %2").arg(r).arg(ignoreApp)); }
    void goBack() override { say(QStringLiteral("goBack")); }
    void goForward() override { say(QStringLiteral("goForward")); }
    void reload() override { say(QStringLiteral("reload")); }
    void showDrives() override
    {
        // The state changes along with the log, so a command that asks for the mode or path
        // afterwards finds the drives list.
        mode = DrivesList;
        path = pf::kDrivesPath;
        say(QStringLiteral("showDrives"));
    }
    void displayLocation(const QString &p, const QString &choose) override
    {
        // Only path and mode change; fs and the selection keep their values.
        path = p;
        mode = LocalFolder;
        // Both texts go in with one arg() call, so a path that itself contains "%2" is not filled
        // in a second time. The brackets make an empty choice visible as [].
        say(QStringLiteral("displayLocation %1 [%2]").arg(p, choose));
    }
    std::shared_ptr<pf::KSFileSystemProtocol> currentFileSystemRef() const override { return fs; }
    void displayArchiveLocation(const std::shared_ptr<pf::KSFileSystemProtocol> &f, const QString &p) override
    {
        fs = f;
        path = p;
        mode = MountedFileSystem;
        say(QStringLiteral("displayArchiveLocation %1").arg(p));
    }
    void resetFlags() override { say(QStringLiteral("resetFlags")); }
    void selectRow(int r, bool extend) override { say(QStringLiteral("selectRow %1 %2").arg(r).arg(extend)); }
    void startArchiveDownload() override { say(QStringLiteral("startArchiveDownload")); }
    void startArchiveUpload() override { say(QStringLiteral("startArchiveUpload")); }
    void getArchiveInfo() override { say(QStringLiteral("getArchiveInfo")); }
    void startArchiveView() override { say(QStringLiteral("startArchiveView")); }
    void startFSEdit() override { say(QStringLiteral("startFSEdit")); }
    void deleteFS() override { say(QStringLiteral("deleteFS")); }
    bool setListMode(int m) override
    {
        // Accepts whatever value comes and stores nothing; the log line is the only trace.
        say(QStringLiteral("setListMode %1").arg(m));
        return true;
    }
    bool isNativeReflection() const override { return native; }

private:
    void say(const QString &s) { m_log.add(m_name + QLatin1Char(' ') + s); }
    QString m_name;
    Log &m_log;
};

// The panel pointers are borrowed and start null. left and right are set apart from current and
// inactive, and nothing keeps the two pairs in step, so a test sets those its command will ask
// for.
class Window : public pf::CommandWindow {
public:
    explicit Window(Log &log) : m_log(log) {}
    Panel *current = nullptr;
    Panel *inactive = nullptr;
    Panel *left = nullptr, *right = nullptr; // the two sides, for oppositePanel
    bool key = true, modal = false;
    QStringList clipboard;

    pf::CommandPanel *currentPanel() override { return current; }
    pf::CommandPanel *inactivePanel() override { return inactive; }
    pf::CommandPanel *oppositePanel(pf::CommandPanel *p) override
    {
        if (p == left)
            return right;
        if (p == right)
            return left;
        return nullptr;
    }
    QRect frame() const override { return QRect(10, 20, 800, 600); }
    void fireWarning(const QString &t) override { m_log.add(QStringLiteral("warning ") + t); }
    void showAlert(const QString &t, const QString &m, const QString &b) override
    {
        m_log.add(QStringLiteral("alert %1 | %2 | %3").arg(t, m, b));
    }
    void beep() override { m_log.add(QStringLiteral("beep")); }
    void makeFirstResponder(pf::CommandPanel *p) override
    {
        // An unchecked cast: a panel handed to this window must be a Panel and not null.
        auto *panel = static_cast<Panel *>(p);
        m_log.add(QStringLiteral("focus ") + panel->objectName());
        // The old current panel has to be noted before it is overwritten. With left current and
        // right inactive, focusing right leaves right current and left inactive.
        inactive = current;
        current = panel;
    }
    void displayLocation(const QString &p) override { m_log.add(QStringLiteral("window displayLocation ") + p); }
    bool isKeyWindow() const override { return key; }
    bool modalRunning() const override { return modal; }
    bool clipboardHasFiles() const override { return !clipboard.isEmpty(); }
    QList<QByteArray> clipboardRawFiles() const override
    {
        QList<QByteArray> out;
        for (const QString &p : clipboard)
            out << QFile::encodeName(p);
        return out;
    }
    void writeClipboard(const QList<QByteArray> &paths, const QString &text) override
    {
        clipboard.clear();
        // The clipboard is held as text and encoded again by clipboardRawFiles(), so a path comes
        // back unchanged only if its bytes survive decoding.
        for (const QByteArray &p : paths)
            clipboard << QFile::decodeName(p);
        m_log.add(QStringLiteral("clipboard ") + clipboard.join(QLatin1Char(',')) + QStringLiteral(" text ") + text);
    }

private:
    Log &m_log;
};

class Operations : public pf::LocalOperations {
public:
    explicit Operations(Log &log) : m_log(log) {}
    QList<QByteArray> lastPaths; // exact bytes of the last start
    QByteArray lastDestination;
    void start(Kind kind, const QList<QByteArray> &raw, const QByteArray &rawDest, pf::PanelInterface *active,
               pf::PanelInterface *other, bool prompt, const QRect &) override
    {
        // The exact bytes are kept because the log line below holds only decoded text, in which
        // bytes without a text form are lost.
        lastPaths = raw;
        lastDestination = rawDest;
        QStringList paths;
        for (const QByteArray &p : raw)
            paths << QFile::decodeName(p);
        const QString dest = QFile::decodeName(rawDest);
        // Indexed by the value of Kind, so the names must stand in that enum's order and a new
        // kind needs an entry here.
        static const char *names[] = {"Copy", "Move", "Link", "Duplicate", "Delete"};
        auto name = [](pf::PanelInterface *p) {
            // A cast across to the QObject side of the panel. It gives null for a null panel and
            // for one that is no QObject, and both are logged as "none".
            auto *o = dynamic_cast<QObject *>(p);
            return o ? o->objectName() : QStringLiteral("none");
        };
        // The first arg() call fills %1 to %5 at once and the second fills %6. Copying two files
        // with a prompt logs "Copy /l/a,/l/b -> [/r] left/right prompt=1".
        m_log.add(QStringLiteral("%1 %2 -> [%3] %4/%5 prompt=%6")
                      .arg(QLatin1String(names[int(kind)]), paths.join(QLatin1Char(',')), dest, name(active),
                           name(other))
                      .arg(prompt));
    }

private:
    Log &m_log;
};

// Volumes: the paths listed are ejectable or server volumes; failing ones fail.
class Volumes : public pf::VolumeService {
public:
    QStringList ejectable, server, failing;
    QStringList ejected; // guarded by m_mutex
    bool isEjectable(const QByteArray &p) override { return ejectable.contains(QString::fromUtf8(p)); }
    bool isServerVolume(const QByteArray &p) override { return server.contains(QString::fromUtf8(p)); }
    pf::Result<void> eject(const QByteArray &p) override
    {
        // The lock lets eject() run on worker threads while a test reads ejectedPaths(). The
        // ejectable, server and failing lists are not covered by it, so they must be filled before
        // the work starts.
        QMutexLocker lock(&m_mutex);
        // Noted before the failure is decided, so a failed attempt is in the list as well.
        ejected << QString::fromUtf8(p);
        if (failing.contains(QString::fromUtf8(p)))
            return pf::makeError(16, QStringLiteral("busy"));
        return {};
    }
    QStringList ejectedPaths()
    {
        // The copy for the caller is made while the lock is still held.
        QMutexLocker lock(&m_mutex);
        return ejected;
    }

private:
    QMutex m_mutex;
};

} // namespace cmdtest
