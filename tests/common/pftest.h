#pragma once
// Test entry points. Each test process gets a private HOME and XDG folders
// (removed at exit) before Qt starts, so nothing reads or writes the
// developer's own settings, Trash or caches.
#include <QtTest/QtTest>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>

namespace pftest {

inline QTemporaryDir &privateHome()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/pftest-home-XXXXXX"));
    return dir;
}

inline void setUpPrivateEnvironment()
{
    QTemporaryDir &home = privateHome();
    const QByteArray h = QFile::encodeName(home.path());
    for (const char *sub : {"/.config", "/.local/share", "/.cache", "/.local/state", "/run"})
        QDir().mkpath(QString::fromLocal8Bit(h + sub));
    QFile::setPermissions(QString::fromLocal8Bit(h + "/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", h);
    qputenv("XDG_CONFIG_HOME", h + "/.config");
    qputenv("XDG_DATA_HOME", h + "/.local/share");
    qputenv("XDG_CACHE_HOME", h + "/.cache");
    qputenv("XDG_STATE_HOME", h + "/.local/state");
    qputenv("XDG_RUNTIME_DIR", h + "/run");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The source tree (for fixtures shipped with the tests).
inline QString sourceDir()
{
    return QString::fromLocal8Bit(qgetenv("PF_SOURCE_DIR"));
}

// Writes a fixture file in a test's folder (replacing it) and returns its path.
inline QString writeFixture(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString p = dir.filePath(name);
    QFile f(p);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return p;
}

// Copies a folder's contents into another (made when missing), recursively:
// a bundle put into a test's private plug-ins folder, say.
inline bool copyFolder(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    for (const QFileInfo &fi : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString dst = to + QLatin1Char('/') + fi.fileName();
        if (fi.isDir() ? !copyFolder(fi.filePath(), dst) : !QFile::copy(fi.filePath(), dst))
            return false;
    }
    return true;
}

// A file's whole content (empty when it cannot be read).
inline QByteArray readFixture(const QString &p)
{
    QFile f(p);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace pftest

#define PF_TEST_MAIN_IMPL(AppClass, TestObject)                                                    \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        pftest::setUpPrivateEnvironment();                                                         \
        AppClass app(argc, argv);                                                                  \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

// Code without widgets.
#define PF_TEST_MAIN_CORE(TestObject) PF_TEST_MAIN_IMPL(QCoreApplication, TestObject)
// Widget tests (offscreen platform).
#define PF_TEST_MAIN_WIDGETS(TestObject) PF_TEST_MAIN_IMPL(QApplication, TestObject)
