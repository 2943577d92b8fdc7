/*
 * Stacks a tab bar over a content area and answers questions about the side by asking the bar for
 * its current tab. The bar holds the tabs; this widget keeps just its two children and one
 * observer, which runs when the bar signals a new current tab and once more after a restore.
 * Having no current tab is a normal state, so the code tests for it before using the tab.
 */
#include "sidetabs.h"

#include "base/userdefaults.h"
#include "panels/ui/ksgtab.h"
#include "panels/ui/ksgtabview.h"
#include "panels/ui/mytableview.h"
#include "panels/ui/pathbar.h"
#include "panels/ui/tabcontentarea.h"

#include <QVBoxLayout>

namespace pf {

TabbedSide::TabbedSide(KSPathControl *pathBar, QWidget *parent)
    : QWidget(parent), m_bar(new KSGTabView(this)), m_content(new TabContentArea(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bar);
    layout->addWidget(m_content, 1);
    m_bar->setContentArea(m_content);
    if (pathBar)
        m_bar->setPathBar(pathBar);
    // m_observer is read when the signal fires, so one set after construction is still called;
    // until then the signal does nothing.
    connect(m_bar, &KSGTabView::currentTabChanged, this, [this] {
        if (m_observer)
            m_observer();
    });
    m_bar->awake();
}

TabbedSide::~TabbedSide() = default;

QWidget *TabbedSide::responderView() const
{
    KSGAbstractTab *t = m_bar->currentTab();
    return t ? t->firstResponder() : nullptr;
}

MyTableView *TabbedSide::panel() const
{
    return m_bar->currentPanel();
}

bool TabbedSide::currentIsFileTab() const
{
    // qobject_cast turns null into null, so having no current tab also answers false.
    return qobject_cast<KSGTab *>(m_bar->currentTab()) != nullptr;
}

int TabbedSide::numberOfTabs() const
{
    return m_bar->numberOfTabs();
}

void TabbedSide::removeCurrentTab()
{
    if (KSGAbstractTab *t = m_bar->currentTab())
        m_bar->removeTab(t);
}

void TabbedSide::switchToNext()
{
    m_bar->switchToNext();
}

void TabbedSide::switchToPrevious()
{
    m_bar->switchToPrevious();
}

void TabbedSide::makeNewTab(const QByteArray &path, const FileSystemRef &fs)
{
    // Only a null path becomes nullopt: QByteArray() gives no path, while QByteArray("") is passed
    // on as an empty one.
    m_bar->makeNewTab(path.isNull() ? std::nullopt : std::optional<QByteArray>(path), fs);
}

void TabbedSide::restoreFromKey(const QString &key, int amount)
{
    m_bar->restoreFromKey(key, amount, UserDefaults::standard());
    // The restore switches tabs without announcing it.
    if (m_observer)
        m_observer();
}

void TabbedSide::saveToKey(const QString &key)
{
    m_bar->saveToKey(key, UserDefaults::standard());
}

void TabbedSide::becomeKeyWindow()
{
    if (KSGAbstractTab *t = m_bar->currentTab())
        t->becomeKeyWindow();
    // The bar is repainted even without a current tab.
    m_bar->update();
}

void TabbedSide::makeFirstResponderTab()
{
    if (KSGAbstractTab *t = m_bar->currentTab())
        m_bar->makeFirstResponderTab(t);
}

} // namespace pf
