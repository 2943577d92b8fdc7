// Extricor: RAR archives as read-only folders, extracted with bsdtar. The
// principal object names the archive class; the archive itself is
// KSRarArchive.
#include "ksrararchive.h"
#include "operations/ui/ksprogresswindow.h"
#include "pluginhost/ui/pluginalert.h"
#include "base/paths.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <thread>

Q_DECLARE_LOGGING_CATEGORY(lcExtricorWalk)

namespace pf::extricor {

namespace {

void alert(const QString &title, const QString &message)
{
    runPluginAlert(QStringLiteral("ExtricorAlert"), title, message);
}

// What the progress window's Stop asks to abort.
class StopWorker final : public KSProgressWorker {
public:
    explicit StopWorker(KSRarArchive &archive) : m_archive(archive) {}
    void abortAction(QObject *) override { m_archive.abortAction(); }

private:
    KSRarArchive &m_archive;
};

class KSRarArchiveClass final : public KSArchivePluginClass {
public:
    QStringList formats() const override { return {QStringLiteral("rar")}; }
    QString defaultExtension() const override { return QStringLiteral("rar"); }
    bool supportsFileSystemProtocol() const override { return true; }

    std::shared_ptr<KSArchivePanefluxPlugin> initWithArchiveAtPath(const QString &path) override
    {
        auto archive = KSRarArchive::open(path);
        if (!archive) {
            qCWarning(lcExtricorWalk).noquote() << "cannot open" << path << ":" << archive.error().message;
            // The user asked for it: the reason is shown, not only logged.
            // Opening may run on a worker; the alert goes up on the main
            // thread.
            const QString title = QObject::tr("The archive \"%1\" cannot be opened").arg(paths::lastComponent(path));
            const QString reason = archive.error().message;
            QMetaObject::invokeMethod(qApp, [title, reason] { alert(title, reason); }, Qt::QueuedConnection);
            return nullptr;
        }
        return std::move(*archive);
    }

    void createArchiveWith(const QStringList &, const QString &) override
    {
        alert(QObject::tr("Sorry, RAR compression is not supported."), QString());
    }

    // The whole archive behind a progress window whose Stop ends the tool;
    // the main thread keeps serving events meanwhile. A failure shows the
    // tool's message; the answer says how it ended.
    int unpackArchive(const QString &archivePath, const QString &destination) override
    {
        KSRarArchive archive;
        StopWorker worker(archive);
        QPointer<KSProgressWindow> window = new KSProgressWindow(QObject::tr("Decompress RAR"), pluginParentWindow());
        window->setObjectName(QStringLiteral("DecompressRAR"));
        window->setWorkerObject(&worker);
        window->startAnimation();
        window->setCurrentString(QObject::tr("Decompressing to \"%1\"").arg(paths::lastComponent(destination)));

        QEventLoop loop;
        QPointer<QEventLoop> waiting(&loop);
        Result<void> result = success();
        std::thread runner([&] {
            result = archive.decompressArchive(QFile::encodeName(archivePath), QFile::encodeName(destination));
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        });
        loop.exec();
        runner.join();
        if (window) {
            window->setWorkerObject(static_cast<KSProgressWorker *>(nullptr));
            window->close();
            delete window.data();
        }
        if (result)
            return UnpackResult::Done;
        if (result.error().code == ECANCELED)
            return UnpackResult::Stopped;
        alert(QObject::tr("Decompression error"), result.error().message);
        return UnpackResult::Failed;
    }
};

class KSExtricorPlugin final : public QObject, public KSPanefluxPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PANEFLUX_PLUGIN_IID)
    Q_INTERFACES(pf::KSPanefluxPlugin)
public:
    QString plugInName() const override { return QStringLiteral("Extricor"); }
    quint32 interfaceVersion() const override { return 1; }
    QString authorName() const override { return QStringLiteral("The Paneflux developers"); }
    QString pluginDescription() const override
    {
        return QStringLiteral("Allows to browse and extract files out of RAR archives.");
    }
    QString menuItemString() const override { return QString(); }
    int pluginType() const override { return ArchivePluginKind; }
    KSPluginClass *pluginClass() override { return &m_class; }

private:
    KSRarArchiveClass m_class;
};

} // namespace

} // namespace pf::extricor

#include "extricorplugin.moc"
