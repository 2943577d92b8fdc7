#pragma once
// Shared body of the archive fuzz targets: the input becomes an archive
// file (a memfd), is opened with one reader, and everything a panel and a
// copy would do is done with it: list every folder, ask attributes and
// sizes, and read every entry out (to /dev/null, capped, so data that
// inflates without end stays cheap), then again as a copy does, into an
// empty file in a private folder, so links are made as links (and removed
// at once). Encrypted ZIP entries get a password.
#include "filesystems/archive/ksarchive.h"
#include "filesystems/passwordprompt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

namespace archivefuzz {

class FixedPrompt : public pf::PasswordPrompt {
public:
    std::optional<QString> askPassword() override { return QStringLiteral("x"); }
};

// A private folder for the copies, made once per process.
inline const QByteArray &scratchFolder()
{
    static const QByteArray folder = [] {
        QByteArray t = QFile::encodeName(QDir::tempPath()) + "/archivefuzz-XXXXXX";
        return ::mkdtemp(t.data()) ? t : QByteArray();
    }();
    return folder;
}

inline int initialize(int *argc, char ***argv)
{
    static QCoreApplication *app = new QCoreApplication(*argc, *argv);
    (void)app;
    QLoggingCategory::setFilterRules(QStringLiteral("pf.*=false"));
    pf::PaswDilog::setPrompt(std::make_shared<FixedPrompt>());
    return 0;
}

template <typename Reader>
int run(const uint8_t *data, size_t size)
{
    const int fd = memfd_create("archive", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (size && ::write(fd, data, size) != ssize_t(size)) {
        ::close(fd);
        return 0;
    }
    const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
    {
        auto opened = pf::KSArchive::initWithArchiveAtPath<Reader>(path);
        if (opened) {
            auto archive = opened.value();
            archive->setOutputLimit(16 << 20);
            const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            const auto &tree = archive->tree();
            (void)archive->sizeOfPath(QStringLiteral("/"));
            for (int i = 0; i < tree.nodeCount(); ++i) {
                const auto &node = tree.node(i);
                (void)archive->directoryContentsAtPath(node.path());
                (void)archive->getAttributesForItemAtPath(node.path());
                if (node.isEntry()) {
                    pf::TransferCounter counter{0};
                    (void)archive->extractToDescriptor(node.path(), devNull, &counter);
                    // The copy's road: the empty file first, then the whole
                    // extraction, which makes a link entry a link.
                    if (!scratchFolder().isEmpty()) {
                        const QByteArray local = scratchFolder() + "/out";
                        ::unlink(local.constData());
                        const int out = ::open(local.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                        if (out >= 0) {
                            ::close(out);
                            (void)archive->downloadFileFrom(node.path(), QString::fromLatin1(local), &counter);
                            ::unlink(local.constData());
                        }
                    }
                }
            }
            ::close(devNull);
        }
    }
    ::close(fd);
    return 0;
}

} // namespace archivefuzz
