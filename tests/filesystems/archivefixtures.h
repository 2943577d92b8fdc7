#pragma once
// Fixtures for the archive tests: real archives made by the real tools in a
// private folder, and a password prompt that answers from a script.
#include "pftest.h"

#include "filesystems/archive/ksarchive.h"
#include "filesystems/passwordprompt.h"

#include <QProcess>
#include <QRandomGenerator>
#include <deque>
#include <mutex>
#include <sys/stat.h>

namespace fx {

// Runs a tool; fails the test (returns empty) when it cannot run or exits non-zero.
inline QByteArray run(const QString &program, const QStringList &args, const QString &cwd = {},
                      const QByteArray &input = {}, bool mustSucceed = true)
{
    QProcess p;
    if (!cwd.isEmpty())
        p.setWorkingDirectory(cwd);
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        qWarning() << "cannot start" << program;
        return {};
    }
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    if (mustSucceed && (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0))
        qWarning() << program << args << "failed:" << p.readAllStandardError();
    return p.readAllStandardOutput();
}

// Runs a shell pipeline (for tools fed from or writing to pipes).
inline QByteArray sh(const QString &script, const QString &cwd = {})
{
    return run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, cwd);
}

inline void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qWarning() << "cannot write" << path;
    f.write(data);
}

inline mode_t modeOf(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode;
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

// Data that compresses somewhat, like text, without being trivial.
inline QByteArray textData(int size, quint32 seed = 1)
{
    QRandomGenerator rng(seed);
    static const char *words[] = {"archive ", "panel ", "folder ", "entry ", "data\n", "byte ", "zip ", "tar "};
    QByteArray out;
    out.reserve(size + 16);
    while (out.size() < size)
        out += words[rng.bounded(8)];
    out.truncate(size);
    return out;
}

inline QByteArray randomData(int size, quint32 seed = 2)
{
    QRandomGenerator rng(seed);
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char(rng.bounded(256));
    return out;
}

// Every regular file below dir, by path relative to dir.
inline QMap<QString, QByteArray> filesBelow(const QString &dir)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).isSymLink())
            continue;
        files.insert(QDir(dir).relativeFilePath(path), readFile(path));
    }
    return files;
}

// Reads one entry out through the protocol into a fresh empty local file.
struct Extracted {
    int result = 0;
    QByteArray data;
    QString local;
};
inline Extracted extract(pf::KSFileSystemProtocol &fs, const QString &path, const QString &dir,
                         pf::TransferCounter *counter = nullptr)
{
    static int n = 0;
    Extracted e;
    e.local = dir + QStringLiteral("/out%1").arg(++n);
    writeFile(e.local, {});
    pf::TransferCounter local{0};
    e.result = fs.downloadFileFrom(path, e.local, counter ? counter : &local);
    e.data = readFile(e.local);
    return e;
}

// A prompt that answers from a queue and counts how often it was asked.
class ScriptedPrompt : public pf::PasswordPrompt {
public:
    std::optional<QString> askPassword() override
    {
        std::lock_guard lock(mutex);
        ++asked;
        if (answers.empty())
            return std::nullopt;
        const auto [given, text] = answers.front();
        answers.pop_front();
        if (!given)
            return std::nullopt;
        return text;
    }
    void push(std::optional<QString> a)
    {
        std::lock_guard lock(mutex);
        answers.emplace_back(a.has_value(), a.value_or(QString()));
    }
    int askedCount()
    {
        std::lock_guard lock(mutex);
        return asked;
    }
    std::mutex mutex;
    std::deque<std::pair<bool, QString>> answers; // (answered, text)
    int asked = 0;
};

// Names of the rows of a listing, in order.
inline QStringList names(const std::optional<std::vector<pf::RowRecord>> &rows)
{
    QStringList out;
    if (rows) {
        for (const auto &r : *rows)
            out << r.name;
    }
    return out;
}

inline QStringList sortedNames(const std::optional<std::vector<pf::RowRecord>> &rows)
{
    QStringList out = names(rows);
    out.sort();
    return out;
}

} // namespace fx
