#include "syntaxfiles.h"

#include "plistreader.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>

namespace hilitor {

namespace {
const QString kSub = QStringLiteral("paneflux/Hilitor/Syntax Dictionaries/");

void addFolder(const QString &folder, QStringList &out)
{
    if (!QFileInfo(folder).isDir())
        return;
    QStringList relative;
    const QDir root(folder);
    // Links are not followed into folders: a loop never walks for ever.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = root.relativeFilePath(it.next());
        if (!rel.startsWith(QLatin1Char('.')))
            relative.append(rel);
    }
    std::sort(relative.begin(), relative.end());
    for (const QString &rel : std::as_const(relative))
        out.append(QDir(folder).filePath(rel));
}
} // namespace

QStringList syntaxFolders(const QString &bundlePath)
{
    QStringList folders;
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    folders.append(dataHome + QLatin1Char('/') + kSub);
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &d : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders.append(d + QLatin1Char('/') + kSub);
    if (!bundlePath.isEmpty())
        folders.append(bundlePath + QStringLiteral("/Resources/Syntax Dictionaries/"));
    return folders;
}

SyntaxTables buildSyntaxTables(const QStringList &folders)
{
    SyntaxTables t;
    for (const QString &f : folders)
        addFolder(f, t.files);
    for (int i = 0; i < t.files.size(); ++i) {
        const PlistResult r = readPlistFile(t.files[i]);
        if (!r.ok())
            continue;
        const QVariant title = r.dictionary.value(QStringLiteral("Title"));
        t.titles.append({t.files[i], title.typeId() == QMetaType::QString ? title.toString() : QFileInfo(t.files[i]).completeBaseName()});
        const QVariant suffixes = r.dictionary.value(QStringLiteral("FileNameSuffixes"));
        if (suffixes.typeId() == QMetaType::QVariantList)
            for (const QVariant &s : suffixes.toList())
                if (s.typeId() == QMetaType::QString)
                    t.suffixes.insert(s.toString(), i);
    }
    return t;
}

QString firstDefinition(const SyntaxTables &tables)
{
    return tables.titles.isEmpty() ? QString() : tables.titles.first().first;
}

QString definitionForExtension(const SyntaxTables &tables, const QString &extension)
{
    const auto it = tables.suffixes.constFind(extension);
    return it == tables.suffixes.cend() ? QString() : tables.files.value(*it);
}

} // namespace hilitor
