// An archive test plug-in over a trivial text format, extension "tpa": the
// first line is "TPA1", every further line "path<TAB>content" (a path ending
// in "/" is a folder). A file whose first line is "THROW" makes the plug-in
// throw, as a faulty plug-in would.
#include "memoryfilesystem.h"
#include "paneflux/plugininterfaces.h"

#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace {

// Parses a small tab-separated text format into an in-memory folder tree that can be browsed
// read-only, and packs and unpacks the same format on disk. Principal hands out its ArchiveClass,
// whose initWithArchiveAtPath builds a fresh TpaArchive for one file. From then on listings,
// attributes and downloads are forwarded to that object's memory file system, while changes are
// refused with false or -1. Packing and unpacking work straight on files and need no TpaArchive.
// Certain names and contents raise std::runtime_error, so callers have to be ready to catch it.
class TpaArchive final : public pf::KSArchivePanefluxPlugin {
public:
    pftest::MemoryFileSystem fs;

    QString identifier() const override { return fs.identifier(); }
    void setIdentifier(const QString &id) override { fs.setIdentifier(id); }
    QString description() const override { return QStringLiteral("Test archive"); }
    QString realPathToFileSystem() const override { return fs.realPathToFileSystem(); }
    QString fileSystemIcon() const override { return fs.fileSystemIcon(); }
    bool allowsSharedAccess() const override { return fs.allowsSharedAccess(); }
    bool shouldHaveMountpoint() const override { return fs.shouldHaveMountpoint(); }
    void setCurrentDirectory(const QString &p) override { fs.setCurrentDirectory(p); }
    QString currentDirectory() const override { return fs.currentDirectory(); }
    std::optional<std::vector<pf::RowRecord>> directoryContentsAtPath(const QString &p) override
    {
        // Matches the word anywhere in the path, so an archive with a folder "explode/" opens
        // normally and throws only when that folder, or something below it, is listed.
        if (p.contains(QStringLiteral("explode")))
            throw std::runtime_error("listing exploded");
        return fs.directoryContentsAtPath(p);
    }
    std::optional<pf::RowRecord> getAttributesForItemAtPath(const QString &p) override
    {
        return fs.getAttributesForItemAtPath(p);
    }
    bool isReadablePath(const QString &p) override { return fs.isReadablePath(p); }
    bool isWritablePath(const QString &) override { return false; }
    bool renamePath(const QString &, const QString &) override { return false; }
    bool deletePath(const QString &) override { return false; }
    bool createDirectory(const QString &) override { return false; }
    int downloadFileFrom(const QString &p, const QString &local, pf::TransferCounter *c) override
    {
        return fs.downloadFileFrom(p, local, c);
    }
    int uploadFileTo(const QString &, const QString &, pf::TransferCounter *) override { return -1; }
    void resetAbortFlag() override { fs.resetAbortFlag(); }
    void abortAction() override { fs.abortAction(); }
    bool isAborted() const override { return fs.isAborted(); }
    QString lastError() const override { return fs.lastError(); }
    bool isBusy() const override { return false; }
    void closeFileSystem() override {}
    void addFiles(const QStringList &, const QString &) override {}
    bool getFiles(const QStringList &, const QString &) override { return true; }
};

// Holds no state of its own: one instance can open many archives, each call giving a separate
// TpaArchive with its own tree.
class ArchiveClass final : public pf::KSArchivePluginClass {
public:
    QStringList formats() const override { return {QStringLiteral("TPA")}; } // lower-cased by the host
    QString defaultExtension() const override { return QStringLiteral("tpa"); }
    bool supportsFileSystemProtocol() const override { return true; }
    std::shared_ptr<pf::KSArchivePanefluxPlugin> initWithArchiveAtPath(const QString &path) override
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return nullptr;
        // Reads at most 1048576 bytes, so entries beyond that do not appear in the tree. An empty
        // file still splits into one empty line, which fails the "TPA1" test below and gives a
        // null result.
        const QList<QByteArray> lines = f.read(1 << 20).split('\n');
        if (lines.value(0) == "THROW")
            throw std::runtime_error("this archive makes the plug-in throw");
        if (lines.value(0) != "TPA1")
            return nullptr;
        auto a = std::make_shared<TpaArchive>();
        a->fs.realPath = path;
        for (int i = 1; i < lines.size(); ++i) {
            // Only the first tab separates, so content may hold further tabs. For
            // "inside.txt<TAB>hi" the tab is at 10: left(10) is the name and mid(11) is "hi".
            // Without a tab the whole line is the name and the content is empty.
            const int tab = lines[i].indexOf('\t');
            const QString name = QString::fromUtf8(tab < 0 ? lines[i] : lines[i].left(tab));
            // The newline that ends the last entry leaves an empty last element after the split;
            // it is dropped here, as is a line that starts with a tab.
            if (name.isEmpty())
                continue;
            // Names in the text are relative, the tree's paths absolute: "docs/" becomes the
            // folder "/docs/" with its trailing slash kept. Any content after a folder's tab is
            // ignored.
            if (name.endsWith(QLatin1Char('/')))
                a->fs.addFolder(QLatin1Char('/') + name);
            else
                a->fs.addFile(QLatin1Char('/') + name, tab < 0 ? QByteArray() : lines[i].mid(tab + 1));
        }
        return a;
    }
    // Files only, by their names; an archive named "throw.tpa" makes the
    // plug-in throw.
    void createArchiveWith(const QStringList &paths, const QString &archivePath) override
    {
        // Checked before the output is opened, so this failure leaves no archive behind and does
        // not touch an existing one.
        if (QFileInfo(archivePath).fileName() == QLatin1String("throw.tpa"))
            throw std::runtime_error("cannot pack this");
        QByteArray out = "TPA1\n";
        for (const QString &p : paths) {
            QFile f(p);
            // A newline ends an entry, so newlines inside the content become spaces: "a.txt"
            // holding "x", newline, "y" is written as "a.txt<TAB>x y". Paths that cannot be opened
            // are left out. Only the file name is kept, so two files of the same name from
            // different folders give two entries with equal names.
            if (f.open(QIODevice::ReadOnly))
                out += QFileInfo(p).fileName().toUtf8() + '\t' + f.readAll().replace('\n', ' ') + '\n';
        }
        QFile a(archivePath);
        if (a.open(QIODevice::WriteOnly | QIODevice::Truncate))
            a.write(out);
    }
    int unpackArchive(const QString &archivePath, const QString &destination) override
    {
        QFile a(archivePath);
        // Two kinds of failure are told apart: a file that cannot be opened gives a result code,
        // one with the wrong first line throws.
        if (!a.open(QIODevice::ReadOnly))
            return pf::UnpackResult::Failed;
        const QList<QByteArray> lines = a.readAll().split('\n');
        if (lines.value(0) != "TPA1")
            throw std::runtime_error("not a TPA archive");
        for (int i = 1; i < lines.size(); ++i) {
            const int tab = lines[i].indexOf('\t');
            const QString name = QString::fromUtf8(lines[i].left(tab));
            // Only flat names that have a tab are unpacked. A tab at -1 (none) or 0 (empty name)
            // skips the line, and any slash skips folders and nested entries, so what is written
            // lands directly in the destination; "../x" would otherwise end up beside it.
            if (tab <= 0 || name.contains(QLatin1Char('/')) || name == QLatin1String("..") || name == QLatin1String("."))
                continue;
            QFile f(destination + QLatin1Char('/') + name);
            // NewOnly fails when the file exists, so nothing already in the destination is
            // overwritten, and of two entries with the same name the first one wins.
            if (f.open(QIODevice::NewOnly))
                f.write(lines[i].mid(tab + 1));
        }
        return pf::UnpackResult::Done;
    }
};

class Principal final : public QObject, public pf::KSPanefluxPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PANEFLUX_PLUGIN_IID)
    Q_INTERFACES(pf::KSPanefluxPlugin)
public:
    QString plugInName() const override { return QStringLiteral("TestArchive"); }
    quint32 interfaceVersion() const override { return 1; }
    QString authorName() const override { return QStringLiteral("Paneflux tests"); }
    QString pluginDescription() const override { return QStringLiteral("Opens .tpa test archives"); }
    QString menuItemString() const override { return QStringLiteral("TestArchive"); }
    int pluginType() const override { return pf::ArchivePluginKind; }
    // Points at a member, so the caller must not delete it and may use it only while this
    // Principal lives.
    pf::KSPluginClass *pluginClass() override { return &m_class; }

private:
    ArchiveClass m_class;
};

} // namespace

#include "testarchive.moc"
