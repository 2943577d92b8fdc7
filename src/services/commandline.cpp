#include "commandline.h"

#include "keys.h"

#include "base/filenames.h"
#include "base/privatedir.h"

#include <QFile>
#include <QObject>
#include <QLoggingCategory>
#include <QSaveFile>

#include <cerrno>
#include <pwd.h>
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

// The words of what follows "cd " as a POSIX shell splits them: blanks
// apart, '...' and "..." quoting (in double quotes a backslash escapes
// only $ ` " \\ and a line end) and a backslash before any other
// character. A word that begins with an unquoted "~" (alone or before a
// "/") starts with the home folder, "~name" with that user's. Answers
// false for an unclosed quote. Bytes: the home folder need not be text.
bool shellWords(const QString &text, QList<QByteArray> *words)
{
    QByteArray word;
    bool inWord = false;
    bool tildeAllowed = true; // at the start of a word, unquoted
    const qsizetype n = text.size();
    // The character at j (a pair of surrogates whole) as UTF-8.
    const auto take = [&](qsizetype &j) {
        if (text[j].isHighSurrogate() && j + 1 < n && text[j + 1].isLowSurrogate()) {
            word += text.mid(j, 2).toUtf8();
            ++j;
        } else {
            word += QString(text[j]).toUtf8();
        }
    };
    auto expandTilde = [&](qsizetype &i) {
        // i is at "~": the user name runs to the first "/" or blank.
        qsizetype end = i + 1;
        while (end < n && text[end] != u'/' && text[end] != u' ' && text[end] != u'\t')
            ++end;
        const QString user = text.mid(i + 1, end - i - 1);
        for (QChar c : user)
            if (c == u'\'' || c == u'"' || c == u'\\')
                return false; // "~'x'" is no user's home: taken as typed
        QByteArray home;
        if (user.isEmpty()) {
            home = qgetenv("HOME");
            if (home.isEmpty())
                if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
                    home = pw->pw_dir;
        } else if (const passwd *pw = ::getpwnam(user.toLocal8Bit().constData()); pw && pw->pw_dir) {
            home = pw->pw_dir;
        }
        if (home.isEmpty())
            return false;
        word += home;
        i = end - 1;
        return true;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u' ' || c == u'\t') {
            if (inWord)
                words->append(word);
            word.clear();
            inWord = false;
            tildeAllowed = true;
            continue;
        }
        const bool startOfWord = !inWord;
        inWord = true;
        if (c == u'~' && startOfWord && tildeAllowed && expandTilde(i)) {
            tildeAllowed = false;
            continue;
        }
        tildeAllowed = false;
        if (c == u'\'') {
            const qsizetype close = text.indexOf(u'\'', i + 1);
            if (close < 0)
                return false;
            word += text.mid(i + 1, close - i - 1).toUtf8();
            i = close;
        } else if (c == u'"') {
            qsizetype j = i + 1;
            for (; j < n && text[j] != u'"'; ++j) {
                if (text[j] == u'\\' && j + 1 < n
                    && (text[j + 1] == u'$' || text[j + 1] == u'`' || text[j + 1] == u'"' || text[j + 1] == u'\\'
                        || text[j + 1] == u'\n'))
                    ++j;
                take(j);
            }
            if (j >= n)
                return false;
            i = j;
        } else if (c == u'\\' && i + 1 < n) {
            ++i;
            take(i);
        } else {
            take(i);
        }
    }
    if (inWord)
        words->append(word);
    return true;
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

    // What the user typed is text, read as the shell reads one word (its
    // quoting, "~"); several words, or an unclosed quote, are the typed text
    // as one name ("cd my folder"). The panel's folder is joined as bytes.
    const QString typed = entry.mid(3);
    QString shown = typed;
    QByteArray rest = QFile::encodeName(typed);
    const auto joined = [&](const QByteArray &path) {
        if (path.startsWith('/'))
            return path;
        return panelPath == "/" ? panelPath + path : panelPath + '/' + path;
    };
    if (QList<QByteArray> words; shellWords(typed, &words) && words.size() == 1 && words.first() != rest) {
        rest = words.first();
        shown = fileNames::displayText(rest);
    }
    const QByteArray target = joined(rest);

    auto keep = [&](const QString &reason) {
        // Not a folder, but a command line for the shell: run as typed.
        if (hasShellSyntax(typed) && panelMode == LocalFolderMode)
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
