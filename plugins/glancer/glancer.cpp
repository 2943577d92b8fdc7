// Glancer: a "Glancer" tab on the side without the focus that previews the
// current panel's first selected item in the embedded viewer, following the
// selection with a 0.25 s settle time while the tab is current. Several may
// run at once, each with its own tab.
#include "base/notificationcenter.h"
#include "panels/savedtabs.h"
#include "paneflux/plugininterfaces.h"
#include "viewer/ui/ksviewer.h"
#include "viewer/ui/ksviewerview.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace glancer {

namespace {

constexpr int kSettleMs = 250;

QString glancerText(const char *s)
{
    return QCoreApplication::translate("Glancer", s);
}

// The tab's interface: an options button over the viewer's area.
class KSCustomViewController {
public:
    // Has to run before tabView() or viewerView() is used, as both are null until then. The tab
    // widget is made without a parent, so it must be deleted by hand if no tab takes it.
    void loadUI()
    {
        TabView = new QWidget;
        TabView->setObjectName(QStringLiteral("GlancerTab"));
        auto *column = new QVBoxLayout(TabView);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *bar = new QHBoxLayout;
        bar->setContentsMargins(4, 2, 4, 2);
        m_options = new QToolButton;
        m_options->setObjectName(QStringLiteral("GlancerOptions"));
        m_options->setText(glancerText("Options"));
        m_options->setToolTip(glancerText("Viewer options"));
        m_options->setAutoRaise(true);
        QObject::connect(m_options, &QToolButton::clicked, m_options, [this] { performOptions(m_options); });
        bar->addWidget(m_options);
        bar->addStretch();
        column->addLayout(bar);
        ViewerView = new QWidget;
        ViewerView->setObjectName(QStringLiteral("GlancerViewerArea"));
        auto *area = new QVBoxLayout(ViewerView);
        area->setContentsMargins(0, 0, 0, 0);
        // Stretch 1 gives the viewer all the height the button row does not need.
        column->addWidget(ViewerView, 1);
    }
    // Pops the viewer's View menu up at the button.
    void performOptions(QToolButton *button)
    {
        // optionsMenu turns null by itself when the menu is destroyed, so it is tested at each
        // click. The menu opens at the button's lower left corner, and popup() returns at once,
        // unlike exec().
        if (optionsMenu && button)
            optionsMenu->popup(button->mapToGlobal(QPoint(0, button->height())));
    }
    QWidget *viewerView() const { return ViewerView; }
    QWidget *tabView() const { return TabView; }
    void setViewMenu(QMenu *menu) { optionsMenu = menu; }

    QPointer<QWidget> TabView;    // owned by the tab once added
    QPointer<QWidget> ViewerView; // inside TabView
    QPointer<QMenu> optionsMenu;  // the viewer's; not owned

private:
    QToolButton *m_options = nullptr;
};

// One instance serves one tab. startOperationWithPaths sets up the viewer, the tab and the
// subscriptions; after that, selection changes go through schedule() to viewSelection(). The
// object ends itself with deleteLater, either when no tab could be had or when its tab closes.
class KSTestTabPlugin final : public QObject, public pf::KSGeneralPanefluxPlugin {
    Q_OBJECT
    Q_INTERFACES(pf::KSGeneralPanefluxPlugin)
public:
    bool shouldAppeaarInToolbar() const override { return true; }
    QString toolBarIconName() const override { return QStringLiteral("Glancer.png"); }
    QString uniqueIdentifier() const override { return QStringLiteral("com.kestrum.PanefluxPlugin.Glancer"); }
    bool shouldAutostart() const override { return false; }
    bool shouldAppearInExtrasMenu() const override { return true; }
    bool allowsManyInstances() const override { return true; }
    void unload() override {}

    // The paths passed in are ignored: what is previewed comes from the panel's selection. The
    // result is 0 even when no tab was made, so it does not tell the two cases apart.
    int startOperationWithPaths(const QStringList &, pf::PanefluxProtocol *paneflux) override
    {
        Paneflux = paneflux;
        if (!Paneflux) {
            deleteLater();
            return 0;
        }
        theViewer = pf::KSViewer::init();
        viewController.loadUI();
        viewController.setViewMenu(theViewer->viewMenu());
        theView = viewController.viewerView();
        ContentView = theViewer->viewerView();
        ContentView->setParent(theView);
        // Uses the layout loadUI put on the area, so the viewer's view is resized along with the
        // tab.
        theView->layout()->addWidget(ContentView);
        responderView = ContentView;
        m_tab = Paneflux->addNewTabToNonactivePanelWithView(viewController.tabView(), glancerText("Glancer"),
                                                            responderView);
        if (!m_tab) {
            // No side has the focus, so there is no other side for the tab.
            theViewer.reset();
            // No tab took the widget, so it is still this object's to free.
            delete viewController.tabView();
            deleteLater();
            return 0;
        }
        auto &centre = pf::NotificationCenter::defaultCenter();
        // The observers are registered by name alone and several instances may run, so the
        // notification's object is compared with this instance's tab. The test of m_tab keeps a
        // notification without an object from matching once m_tab is null.
        auto forMyTab = [this](void (KSTestTabPlugin::*handler)()) {
            return [this, handler](const pf::Notification &n) {
                if (m_tab && n.object.value<QObject *>() == m_tab)
                    (this->*handler)();
            };
        };
        centre.addObserver(this, pf::tabkeys::KSPanefluxTabDidClose, forMyTab(&KSTestTabPlugin::tabDidClose));
        centre.addObserver(this, pf::tabkeys::KSPanefluxTabDidActivate, forMyTab(&KSTestTabPlugin::tabActivated));
        centre.addObserver(this, pf::tabkeys::KSPanefluxTabDidDeactivate, forMyTab(&KSTestTabPlugin::tabDeactivated));
        startListening();
        // The selection already there is shown at once, without the settle time.
        viewSelection();
        return 0;
    }

    // The first selected item of the current panel, when there is one.
    void viewSelection()
    {
        // theViewer is null once the tab has closed.
        if (!Paneflux || !theViewer)
            return;
        const QStringList paths = Paneflux->selectedPaths();
        // With nothing selected, the viewer keeps the file it shows.
        if (paths.isEmpty())
            return;
        theViewer->openFiles({paths.first()}, Paneflux->activeFileSystem());
    }

    void handlePanefluxSelectionChange()
    {
        // The gap since the last change is cut to whole seconds: 0.9 s gives 0 and cancels what is
        // pending, 1.2 s gives 1 and does not, but by then the earlier 250 ms timer has normally
        // fired. The first change is measured from 0, so its gap is huge and nothing is cancelled.
        const double t = QDateTime::currentMSecsSinceEpoch() / 1000.0;
        const double d = std::trunc(t - refInterval);
        refInterval = t;
        if (d < 0.25)
            cancelPending();
        // Each change starts a new wait: changes at 0, 100 and 200 ms leave one timer, which fires
        // at about 450 ms.
        schedule();
    }

    void startListening()
    {
        Paneflux->subscribeTargetToSelectionChange(this, [this](const QVariant &) { handlePanefluxSelectionChange(); });
    }
    void stopListening() { Paneflux->unsubscribeTargetFromSelectionChange(this); }

    void tabActivated()
    {
        // Changes made while the tab was in the background were not heard, so the handler is run
        // once by hand to catch up.
        startListening();
        handlePanefluxSelectionChange();
    }
    void tabDeactivated()
    {
        // A timer left running would still open a file in a tab that is no longer current.
        cancelPending();
        stopListening();
    }
    // Runs inside a callback of this same object, which is why it is released with deleteLater and
    // not deleted on the spot.
    void tabDidClose()
    {
        cancelPending();
        stopListening();
        pf::NotificationCenter::defaultCenter().removeObserver(this);
        theViewer.reset();
        m_tab = nullptr;
        deleteLater(); // nothing is left for this instance to do
    }

private:
    // One single-shot timer per pending request, so a series of changes
    // can cancel all of them at once.
    void schedule()
    {
        // As a child of this object, a pending timer is destroyed with it and cannot call into it
        // afterwards.
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, timer] {
            // Taken off the list first, so a later cancelPending() does not reach a timer that is
            // being deleted.
            m_pending.removeAll(timer);
            timer->deleteLater();
            viewSelection();
        });
        m_pending.append(timer);
        timer->start(kSettleMs);
    }
    void cancelPending()
    {
        for (QTimer *t : std::as_const(m_pending)) {
            // deleteLater waits for the event loop; stop() keeps the timer from firing until then.
            t->stop();
            t->deleteLater();
        }
        m_pending.clear();
    }

    KSCustomViewController viewController;
    pf::PanefluxProtocol *Paneflux = nullptr; // not owned
    std::unique_ptr<pf::KSViewer> theViewer;
    QPointer<QWidget> theView;
    QPointer<pf::KSViewerView> ContentView;
    QPointer<QWidget> responderView;
    // Time of the last selection change in seconds since the epoch, whether or not a preview
    // followed; 0 before the first.
    double refInterval = 0;
    QPointer<QObject> m_tab;
    // Timers that have neither fired nor been cancelled.
    QList<QTimer *> m_pending;
};

class WorkClass final : public pf::KSGeneralPluginClass {
public:
    // The object has no parent and frees itself, as described at KSTestTabPlugin.
    QObject *create() override { return new KSTestTabPlugin; }
};

class Principal final : public QObject, public pf::KSPanefluxPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PANEFLUX_PLUGIN_IID)
    Q_INTERFACES(pf::KSPanefluxPlugin)
public:
    QString plugInName() const override { return QStringLiteral("Glancer"); }
    quint32 interfaceVersion() const override { return 1; }
    QString authorName() const override { return QStringLiteral("The Paneflux developers"); }
    QString pluginDescription() const override { return QStringLiteral("Simply view files on a panel."); }
    QString menuItemString() const override { return QString(); }
    int pluginType() const override { return pf::GeneralPluginKind; }
    // Points at a member: valid as long as this object lives, and not for the caller to delete.
    pf::KSPluginClass *pluginClass() override { return &m_class; }

private:
    WorkClass m_class;
};

} // namespace

} // namespace glancer

#include "glancer.moc"
