#pragma once
// A viewer plug-in's viewer as the window places it: the plug-in's
// KSViewerPanefluxPlugin behind the viewer interface every built-in viewer
// answers. A plug-in viewer answers every operation of its interface, so
// Save As, Wrap and Full Screen always reach it (its answer decides). A call
// that throws is logged and answers as a refusal: a plug-in never takes the
// window down. Main thread only.
#include "viewerinterface.h"

#include <QString>
#include <memory>

namespace pf {

class KSViewerPanefluxPlugin;

class PluginViewer final : public ViewerInterface {
public:
    // Takes the plug-in's viewer; identifier is the bundle's identifier
    // (the View menu checks the item of that plug-in).
    PluginViewer(std::unique_ptr<KSViewerPanefluxPlugin> viewer, QString identifier);
    ~PluginViewer() override;

    KSViewerPanefluxPlugin *plugin() const { return m_viewer.get(); }

    int classNumber() const override;
    QString pluginIdentifier() const override { return m_identifier; }
    QWidget *view() override;
    QList<QAction *> menuItems() override;
    bool answersSaveToPath() const override { return true; }
    bool saveToPath(const QString &path) override;
    void setEditable(bool editable) override;
    bool usesSearchField() const override;
    void performNextSearchActionForString(const QString &text) override;
    bool answersFullScreen() const override { return true; }
    bool switchToFullScreen() override;
    bool answersWrap() const override { return true; }
    bool setWrapStrings(bool wrap) override;
    bool wrapsString() const override;
    void viewPlacedHandler() override;

private:
    std::unique_ptr<KSViewerPanefluxPlugin> m_viewer;
    QString m_identifier;
    QWidget *m_view = nullptr; // asked once; the plug-in owns it
};

} // namespace pf
