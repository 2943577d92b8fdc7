// Hilitor: the viewer plug-in "Source Code" for program source text.
#include "hilitorviewer.h"

#include "paneflux/plugininterfaces.h"

#include <QDir>
#include <QFileInfo>
#include <dlfcn.h>

namespace hilitor {

namespace {

// The bundle this library was loaded from: the folder that holds it.
QString ownBundlePath()
{
    // dladdr finds the library that contains a given address, so a function of this plug-in's own
    // leads to its file and not the host program's. A failed lookup gives an empty path.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&ownBundlePath), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

class KSSourceViewerPluginClass final : public pf::KSViewerPluginClass {
public:
    QStringList fileExtensions() const override
    {
        // Listing an extension here does not choose its colouring: loadFile looks the suffix up in
        // the syntax tables and falls back to the first definition.
        return {QStringLiteral("m"),   QStringLiteral("h"),   QStringLiteral("c"),   QStringLiteral("cpp"),
                QStringLiteral("cs"),  QStringLiteral("pas"), QStringLiteral("xml"), QStringLiteral("plist")};
    }
    QStringList fileTypes() const override { return {}; }
    QString name() const override { return QStringLiteral("Source Code"); }
    // The size goes unused. Null comes back when the user declines the question for a file above
    // 524288 bytes or the file is refused at opening; a later read error shows as text in the
    // view.
    pf::KSViewerPanefluxPlugin *initWithPath(const QString &path, const QSizeF &) override
    {
        return KSSourceViewerClass::make(path);
    }
};

class KSSourceViewerPlugin final : public QObject, public pf::KSPanefluxPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PANEFLUX_PLUGIN_IID)
    Q_INTERFACES(pf::KSPanefluxPlugin)
public:
    // Set before this object can hand out the class whose viewers consult the syntax tables.
    KSSourceViewerPlugin() { KSColoredTextViewer::setBundlePath(ownBundlePath()); }
    QString plugInName() const override { return QStringLiteral("Hilitor with syntax hightlight."); }
    quint32 interfaceVersion() const override { return 1; }
    QString authorName() const override { return QStringLiteral("The Paneflux developers"); }
    QString pluginDescription() const override { return QString(); }
    QString menuItemString() const override { return QString(); }
    int pluginType() const override { return pf::ViewerPluginKind; }
    // Points into this object, so it must not be deleted or outlive the plug-in.
    pf::KSPluginClass *pluginClass() override { return &m_class; }

private:
    KSSourceViewerPluginClass m_class;
};

} // namespace

} // namespace hilitor

#include "hilitorplugin.moc"
