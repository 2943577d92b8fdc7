#!/usr/bin/env python3
"""The path check (scripts/lint-paths) against seeded sources: each bad shape
must be flagged, each good shape must pass. A shape is a small C++ source,
or several (helpers and members across files), checked alone in a fresh
tree.

usage: lintpaths_seeded.py <path of scripts/lint-paths>
"""
import importlib.machinery
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '../../scripts/lint-paths')
_loader = importlib.machinery.SourceFileLoader('lint_paths', SCRIPT)
_spec = importlib.util.spec_from_loader('lint_paths', _loader)
lint = importlib.util.module_from_spec(_spec)
_loader.exec_module(lint)


def check(files, allowed=None, listed=False):
    """The faults of a tree holding files ({relative path: source}); listed
    is the deny-by-default list (False: the taint layer alone)."""
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), 'w', encoding='utf-8') as f:
                f.write(text)
        faults, _ = lint.check_tree(root, sorted(files), allowed=allowed or {}, showing={}, listed=listed)
        return faults


def one(body, prelude=''):
    return {'src/x/x.cpp': prelude + '\nvoid f(const QByteArray &raw, const QUrl &url, const QString &typed)\n{\n'
            + body + '\n}\n'}


# (name, sources): every one must be flagged.
BAD = [
    # A lossy decoder or display text into a Qt file class, on one line.
    ('decodeName into QFile', one('    QFile f(QFile::decodeName(raw));')),
    ('decodeName into a QFileInfo temporary', one('    const bool there = QFileInfo(QFile::decodeName(raw)).exists();')),
    ('toLocalFile into QDir', one('    if (QDir(url.toLocalFile()).exists())\n        return;')),
    ('toLocalFile into QSaveFile', one('    QSaveFile out{url.toLocalFile()};')),
    ('displayText into a static QFile call', one('    QFile::remove(fileNames::displayText(raw));')),
    ('decodeName into QDir().mkpath', one('    QDir().mkpath(QFile::decodeName(raw));')),
    ('displayText made a path again', one('    const QByteArray p = QFile::encodeName(fileNames::displayText(raw));')),
    ('display accessor made a path by textPaths', one('    use(textPaths::bytesOf(panel->getDisplayPath()));')),
    ('editable text shown, then made bytes', one('    const QByteArray b = fileNames::bytesOfEditableText(displayTextOfEditable(typed));')),
    # System calls.
    ('toLocal8Bit into open', one('    const int fd = ::open(typed.toLocal8Bit().constData(), O_RDONLY);')),
    ('toLocal8Bit through a variable into stat',
     one('    const QByteArray b = typed.toLocal8Bit();\n    struct stat st;\n    ::stat(b.constData(), &st);')),
    ('decoded text encoded into unlink', one('    unlink(QFile::encodeName(QFile::decodeName(raw)).constData());')),
    ('toLocal8Bit into GIO', one('    GFile *g = g_file_new_for_path(typed.toLocal8Bit().constData());')),
    # Processes and the desktop.
    ('decodeName as a process argument', one('    QProcess::startDetached("tool", {QFile::decodeName(raw)});')),
    ('decodeName as a working folder', one('    QProcess p;\n    p.setWorkingDirectory(QFile::decodeName(raw));')),
    ('toLocalFile into a file URL', one('    QDesktopServices::openUrl(QUrl::fromLocalFile(url.toLocalFile()));')),
    ('display text opened by the desktop', one('    QDesktopServices::openUrl(QUrl::fromLocalFile(fileNames::displayText(raw)));')),
    # A stored setting, a plug-in's argument.
    ('decodeName stored', one('    UserDefaults::standard().setObject(key, QFile::decodeName(raw));')),
    ('decodeName stored through a local defaults object', one('    m_defaults.setObject(key, QVariant(QFile::decodeName(raw)));')),
    ('display text stored in a pref', one('    prefs::LastFolder.set(fileNames::displayText(raw));')),
    ('decodeName to the host object', one('    m_host->switchPanefluxToPath(QFile::decodeName(raw));')),
    ('toLocalFile to a plug-in', one('    plugin->unpackArchive(url.toLocalFile(), dest);')),
    # Through a local variable, a loop, a list.
    ('through a local variable', one('    const QString p = QFile::decodeName(raw);\n    QFile f(p);')),
    ('through two local variables',
     one('    QString a = url.toLocalFile();\n    const QString b = a + QStringLiteral("/x");\n    QFileInfo info(b);')),
    ('through a loop over a decoded list',
     one('    QStringList names;\n    names << QFile::decodeName(raw);\n    for (const QString &n : names)\n        QFile::exists(n);')),
    ('through a list handed to a process',
     one('    QStringList args;\n    args.append(QFile::decodeName(raw));\n    QProcess::startDetached("tool", args);')),
    ('a statement over several lines',
     one('    QFile f(paths::join(folder,\n                       QFile::decodeName(raw)));')),
    # Through a helper's parameter, also a helper of a helper and one in another file.
    ('through a helper', {
        'src/x/a.cpp': 'namespace {\nbool exists(const QString &path)\n{\n    return QFileInfo::exists(path);\n}\n}\n'
                       'void f(const QByteArray &raw)\n{\n    if (exists(QFile::decodeName(raw)))\n        return;\n}\n'}),
    ('through a helper of a helper in another file', {
        'src/x/h.cpp': 'void Store::keep(const QString &path)\n{\n    ::unlink(QFile::encodeName(path).constData());\n}\n'
                       'void Store::outer(int n, const QString &path)\n{\n    keep(path);\n}\n',
        'src/y/u.cpp': 'void g(Store *s, const QByteArray &raw)\n{\n    s->outer(1, QFile::decodeName(raw));\n}\n'}),
    ('through a virtual call that an override takes to a file', {
        'src/x/targets.h': 'class Targets {\npublic:\n    virtual void show(const QString &path) = 0;\n'
                           '    virtual void show(const QByteArray &path) { show(QFile::decodeName(path)); }\n};\n',
        'src/x/table.cpp': 'class Table : public Targets {};\nvoid Table::show(const QString &path)\n{\n'
                           '    show(QFile::encodeName(path));\n}\n'}),
    # Through a member: set from a decoder, or by a setter that takes decoded text.
    ('through a member', {
        'src/x/m.cpp': 'void M::load(const QByteArray &raw)\n{\n    m_path = QFile::decodeName(raw);\n}\n'
                       'void M::save()\n{\n    QSaveFile out(m_path);\n}\n'}),
    ('through a member set in an initialiser list', {
        'src/x/m.cpp': 'M::M(const QByteArray &raw) : m_text(QFile::decodeName(raw)), m_n(0)\n{\n}\n'
                       'void M::drop()\n{\n    QFile::remove(m_text);\n}\n'}),
    ('through a setter whose member reaches a file', {
        'src/x/m.h': 'class M {\npublic:\n    void setPath(const QString &p) { m_path = p; }\n    void open();\n'
                     'private:\n    QString m_path;\n};\n',
        'src/x/m.cpp': 'void M::open()\n{\n    QFile f(m_path);\n}\n',
        'src/y/u.cpp': 'void g(M &m, const QUrl &url)\n{\n    m.setPath(url.toLocalFile());\n}\n'}),
    # Through a function's answer: a function that returns tainted text or
    # bytes makes its calls tainted.
    ('a free function that returns decoded text', {
        'src/x/a.cpp': 'QString nameOf(const QByteArray &raw)\n{\n    return QFile::decodeName(raw);\n}\n'
                       'void f(const QByteArray &raw)\n{\n    QFile file(nameOf(raw));\n}\n'}),
    ('a program looked up as text, returned as local bytes from a lambda, run', {
        'src/x/tool.cpp': 'QByteArray Tool::toolPath()\n{\n    static const QByteArray path = [] {\n'
                          '        const QString found = QStandardPaths::findExecutable(QStringLiteral("bsdtar"));\n'
                          '        return found.isEmpty() ? QByteArray("/usr/bin/bsdtar") : found.toLocal8Bit();\n'
                          '    }();\n    return path;\n}\n'
                          'void Tool::start()\n{\n    const QByteArray program = toolPath();\n'
                          '    ::execve(program.constData(), argv, envp);\n}\n'}),
    ('a static call whose answer is a URL\'s decoded text', {
        'src/x/drop.h': 'class Drop {\npublic:\n    static QString target(const QUrl &url) { return url.toLocalFile(); }\n};\n',
        'src/y/u.cpp': 'void g(const QUrl &url)\n{\n    QDir().mkpath(Drop::target(url));\n}\n'}),
    ('an answer through a local variable and text calls', {
        'src/x/a.cpp': 'QString Item::shownFolder() const\n{\n    const QString t = fileNames::displayText(m_raw);\n'
                       '    return QStringLiteral("%1/").arg(t.trimmed());\n}\n'
                       'void Item::open()\n{\n    QDesktopServices::openUrl(QUrl::fromLocalFile(shownFolder()));\n}\n'}),
    ('an answer handed on by another function', {
        'src/x/a.cpp': 'QString decoded(const QByteArray &raw)\n{\n    return QFile::decodeName(raw);\n}\n'
                       'QString folderOf(const QByteArray &raw)\n{\n    return decoded(raw) + QStringLiteral("/sub");\n}\n',
        'src/y/u.cpp': 'void g(const QByteArray &raw)\n{\n    ::unlink(QFile::encodeName(folderOf(raw)).constData());\n}\n'}),
    ('a call on an object of a name only this tree has', {
        'src/x/source.h': 'class Source {\npublic:\n    QString sourcePath() const { return QFile::decodeName(m_raw); }\n'
                          'private:\n    QByteArray m_raw;\n};\n',
        'src/y/u.cpp': 'void g(Source *s)\n{\n    if (QFileInfo(s->sourcePath()).isDir())\n        return;\n}\n'}),
    ('an answer that reaches a helper\'s parameter', {
        'src/x/a.cpp': 'QString nameOf(const QByteArray &raw)\n{\n    return fileNames::displayText(raw);\n}\n'
                       'void drop(const QString &path)\n{\n    QFile::remove(path);\n}\n'
                       'void f(const QByteArray &raw)\n{\n    drop(nameOf(raw));\n}\n'}),
    # A notice that names its folder by decoded text.
    ('a folder notice by decodeName', one('    nc.post(keys::PanefluxUpdatePath, QFile::decodeName(raw));')),
    ('a folder notice through a variable',
     one('    const QString folder = QFile::decodeName(raw);\n    nc.post(keys::PanefluxUpdatedLocation, folder);')),
    # The display accessors outside the showing places.
    ('a display accessor used by a command', one('    const QString p = panel->getDisplayPath();\n    run(p);')),
]

# (name, sources): every one must pass.
GOOD = [
    ('bytes into the system', one('    const int fd = ::open(raw.constData(), O_RDONLY);')),
    ('a dropped URL through its helper', one('    const QByteArray p = fileNames::pathFromUrl(url);\n    ::unlink(p.constData());')),
    ('typed text through its helper',
     one('    const QByteArray p = fileNames::pathFromTypedText(typed, folder);\n    ::mkdir(p.constData(), 0700);')),
    ('typed text may be encoded', one('    QFile f(typed);\n    const QByteArray b = QFile::encodeName(typed);')),
    ('decoded text logged and shown', one('    qCDebug(lc) << QFile::decodeName(raw);\n    label->setText(fileNames::displayText(raw));')),
    ('decoded text cut as text', one('    const QString name = QFileInfo(QFile::decodeName(raw)).fileName();\n    label->setText(name);')),
    ('decoded text cleaned as text', one('    label->setText(QDir::cleanPath(QFile::decodeName(raw)));')),
    ('a helper that only shows its parameter', {
        'src/x/a.cpp': 'void M::note(const QString &text)\n{\n    m_label->setText(text);\n}\n'
                       'void M::f(const QByteArray &raw)\n{\n    note(QFile::decodeName(raw));\n}\n'}),
    ('a decoded name redeclared from bytes', {
        'src/x/a.cpp': 'void f(const QByteArray &raw)\n{\n    {\n        const QString p = QFile::decodeName(raw);\n'
                       '        label->setText(p);\n    }\n}\n'
                       'void g(const QString &typed)\n{\n    const QString p = typed;\n    QFile f(p);\n}\n'}),
    ('a lambda named like a method that reaches a file', {
        'src/x/a.cpp': 'void Other::fail(const QString &path)\n{\n    QFile::remove(path);\n}\n'
                       'void Mine::run(const QByteArray &raw)\n{\n    auto fail = [&](const QString &text) { m_error = text; };\n'
                       '    fail(QFile::decodeName(raw));\n}\n'}),
    ('a method of another class with the same name', {
        'src/x/a.cpp': 'void Other::setError(const QString &path)\n{\n    QFile::remove(path);\n}\n',
        'src/y/b.cpp': 'void Mine::run(const QByteArray &raw)\n{\n    setError(QString::fromLocal8Bit(strerror(errno)));\n}\n'}),
    ('a flag computed by a file call is no text', one('    const bool there = QFileInfo::exists(typed);\n    store(there);')),
    ('a folder notice with bytes', one('    nc.post(keys::PanefluxUpdatePath, raw);')),
    ('a round trip listed as allowed', one('    const bool exact = QFile::encodeName(QFile::decodeName(raw)) == raw;')),
    ('an error made of decoded text is no answer', {
        'src/x/a.cpp': 'Result<QString> folderOf(const QByteArray &raw)\n{\n    if (raw.isEmpty())\n'
                       '        return makeError(EINVAL, QStringLiteral("No %1").arg(QFile::decodeName(raw)));\n'
                       '    return QStringLiteral("/var/x");\n}\n'
                       'void f(const QByteArray &raw)\n{\n    QFile file(*folderOf(raw));\n}\n'}),
    ('a flag or a look-up made from decoded text is no text', {
        'src/x/a.cpp': 'bool shownAsDir(const QByteArray &raw)\n{\n    return QFileInfo(QFile::decodeName(raw)).suffix() == "d";\n}\n'
                       'QString iconOf(const QByteArray &raw)\n{\n    const QString t = fileNames::displayText(raw);\n'
                       '    return MimeCache::forFileName(t).iconName;\n}\n'
                       'void f(const QByteArray &raw)\n{\n    if (shownAsDir(raw))\n        QFile file(iconOf(raw));\n}\n'}),
    ('a shown answer only shown', {
        'src/x/a.cpp': 'QString Item::title() const\n{\n    return fileNames::displayText(m_raw);\n}\n'
                       'void Item::show()\n{\n    m_label->setText(title());\n}\n'}),
    ('a library call named like a function here', {
        'src/x/a.cpp': 'QString Archive::currentPath() const\n{\n    return QFile::decodeName(m_raw);\n}\n'
                       'QString Archive::value() const\n{\n    return fileNames::displayText(m_raw);\n}\n',
        'src/y/u.cpp': 'void g(const QVariant &v)\n{\n    QFile f(QDir::currentPath());\n    QFile h(v.value());\n}\n'}),
    ('an error text returned', {
        'src/x/a.cpp': 'QString why()\n{\n    return QString::fromLocal8Bit(strerror(errno));\n}\n'
                       'void f()\n{\n    QFile::remove(why());\n}\n'}),
    ('a returned round trip listed as allowed', {
        'src/x/x.cpp': 'QString exact(const QByteArray &raw)\n{\n    const QString text = QFile::decodeName(raw);\n'
                       '    return text;\n}\nvoid f(const QByteArray &raw)\n{\n    QFile file(exact(raw));\n}\n'}),
    ('a comment or a text naming a file call', one('    // QFile f(QFile::decodeName(raw));\n'
                                                   '    label->setText(QStringLiteral("QFile(QFile::decodeName(x))"));')),
]


# Deny by default: every call that takes or gives a path as text fails
# unless its line is listed. (name, sources): each is checked with an empty
# list and must be flagged, whether or not its text came from a decoder.
def member(decl, body):
    """A class whose header declares a member and whose source uses it."""
    return {'src/x/m.h': 'class M {\n    void f(const QString &path);\n    ' + decl + ';\n};\n',
            'src/x/m.cpp': 'void M::f(const QString &path)\n{\n' + body + '\n}\n'}


DENY = [
    # Shapes the taint layer does not follow.
    ('a lambda init-capture', one('    auto drop = [p = QFile::decodeName(raw)] { use(p); };')),
    ('a struct field', one('    Target t;\n    t.path = QString::fromUtf8(raw);\n    use(t);')),
    ('an out-parameter', {'src/x/x.cpp': 'void nameOf(const QByteArray &raw, QString *out)\n{\n'
                                         '    *out = QFile::decodeName(raw);\n}\n'}),
    ('a signal argument', one('    emit chosen(QString::fromLocal8Bit(raw));')),
    ('text of path bytes, UTF-8', one('    const QString p = QString::fromUtf8(raw);')),
    ('text of path bytes, Latin-1', one('    names << QString::fromLatin1(raw.constData(), raw.size());')),
    ('text of path bytes, local 8-bit', one('    const QString p = QString::fromLocal8Bit(raw);')),
    ('QFile::encodeName', one('    const QByteArray b = QFile::encodeName(typed);')),
    ('QFile::decodeName', one('    label = QFile::decodeName(raw);')),
    ('QUrl::fromLocalFile', one('    const QUrl u = QUrl::fromLocalFile(typed);')),
    ('QUrl::toLocalFile', one('    const QString p = url.toLocalFile();')),
    ('QUrl::fromUserInput', one('    const QUrl u = QUrl::fromUserInput(typed);')),
    ('a folder in an environment variable', one('    const QString d = qEnvironmentVariable("XDG_DATA_HOME");')),
    # Qt's file classes and their path methods.
    ('QFile by text', one('    QFile f(typed);')),
    ('a QFile static call', one('    QFile::remove(typed);')),
    ('QFile::symLinkTarget', one('    const QString t = QFile::symLinkTarget(typed);')),
    ('symLinkTarget of a QFileInfo', {'src/x/x.cpp': 'QString target(const QFileInfo &info)\n{\n'
                                                     '    return info.symLinkTarget();\n}\n'}),
    ('a QFileInfo temporary', one('    if (QFileInfo(typed).isDir())\n        return;')),
    ('QSaveFile', member('QString m_target', '    QSaveFile out(m_target);')),
    ('a QFile member made in an initialiser list', {
        'src/x/m.h': 'class M {\n    explicit M(const QString &path);\n    QFile m_file;\n};\n',
        'src/x/m.cpp': 'M::M(const QString &path)\n    : m_file(path)\n{\n}\n'}),
    ('a QTemporaryFile template', one('    QTemporaryFile tmp(folder + QStringLiteral("/x-XXXXXX"));')),
    ('a QTemporaryFile in the temporary folder', one('    QTemporaryFile tmp;')),
    ('QTemporaryDir', one('    QTemporaryDir dir(typed);')),
    ('QLockFile made by make_unique', one('    auto lock = std::make_unique<QLockFile>(typed);')),
    ('QDir by text', one('    const QDir d(typed);')),
    ('a relative QDir', one('    QDir().mkpath(typed);')),
    ('a QDir of the current folder', one('    QDir here;\n    use(here);')),
    ('QDir::current', one('    const QDir d = QDir::current();')),
    ('QDir::currentPath', one('    const QString here = QDir::currentPath();')),
    ('QDir::setCurrent', one('    QDir::setCurrent(typed);')),
    ('QDir::homePath', one('    const QString home = QDir::homePath();')),
    ('QDir::entryList', {'src/x/x.cpp': 'void f(const QDir &dir)\n{\n    for (const QString &n : dir.entryList())\n'
                                        '        use(n);\n}\n'}),
    ('QDir::entryInfoList', {'src/x/x.cpp': 'void f(QDir *dir)\n{\n    const auto list = dir->entryInfoList();\n}\n'}),
    ('QDirIterator', one('    QDirIterator it(folder, QDirIterator::Subdirectories);')),
    ('QDirIterator::next', {'src/x/x.cpp': 'void f(QDirIterator &it)\n{\n    while (it.hasNext())\n'
                                           '        use(it.next());\n}\n'}),
    ('QFileSystemWatcher::addPath', member('QFileSystemWatcher *m_watch', '    m_watch->addPath(path);')),
    ('a file watcher signal', one('    connect(w, &QFileSystemWatcher::fileChanged, this, &M::reload);')),
    ('QStandardPaths', one('    const QString d = QStandardPaths::writableLocation(QStandardPaths::ConfigLocation);')),
    ("the application's folder", one('    const QString d = QCoreApplication::applicationDirPath();')),
    ('QStorageInfo', one('    const QStorageInfo info(typed);')),
    # File dialogs.
    ('a file-dialog result', one('    const QString p = QFileDialog::getSaveFileName(nullptr);')),
    ('a file-dialog URL result', one('    const QUrl u = QFileDialog::getOpenFileUrl(nullptr);')),
    ('a file dialog made with a folder', one('    auto *d = new QFileDialog(this, title, folder);')),
    ('selectedFiles of a dialog', {'src/x/x.cpp': 'void f(QFileDialog *dialog)\n{\n'
                                                  '    const QStringList files = dialog->selectedFiles();\n}\n'}),
    ('a file dialog signal', one('    connect(d, &QFileDialog::fileSelected, this, &M::saveTo);')),
    # Pictures and movies by file name.
    ('QPixmap by file name', one('    const QPixmap pm(typed);')),
    ('QPixmap::load', {'src/x/x.cpp': 'void f(QPixmap &pm, const QString &name)\n{\n    pm.load(name);\n}\n'}),
    ('QImage by file name and format', one('    QImage img(typed, "PNG");')),
    ('QImage::save to a file name', {'src/x/x.cpp': 'void f(const QImage &img, const QString &name)\n{\n'
                                                    '    img.save(name);\n}\n'}),
    ('QImageReader by file name', one('    QImageReader reader(typed);')),
    ('QIcon by file name', one('    const QIcon icon(typed);')),
    ('QMovie', one('    auto *movie = new QMovie(typed);')),
    # Settings and libraries by file name.
    ('QSettings by file', one('    QSettings s(typed, QSettings::IniFormat);')),
    ('QSettings of the application', one('    QSettings s;')),
    ('QPluginLoader', one('    QPluginLoader loader(typed);')),
    ('QPluginLoader::setFileName', member('QPluginLoader m_loader', '    m_loader.setFileName(path);')),
    ('QLibrary', one('    QLibrary lib(typed);')),
    ('QLibrary::resolve by file', one('    auto fn = QLibrary::resolve(typed, "entry");')),
    # Processes.
    ('a process program', one('    QProcess p;\n    p.setProgram(typed);')),
    ('a process working folder', member('QProcess *m_process', '    m_process->setWorkingDirectory(path);')),
    ('a process started with a program', member('std::unique_ptr<QProcess> m_proc', '    m_proc->start(path, {});')),
    ('QProcess::startDetached', one('    QProcess::startDetached(typed, {});')),
    ('QProcess::execute', one('    QProcess::execute(typed, {});')),
    # The desktop and file types.
    ('QDesktopServices::openUrl', one('    QDesktopServices::openUrl(url);')),
    ('a file type read from a file', one('    const QMimeType t = db.mimeTypeForFile(typed);')),
    # The standard library.
    ('std::filesystem', one('    std::filesystem::remove(typed.toStdString());')),
    ('a std::filesystem alias', {'src/x/x.cpp': 'namespace fs = std::filesystem;\n'}),
    ('std::ofstream', one('    std::ofstream out(typed.toStdString());')),
    ('std::ifstream', one('    std::ifstream in(name);')),
    ('std::fstream', one('    std::fstream io;\n    io.open(name);')),
    ('fopen', one('    FILE *f = fopen(name, "r");')),
    ('freopen', one('    freopen(name, "w", stdout);')),
]

# (name, sources): with the deny layer on and an empty list, every one passes.
UNLISTED_GOOD = [
    ('bytes-only calls', one('    struct stat st;\n    ::lstat(raw.constData(), &st);\n'
                             '    const auto names = posix::listDirectory(raw);\n    posix::statPath(raw);\n'
                             '    const int fd = ::open(raw.constData(), O_RDONLY);')),
    ('type names in declarations', {'src/x/x.h': 'class QFile;\nQFileInfo infoOf(const QByteArray &raw);\n'
                                                 'bool check(const QFileInfo &info, QDir dir, QProcess *p);\n'
                                                 'struct S {\n    QFile *m_file = nullptr;\n    QList<QFileInfo> m_list;\n'
                                                 '    std::unique_ptr<QSaveFile> m_out;\n'
                                                 '    std::function<QImage(int row)> m_picture;\n'
                                                 '    QPixmap picture(const QSize &size) const;\n    QDir folder() const;\n};\n'}),
    ('objects that name no file yet', one('    QFile f;\n    QFileInfo i;\n    auto *p = new QProcess(this);\n'
                                          '    auto *w = new QFileSystemWatcher(this);\n    p->start();\n'
                                          '    connect(p, &QProcess::finished, this, &M::done);')),
    ('pictures made of sizes and pictures', one('    QPixmap pm(size);\n    QImage img(w, h, QImage::Format_ARGB32);\n'
                                                '    const QIcon icon(QPixmap::fromImage(img));\n'
                                                '    pm.save(&buffer, "PNG");')),
    ('members made with a parent or of text', {
        'src/x/m.h': 'class M {\n    explicit M(const QString &path);\n    QFileSystemWatcher m_watch;\n'
                     '    QString m_name;\n};\n',
        'src/x/m.cpp': 'M::M(const QString &path)\n    : m_watch(this), m_name(path)\n{\n}\n'}),
    ('text helpers of QDir', one('    label->setText(QDir::cleanPath(QDir::toNativeSeparators(t)) + QDir::separator());')),
    ('names of calls in comments and texts', one('    // QFile f(QFile::decodeName(raw));\n'
                                                 '    label->setText(QStringLiteral("QDir::currentPath()"));')),
]


class SeededShapes(unittest.TestCase):
    def test_bad_shapes_are_flagged(self):
        for name, files in BAD:
            with self.subTest(name):
                self.assertTrue(check(files), f'not flagged: {name}')

    def test_good_shapes_pass(self):
        allowed = {('src/x/x.cpp', 'QFile::encodeName(QFile::decodeName(raw)) == raw'): 'a round trip',
                   ('src/x/x.cpp', 'return text'): 'a round trip'}
        for name, files in GOOD:
            with self.subTest(name):
                self.assertEqual(check(files, allowed), [], name)

    def test_unlisted_text_paths_are_flagged(self):
        for name, files in DENY:
            with self.subTest(name):
                faults = check(files, listed={})
                self.assertTrue(any('not in TEXT_PATHS' in f for f in faults), f'not flagged: {name}')

    def test_bytes_and_declarations_pass_unlisted(self):
        for name, files in UNLISTED_GOOD:
            with self.subTest(name):
                self.assertEqual(check(files, listed={}), [], name)

    def test_a_listed_line_passes_and_a_stale_entry_is_reported(self):
        files = one('    QFile f(typed);\n    const QString home = QDir::homePath();')
        faults = check(files, listed={('src/x/x.cpp', 'QFile f(typed);'): 'typed text'})
        self.assertEqual(len(faults), 1, faults)
        self.assertIn('src/x/x.cpp:5:', faults[0])
        # The fault carries the entry to fill in.
        self.assertIn("('src/x/x.cpp', 'const QString home = QDir::homePath();'): 'WHY?',", faults[0])
        listed = {('src/x/x.cpp', 'QFile f(typed);'): 'typed text',
                  ('src/x/x.cpp', 'QDir::homePath()'): 'the home folder',
                  ('src/x/x.cpp', 'QFile gone(typed);'): 'no longer there'}
        faults = check(files, listed=listed)
        self.assertEqual(len(faults), 1, faults)
        self.assertIn('QFile gone(typed);', faults[0])

    def test_a_listed_line_still_takes_no_decoded_text(self):
        # Listing a call says its text is exact; decoded text reaching it is
        # still reported unless the entry is an Exact one.
        files = one('    const QString p = QFile::decodeName(raw);\n    QFile f(p);')
        entries = {('src/x/x.cpp', 'const QString p = QFile::decodeName(raw);'): 'shown', ('src/x/x.cpp', 'QFile f(p);'): 'why'}
        faults = check(files, listed=entries)
        self.assertEqual(len(faults), 1, faults)
        self.assertIn('QFile::decodeName reaches a Qt file class', faults[0])
        entries[('src/x/x.cpp', 'QFile f(p);')] = lint.Exact('a round trip checked before')
        self.assertEqual(check(files, allowed={k: v for k, v in entries.items() if isinstance(v, lint.Exact)},
                               listed=entries), [])

    def test_a_listed_call_over_several_lines(self):
        files = one('    QFile f(paths::join(folder,\n                        typed));')
        self.assertEqual(check(files, listed={('src/x/x.cpp', 'folder, typed));'): 'typed text'}), [])

    def test_unlisted_prints_the_entries(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, 'src', 'x'))
            with open(os.path.join(root, 'src', 'x', 'x.cpp'), 'w', encoding='utf-8') as f:
                f.write(one('    QFile f(typed);  // the typed name')['src/x/x.cpp'])
            out = subprocess.run([sys.executable, SCRIPT, '--unlisted', root], capture_output=True, text=True,
                                 check=True).stdout
        self.assertIn("('src/x/x.cpp', 'QFile f(typed);'): 'WHY?',", out)

    def test_the_fault_names_its_line(self):
        faults = check(one('    int n = 0;\n    QFile f(QFile::decodeName(raw));'))
        self.assertEqual(len(faults), 1)
        self.assertTrue(faults[0].startswith('src/x/x.cpp:5: QFile::decodeName reaches a Qt file class'), faults[0])


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0], '-v'])
