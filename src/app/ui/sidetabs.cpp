/*
 * Shows one file panel as the side's single tab, so opening a "new" tab redirects the existing
 * panel. saveToKey() writes a list of one tab dictionary followed by the current index, and
 * restoreFromKey() reads such a list back, also one with more tabs. The selector name in the
 * dictionary tells which kind of location was shown.
 */
#include "sidetabs.h"

#include "base/userdefaults.h"
#include "panels/ui/mytableview.h"

#include <QDir>
#include <QFileInfo>
#include <QVBoxLayout>

namespace pf {

namespace {
// The saved form of a tab (the tab bar owns its definition).
const QString kTabTitle = QStringLiteral("TabTitle");
const QString kIsLocked = QStringLiteral("IsLocked");
const QString kRepresentedObject = QStringLiteral("RepresentedObject");
const QString kListMode = QStringLiteral("ListMode");
const QString kSizes = QStringLiteral("Sizes");
const QString kSelectorName = QStringLiteral("SelectorName");
const QString kDisplayLocation = QStringLiteral("displayLocation:");
const QString kShowDrives = QStringLiteral("showDrives:");
} // namespace

SingleTabHost::SingleTabHost(QWidget *parent) : QWidget(parent), m_panel(new MyTableView(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panel);
    m_panel->setTab(this);
    m_panel->activateNotifications();
}

QWidget *SingleTabHost::responderView() const
{
    return m_panel;
}

void SingleTabHost::makeNewTab(const QString &path, const FileSystemRef &fs)
{
    // A file system takes precedence over the path; an empty path then means the file system's own
    // current directory.
    if (fs)
        m_panel->displayArchiveLocation(fs, path.isEmpty() ? fs->currentDirectory() : path);
    else if (path.isEmpty())
        m_panel->showDrives();
    else
        m_panel->displayLocation(path);
}

void SingleTabHost::restoreFromKey(const QString &key, int)
{
    // The last element is the current index, not a tab, hence the loop bound i + 1: for a saved
    // {tab, 0} only element 0 is examined.
    const QVariantList saved = UserDefaults::standard().arrayForKey(key);
    // Tabs whose folder is gone, and tabs of other kinds, are skipped.
    for (int i = 0; i + 1 < saved.size(); ++i) {
        const QVariantMap tab = saved[i].toMap();
        const QString path = tab.value(kRepresentedObject).toString();
        if (tab.value(kSelectorName).toString() == kDisplayLocation && !path.isEmpty() && QFileInfo::exists(path)) {
            m_panel->displayLocation(path);
            return;
        }
    }
    // Nothing saved opens the home folder. A saved set without a usable folder, such as one
    // holding a drives tab, opens the drives list.
    if (saved.isEmpty())
        m_panel->displayLocation(QDir::homePath());
    else
        m_panel->showDrives();
}

void SingleTabHost::saveToKey(const QString &key)
{
    QVariantMap tab{{kTabTitle, QFileInfo(m_panel->getPath()).fileName()},
                    {kIsLocked, false},
                    {kListMode, 1},
                    {kSizes, QVariantMap{}}};
    if (m_panel->panelMode() == MyTableView::LocalFolder) {
        tab.insert(kRepresentedObject, m_panel->getPath());
        tab.insert(kSelectorName, kDisplayLocation);
    } else if (m_panel->panelMode() == MyTableView::DrivesList) {
        tab.insert(kSelectorName, kShowDrives);
    } else {
        // No path is stored for this kind, so restoring skips it and ends at the drives list.
        tab.insert(kSelectorName, QStringLiteral("displayArchiveLocation:"));
    }
    UserDefaults::standard().setObject(key, QVariantList{tab, 0});
}

void SingleTabHost::becomeKeyWindow()
{
    m_panel->resetFlags();
    m_panel->echo();
}

void SingleTabHost::makeFirstResponderTab()
{
    m_panel->setFocus(Qt::OtherFocusReason);
}

} // namespace pf
