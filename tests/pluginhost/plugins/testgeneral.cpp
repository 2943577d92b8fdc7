// A general test plug-in. Built twice: "TestTool" (toolbar item, autostart)
// and "TestBackground" (autostart, no toolbar item, many instances). Every
// start posts "TestPluginStarted" on the default centre with the work object
// and the paths, so tests see which object ran with what.
#include "base/notificationcenter.h"
#include "paneflux/plugininterfaces.h"

#include <QCoreApplication>
#include <stdexcept>

#ifndef TEST_TOOLBAR
#define TEST_TOOLBAR 1
#endif

namespace {

class Work final : public QObject, public pf::KSGeneralPanefluxPlugin {
    Q_OBJECT
    Q_INTERFACES(pf::KSGeneralPanefluxPlugin)
public:
    bool shouldAppeaarInToolbar() const override { return TEST_TOOLBAR; }
    QString toolBarIconName() const override { return QStringLiteral("tool.png"); }
    QString uniqueIdentifier() const override { return QStringLiteral("ignored.by.the.host"); }
    int startOperationWithPaths(const QStringList &paths, pf::PanefluxProtocol *paneflux) override
    {
        if (qApp->property("testGeneralThrows").toBool())
            throw std::runtime_error("test plug-in asked to fail");
        qInfo("%s started on %lld selected items", TEST_NAME, qlonglong(paths.size()));
        pf::NotificationCenter::defaultCenter().post(
            QStringLiteral("TestPluginStarted"), QVariant::fromValue<QObject *>(this),
            {{QStringLiteral("paths"), paths},
             {QStringLiteral("host"), paneflux != nullptr},
             {QStringLiteral("plugin"), QStringLiteral(TEST_NAME)}});
        // One of many instances owns itself: its work is done.
        if (allowsManyInstances())
            deleteLater();
        return 0;
    }
    bool shouldAutostart() const override { return true; }
    bool shouldAppearInExtrasMenu() const override { return true; }
    bool allowsManyInstances() const override { return !TEST_TOOLBAR; }
    void unload() override
    {
        pf::NotificationCenter::defaultCenter().post(QStringLiteral("TestPluginUnloaded"), QStringLiteral(TEST_NAME));
    }
};

class WorkClass final : public pf::KSGeneralPluginClass {
public:
    QObject *create() override { return new Work; }
};

class Principal final : public QObject, public pf::KSPanefluxPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PANEFLUX_PLUGIN_IID)
    Q_INTERFACES(pf::KSPanefluxPlugin)
public:
    QString plugInName() const override { return QStringLiteral(TEST_NAME); }
    quint32 interfaceVersion() const override { return 1; }
    QString authorName() const override { return QStringLiteral("Paneflux tests"); }
    QString pluginDescription() const override { return QStringLiteral("A general plug-in for tests"); }
    QString menuItemString() const override { return QStringLiteral(TEST_NAME); }
    int pluginType() const override { return pf::GeneralPluginKind; }
    pf::KSPluginClass *pluginClass() override { return &m_class; }

private:
    WorkClass m_class;
};

} // namespace

#include "testgeneral.moc"
