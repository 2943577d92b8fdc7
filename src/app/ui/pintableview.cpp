#include "pintableview.h"

#include "pinsource.h"

#include "services/keys.h"
#include "app/pluginbundles.h"
#include "panels/textpaths.h"
#include "pluginhost/pluginlisthost.h"
#include "base/notificationcenter.h"

#include <QHeaderView>

namespace pf {

PINTableView::PINTableView(QWidget *parent)
    : QTreeView(parent)
{
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAlternatingRowColors(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(QSize(22, 22));
}

void PINTableView::awake(PluginListHost &host)
{
    // Each visit gets a new source; the old one goes with its model.
    PINSource *old = m_source;
    QItemSelectionModel *oldSelection = selectionModel();
    m_source = new PINSource(this);
    detectPlugIns(host);
    setModel(m_source);
    delete oldSelection;
    delete old;
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &PINTableView::tableViewSelectionDidChange);
}

void PINTableView::detectPlugIns(PluginListHost &host)
{
    m_source->removeAllObjects();
    for (QVariantMap record : PluginBundles::listPlugins(host.pluginsDirectories())) {
        // A bundle that cannot be used says why: its Info.json, or the step
        // of loading that failed at this run.
        // The host knows bundles by their names as text; one whose name is
        // not text is never loaded (its decoded name names a look-alike).
        const QString path = textPaths::exactText(record.value(appkeys::PINPath).toByteArray());
        if (path.isNull()) {
            m_source->addLine(record);
            continue;
        }
        const PluginBundleInfo info = readPluginBundleInfo(path);
        const QString error = info.valid ? host.bundleError(path) : info.problem;
        if (!error.isEmpty()) {
            record.insert(appkeys::BoolStatus, false);
            record.insert(appkeys::PINStatus, QObject::tr("Invalid plug-in"));
        }
        m_source->addLine(record);
    }
}

QByteArray PINTableView::selectedPath() const
{
    if (!m_source || !selectionModel())
        return {};
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? QByteArray() : m_source->pathAtIndex(rows.first().row());
}

void PINTableView::tableViewSelectionDidChange()
{
    if (!m_source || m_source->count() == 0)
        return;
    const QByteArray path = selectedPath();
    if (!path.isEmpty())
        NotificationCenter::defaultCenter().post(appkeys::PF_getPlugInStatus, path);
}

} // namespace pf
