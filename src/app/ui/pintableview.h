#pragma once
// The list of the plug-ins folders' plug-ins in the preferences. Selecting a
// row posts "PF_getPlugInStatus" with the plug-in's path, on which the
// preferences show its details.
#include <QTreeView>

namespace pf {

class PINSource;
class PluginListHost;

class PINTableView : public QTreeView {
    Q_OBJECT
public:
    explicit PINTableView(QWidget *parent = nullptr);

    // A new source, filled from the host's plug-ins folders.
    void awake(PluginListHost &host);
    PINSource *source() const { return m_source; }
    // The path of the selected row; empty when none is selected.
    QByteArray selectedPath() const; // the entry's bytes

private:
    void detectPlugIns(PluginListHost &host);
    void tableViewSelectionDidChange();

    PINSource *m_source = nullptr;
};

} // namespace pf
