#pragma once
// What the main window's command line does with an entry, apart from the
// field itself: an entry that begins with "cd " (any letter case) moves the
// active panel; everything else runs in a new terminal session whose shell
// starts in the panel's folder through the start file ".panefluxbash" in the
// private per-user folder.
#include "base/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace pf {

// What the command line needs of the terminal. The terminal installs its own
// implementation; until then `current()` answers that no terminal exists.
class TerminalService {
public:
    virtual ~TerminalService() = default;
    // Opens a new session in the front terminal window (a new window when
    // there is none) that runs `program` with `arguments` as its only child,
    // started in the home folder and closed when the program ends; then
    // types `input` into it unless it is empty.
    virtual Result<void> openSession(const QString &program, const QStringList &arguments, const QString &input) = 0;

    static TerminalService &current();
    // Not owned; nullptr restores the "no terminal" service. Main thread.
    static void setCurrent(TerminalService *service);
};

class CommandLine {
public:
    // Panel modes as `MyTableView::panelMode` answers them.
    static constexpr int LocalFolderMode = 0;
    static constexpr int DrivesMode = 1;

    enum class Action {
        ShowFolder,    // show `folder` in the active panel and empty the line
        KeepEntry,     // a "cd " whose target is no folder: the entry stays, `reason` says why
        RunInTerminal, // everything else
    };
    struct Decision {
        Action action;
        QByteArray folder; // ShowFolder only: the resolved, canonical folder
        QString reason;    // KeepEntry only: why nothing moved, for the window to say
    };

    // `panelPath` is the active panel's folder as its exact bytes (":DRIVES"
    // in the drives list). "cd" takes the rest of the entry as a path,
    // relative to the panel's folder unless it begins with "/", read as
    // the shell reads one word: its quotes and backslashes, and "~" or
    // "~name" at its start for a home folder. A rest that the shell would
    // split into several words is taken whole ("cd my folder"). When the rest names no folder but holds what the shell reads
    // as more than a path ("cd src && make", "cd x; ls", a pipe, a
    // redirection, a substitution), the whole entry is a shell command and
    // runs in the terminal, which starts in the panel's folder.
    static Decision decide(const QString &entry, const QByteArray &panelPath, int panelMode);

    // POSIX single-quoting: the result is one shell word whose value is
    // exactly `bytes`, whatever they contain.
    static QByteArray shellQuote(const QByteArray &bytes);

    // The start file's content: one line that changes to the panel's folder
    // when the panel shows a readable local folder, else nothing. A path
    // inside a mounted file system is never taken as a local folder.
    static QByteArray startFileContents(const QString &panelPath, int panelMode);
    // The same for the folder's exact bytes (a name that is not UTF-8).
    static QByteArray startFileContents(const QByteArray &panelPath, int panelMode);
    // Where the start file lives: the private per-user folder (never the
    // panel's folder, where anyone may have left a file of that name).
    static Result<QString> startFileFolder();
    // Rewrites "<folder>/.panefluxbash" as a whole, atomically.
    static Result<void> writeStartFile(const QString &folder, const QString &panelPath, int panelMode);
    // The same with the contents given.
    static Result<void> writeStartFileContents(const QString &folder, const QByteArray &contents);

    // The bytes as one printf "%b" argument: every byte that is not
    // printable ASCII, and every backslash, as "\xHH".
    static QByteArray printfEscaped(const QByteArray &bytes);

    // The "Run Terminal Command" road: writes the start file into folder
    // and opens the shell "bash -rcfile <folder>/.panefluxbash" by absolute
    // path, typing the entry and a newline into it unless the entry is
    // empty. panelPath: the panel's folder as its exact bytes. A typed
    // command runs in the panel's folder or not at all: a local folder that
    // cannot be entered, or a panel that shows no local folder (other than
    // the drives list), is an error; when the start file cannot be written
    // (a refused private folder, a full disk) the shell is led into the
    // folder by its arguments instead.
    static Result<void> runInTerminal(const QString &entry, const QByteArray &panelPath, int panelMode,
                                      const QString &folder, TerminalService &terminal);
};

} // namespace pf
