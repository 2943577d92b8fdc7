#include "commandline.h"

#include "keys.h"

#include "base/privatedir.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>

#include <cerrno>
#include <cstdlib>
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

} // namespace

TerminalService &TerminalService::current()
{
    return g_terminal ? *g_terminal : static_cast<TerminalService &>(g_noTerminal);
}

void TerminalService::setCurrent(TerminalService *service)
{
    g_terminal = service;
}

CommandLine::Decision CommandLine::decide(const QString &entry, const QString &panelPath, int panelMode)
{
    const bool isCd = entry.left(3).toLower() == QLatin1String("cd ");
    if (!isCd || (panelMode != LocalFolderMode && panelMode != DrivesMode))
        return {Action::RunInTerminal, {}};

    const QString rest = entry.mid(3);
    QString target;
    if (rest.startsWith(QLatin1Char('/')))
        target = rest;
    else if (panelPath == QLatin1String("/"))
        target = panelPath + rest;
    else
        target = panelPath + QLatin1Char('/') + rest;

    // A base that is no folder path (the drives list's ":DRIVES") must not
    // resolve against the process's current folder.
    if (!target.startsWith(QLatin1Char('/')))
        return {Action::KeepEntry, {}};

    char *resolved = ::realpath(QFile::encodeName(target).constData(), nullptr);
    if (!resolved)
        return {Action::KeepEntry, {}};
    const QByteArray canonical(resolved);
    std::free(resolved);
    if (!isDirectory(canonical))
        return {Action::KeepEntry, {}};
    return {Action::ShowFolder, QFile::decodeName(canonical)};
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
    return "cd -- " + shellQuote(path) + '\n';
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

Result<void> CommandLine::runInTerminal(const QString &entry, const QString &panelPath, int panelMode,
                                        const QString &folder, TerminalService &terminal)
{
    const QString input = entry.isEmpty() ? QString() : entry + QLatin1Char('\n');
    if (auto written = writeStartFile(folder, panelPath, panelMode); !written) {
        qCWarning(lcCommandLine) << "could not write the shell start file:" << written.error().message;
        // A relative name would be looked up in whatever folder the shell
        // starts in: no start file then.
        return terminal.openSession(QStringLiteral("bash"), {}, input);
    }
    return terminal.openSession(QStringLiteral("bash"),
                                {QStringLiteral("-rcfile"), folder + QLatin1Char('/') + appkeys::ShellStartFileName},
                                input);
}

} // namespace pf
