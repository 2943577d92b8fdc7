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
import sys
import tempfile
import unittest

SCRIPT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '../../scripts/lint-paths')
_loader = importlib.machinery.SourceFileLoader('lint_paths', SCRIPT)
_spec = importlib.util.spec_from_loader('lint_paths', _loader)
lint = importlib.util.module_from_spec(_spec)
_loader.exec_module(lint)


def check(files, allowed=None):
    """The faults of a tree holding files ({relative path: source})."""
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), 'w', encoding='utf-8') as f:
                f.write(text)
        faults, _ = lint.check_tree(root, sorted(files), allowed=allowed or {}, showing={})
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

    def test_the_fault_names_its_line(self):
        faults = check(one('    int n = 0;\n    QFile f(QFile::decodeName(raw));'))
        self.assertEqual(len(faults), 1)
        self.assertTrue(faults[0].startswith('src/x/x.cpp:5: QFile::decodeName reaches a Qt file class'), faults[0])


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0], '-v'])
