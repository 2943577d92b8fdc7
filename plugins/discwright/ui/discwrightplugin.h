#pragma once
// Discwright: burns the items selected in the current panel onto a CD. An
// older-interface plug-in: the Extras menu starts it with the selection.
// Each start makes one PanefluxBurnerPlugIn, which lives through the size
// scan, the burn setup and the burn, and then ends itself.
#include "paneflux/plugininterfaces.h"
#include "operations/ui/ksprogresswindow.h"

#include <QObject>
#include <QPointer>
#include <memory>

class QTimer;

namespace pf::discwright {

class BurnSetupPanel;
class BurnSizingWindow;
struct ScanState;
struct BurnState;

// The bundle's principal object.
class DiscwrightPlugin final : public QObject, public KSLegacyPanefluxPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PANEFLUX_LEGACY_PLUGIN_IID)
    Q_INTERFACES(pf::KSLegacyPanefluxPlugin)
public:
    QString plugInName() const override { return QStringLiteral("Kestrum Discwright"); }
    quint32 interfaceVersion() const override { return 1; }
    QString authorName() const override { return QStringLiteral("The Paneflux developers"); }
    QString pluginDescription() const override
    {
        return QStringLiteral("Paneflux addition which allows you to burn files and folders onto CD just selecting "
                              "them and clicking Burn item to CD.");
    }
    QString menuItemString() const override { return QStringLiteral("Discwright"); }
    QString otherComment() const override { return QString(); }
    // 0 when the size scan was started, -1 otherwise.
    int startOperationWithPaths(const QStringList &paths, PanelInterface *activePanel, PanelInterface *inactivePanel,
                                QWidget *mainWindow) override;
};

// One start. Main thread, but for the scan and burn threads it starts.
class PanefluxBurnerPlugIn final : public QObject, public KSProgressWorker {
    Q_OBJECT
public:
    PanefluxBurnerPlugIn();
    ~PanefluxBurnerPlugIn() override;

    int startOperationWithPaths(const QList<QByteArray> &paths, QWidget *mainWindow);
    // The sizing window's Stop.
    void Stop();
    // The progress window's Stop: cancels the burn.
    void abortAction(QObject *sender) override;

private:
    void launch();
    void burn(const QByteArray &address);
    void showProgress();
    void burnDidFinish(int outcome, const QString &error);
    void allowQuitting();

    QList<QByteArray> m_providedPaths;
    QPointer<QWidget> m_mainWindow;
    QPointer<BurnSizingWindow> m_window;
    QPointer<BurnSetupPanel> m_setup;
    QPointer<KSProgressWindow> m_progress;
    QTimer *m_progressTimer = nullptr;
    std::shared_ptr<ScanState> m_scan;
    std::shared_ptr<BurnState> m_burn;
    bool m_quitDenied = false; // a "PanefluxPlugInDeniesQuitting" not yet matched
};

} // namespace pf::discwright
