// Waymark with a real volume: an ext2 image loop-mounted under /media, seen
// through GIO as the desktop sees it. The test runs itself again in a
// private mount namespace (it needs root), puts a tmpfs over /media there
// and mounts the image at /media/$USER/NAME while the application runs. The
// volume's DEVICES row appears with an eject button; the button unmounts it
// through the host object (GIO's own unmount, which runs umount: udisks
// lives outside the namespace) and the row goes.
#include "pftest.h"

#include "app/ui/applicationshell.h"
#include "app/ui/composition.h"
#include "app/ui/pfwindow.h"
#include "base/places.h"
#include "pluginhost/ui/paneflux.h"

#include <QTreeView>

#include <csignal>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

using namespace pf;

namespace {

const char *const InsideVariable = "PF_WAYMARK_VOLUME_INSIDE";
const QString VolumeName = QStringLiteral("WMDISK");

QString whyNot()
{
    if (geteuid() != 0)
        return QStringLiteral("a private mount namespace with a loop mount needs root");
    for (const char *tool : {"unshare", "mount", "umount", "mke2fs"}) {
        const QString t = QString::fromLatin1(tool);
        if (QStandardPaths::findExecutable(t).isEmpty()
            && QStandardPaths::findExecutable(t, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")}).isEmpty())
            return QStringLiteral("%1 is not installed").arg(t);
    }
    if (!QFileInfo(QStringLiteral("/media")).isDir())
        return QStringLiteral("no /media folder to put a tmpfs over");
    if (!QFileInfo::exists(QStringLiteral("/dev/loop-control")))
        return QStringLiteral("no loop devices here (/dev/loop-control)");
    return {};
}

// Runs a command; its output goes with the failure message.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return program + " " + args.join(' ') + ": " + QString::fromLocal8Bit(p.readAll()).trimmed();
    return {};
}

bool isMountPoint(const QString &path)
{
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 4 && fields.at(4) == QFile::encodeName(path))
            return true;
    }
    return false;
}

} // namespace

class WaymarkVolume : public QObject {
    Q_OBJECT

    QTreeView *list(ApplicationShell &shell) { return shell.window()->findChild<QTreeView *>("WaymarkList"); }
    static QModelIndex deviceRow(QTreeView *list, const QString &title)
    {
        QAbstractItemModel *m = list->model();
        for (int s = 0; s < m->rowCount(); ++s) {
            const QModelIndex section = m->index(s, 0);
            if (section.data().toString() != QLatin1String("DEVICES"))
                continue;
            for (int r = 0; r < m->rowCount(section); ++r)
                if (m->index(r, 0, section).data().toString() == title)
                    return m->index(r, 0, section);
        }
        return {};
    }

    // In the private namespace: the volume comes and goes under the
    // running application.
    void inside()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const passwd *pw = getpwuid(geteuid());
        QVERIFY(pw);
        const QString mountPoint = QStringLiteral("/media/%1/%2").arg(QString::fromLocal8Bit(pw->pw_name), VolumeName);
        const QString image = tmp.filePath(QStringLiteral("disk.img"));

        QCOMPARE(run("mount", {"-t", "tmpfs", "tmpfs", "/media"}), QString());
        QVERIFY(QDir().mkpath(mountPoint));
        QCOMPARE(run("mke2fs", {"-q", "-F", "-t", "ext2", "-L", VolumeName, image, "2M"}), QString());
        // The tmpfs itself is a system mount: the desktop does not show it.
        QVERIFY(!Places::mountedLocalVolumePaths().contains("/media"));

        const QString plugins = tmp.path() + "/Plug-Ins";
        QVERIFY(pftest::copyFolder(qEnvironmentVariable("PF_BINARY_DIR") + "/Plug-Ins/Waymark.bundle", plugins + "/Waymark.bundle"));
        qputenv("PANEFLUX_PLUGINS_DIR", QFile::encodeName(plugins));
        Composition::installServices();
        ApplicationShell shell;
        shell.start();
        QTRY_VERIFY_WITH_TIMEOUT(list(shell), 10000);
        QTreeView *view = list(shell);
        QTRY_VERIFY(deviceRow(view, Places::volumeDisplayName("/")).isValid());
        QVERIFY(!deviceRow(view, VolumeName).isValid());

        // Mounted while the application runs: its row appears, ejectable.
        QCOMPARE(run("mount", {"-o", "loop", image, mountPoint}), QString());
        QVERIFY(Places::mountedLocalVolumePaths().contains(QFile::encodeName(mountPoint)));
        QTRY_VERIFY_WITH_TIMEOUT(deviceRow(view, VolumeName).isValid(), 15000);
        const QModelIndex row = deviceRow(view, VolumeName);
        QVERIFY(row.data(Qt::UserRole + 2).toBool());

        // The row shows the volume in the active panel.
        const QRect r = view->visualRect(row);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center() - QPoint(20, 0));
        QTRY_COMPARE_WITH_TIMEOUT(Paneflux::sharedInstance()->sourcePath(), mountPoint, 15000);

        // Its eject button unmounts it; the row goes.
        const QRect again = view->visualRect(deviceRow(view, VolumeName));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(again.right() - 21 + 9, again.center().y()));
        QTRY_VERIFY_WITH_TIMEOUT(!isMountPoint(mountPoint), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!deviceRow(view, VolumeName).isValid(), 15000);
        QVERIFY(deviceRow(view, Places::volumeDisplayName("/")).isValid());
    }

private Q_SLOTS:
    void volumeComesAndGoes()
    {
        if (qEnvironmentVariableIsSet(InsideVariable)) {
            inside();
            return;
        }
        if (const QString why = whyNot(); !why.isEmpty())
            QSKIP(qPrintable(why));
        // The same test again, in its own mount namespace: nothing it
        // mounts is seen outside, and its mounts go with it.
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(InsideVariable), QStringLiteral("1"));
        // The desktop's volume monitors (udisks through gvfs) run outside the
        // namespace and never see its mounts: GIO's own monitor reads the
        // namespace's mount table.
        env.insert(QStringLiteral("GVFS_REMOTE_VOLUME_MONITOR_IGNORE"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        p.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        p.start(QStringLiteral("unshare"), {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                            QCoreApplication::applicationFilePath(), QStringLiteral("volumeComesAndGoes")});
        QVERIFY(p.waitForStarted(5000));
        QVERIFY(p.waitForFinished(100000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
    }
};

PF_TEST_MAIN_WIDGETS(WaymarkVolume)
#include "tst_waymarkvolume.moc"
