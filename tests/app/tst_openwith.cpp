// Open With through real GIO, headless, against made-up desktop files and
// a mimeapps.list in private data and config folders.
#include "pftest.h"

#include "app/openwith.h"

#include <QStandardPaths>

using namespace pf;

class TestOpenWith : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_text, m_image, m_odd, m_log;

    void write(const QString &path, const QByteArray &data, bool executable = false)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
        f.close();
        if (executable)
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void app(const QString &id, const QByteArray &mimeTypes)
    {
        write(m_dir.filePath(QStringLiteral("share/applications/") + id),
              "[Desktop Entry]\nType=Application\nName=" + id.toUtf8() + "\nExec=" +
                  QFile::encodeName(m_dir.filePath(QStringLiteral("record.sh"))) + " " + id.toUtf8() +
                  " %F\nMimeType=" + mimeTypes + "\n");
    }

    // The made-up applications only (the system's own may be listed too).
    static QStringList ours(const QList<OpenWith::Application> &apps)
    {
        QStringList ids;
        for (const OpenWith::Application &a : apps)
            if (a.id.startsWith(QLatin1String("pftest-")))
                ids << a.id;
        return ids;
    }

    static QList<QByteArray> bytes(const QStringList &paths)
    {
        QList<QByteArray> out;
        for (const QString &p : paths)
            out << QFile::encodeName(p);
        return out;
    }

    QStringList recorded()
    {
        QFile f(m_log);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // GIO reads these when first used.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(m_dir.filePath(QStringLiteral("share"))) + ":/usr/share");
        m_log = m_dir.filePath(QStringLiteral("launches.txt"));
        write(m_dir.filePath(QStringLiteral("record.sh")),
              "#!/bin/sh\nid=$1; shift\necho \"$id $*\" >> " + QFile::encodeName(m_log) + "\n", true);
        app(QStringLiteral("pftest-editor.desktop"), "text/plain;");
        app(QStringLiteral("pftest-both.desktop"), "image/png;text/plain;");
        app(QStringLiteral("pftest-viewer.desktop"), "image/png;");
        // The index a desktop's tools keep beside the files.
        write(m_dir.filePath(QStringLiteral("share/applications/mimeinfo.cache")),
              "[MIME Cache]\ntext/plain=pftest-editor.desktop;pftest-both.desktop;\n"
              "image/png=pftest-both.desktop;pftest-viewer.desktop;\n");
        write(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/mimeapps.list"),
              "[Default Applications]\ntext/plain=pftest-editor.desktop\nimage/png=pftest-viewer.desktop\n");

        m_text = m_dir.filePath(QStringLiteral("notes.txt"));
        write(m_text, "plain words\n");
        m_image = m_dir.filePath(QStringLiteral("pic.png"));
        write(m_image, QByteArray::fromHex("89504e470d0a1a0a0000000d49484452"));
        m_odd = m_dir.filePath(QStringLiteral("blob.pftestnothing"));
        write(m_odd, QByteArray("\x00\x01\x02\x03\xff\xfe", 6));
    }

    // A text file and an image: the union, each once, the text file's
    // default first.
    void unionWithDefaultFirst()
    {
        const QList<OpenWith::Application> apps = OpenWith::applicationsForPaths(bytes({m_text, m_image}));
        const QStringList ids = ours(apps);
        QCOMPARE(apps.first().id, QStringLiteral("pftest-editor.desktop"));
        QCOMPARE(ids.size(), 3);
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()),
                 QSet<QString>({"pftest-editor.desktop", "pftest-both.desktop", "pftest-viewer.desktop"}));
        QCOMPARE(apps.first().name, QStringLiteral("pftest-editor.desktop"));
        QVERIFY(apps.first().path.endsWith("/share/applications/pftest-editor.desktop"));

        // The image first: its own default leads.
        QCOMPARE(OpenWith::applicationsForPaths(bytes({m_image, m_text})).first().id, QStringLiteral("pftest-viewer.desktop"));
        QCOMPARE(OpenWith::defaultApplication(QFile::encodeName(m_text))->id, QStringLiteral("pftest-editor.desktop"));
    }

    void unclaimedFilesListNothingOfOurs()
    {
        QVERIFY(ours(OpenWith::applicationsForPaths(bytes({m_odd}))).isEmpty());
        QVERIFY(OpenWith::applicationsForPaths(bytes({})).isEmpty());
        QVERIFY(OpenWith::applicationsForPaths(bytes({m_dir.filePath(QStringLiteral("gone.txt"))})).isEmpty());
    }

    // All selected files go to the application in one request; an
    // executable chosen by path gets each file as its only argument.
    void launching()
    {
        QFile::remove(m_log);
        QVERIFY(OpenWith::openWith(QStringLiteral("pftest-both.desktop"), bytes({m_text, m_image})));
        QTRY_COMPARE(recorded(), QStringList{QStringLiteral("pftest-both.desktop %1 %2").arg(m_text, m_image)});
        QVERIFY(!OpenWith::openWith(QStringLiteral("pftest-missing.desktop"), bytes({m_text})));

        QFile::remove(m_log);
        const QString tool = m_dir.filePath(QStringLiteral("tool.sh"));
        write(tool, "#!/bin/sh\necho \"tool $*\" >> " + QFile::encodeName(m_log) + "\n", true);
        QVERIFY(OpenWith::openWithApplicationPath(tool, bytes({m_text, m_image})));
        QTRY_COMPARE(recorded().size(), 2);
        QStringList lines = recorded();
        lines.sort();
        QCOMPARE(lines, QStringList({"tool " + m_text, "tool " + m_image}));
        QVERIFY(!OpenWith::openWithApplicationPath(m_text, bytes({m_image}))); // not executable
    }
};

PF_TEST_MAIN_CORE(TestOpenWith)
#include "tst_openwith.moc"
