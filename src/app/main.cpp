#include "panels/extensions.h"
#include "panels/filessource.h"
#include "panels/hdelegate.h"
#include "panels/iconloader.h"
#include "panels/iconpreviewhash.h"
#include "panels/panelmodel.h"
#include "panels/ui/iconrefandtextcell.h"
#include "panels/updatetracker.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QMainWindow>
#include <QStatusBar>
#include <QTreeView>

#include <csignal>

namespace {
// A broken pipe (a server or child that went away) never ends the process.
void ignoreSigpipe(int)
{
    std::signal(SIGPIPE, ignoreSigpipe);
}

// Until the main window exists: one panel-like list of a local folder,
// built by the panels' list model and row builder, sorted by name, with
// icons loaded lazily and the folder refreshed when it changes.
class FolderWindow : public QMainWindow, public pf::ChildListHost {
public:
    FolderWindow()
    {
        m_view = new QTreeView(this);
        m_view->setModel(&m_model);
        m_view->setUniformRowHeights(true);
        m_view->setRootIsDecorated(false);
        m_view->setAlternatingRowColors(true);
        m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        m_view->setItemDelegateForColumn(0, new pf::IconRefAndTextCell(m_view));
        setCentralWidget(m_view);
        resize(900, 600);
        connect(m_view, &QTreeView::activated, this, [this](const QModelIndex &index) {
            pf::FSItem *row = pf::PanelModel::itemOf(index);
            if (row && (row->isFolderType() || row->isLevelUp()))
                show(row->path());
        });
        connect(&m_icons, &pf::IconLoader::iconsApplied, this, [this] { m_model.rowsChanged(); });
        pf::UpdateTracker::sharedInstance().setTarget(this, [this](const QString &folder) {
            if (folder == m_source.currentPath())
                refresh();
        });
    }

    void show(const QString &folder)
    {
        m_icons.cancel();
        if (!m_source.currentPath().isEmpty())
            pf::UpdateTracker::sharedInstance().removePollPath(m_source.currentPath());
        m_source.clear();
        m_source.start();
        m_source.changeCurrentPath(folder);
        if (folder != QLatin1String("/")) {
            auto up = std::make_shared<pf::FSUpItem>();
            pf::RowRecord &r = up->dictionary();
            r.setDisplayName(pf::keys::LevelUpName);
            r.setRealSize(0);
            r.setPath(QDir::cleanPath(folder + QStringLiteral("/..")));
            r.setType(pf::keys::TypeDirectory);
            r.setIcon(QStringLiteral("go-up"));
            m_source.addLine(up);
        }
        pf::hDelegate::sharedInstance().collectItemsForPath(folder, m_source);
        pf::FSItem::sortWithFlag(sortFlag(), &m_source);
        m_source.compile(nullptr);
        m_model.setSource(&m_source);
        m_view->header()->resizeSection(0, width() / 2);
        setWindowTitle(QStringLiteral("Paneflux — %1").arg(pf::correctPath(folder)));
        statusBar()->showMessage(QStringLiteral("%1 items").arg(m_source.count()));
        pf::UpdateTracker::sharedInstance().addPollPath(folder);
        m_icons.start(m_source);
    }

    int sortFlag() const override { return 1; }

private:
    void refresh()
    {
        const auto r = pf::hDelegate::sharedInstance().updateItemsForPath(m_source.currentPath(), m_source);
        if (r.added > 0)
            pf::FSItem::sortWithFlag(sortFlag(), &m_source);
        m_source.compile(nullptr);
        m_model.reloadData();
        statusBar()->showMessage(QStringLiteral("%1 items").arg(m_source.count()));
    }

    QTreeView *m_view;
    pf::filesSource m_source;
    pf::PanelModel m_model;
    pf::IconLoader m_icons;
};
} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, ignoreSigpipe);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Paneflux"));
    QApplication::setOrganizationName(QStringLiteral("paneflux"));
    FolderWindow window;
    window.show(argc > 1 ? QDir(QString::fromLocal8Bit(argv[1])).absolutePath() : QDir::homePath());
    window.QMainWindow::show();
    return app.exec();
}
