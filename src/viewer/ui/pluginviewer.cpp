/*
 * Forwards viewer operations to the plug-in's object through one helper, guarded, which is told
 * what to answer when the call throws: false, an empty list or a null view. The view is fetched
 * once in the constructor, so view() hands out the stored pointer without entering the plug-in
 * again. Destruction runs in a fixed order: the view is detached first, then the plug-in's object
 * is freed.
 */
#include "pluginviewer.h"

#include "paneflux/plugininterfaces.h"
#include "viewer/keys.h"

#include <QLoggingCategory>
#include <QWidget>
#include <exception>

Q_LOGGING_CATEGORY(lcPluginViewer, "pf.viewer.plugin")

namespace pf {

namespace {
// Runs a call into the plug-in; an exception is logged and gives `fallback`.
template<typename F, typename R>
R guarded(const QString &identifier, const char *what, R fallback, F &&call)
{
    try {
        // R is deduced from fallback and the call's result must convert to it, which is why
        // lambdas around void calls return 0.
        return call();
    } catch (const std::exception &e) {
        qCWarning(lcPluginViewer).noquote() << identifier << what << "threw:" << e.what();
    } catch (...) {
        qCWarning(lcPluginViewer).noquote() << identifier << what << "threw";
    }
    return fallback;
}
} // namespace

PluginViewer::PluginViewer(std::unique_ptr<KSViewerPanefluxPlugin> viewer, QString identifier)
    : m_viewer(std::move(viewer)), m_identifier(std::move(identifier))
{
    // The cast gives R a pointer type; a bare nullptr would deduce nullptr_t. If view() throws,
    // m_view is null, hence the check in the destructor.
    m_view = guarded(m_identifier, "view", static_cast<QWidget *>(nullptr), [&] { return m_viewer->view(); });
}

PluginViewer::~PluginViewer()
{
    // The plug-in's view leaves the window before the plug-in frees it.
    if (m_view)
        m_view->setParent(nullptr);
    // Reset here, the object goes while m_identifier, needed for the log line, still exists.
    // Members die in reverse order of declaration, so otherwise it would go after the identifier.
    guarded(m_identifier, "release", 0, [&] {
        m_viewer.reset();
        return 0;
    });
}

int PluginViewer::classNumber() const
{
    return viewerclass::Plugin;
}

QWidget *PluginViewer::view()
{
    return m_view;
}

QList<QAction *> PluginViewer::menuItems()
{
    return guarded(m_identifier, "menuItems", QList<QAction *>(), [&] { return m_viewer->menuItems(); });
}

bool PluginViewer::saveToPath(const QString &path)
{
    return guarded(m_identifier, "saveToPath", false, [&] { return m_viewer->saveToPath(path); });
}

void PluginViewer::setEditable(bool editable)
{
    guarded(m_identifier, "setEditable", 0, [&] {
        m_viewer->setEditable(editable);
        return 0;
    });
}

bool PluginViewer::usesSearchField() const
{
    return guarded(m_identifier, "usesSearchField", false, [&] { return m_viewer->usesSearchField(); });
}

void PluginViewer::performNextSearchActionForString(const QString &text)
{
    guarded(m_identifier, "performNextSearchActionForString", 0, [&] {
        m_viewer->performNextSearchActionForString(text);
        return 0;
    });
}

bool PluginViewer::switchToFullScreen()
{
    return guarded(m_identifier, "switchToFullScreen", false, [&] { return m_viewer->switchToFullScreen(); });
}

bool PluginViewer::setWrapStrings(bool wrap)
{
    return guarded(m_identifier, "setWrapStrings", false, [&] { return m_viewer->setWrapStrings(wrap); });
}

bool PluginViewer::wrapsString() const
{
    return guarded(m_identifier, "wrapsString", false, [&] { return m_viewer->wrapsString(); });
}

void PluginViewer::viewPlacedHandler()
{
    guarded(m_identifier, "viewPlacedHandler", 0, [&] {
        m_viewer->viewPlacedHandler();
        return 0;
    });
}

} // namespace pf
