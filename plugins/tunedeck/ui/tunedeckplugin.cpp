// Tunedeck: a connected music player's library in a panel. The principal
// object describes the plug-in; each start (toolbar button or Extras) makes
// a work object that finds the player, makes its file system, has the host
// mount and show it, and then goes.
#include "ksinfonib.h"
#include "mipodfilesystem.h"
#include "pluginhost/ui/pluginalert.h"

#include <QApplication>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcTunedeckFS)

namespace pf::tunedeck {

namespace {

QWidget *mainWindow(PanefluxProtocol *host)
{
    return host && host->mainWindow() ? host->mainWindow() : pluginParentWindow();
}

void notConnectedAlert(QWidget *parent)
{
    runPluginAlert(QStringLiteral("TunedeckAlert"), QObject::tr("iPod is not connected"),
                   QObject::tr("Sorry, but it seems that your iPod is not connected to your computer. "
                               "Please connect it and try again."),
                   parent);
}

class MTunedeckrGeneral final : public QObject, public KSGeneralPanefluxPlugin {
    Q_OBJECT
    Q_INTERFACES(pf::KSGeneralPanefluxPlugin)
public:
    bool shouldAppeaarInToolbar() const override { return true; }
    QString toolBarIconName() const override { return QStringLiteral("tunedeck.png"); }
    QString uniqueIdentifier() const override { return QStringLiteral("com.Kestrum.Tunedeck"); }
    bool shouldAutostart() const override { return false; }
    bool shouldAppearInExtrasMenu() const override { return true; }
    bool allowsManyInstances() const override { return true; }
    void unload() override
    {
        qCInfo(lcTunedeckFS, "Unloading plugin");
        deleteLater();
    }

    // Every start makes and mounts a new file system, also for a player that
    // is mounted already (the registry names it "iPod (1)" and so on).
    int startOperationWithPaths(const QStringList &, PanefluxProtocol *paneflux) override
    {
        auto ipod = iPodFinder::findAnyConnectedIpod();
        if (!ipod) {
            notConnectedAlert(mainWindow(paneflux));
            deleteLater(); // one run, then the object goes
            return 0;
        }
        m_ipodfs = MIPodFileSystem::initWithIpod(std::move(ipod));
        if (m_ipodfs && paneflux) {
            paneflux->mountFileSystem(m_ipodfs);
            paneflux->activateFileSystem(m_ipodfs);
        }
        deleteLater();
        return 0;
    }

private:
    std::shared_ptr<MIPodFileSystem> m_ipodfs;
};

class MTunedeckrGeneralClass final : public KSGeneralPluginClass {
public:
    QObject *create() override { return new MTunedeckrGeneral; }
};

class MTunedeckrPlugin final : public QObject, public KSPanefluxPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PANEFLUX_PLUGIN_IID)
    Q_INTERFACES(pf::KSPanefluxPlugin)
public:
    MTunedeckrPlugin()
    {
        // The player's file system shows its items in the shared info window.
        MIPodFileSystem::setInfoWindowShower([](const TreeEntry &item, const QString &) {
            if (KSInfoNib *nib = KSInfoNib::sharedInstance())
                nib->showForItem(item);
        });
    }
    QString plugInName() const override { return QStringLiteral("Tunedeck"); }
    quint32 interfaceVersion() const override { return 1; }
    QString authorName() const override { return QStringLiteral("The Paneflux developers"); }
    QString pluginDescription() const override
    {
        return QStringLiteral("The plugin that allows you to browse and download music from your iPod.");
    }
    QString menuItemString() const override { return QString(); }
    int pluginType() const override { return GeneralPluginKind; }
    KSPluginClass *pluginClass() override { return &m_class; }

private:
    MTunedeckrGeneralClass m_class;
};

} // namespace

} // namespace pf::tunedeck

#include "tunedeckplugin.moc"
