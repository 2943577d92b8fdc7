#include "toolrun.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcArchiveTools, "pf.archive.tools")

namespace pf {

Fd &Fd::operator=(Fd &&o) noexcept
{
    if (this != &o) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = o.release();
    }
    return *this;
}

Fd::~Fd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int Fd::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

QString fdPath(int fd)
{
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

QString fdPath(int fd, const QByteArray &name)
{
    // Only names we made ourselves (ASCII) are joined this way.
    return fdPath(fd) + QLatin1Char('/') + QString::fromLatin1(name);
}

namespace {

// Counts what the tools list: 1 per folder and 1 per other item, never
// following links. Folders deeper than this are counted as one item: the
// count only feeds the progress bar.
constexpr int kMaxDepth = 256;

quint64 countIn(int dirFd, const std::atomic<bool> &stop, int depth)
{
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    quint64 n = 0;
    while (!stop.load(std::memory_order_relaxed)) {
        errno = 0;
        const dirent *e = ::readdir(dir);
        if (!e)
            break;
        const char *name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        ++n;
        bool isDir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st {};
            isDir = ::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (isDir && depth < kMaxDepth) {
            const int sub = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0)
                n += countIn(sub, stop, depth + 1);
        }
    }
    ::closedir(dir);
    return n;
}

} // namespace

quint64 countArchiveItems(int dirFd, const std::vector<QByteArray> &names, const std::atomic<bool> &stop)
{
    quint64 n = 0;
    for (const QByteArray &name : names) {
        if (stop.load())
            break;
        ++n;
        const int sub = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0)
            n += countIn(sub, stop, 1);
    }
    return n;
}

namespace {

// How far the process has read its standard input, from the kernel's view
// of the descriptor; -1 when unknown.
qint64 inputPosition(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/fdinfo/0").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray data = f.read(4096);
    for (const QByteArray &line : data.split('\n')) {
        if (line.startsWith("pos:")) {
            bool ok = false;
            const qint64 v = line.mid(4).trimmed().toLongLong(&ok);
            return ok ? v : -1;
        }
    }
    return -1;
}

// A line of tar's in words: bsdtar ends some with the error number it did
// not have ("Unknown error -1") or names none ("(null)").
QString tarLineInWords(QString l)
{
    static const QLatin1String noNumber(": Unknown error -1");
    if (l.endsWith(noNumber))
        l.chop(noNumber.size());
    // "Error opening archive: (null)", "m/a: (null): Success"
    if (const qsizetype none = l.indexOf(QLatin1String(": (null)")); none >= 0)
        l = l.left(none) + QCoreApplication::translate("ArchiveTools", ": the archive is damaged or cut short.");
    // A refusal bsdtar follows with the error number that had nothing to do
    // with it: ": Success", or ": No such file or directory" after its own
    // sentence. Each refusal it makes is said in words.
    static const QLatin1String success(": Success");
    if (l.endsWith(success))
        l.chop(success.size());
    static const QLatin1String noFile(".: No such file or directory");
    if (l.endsWith(noFile))
        l.chop(noFile.size() - 1);
    const auto tr = [](const char *text) { return QCoreApplication::translate("ArchiveTools", text); };
    if (const qsizetype at = l.indexOf(QLatin1String(": Cannot extract through symlink ")); at > 0)
        l = l.left(at) + tr(": not written: its path leads through a symbolic link of the archive, which could "
                            "write it outside the folder.");
    else if (const qsizetype hard = l.indexOf(QLatin1String(": Hard-link target '"));
             hard > 0 && l.endsWith(QLatin1String("' does not exist.")))
        l = l.left(hard) + tr(": not written: it is a hard link to \u201c%1\u201d, which was not written.")
                               .arg(l.mid(hard + 20).chopped(17));
    else if (l.endsWith(QLatin1String(": Path contains '..'")))
        l = l.chopped(20) + tr(": not written: its name leads out of the folder (\u201c..\u201d).");
    for (const char *format : {"gzip", "bzip2", "xz", "lzma", "zstd", "lz4"}) {
        const QString cut = QStringLiteral("truncated %1 input").arg(QLatin1String(format));
        if (l.endsWith(cut)) {
            l = l.chopped(cut.size())
                + QCoreApplication::translate("ArchiveTools", "the archive is cut short: its %1 data ends too soon.")
                      .arg(QLatin1String(format));
            break;
        }
    }
    return l;
}

// What gunzip and bunzip2 say, in words: a stream cut short, data that is
// not theirs. Other lines stay as the tool wrote them.
QString decompressorTextInWords(const QString &text)
{
    const auto tr = [](const char *s) { return QCoreApplication::translate("ArchiveTools", s); };
    if (text.contains(QLatin1String(": unexpected end of file")))
        return tr("The file is cut short: its gzip data ends too soon.");
    if (text.contains(QLatin1String("Compressed file ends unexpectedly")))
        return tr("The file is cut short: its bzip2 data ends too soon.");
    if (text.contains(QLatin1String(": not in gzip format")))
        return tr("The file holds no gzip data.");
    if (text.contains(QLatin1String("data integrity (CRC) error")) || text.contains(QLatin1String(": invalid compressed data")))
        return tr("The file is damaged: its data does not decompress.");
    return text;
}

QString stripTarPrefix(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &l : lines) {
        for (const QLatin1String prefix : {QLatin1String("/usr/bin/tar:"), QLatin1String("tar:"), QLatin1String("bsdtar:")}) {
            if (l.startsWith(prefix)) {
                l = l.mid(prefix.size()).trimmed();
                break;
            }
        }
        l = tarLineInWords(l);
    }
    return lines.join(QLatin1Char('\n')).trimmed();
}

} // namespace

struct ToolRun::Counting {
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::atomic<quint64> result{0};
    std::thread thread;
    ~Counting()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }
};

ToolRun::ToolRun(ToolFeedback *feedback) : m_feedback(feedback) {}

ToolRun::~ToolRun() = default;

void ToolRun::setItemsToProcess(quint64 n)
{
    m_itemsToProcess = n;
    m_feedback->setMaxValue(double(n));
}

void ToolRun::setInputTotal(quint64 bytes)
{
    m_inputTotal = bytes;
    m_feedback->setMaxValue(double(bytes));
}

void ToolRun::startCounting(int dirFd, const std::vector<QByteArray> &names)
{
    const int fd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return;
    m_counting = std::make_unique<Counting>();
    Counting *c = m_counting.get();
    c->thread = std::thread([c, fd, names] {
        c->result = countArchiveItems(fd, names, c->stop);
        ::close(fd);
        c->done = true;
    });
}

int ToolRun::displayError(const QString &text)
{
    if (m_errorRet == 3)
        return 3;
    m_errorRet = m_feedback->displayError(text);
    qCInfo(lcArchiveTools, "ret = %d", m_errorRet);
    return m_errorRet;
}

void ToolRun::abortAction()
{
    m_shouldContinue = false;
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        m_kill->start();
    }
}

RunStatus ToolRun::run(const ToolCommand &command, Progress progress)
{
    if (!m_shouldContinue)
        return RunStatus::Stopped;
    m_done = false;
    m_failure.clear();
    m_lines = 0;
    m_promptShown = false;
    m_stopAnswered = false;
    m_errorTail.clear();
    m_outputTail.clear();
    m_pendingErrors.clear();
    m_errorPiece.clear();
    m_gathered.clear();
    m_gatheredMore = 0;
    m_warningLines = command.warningLines;
    m_endLines = command.endLines;
    m_endLeftToCaller = false;
    m_warnings = 0;
    m_tarErrors = command.tarErrors;
    m_errorsAtEnd = command.errorsAtEnd;
    m_workingDirFd = command.workingDirFd;
    m_linkTimesAreNotes = command.linkTimesAreNotes && command.errorsAtEnd && command.tarErrors;
    m_linkTimes.clear();
    m_program = command.program;
    m_lastShown.invalidate();

    QStringList printable{command.program};
    printable += command.arguments;
    qCInfo(lcArchiveTools).noquote() << printable.join(QLatin1Char(' '));

    QProcess process;
    QTimer poll;
    QTimer kill;
    QEventLoop loop;
    m_process = &process;
    m_poll = &poll;
    m_kill = &kill;
    m_loop = &loop;

    if (command.stdinFd >= 0 || command.stdinData.isEmpty())
        process.setStandardInputFile(QProcess::nullDevice());
    if (command.stdoutFd >= 0)
        process.setStandardOutputFile(QProcess::nullDevice());

    const int cwd = command.workingDirFd;
    const int in = command.stdinFd;
    const int out = command.stdoutFd;
    const std::vector<int> pass = command.passFds;
    const pid_t parent = ::getpid();
    // In the child, before exec: no allocation here. A session of its own
    // keeps the tool away from any terminal (unzip would ask for a password
    // there and wait). The tool ends with the program: a tool left writing
    // on its own after the program was killed would go on filling a file
    // nobody will ever use. (The signal follows the thread that started the
    // child: the main thread, which lives as long as the program.)
    process.setChildProcessModifier([cwd, in, out, pass, parent] {
        ::setsid();
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ::_exit(127);
        for (int fd : pass)
            ::fcntl(fd, F_SETFD, 0);
        if (cwd >= 0 && ::fchdir(cwd) != 0)
            ::_exit(127);
        if (in >= 0 && ::dup2(in, 0) < 0)
            ::_exit(127);
        if (out >= 0 && ::dup2(out, 1) < 0)
            ::_exit(127);
    });

    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [this] { readOutput(); });
    QObject::connect(&process, &QProcess::readyReadStandardError, &process, [this] { readErrors(); });
    QObject::connect(&process, &QProcess::finished, &process, [this] { finish(); });
    QObject::connect(&process, &QProcess::errorOccurred, &process, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            m_failure = QCoreApplication::translate("ArchiveTools", "Cannot start %1: %2")
                            .arg(m_program, m_process->errorString());
            finish();
        }
    });
    kill.setSingleShot(true);
    kill.setInterval(3000);
    QObject::connect(&kill, &QTimer::timeout, &process, [&process] {
        if (process.state() != QProcess::NotRunning)
            process.kill();
    });
    if (progress == Progress::InputBytes) {
        poll.setInterval(1000);
        QObject::connect(&poll, &QTimer::timeout, &process, [this] { pollInput(); });
    }

    process.start(command.program, command.arguments);
    if (!m_done && process.waitForStarted(-1)) {
        if (!command.stdinData.isEmpty() && command.stdinFd < 0) {
            process.write(command.stdinData);
            process.closeWriteChannel();
        }
        if (progress == Progress::InputBytes)
            poll.start();
        if (!m_shouldContinue)
            abortAction();
        if (!m_done)
            loop.exec();
    } else if (!m_done) {
        m_failure = QCoreApplication::translate("ArchiveTools", "Cannot start %1: %2")
                        .arg(command.program, process.errorString());
    }
    poll.stop();
    kill.stop();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(-1);
    }
    // The count walks the tree the tool has just read: it is done or about
    // to be.
    if (m_counting && m_counting->thread.joinable()) {
        if (!m_shouldContinue)
            m_counting->stop = true;
        m_counting->thread.join();
    }
    // What the tool wrote just before it ended.
    readOutput();
    showLines(true);
    readErrors(true);
    if (progress == Progress::InputBytes && m_inputTotal > 0 && m_shouldContinue)
        m_feedback->setValue(double(m_inputTotal));
    const bool crashed = process.exitStatus() == QProcess::CrashExit;
    const int code = process.exitCode();
    m_process = nullptr;
    m_poll = nullptr;
    m_kill = nullptr;

    if (!m_failure.isEmpty()) {
        displayError(m_failure);
        return RunStatus::Failed;
    }
    if (m_stopAnswered || !m_shouldContinue)
        return RunStatus::Stopped;
    if (!crashed && code == 0)
        return RunStatus::Finished;
    if (!crashed && code == 1 && m_warnings > 0 && m_gatheredMore == 0
        && std::all_of(m_gathered.cbegin(), m_gathered.cend(), [](const QString &l) {
               return l == QLatin1String("Error exit delayed from previous errors.");
           })) {
        qCInfo(lcArchiveTools) << "only warnings:" << m_warnings;
        return RunStatus::Finished;
    }
    if (!crashed && code == 1 && !m_endLines.isEmpty() && !m_gathered.isEmpty() && m_gatheredMore == 0
        && std::all_of(m_gathered.cbegin(), m_gathered.cend(), [this](const QString &l) {
               return l == QLatin1String("Error exit delayed from previous errors.") || m_endLines.contains(l.trimmed());
           })) {
        qCInfo(lcArchiveTools) << "only the archive's end is in question:" << m_gathered;
        m_endLeftToCaller = true;
        return RunStatus::Finished;
    }

    // A failure of the tool is never a success. When the user has already
    // seen its error texts and chose to go on, the result stays; otherwise
    // the prompt tells it now, and Stop discards the result.
    const QString tool = QFileInfo(command.program).fileName();
    m_failure = crashed ? QCoreApplication::translate("ArchiveTools", "%1 ended unexpectedly.").arg(tool)
                        : QCoreApplication::translate("ArchiveTools", "%1 ended with status %2.").arg(tool).arg(code);
    qCInfo(lcArchiveTools).noquote() << m_failure;
    if (m_promptShown || m_errorRet == 3)
        return RunStatus::Finished;
    QString text = m_failure;
    QString detail = m_errorTail.trimmed();
    if (m_errorsAtEnd && !m_gathered.isEmpty()) {
        detail = m_gathered.join(QLatin1Char('\n'));
        if (m_gatheredMore > 0)
            detail += QCoreApplication::translate("ArchiveTools", "\n(%1 more)").arg(m_gatheredMore);
    }
    if (detail.isEmpty()) {
        const QStringList lines = QString::fromUtf8(m_outputTail).trimmed().split(QLatin1Char('\n'));
        detail = lines.mid(std::max<qsizetype>(0, lines.size() - 4)).join(QLatin1Char('\n')).trimmed();
    }
    if (!detail.isEmpty())
        text += QLatin1Char('\n') + detail;
    const int answer = displayError(text);
    if (answer == 1)
        return RunStatus::Failed;
    return RunStatus::Finished;
}

void ToolRun::finish()
{
    m_done = true;
    if (m_loop)
        QMetaObject::invokeMethod(m_loop, "quit", Qt::QueuedConnection);
}

void ToolRun::readOutput()
{
    if (!m_process)
        return;
    const QByteArray data = m_process->readAllStandardOutput();
    if (data.isEmpty())
        return;
    m_lines += quint64(data.count('\n'));
    // zip writes its own errors to its standard output: the last lines are
    // kept for a failure's message.
    m_outputTail += data.right(2000);
    if (m_outputTail.size() > 2000)
        m_outputTail = m_outputTail.right(2000);
    showLines(false);
}

void ToolRun::showLines(bool force)
{
    if (m_counting && m_counting->done.exchange(false))
        setItemsToProcess(m_counting->result);
    if (m_lines == 0)
        return;
    // The window is told at most every 0.1 s: a tool listing thousands of
    // small files would otherwise flood the main thread with repaints.
    if (!force && m_lastShown.isValid() && m_lastShown.elapsed() < 100)
        return;
    m_lastShown.start();
    m_feedback->setValue(double(m_lines));
    if (m_itemsToProcess > 0) {
        const quint64 shown = std::min(m_lines + 1, m_itemsToProcess);
        m_feedback->setPercentString(QStringLiteral("%1%").arg(std::min<quint64>(100, m_lines * 100 / m_itemsToProcess)));
        m_feedback->setComplimentString(
            QCoreApplication::translate("ArchiveTools", "%1 of %2 item(s)").arg(shown).arg(m_itemsToProcess));
    } else {
        m_feedback->setComplimentString(QCoreApplication::translate("ArchiveTools", "%1 item(s)").arg(m_lines));
    }
}

void ToolRun::pollInput()
{
    if (!m_process || m_inputTotal == 0)
        return;
    const qint64 pos = inputPosition(m_process->processId());
    if (pos < 0)
        return;
    m_feedback->setValue(double(pos));
    m_feedback->setPercentString(QStringLiteral("%1%").arg(std::min<qint64>(100, pos * 100 / qint64(m_inputTotal))));
}

void ToolRun::readErrors(bool ended)
{
    if (!m_process)
        return;
    QByteArray data = m_errorPiece + m_process->readAllStandardError();
    m_errorPiece.clear();
    if (!ended) {
        const qsizetype end = data.lastIndexOf('\n') + 1;
        // A line without end is held back, but never without bound.
        if (end < data.size() && data.size() - end < 4096) {
            m_errorPiece = data.mid(end);
            data.truncate(end);
        }
    }
    data = withoutLinkTimes(data);
    if (data.isEmpty())
        return;
    QString text = QString::fromUtf8(data);
    if (m_prompting) {
        // One prompt at a time: what arrives meanwhile waits for the answer.
        m_pendingErrors << text;
        return;
    }
    handleErrorText(text);
    while (!m_pendingErrors.isEmpty() && !m_prompting)
        handleErrorText(m_pendingErrors.takeFirst());
}

QByteArray ToolRun::withoutLinkTimes(const QByteArray &data)
{
    static const QByteArray said = QByteArrayLiteral(": Can't restore time: ");
    if (!m_linkTimesAreNotes || m_workingDirFd < 0 || !data.contains(said))
        return data;
    QByteArray kept;
    for (const QByteArray &line : data.split('\n')) {
        const qsizetype at = line.indexOf(said);
        QByteArray name = at > 0 ? line.left(at) : QByteArray();
        for (const char *prefix : {"bsdtar: ", "tar: "})
            if (name.startsWith(prefix)) {
                name = name.mid(qsizetype(strlen(prefix)));
                break;
            }
        // The tool names the item by its bytes, relative to its working
        // folder. Only looked at, never followed: anything but a link keeps
        // its line as an error.
        struct stat st;
        if (!name.isEmpty() && ::fstatat(m_workingDirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISLNK(st.st_mode)) {
            ++m_warnings;
            if (m_linkTimes.size() < 30)
                m_linkTimes << name;
            qCInfo(lcArchiveTools).noquote() << QString::fromUtf8(line);
            continue;
        }
        kept += line + '\n';
    }
    if (!data.endsWith('\n'))
        kept.chop(1);
    return kept;
}

void ToolRun::handleErrorText(const QString &raw)
{
    qCInfo(lcArchiveTools).noquote() << raw.trimmed();
    const QString tool = QFileInfo(m_program).fileName();
    const bool decompressor = tool == QLatin1String("gunzip") || tool == QLatin1String("bunzip2")
                              || tool == QLatin1String("gzip") || tool == QLatin1String("bzip2");
    const QString text = m_tarErrors ? stripTarPrefix(raw) : decompressor ? decompressorTextInWords(raw) : raw;
    m_errorTail += text;
    if (m_errorTail.size() > 2000)
        m_errorTail = m_errorTail.right(2000);
    if (m_errorRet == 3 || m_stopAnswered || !m_shouldContinue)
        return;
    // Blank lines say nothing (gzip begins its message with one: alone in
    // a read, it made a prompt without words).
    if (text.trimmed().isEmpty() || (!m_tarErrors && text.contains(QLatin1String("zip warning"))))
        return;
    if (m_errorsAtEnd) {
        for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (m_warningLines.contains(line.trimmed())) {
                ++m_warnings;
                continue;
            }

            if (m_gathered.size() < 30)
                m_gathered << line;
            else
                ++m_gatheredMore;
        }
        return;
    }
    m_prompting = true;
    const int answer = displayError(text);
    m_prompting = false;
    if (answer == 1) {
        m_stopAnswered = true;
        m_pendingErrors.clear();
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            m_kill->start();
        }
        return;
    }
    m_promptShown = true;
}

} // namespace pf
