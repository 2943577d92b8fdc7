/*
 * Builds the preferences window: a table of panes yields one checkable toolbar action each, and a
 * form supplies the pane widgets. A click goes through performPreference, which finds the pane by
 * its identifier, tells the selection handler, then has setViewer put the pane into the stack and
 * fit the window to it. The action's object name is the pane's identifier, so the selected
 * identifier is read back from the toolbar and not kept in a field. Closing emits windowWillClose
 * before the base class handles the event.
 */
#include "preferenceswindow.h"

#include "ui_preferences.h"

#include <QAction>
#include <QActionGroup>
#include <QDialogButtonBox>
#include <QDir>
#include <QIcon>
#include <QLayout>
#include <QPushButton>
#include <QCloseEvent>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>

namespace pf {

namespace {

// One toolbar entry. The identifier points at the shared string and is read when the toolbar is
// built; label and tooltip stay source text until the constructor passes them to tr().
struct PaneItem {
    const QString *identifier;
    const char *label;
    const char *toolTip;
    const char *icon;
};

// The order here is the toolbar's order. A new pane also needs an entry in paneFor, or its click
// does nothing.
const PaneItem kPanes[] = {
    {&PreferencePane::General, QT_TRANSLATE_NOOP("PreferencesWindow", "General"), QT_TRANSLATE_NOOP("PreferencesWindow", "General"), "preferences-system"},
    {&PreferencePane::Appearance, QT_TRANSLATE_NOOP("PreferencesWindow", "Appearance"), QT_TRANSLATE_NOOP("PreferencesWindow", "Appearance"), "preferences-desktop-theme"},
    {&PreferencePane::Viewer, QT_TRANSLATE_NOOP("PreferencesWindow", "Viewer"), QT_TRANSLATE_NOOP("PreferencesWindow", "Viewer"), "x-office-document"},
    {&PreferencePane::Editor, QT_TRANSLATE_NOOP("PreferencesWindow", "Editor"), QT_TRANSLATE_NOOP("PreferencesWindow", "Editor"), "accessories-text-editor"},
    {&PreferencePane::Tabs, QT_TRANSLATE_NOOP("PreferencesWindow", "Tabs"), QT_TRANSLATE_NOOP("PreferencesWindow", "Tabs"), "window-new"},
    {&PreferencePane::FTP, QT_TRANSLATE_NOOP("PreferencesWindow", "FTP"), QT_TRANSLATE_NOOP("PreferencesWindow", "FTP"), "network-server"},
    {&PreferencePane::Keyboard, QT_TRANSLATE_NOOP("PreferencesWindow", "Shortcuts"), QT_TRANSLATE_NOOP("PreferencesWindow", "Shortcuts"), "preferences-desktop-keyboard-shortcuts"},
    {&PreferencePane::Extras, QT_TRANSLATE_NOOP("PreferencesWindow", "Plug-Ins"), QT_TRANSLATE_NOOP("PreferencesWindow", "Plug-ins"), "application-x-addon"},
};

// Outside a desktop session Qt looks icons up in hicolor only, which has
// almost none of the standard names; fall back to the desktop's default.
void ensureIconFallback()
{
    if (QIcon::themeName() != QLatin1String("hicolor") && !QIcon::themeName().isEmpty())
        return;
    if (QIcon::fallbackThemeName() != QLatin1String("hicolor") && !QIcon::fallbackThemeName().isEmpty())
        return;
    if (QDir(QStringLiteral("/usr/share/icons/Adwaita")).exists())
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

// Theme icons come in different sets of sizes; drawn at one size they keep
// the toolbar's labels on one line.
QIcon toolbarIcon(const char *name)
{
    const QIcon themed = QIcon::fromTheme(QLatin1String(name));
    QIcon out;
    for (int side : {32, 64}) {
        QPixmap pm = themed.pixmap(QSize(side, side));
        if (pm.isNull())
            continue;
        // QIcon does not enlarge a pixmap, so a theme with only a 48-pixel icon answers 48 by 48
        // when asked for 64. The larger request then fetches the biggest image there is, which is
        // scaled to 64.
        if (pm.size() != QSize(side, side))
            pm = themed.pixmap(QSize(256, 256)).scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        out.addPixmap(pm);
    }
    return out;
}

} // namespace

PreferencesWindow::PreferencesWindow(QWidget *parent)
    : EscWindow(parent, parent ? Qt::Dialog : Qt::Window)
    , m_ui(std::make_unique<Ui::PreferencesWindow>())
{
    ensureIconFallback();
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("PreferencesWindow"));

    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("Preferences Toolbar Identifier"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setIconSize(QSize(32, 32));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setContentsMargins(6, 4, 6, 0);
    m_group = new QActionGroup(this);
    m_group->setExclusive(true);
    for (const PaneItem &p : kPanes) {
        QAction *a = m_toolbar->addAction(toolbarIcon(p.icon), tr(p.label));
        a->setObjectName(*p.identifier);
        a->setToolTip(tr(p.toolTip));
        a->setCheckable(true);
        m_group->addAction(a);
        const QString id = *p.identifier;
        // The triggered signal comes from activating the action, not from setChecked, so
        // performPreference can set the check marks without calling itself again.
        connect(a, &QAction::triggered, this, [this, id] { performPreference(id); });
    }
    layout()->setMenuBar(m_toolbar);

    m_ui->buttonBox->setContentsMargins(12, 8, 12, 12);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &QWidget::close);

    setViewer(m_ui->GeneralView);
    if (QAction *a = m_toolbar->findChild<QAction *>(PreferencePane::General))
        a->setChecked(true);
}

// Defined here because the header only declares the form class, and deleting it through the
// unique_ptr needs the complete type.
PreferencesWindow::~PreferencesWindow() = default;

QStringList PreferencesWindow::toolbarItemIdentifiers()
{
    QStringList ids;
    for (const PaneItem &p : kPanes)
        ids << *p.identifier;
    return ids;
}

// Looks only among the stack's direct children. Panes not shown are still found there, because
// setViewer takes them out of the stack's pages but leaves them its children. An unknown
// identifier gives null, which performPreference ignores.
QWidget *PreferencesWindow::paneFor(const QString &identifier) const
{
    static const QHash<QString, QString> names{
        {PreferencePane::General, QStringLiteral("GeneralView")},   {PreferencePane::Appearance, QStringLiteral("AppearanceView")},
        {PreferencePane::Viewer, QStringLiteral("ViewerView")},     {PreferencePane::Editor, QStringLiteral("EditorView")},
        {PreferencePane::Tabs, QStringLiteral("TabsView")},         {PreferencePane::FTP, QStringLiteral("FTPView")},
        {PreferencePane::Keyboard, QStringLiteral("KeystrokesView")}, {PreferencePane::Extras, QStringLiteral("PluginsView")}};
    const QString name = names.value(identifier);
    return name.isEmpty() ? nullptr : m_ui->tabView->findChild<QWidget *>(name, Qt::FindDirectChildrenOnly);
}

void PreferencesWindow::performPreference(const QString &identifier)
{
    QWidget *pane = paneFor(identifier);
    if (!pane)
        return;
    if (m_onSelect)
        m_onSelect(identifier);
    setViewer(pane);
    for (QAction *a : m_group->actions())
        a->setChecked(a->objectName() == identifier);
}

QString PreferencesWindow::selectedIdentifier() const
{
    QAction *a = m_group->checkedAction();
    return a ? a->objectName() : QString();
}

QWidget *PreferencesWindow::currentView() const
{
    return m_ui->tabView->currentWidget();
}

void PreferencesWindow::setViewer(QWidget *pane)
{
    // The container holds only the pane shown, so its size is that pane's
    // and the window can shrink as well as grow. The other panes stay its
    // children, hidden.
    QStackedWidget *stack = m_ui->tabView;
    QWidget *current = stack->currentWidget();
    // Being current is not enough to stop here: while the stack still holds other pages, they
    // would go on counting in its size, so they are taken out first.
    if (current == pane && stack->count() == 1)
        return;
    while (stack->count() > 0) {
        QWidget *w = stack->widget(0);
        stack->removeWidget(w);
        // removeWidget neither deletes nor hides the pane, so without this it could stay visible
        // on top of the next one.
        w->hide();
    }
    stack->addWidget(pane);
    stack->setCurrentWidget(pane);
    pane->show();
    layout()->activate();
    // Resizing keeps the top-left corner, so the top edge stays in place.
    const QSize hint = sizeHint().expandedTo(minimumSizeHint());
    // The toolbar sets the least width: with a pane hint of 480 and a toolbar hint of 620 the
    // window becomes 620 wide, while its height follows the pane alone.
    resize(qMax(hint.width(), m_toolbar->sizeHint().width()), hint.height());
}

void PreferencesWindow::closeEvent(QCloseEvent *event)
{
    Q_EMIT windowWillClose();
    EscWindow::closeEvent(event);
}

} // namespace pf
