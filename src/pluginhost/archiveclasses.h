#pragma once
// The archive classes that open a file as a browsable archive, chosen by
// the file's extension. The built-in classes come first, then the archive
// plug-ins (PluginFinder).
#include "base/result.h"
#include "panels/ksfilesystemprotocol.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace pf {

struct ArchiveClass {
    QString name;              // the class name ("ZIPArchive")
    QStringList extensions;    // what the lookup matches, exactly as written
    QStringList formats;       // the class's own `formats`
    QString defaultExtension;
    bool supportsFileSystemProtocol = true;
    // Opens the archive; the error says why it cannot be browsed.
    std::function<Result<std::shared_ptr<KSFileSystemProtocol>>(const QString &path)> open;
    // An archive plug-in's unpackArchive:to: (empty for the built-in
    // classes, which the system's archivers unpack): an UnpackResult; error
    // says why when the host has to tell it (the plug-in threw), and stays
    // empty when the plug-in has told the user itself.
    std::function<int(const QString &archive, const QString &destination, QString *error)> unpack;
};

// Built-in classes in lookup order: tar, gzip, ZIP, bzip2.
const std::vector<ArchiveClass> &builtInArchiveClasses();

// The class that opens the file (PluginFinder::sharedInstance()'s lookup):
// the built-in table by the extension as written (case-sensitive, so "a.ZIP"
// is not opened by the ZIP class), then the archive plug-ins by the
// lower-cased extension. Nothing when no class claims it.
const ArchiveClass *findArchivePluginForFile(const QString &path);

// What a panel does with a file it opens: the archive file system of the
// class the lookup chose, or nothing (no class, or the class cannot browse
// this file: the panel then hands the file to its application).
std::shared_ptr<KSFileSystemProtocol> openArchiveForFile(const QString &path);
// The same in two steps: the lookup now (main thread), and a function that
// opens the file on any thread. No function when no class takes the file.
std::function<std::shared_ptr<KSFileSystemProtocol>()> archiveOpenerForFile(const QString &path);

} // namespace pf
