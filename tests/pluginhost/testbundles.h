#pragma once
// Plug-ins folders for the plug-in host's tests: copies of the test bundles
// built beside the tests (never installed), and broken bundles made from
// them: a missing library, another interface version, an unreadable
// Info.json, and a good bundle under a name without ".bundle".
#include "pftest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace pftest {

inline QString builtBundle(const QString &name)
{
    return QStringLiteral(PF_TEST_PLUGINS) + QLatin1Char('/') + name + QStringLiteral(".bundle");
}

inline void installBundle(const QString &folder, const QString &name, const QString &as = {})
{
    QVERIFY(copyFolder(builtBundle(name), folder + QLatin1Char('/') + (as.isEmpty() ? name + QStringLiteral(".bundle") : as)));
}

inline void rewriteInfo(const QString &bundle, const QByteArray &from, const QByteArray &to)
{
    QFile f(bundle + QStringLiteral("/Info.json"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray json = f.readAll();
    f.close();
    QVERIFY(json.contains(from));
    json.replace(from, to);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(json);
}

inline void installBrokenBundles(const QString &folder)
{
    installBundle(folder, QStringLiteral("TestTool"), QStringLiteral("NoLibrary.bundle"));
    QVERIFY(QFile::remove(folder + QStringLiteral("/NoLibrary.bundle/TestTool.so")));
    rewriteInfo(folder + QStringLiteral("/NoLibrary.bundle"), "test.TestTool", "test.NoLibrary");

    installBundle(folder, QStringLiteral("TestSendTo"), QStringLiteral("OtherVersion.bundle"));
    rewriteInfo(folder + QStringLiteral("/OtherVersion.bundle"), "\"interfaceVersion\": 1", "\"interfaceVersion\": 2");

    installBundle(folder, QStringLiteral("TestTool"), QStringLiteral("Garbled.bundle"));
    QFile garbled(folder + QStringLiteral("/Garbled.bundle/Info.json"));
    QVERIFY(garbled.open(QIODevice::WriteOnly | QIODevice::Truncate));
    garbled.write("{\"identifier\": \"org.paneflux.test.Garbled\", \xff\xfe");
    garbled.close();

    installBundle(folder, QStringLiteral("TestTool"), QStringLiteral("NoSuffix"));
}

} // namespace pftest
