#pragma once
// Shellport: an older-interface plug-in that opens a new window of the
// built-in terminal with bash in the folder the current panel shows. The
// window is titled with the device path of the shell's pseudo-terminal,
// set again when it is resized or becomes the current terminal window.
#include "paneflux/plugininterfaces.h"

#include <QObject>
#include <QPointer>

namespace pf {

class PseudoTerminal;

// The bundle's principal object; each start makes one ShellportWindow.
class Shellport final : public QObject, public KSLegacyPanefluxPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PANEFLUX_LEGACY_PLUGIN_IID)
    Q_INTERFACES(pf::KSLegacyPanefluxPlugin)
public:
    QString plugInName() const override { return QStringLiteral("Shellport"); }
    quint32 interfaceVersion() const override { return 1; }
    QString authorName() const override { return QStringLiteral("The Paneflux developers"); }
    QString pluginDescription() const override
    {
        return QStringLiteral("Opens a shell in the built-in terminal on the current panel's folder.");
    }
    QString menuItemString() const override { return QStringLiteral("Open Shellport"); }
    QString otherComment() const override { return QString(); }
    int startOperationWithPaths(const QStringList &paths, PanelInterface *activePanel, PanelInterface *inactivePanel,
                                QWidget *mainWindow) override;
};

// One start: watches its window and ends with it.
class ShellportWindow final : public QObject {
    Q_OBJECT
public:
    explicit ShellportWindow(PseudoTerminal *window);
    ~ShellportWindow() override;
    // The front terminal window takes its current session's tty as title.
    void update();

private:
    QPointer<PseudoTerminal> m_window;
};

} // namespace pf
