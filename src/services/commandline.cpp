#include "commandline.h"

#include "keys.h"

#include "base/filenames.h"
#include "base/privatedir.h"

#include <QFile>
#include <QObject>
#include <QLoggingCategory>
#include <QSaveFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcCommandLine, "pf.app.commandline")

namespace pf {

namespace {

class NoTerminal final : public TerminalService {
public:
    Result<void> openSession(const QString &, const QStringList &, const QString &) override
    {
        return makeError(-1, QObject::tr("No terminal is available: the command cannot be run."));
    }
};

NoTerminal g_noTerminal;
TerminalService *g_terminal = nullptr;

bool isDirectory(const QByteArray &path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What makes a "cd" line more than a change of folder for the shell:
// a list (";", "&&", "||", "&"), a pipe, a redirection, a substitution or
// a second line.
bool hasShellSyntax(const QString &rest)
{
    for (const QChar c : rest)
        if (c == u';' || c == u'&' || c == u'|' || c == u'<' || c == u'>' || c == u'`' || c == u'\n')
            return true;
    return rest.contains(QLatin1String("$("));
}

} // namespace

TerminalService &TerminalService::current()
{
    return g_terminal ? *g_terminal : static_cast<TerminalService &>(g_noTerminal);
}

void TerminalService::setCurrent(TerminalService *service)
{
    g_terminal = service;
}

CommandLine::Decision CommandLine::decide(const QString &entry, const QByteArray &panelPath, int panelMode)
{
    const bool isCd = entry.left(3).toLower() == QLatin1String("cd ");
    if (!isCd || (panelMode != LocalFolderMode && panelMode != DrivesMode))
        return {Action::RunInTerminal, {}, {}};

    // What the user typed is text; the panel's folder is joined as bytes.
    const QByteArray rest = QFile::encodeName(entry.mid(3));
    QByteArray target;
    if (rest.startsWith('/'))
        target = rest;
    else if (panelPath == "/")
        target = panelPath + rest;
    else
        target = panelPath + '/' + rest;

    const QString shown = entry.mid(3);
    auto keep = [&](const QString &reason) {
        // Not a folder, but a command line for the shell: run as typed.
        if (hasShellSyntax(shown) && panelMode == LocalFolderMode)
            return Decision{Action::RunInTerminal, {}, {}};
        return Decision{Action::KeepEntry, {}, reason};
    };
    // A base that is no folder path (the drives list's ":DRIVES") must not
    // resolve against the process's current folder.
    if (!target.startsWith('/'))
        return keep(QObject::tr("\u201c%1\u201d is not a full path: the drives list has no folder to start from.")
                        .arg(shown));

    char *resolved = ::realpath(target.constData(), nullptr);
    if (!resolved) {
        const int err = errno;
        return keep(err == ENOENT ? QObject::tr("There is no folder \u201c%1\u201d.").arg(shown)
                                  : QObject::tr("Cannot go to \u201c%1\u201d: %2")
                                        .arg(shown, QString::fromLocal8Bit(std::strerror(err))));
    }
    const QByteArray canonical(resolved);
    std::free(resolved);
    if (!isDirectory(canonical))
        return keep(QObject::tr("\u201c%1\u201d is not a folder.").arg(shown));
    return {Action::ShowFolder, canonical, {}};
}

QByteArray CommandLine::shellQuote(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve(bytes.size() + 2);
    out += '\'';
    for (char c : bytes) {
        if (c == '\'')
            out += "'\\''"; // close the quote, an escaped quote, open again
        else
            out += c;
    }
    out += '\'';
    return out;
}

QByteArray CommandLine::startFileContents(const QString &panelPath, int panelMode)
{
    return startFileContents(QFile::encodeName(panelPath), panelMode);
}

QByteArray CommandLine::startFileContents(const QByteArray &path, int panelMode)
{
    if (panelMode != LocalFolderMode || !path.startsWith('/'))
        return {};
    if (!isDirectory(path) || ::access(path.constData(), R_OK | X_OK) != 0)
        return {};
    // A folder gone by the time the shell starts ends the shell: what was
    // typed for the folder never runs in the home folder instead.
    return "cd -- " + shellQuote(path) + " || exit\n";
}

QByteArray CommandLine::printfEscaped(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto u = uchar(c);
        if (u < 0x20 || u >= 0x7f || c == '\\')
            out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
        else
            out += c;
    }
    return out;
}

Result<QString> CommandLine::startFileFolder()
{
    return privateTempDir();
}

Result<void> CommandLine::writeStartFile(const QString &folder, const QString &panelPath, int panelMode)
{
    return writeStartFileContents(folder, startFileContents(panelPath, panelMode));
}

Result<void> CommandLine::writeStartFileContents(const QString &folder, const QByteArray &contents)
{
    if (!folder.startsWith(QLatin1Char('/')))
        return makeError(EINVAL, QStringLiteral("no folder for the shell start file"));
    QSaveFile file(folder + QLatin1Char('/') + appkeys::ShellStartFileName);
    if (!file.open(QIODevice::WriteOnly))
        return makeError(-1, file.errorString());
    if (file.write(contents) != contents.size() || !file.commit())
        return makeError(-1, file.errorString());
    return success();
}

Result<void> CommandLine::runInTerminal(const QString &entry, const QByteArray &panelPath, int panelMode,
                                        const QString &folder, TerminalService &terminal)
{
    const QString input = entry.isEmpty() ? QString() : entry + QLatin1Char('\n');
    const QByteArray contents = startFileContents(panelPath, panelMode);
    // A typed command runs in the panel's folder or not at all, never in the
    // home folder in its place. (A bare shell may start there; so does one
    // for the drives list, which has no folder.)
    if (contents.isEmpty() && !entry.isEmpty() && panelMode != DrivesMode) {
        if (panelMode == LocalFolderMode)
            return makeError(ENOENT, QObject::tr("The folder \u201c%1\u201d cannot be opened, so the command was not run.")
                                         .arg(fileNames::displayText(panelPath)));
        return makeError(EXDEV, QObject::tr("The panel does not show a folder on this computer, so the command was not run."));
    }
    auto written = writeStartFileContents(folder, contents);
    if (written)
        return terminal.openSession(QStringLiteral("bash"),
                                    {QStringLiteral("-rcfile"), folder + QLatin1Char('/') + appkeys::ShellStartFileName},
                                    input);
    qCWarning(lcCommandLine) << "could not write the shell start file:" << written.error().message;
    if (contents.isEmpty()) {
        // Nothing to change to: the shell stays in the home folder, where
        // the terminal starts it.
        return terminal.openSession(QStringLiteral("bash"), {QStringLiteral("--norc")}, input);
    }
    // No start file: a first shell changes to the folder, given as data (its
    // bytes as printf escapes, so a name that is not text passes through
    // intact and nothing of it is read as a command), and only then becomes
    // the interactive shell the typed command reaches. When the folder
    // cannot be entered the session ends without running anything.
    return terminal.openSession(QStringLiteral("bash"),
                                {QStringLiteral("-c"),
                                 QStringLiteral("cd -- \"$(printf '%b/' \"$1\")\" || exit; exec bash --norc"),
                                 QStringLiteral("bash"), QString::fromLatin1(printfEscaped(panelPath))},
                                input);
}

} // namespace pf
