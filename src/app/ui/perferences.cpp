/*
 * Fills the preferences window from the stored defaults and writes the choices back. Controls are
 * loaded once, at construction; a few then store their value and post a notification at each
 * change, while the others wait for Save, which runs when the window closes. The plug-in, keyboard
 * and viewer panes are refreshed each time they are chosen. One shared instance is made on first
 * request and destroyed when the application is about to quit. Plug-in installation and removal go
 * through PluginBundles for the files and the plug-in host for the running state, then reload the
 * plug-in pane.
 */
#include "perferences.h"

#include <QMenuBar>
#include <QPointer>

#include "colorwell.h"
#include "pintableview.h"
#include "preferencesprompts.h"
#include "preferenceswindow.h"
#include "shortcutview.h"
#include "ui_preferences.h"

#include "services/keys.h"
#include "services/kscolorarchiver.h"
#include "app/pluginbundles.h"
#include "pluginhost/pluginlisthost.h"
#include "services/viewertablesource.h"
#include "base/encodings.h"
#include "base/filenames.h"
#include "base/paths.h"
#include "base/notificationcenter.h"
#include "base/userdefaults.h"
#include "filesystems/ftp/ftpsession.h"
#include "operations/keys.h"
#include "panels/keys.h"
#include "panels/mainwindowinterface.h"
#include "panels/textpaths.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFileInfo>
#include <QHeaderView>
#include <QScreen>
#include <QStandardItemModel>
#include <QStyle>
#include <QSysInfo>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pf {

namespace {

// Made by sharedPreferences. The destructor clears it as well as the quit handler, so deleting the
// object elsewhere leaves no dangling pointer.
Perferences *g_shared = nullptr;

UserDefaults &defaults()
{
    return UserDefaults::standard();
}

bool isNumber(const QVariant &v) { return isNumberValue(v); }

// A present key that holds a number, and that number.
std::optional<qint64> storedInteger(const QString &key)
{
    // A missing key or a value of another type gives nullopt, which equals neither 0 nor 1. The
    // comparisons in awakeFromNib rely on this: without a usable value the control keeps its
    // initial state.
    const QVariant v = defaults().objectForKey(key);
    if (!isNumber(v) && v.typeId() != QMetaType::Bool)
        return std::nullopt;
    return v.toLongLong();
}

void selectRow(QButtonGroup *group, qint64 row)
{
    // The cast can wrap, so the range is checked on the full number: 4294967297 becomes 1 as an
    // int and would find a button, but the INT_MAX test refuses it. A number without a button
    // changes nothing.
    if (QAbstractButton *b = group->button(int(row)); b && row >= 0 && row <= INT_MAX)
        b->setChecked(true);
}

// The interface file groups the rows of each radio matrix; a row's id is
// its position.
QButtonGroup *rowGroup(QButtonGroup *g, const QString &name, const QList<QAbstractButton *> &rows)
{
    g->setObjectName(name);
    // Replaces the negative ids QButtonGroup hands out by itself. Save stores checkedId as the
    // setting's value, so the order of the list given here is part of the stored format and must
    // not change.
    for (int i = 0; i < rows.size(); ++i)
        g->setId(rows[i], i);
    return g;
}

// "/plugins/Foo.bundle" gives "Foo" inside double quotes. Callers whose sentence already has
// quotes cut the first and last character off again.
QString quotedName(const QByteArray &bundlePath)
{
    const QByteArray name = paths::lastComponent(bundlePath);
    return QStringLiteral("\"%1\"").arg(fileNames::displayText(name.left(name.lastIndexOf('.'))));
}

} // namespace

namespace {
// Remembers a menu bar handed over before the preferences exist. The QPointer turns null if that
// bar is destroyed first, so sharedPreferences never passes on a dead one.
QPointer<QMenuBar> g_pendingMainMenu;
} // namespace

// Works in either order: an existing instance gets the bar at once, otherwise it waits for
// sharedPreferences. Calling this does not create the window.
void Perferences::setMainMenuWhenMade(QMenuBar *menuBar)
{
    g_pendingMainMenu = menuBar;
    if (g_shared)
        g_shared->setMainMenu(menuBar);
}

Perferences *Perferences::sharedPreferences()
{
    if (!g_shared) {
        g_shared = new Perferences();
        if (g_pendingMainMenu)
            g_shared->setMainMenu(g_pendingMainMenu);
        // Widgets have to go before QApplication does, so the instance is deleted at aboutToQuit
        // instead of being left to static destruction.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, g_shared, [] {
            delete g_shared;
            g_shared = nullptr;
        });
    }
    return g_shared;
}

Perferences::Perferences(QObject *parent)
    : QObject(parent)
    , m_window(new PreferencesWindow(MainWindowInterface::shared() ? MainWindowInterface::shared()->window() : nullptr))
{
    // The window outlives its closing: m_window stays valid, and the next start() shows the same
    // controls with the values they were left with.
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    awakeFromNib();
    // Centred (over the main window when there is one), not shown.
    if (QWidget *main = m_window->parentWidget())
        m_window->move(main->geometry().center() - m_window->rect().center());
    else if (const QScreen *screen = QGuiApplication::primaryScreen())
        m_window->move(screen->availableGeometry().center() - m_window->rect().center());
}

Perferences::~Perferences()
{
    // Comes first, so that no plug-in status notification can reach the handler, which captures
    // this, while the window is being deleted.
    NotificationCenter::defaultCenter().removeObserver(this);
    delete m_window;
    if (g_shared == this)
        g_shared = nullptr;
}

PluginListHost &Perferences::host() const
{
    // Without a host of its own the object asks for the current one at each call and keeps no
    // reference to it.
    return m_host ? *m_host : PluginListHost::current();
}

PreferencesPrompts &Perferences::prompts() const
{
    if (m_prompts)
        return *m_prompts;
    // The real dialogs are made only when first needed and no replacement is set; the const_cast
    // lets this const method keep them for later calls.
    if (!m_dialogs)
        const_cast<Perferences *>(this)->m_dialogs = std::make_unique<DialogPrompts>();
    return *m_dialogs;
}

// Runs once, from the constructor. The acting controls are filled before their signals are
// connected, so loading the stored values cannot set off the handlers that write and post them
// again.
void Perferences::awakeFromNib()
{
    Ui::PreferencesWindow *ui = m_window->ui();
    m_editorType = rowGroup(ui->EditorType, QStringLiteral("EditorType"), {ui->EditorType0, ui->EditorType1});
    m_dateFormat = rowGroup(ui->DateFormat, QStringLiteral("DateFormat"), {ui->DateFormat0, ui->DateFormat1});
    m_windowStyle = rowGroup(ui->WindowStyle, QStringLiteral("WindowStyle"),
                              {ui->WindowStyle0, ui->WindowStyle1, ui->WindowStyle2, ui->WindowStyle3});

    ui->Analysing->clear();
    ui->Spinner->hide();

    if (auto row = storedInteger(appkeys::PanefluxEditorType))
        selectRow(m_editorType, *row);
    if (defaults().contains(appkeys::PanefluxEditorPath))
        ui->EditorPath->setText(defaults().stringForKey(appkeys::PanefluxEditorPath));
    if (isNumber(defaults().objectForKey(appkeys::PanefluxViewerMode))) {
        const qint64 mode = defaults().integerForKey(appkeys::PanefluxViewerMode, 0);
        // A number past the last entry, perhaps from a longer list, is ignored. Passing it on
        // would leave the combo box with no choice at all.
        if (mode >= 0 && mode < ui->DefaultViewerCombo->count())
            ui->DefaultViewerCombo->setCurrentIndex(int(mode));
    }

    m_viewerSource = ViewerTableSource::make();
    m_viewerModel = new QStandardItemModel(this);
    ui->ViewerTable->setModel(m_viewerModel);
    reloadViewerTable();

    // The optional is compared directly, so only a stored 1 picks the second format; a missing or
    // unusable value leaves the interface file's choice.
    if (storedInteger(appkeys::PanefluxDateFormat) == 1)
        ui->DateFormat1->setChecked(true);
    if (storedInteger(prefs::SelectionType.key()) == 1)
        ui->SelectionTypeRadio->setChecked(true);

    // On unless 0 is stored. The error box below works the other way round: off unless 1 is
    // stored.
    ui->AksPerforming->setChecked(true);
    if (storedInteger(prefs::ShouldPromptOperations.key()) == 0)
        ui->AksPerforming->setChecked(false);
    ui->AlwaysIgnore->setChecked(false);
    if (storedInteger(prefs::ShouldAlwaysIgnoreErrors.key()) == 1)
        ui->AlwaysIgnore->setChecked(true);
    if (storedInteger(appkeys::PanefluxShowsLogOnLogin) == 0)
        ui->DisplayLogRadio->setChecked(false);
    ui->StripedFlag->setChecked(true);
    if (storedInteger(prefs::Stripped.key()) == 0)
        ui->StripedFlag->setChecked(false);
    // This box is the reverse of its setting: a stored 1 unticks it, and Save writes the negated
    // state. With nothing stored it stays ticked, and the next Save then writes false.
    ui->Sound->setChecked(true);
    if (storedInteger(prefs::PlaysSounds.key()) == 1)
        ui->Sound->setChecked(false);

    // Every stored style shows its own row (0 included, so that reopening
    // the window never turns a chosen style into another one).
    if (auto style = storedInteger(appkeys::PanefluxUsesSmoothBacking))
        selectRow(m_windowStyle, *style);

    NotificationCenter::defaultCenter().addObserver(this, appkeys::PF_getPlugInStatus,
                                                    [this](const Notification &n) { getStatusForPlugIn(n); });
    connect(m_window, &PreferencesWindow::windowWillClose, this, &Perferences::Save);
    m_window->setPaneSelectionHandler([this](const QString &id) { didSelectToolbarItem(id); });

    setUpEncodingsMenu();

    // The made-up address is only shown here; it enters the defaults when Save writes the field's
    // text.
    ui->AnonymousPasswordField->setText(defaults().contains(appkeys::PanefluxDefaultAnonymousEmail)
                                            ? defaults().stringForKey(appkeys::PanefluxDefaultAnonymousEmail)
                                            : setAnonymousPassword());

    if (!prefs::SaveTabs.value(defaults()))
        ui->SaveTabsBox->setChecked(false);

    // These two are written at load when missing.
    for (const auto &[key, box] : {std::pair{appkeys::PanefluxOpenFTP, ui->OpenFTPBox},
                                   std::pair{prefs::OpenVolumes.key(), ui->OpenVolumesBox}}) {
        if (!defaults().contains(key))
            defaults().setInteger(key, 0);
        box->setChecked(defaults().boolForKey(key, false));
    }

    if (prefs::ChangeLocked.value(defaults()))
        ui->ChangeLockedBox->setChecked(true);
    if (defaults().boolForKey(appkeys::PanefluxBackgroundDownload, false))
        ui->BackgroundRadio->setChecked(true);

    // The background's default grey is stored straight away, whereas missing text and selection
    // colours are only shown from the palette. Those two stay unstored until changeContrast runs.
    if (!prefs::BackgroundColor.isStored(defaults()))
        prefs::BackgroundColor.write(KSColorArchiver::archiveColor(QColor::fromRgbF(0.75, 0.75, 0.75, 1.0)), defaults());
    ui->BackgroundColorWell->setColor(KSColorArchiver::unarchiveColor(prefs::BackgroundColor.value(defaults())));
    const QPalette pal = QApplication::palette();
    ui->TextColorWell->setColor(prefs::TextColor.isStored(defaults())
                                    ? KSColorArchiver::unarchiveColor(prefs::TextColor.value(defaults()))
                                    : pal.color(QPalette::Active, QPalette::Text));
    ui->SelectionColorWell->setColor(prefs::SelectionColor.isStored(defaults())
                                         ? KSColorArchiver::unarchiveColor(prefs::SelectionColor.value(defaults()))
                                         : pal.color(QPalette::Active, QPalette::Highlight));

    // Controls that act at once. Only the user's own changes count.
    connect(m_dateFormat, &QButtonGroup::idClicked, this, &Perferences::changeDateFormat);
    connect(ui->SelectionTypeRadio, &QAbstractButton::clicked, this, &Perferences::changeSelection);
    connect(ui->StripedFlag, &QAbstractButton::clicked, this, &Perferences::changeStipped);
    for (ColorWell *well : {ui->BackgroundColorWell, ui->TextColorWell, ui->SelectionColorWell})
        connect(well, &ColorWell::colorChanged, this, &Perferences::changeContrast);
    connect(ui->ChooseEditor, &QAbstractButton::clicked, this, &Perferences::chooseEditor);
    connect(ui->MoveViewerUp, &QAbstractButton::clicked, this, &Perferences::moveViewerUp);
    connect(ui->MoveViewerDown, &QAbstractButton::clicked, this, &Perferences::moveViewerDown);
    connect(ui->InstallPlugin, &QAbstractButton::clicked, this, &Perferences::installNewPlugin);
    connect(ui->UninstallPlugin, &QAbstractButton::clicked, this, &Perferences::uninstallPlugin);
    // The path field and its button are usable only while the second editor row is chosen.
    // idToggled fires both for the row switched off and for the one switched on, so the lambda
    // reads the button's state and can run twice without harm.
    auto updatePathEnabled = [ui] { ui->EditorPath->setEnabled(ui->EditorType1->isChecked()); ui->ChooseEditor->setEnabled(ui->EditorType1->isChecked()); };
    connect(m_editorType, &QButtonGroup::idToggled, this, updatePathEnabled);
    // Connecting delivers no initial state, so the first update is made by hand.
    updatePathEnabled();
    QFont small = ui->Status->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    ui->Status->setFont(small);
    ui->Status->setForegroundRole(QPalette::PlaceholderText);
    QPalette errorPalette = ui->Error->palette();
    errorPalette.setColor(QPalette::WindowText, QColor(0xc0, 0x1c, 0x28));
    ui->Error->setPalette(errorPalette);
    // An empty name with valid set to true blanks the pane: no icon, no error text.
    showPluginDetails(QString(), QString(), QString(), true, QString());
}

void Perferences::start()
{
    m_window->open();
}

bool Perferences::shouldDisplayFTPLog() const
{
    // Reads the live control and not the stored setting, so a click counts before the window is
    // closed and saved.
    return m_window->ui()->DisplayLogRadio->isChecked();
}

const QList<quint32> &Perferences::allAvailableStringEncodings()
{
    // Built once on first use and kept until exit, so the returned reference stays valid. The
    // order is that of availableEncodings().
    static const QList<quint32> list = [] {
        QList<quint32> l;
        for (const EncodingInfo &e : availableEncodings())
            l << e.number;
        return l;
    }();
    return list;
}

// Despite its name this stores nothing: it returns an address built from the login name and the
// host name. Spaces in the host become hyphens, so "my box" turns into "my-box". If either part is
// unknown, a fixed address is returned.
QString Perferences::setAnonymousPassword()
{
    QString user;
    if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_name)
        user = QString::fromLocal8Bit(pw->pw_name);
    QString host = QSysInfo::machineHostName();
    if (user.isEmpty() || host.isEmpty())
        return QStringLiteral("paneflux@example.com");
    host.replace(QLatin1Char(' '), QLatin1Char('-'));
    return QStringLiteral("%1@%2.local").arg(user, host);
}

void Perferences::setMainMenu(QMenuBar *menuBar)
{
    m_window->ui()->KeysOutline->setMainMenu(menuBar);
}

void Perferences::setUpEncodingsMenu()
{
    QComboBox *list = m_window->ui()->FTPEncodingList;
    // Drops the entry the interface file puts there, so that the list holds only encodings that
    // carry a number.
    if (list->count() > 0)
        list->removeItem(0);
    for (quint32 number : allAvailableStringEncodings())
        list->addItem(encodingDisplayName(number), QVariant::fromValue(qint64(number)));
    const qint64 wanted = ftpkeys::FTPEncoding.value(defaults());
    // The search value has the same type, qint64, as the item data set above. An encoding that is
    // not in the list gives -1 and leaves the combo's own selection.
    const int at = list->findData(QVariant::fromValue(wanted));
    if (at >= 0)
        list->setCurrentIndex(at);
}

void Perferences::didSelectToolbarItem(const QString &identifier)
{
    Ui::PreferencesWindow *ui = m_window->ui();
    if (identifier == PreferencePane::Extras) {
        ui->PINTable->setFocus();
        ui->Spinner->show();
        ui->Analysing->setText(tr("Examining plug-ins..."));
        // The examination below runs on this thread without returning to the event loop, so the
        // text has to be painted now or it would be cleared again unseen.
        ui->Analysing->repaint();
        ui->PINTable->awake(host());
        ui->Spinner->hide();
        ui->Analysing->clear();
        showPluginDetails(QString(), QString(), QString(), true, QString());
        ui->UninstallPlugin->setEnabled(false);
        connect(ui->PINTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [ui] { ui->UninstallPlugin->setEnabled(!ui->PINTable->selectedPath().isEmpty()); });
    } else if (identifier == PreferencePane::Keyboard) {
        // Posted before the outline reads the menus, so that it lists the Extras items as an
        // observer has just rebuilt them.
        NotificationCenter::defaultCenter().post(appkeys::UpdateExtrasMenu);
        ui->KeysOutline->showMenus();
    } else if (identifier == PreferencePane::Viewer) {
        m_viewerSource->reloadItems();
        reloadViewerTable();
    }
}

void Perferences::reloadViewerTable(int selectRowIndex)
{
    // Clearing the model also removes the header labels and the view's current row. That is why
    // the labels are set again each time and the caller passes the row to select; a negative one
    // selects nothing.
    m_viewerModel->clear();
    m_viewerModel->setHorizontalHeaderLabels({tr("Viewer"), tr("File types")});
    for (int i = 0; i < m_viewerSource->count(); ++i) {
        // The records keep the viewer's name under "MountName" and its file types under
        // "HostName"; the keys have to be used as they are.
        const QVariantMap r = m_viewerSource->recordAtIndex(i);
        auto *name = new QStandardItem(r.value(QStringLiteral("MountName")).toString());
        auto *types = new QStandardItem(r.value(QStringLiteral("HostName")).toString());
        name->setEditable(false);
        types->setEditable(false);
        m_viewerModel->appendRow({name, types});
    }
    QTreeView *table = m_window->ui()->ViewerTable;
    table->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    if (selectRowIndex >= 0)
        table->setCurrentIndex(m_viewerModel->index(selectRowIndex, 0));
}

void Perferences::moveViewer(bool up)
{
    QTreeView *table = m_window->ui()->ViewerTable;
    const int row = table->currentIndex().isValid() ? table->currentIndex().row() : -1;
    if (row >= 0) {
        const bool moved = up ? m_viewerSource->moveUpRecordAtIndex(row) : m_viewerSource->moveDownRecordAtIndex(row);
        // The selection follows the moved record: moving row 2 up reloads the table with row 1
        // current, so repeated presses carry the same viewer along. A refused move leaves the
        // table alone.
        if (moved)
            reloadViewerTable(up ? row - 1 : row + 1);
    }
    // Runs at every press, moved or not. The order is therefore stored at once and does not wait
    // for Save.
    m_viewerSource->saveWithKey(appkeys::ViewerClasses);
}

void Perferences::moveViewerUp()
{
    moveViewer(true);
}

void Perferences::moveViewerDown()
{
    moveViewer(false);
}

// Runs each time the window closes. The date format, the row stripes and the three colours are
// missing here because their own handlers have already stored them.
void Perferences::Save()
{
    Ui::PreferencesWindow *ui = m_window->ui();
    ui->AlwaysIgnore->setFocus(); // ends an edit in progress
    UserDefaults &d = defaults();
    auto box = [](const QAbstractButton *b) { return qint64(b->isChecked() ? 1 : 0); };
    prefs::ShouldPromptOperations.write(ui->AksPerforming->isChecked(), d);
    prefs::ShouldAlwaysIgnoreErrors.write(ui->AlwaysIgnore->isChecked(), d);
    prefs::PlaysSounds.write(!ui->Sound->isChecked(), d);
    // checkedId is -1 when no row is chosen, and currentIndex below is -1 for an empty choice;
    // qMax turns both into 0 so that no negative number is stored.
    d.setInteger(appkeys::PanefluxEditorType, qMax(0, m_editorType->checkedId()));
    d.setInteger(appkeys::PanefluxViewerMode, qMax(0, ui->DefaultViewerCombo->currentIndex()));
    d.setInteger(appkeys::PanefluxShowsLogOnLogin, box(ui->DisplayLogRadio));
    d.setObject(appkeys::PanefluxEditorPath, ui->EditorPath->text());
    ftpkeys::FTPEncoding.write(ui->FTPEncodingList->currentData().toLongLong(), d);
    d.setObject(appkeys::PanefluxDefaultAnonymousEmail, ui->AnonymousPasswordField->text());
    prefs::SelectionType.write(ui->SelectionTypeRadio->isChecked(), d);
    d.setInteger(appkeys::PanefluxBackgroundDownload, box(ui->BackgroundRadio));
    d.setInteger(appkeys::PanefluxUsesSmoothBacking, qMax(0, m_windowStyle->checkedId()));
    prefs::SaveTabs.write(ui->SaveTabsBox->isChecked(), d);
    d.setInteger(appkeys::PanefluxOpenFTP, box(ui->OpenFTPBox));
    prefs::OpenVolumes.write(ui->OpenVolumesBox->isChecked(), d);
    prefs::ChangeLocked.write(ui->ChangeLockedBox->isChecked(), d);
    ui->KeysOutline->saveKeys();
    // Last, so that it covers the shortcuts from the line above as well as the settings.
    d.synchronize();
}

void Perferences::chooseEditor()
{
    const QString chosen = prompts().chooseEditor(m_window, m_window->ui()->EditorPath->text());
    // An empty answer means nothing was chosen and keeps the old path. A new one only changes the
    // field; Save stores it.
    if (!chosen.isEmpty())
        m_window->ui()->EditorPath->setText(chosen);
}

void Perferences::changeDateFormat()
{
    // Stored before the post, so an observer that reads the defaults already gets the new format.
    // Id 0 is stored as 0 and anything else as 1.
    defaults().setInteger(appkeys::PanefluxDateFormat, m_dateFormat->checkedId() == 0 ? 0 : 1);
    NotificationCenter::defaultCenter().post(keys::PanefluxDateFormatChanged);
}

void Perferences::changeSelection()
{
    // Told with no object, as the date format is.
    prefs::SelectionType.write(m_window->ui()->SelectionTypeRadio->isChecked(), defaults());
    NotificationCenter::defaultCenter().post(prefs::SelectionType.notification());
}

void Perferences::changeStipped()
{
    prefs::Stripped.write(m_window->ui()->StripedFlag->isChecked(), defaults());
    NotificationCenter::defaultCenter().post(prefs::Stripped.notification(), QVariant(0.0));
}

// Serves all three colour wells. A change to one stores all of them, so text and selection colours
// that so far came from the palette become fixed values and no longer follow it.
void Perferences::changeContrast()
{
    Ui::PreferencesWindow *ui = m_window->ui();
    // The three colours, then one notification.
    prefs::BackgroundColor.write(KSColorArchiver::archiveColor(ui->BackgroundColorWell->color()), defaults());
    prefs::TextColor.write(KSColorArchiver::archiveColor(ui->TextColorWell->color()), defaults());
    prefs::SelectionColor.write(KSColorArchiver::archiveColor(ui->SelectionColorWell->color()), defaults());
    NotificationCenter::defaultCenter().post(prefs::BackgroundColor.notification());
}

bool Perferences::validatePlugIn(const QString &path)
{
    return readPluginBundleInfo(path).valid;
}

void Perferences::showPluginDetails(const QString &name, const QString &author, const QString &description,
                                    bool valid, const QString &status)
{
    Ui::PreferencesWindow *ui = m_window->ui();
    QFont bold = ui->PINName->font();
    bold.setBold(true);
    // The size comes from the application font and not from the label, which this method has
    // already enlarged; otherwise the name would grow by a fifth at every call.
    bold.setPointSizeF(QApplication::font().pointSizeF() * 1.2);
    ui->PINName->setFont(bold);
    ui->PINName->setText(name);
    ui->PINAuthor->setText(author);
    ui->PINDescr->setText(description);
    ui->Status->setText(status);
    if (!valid) {
        ui->Icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
        ui->Error->setText(tr("Invalid plug-in"));
    } else {
        ui->Icon->setPixmap(name.isEmpty() ? QPixmap() : QIcon::fromTheme(QStringLiteral("application-x-addon")).pixmap(48, 48));
        ui->Error->clear();
    }
}

void Perferences::getStatusForPlugIn(const Notification &n)
{
    // The notification's object carries the bundle path as bytes. The checks that follow run from
    // the path itself to the bundle's info and then to the host's load error, and the first that
    // fails decides what is shown.
    const QByteArray bytes = fileNames::pathOf(n.object);
    if (bytes.isEmpty())
        return;
    // A bundle whose name is not text is never loaded: its decoded name
    // would name a look-alike, whose Info.json is not this bundle's.
    const QString path = textPaths::exactText(bytes);
    if (path.isNull()) {
        showPluginDetails(QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"), false,
                          tr("The name of this bundle is not text, so it is not loaded."));
        return;
    }
    const PluginBundleInfo info = readPluginBundleInfo(path);
    if (!info.valid) {
        showPluginDetails(QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"), false, info.problem);
        return;
    }
    // The info was readable, so the plug-in's real name and author are shown here together with
    // the host's error, unlike the dashes used above.
    if (const QString error = host().bundleError(path); !error.isEmpty()) {
        showPluginDetails(info.plugInName, info.authorName, info.pluginDescription, false, error);
        return;
    }
    // Scripts show no author and a fixed description; as for other valid plug-ins, the status line
    // holds the path.
    if (info.isScript) {
        showPluginDetails(info.plugInName, QString(), tr("A script that is run with the selected items."), true, path);
        return;
    }
    showPluginDetails(info.plugInName, info.authorName, info.pluginDescription, true, path);
}

// Asks for a bundle, then takes one of three ways: refuse a wrong name, offer to replace what is
// there, or install afresh. Cancelling the chooser leaves without reloading the pane.
void Perferences::installNewPlugin()
{
    const QByteArray source = prompts().chooseBundle(m_window);
    if (source.isEmpty())
        return;
    const QString close = tr("Close");
    const QString failedTitle = QStringLiteral("Could not install plugin");
    const QString failedText = tr("For some reason the plugin could not be copied into Paneflux's plugin directory. "
                                  "The plugin is not installed.");
    PluginListHost &h = host();
    const QByteArray dest = PluginBundles::destinationFor(source, h.installDirectory());
    // lstat looks at the entry itself, so even a symbolic link that leads nowhere counts as
    // already installed and brings up the question.
    struct stat there {};
    if (!source.endsWith(".bundle")) {
        prompts().alert(m_window, failedTitle, failedText, {close},
                        tr("%1 is not a plug-in bundle: its name must end in \".bundle\".")
                            .arg(fileNames::displayText(paths::lastComponent(source))));
    } else if (::lstat(dest.constData(), &there) == 0) {
        // alert returns the position of the pressed button in the list: 0 is Replace, 1 is Cancel.
        // Reordering the buttons would change what the test below means.
        const int answer = prompts().alert(
            m_window, QStringLiteral("The plugin already exists"),
            QStringLiteral("The \"%1\" plugin is already installed. Do you want to replace it to this one?")
                .arg(quotedName(source).mid(1).chopped(1)),
            {tr("Replace"), tr("Cancel")});
        if (answer == 0) {
            auto installed = PluginBundles::install(source, h.installDirectory(), true);
            if (!installed) {
                prompts().alert(m_window, failedTitle, failedText, {close}, installed.error().message);
            } else {
                // After a replacement the host only drops the old plug-in; the new one is not
                // connected in this run, hence the request to restart. A fresh install below is
                // connected at once.
                h.removePlugin(textPaths::exactText(dest));
                prompts().alert(m_window, QStringLiteral("Please restart Paneflux"),
                                quotedName(source)
                                    + QStringLiteral(" plugin is successfully installed. Please restart Paneflux for changes to take effect."),
                                {QStringLiteral("Close")});
            }
        }
    } else {
        // The final false tells install not to replace, in contrast to the confirmed case above.
        auto installed = PluginBundles::install(source, h.installDirectory(), false);
        if (!installed) {
            prompts().alert(m_window, failedTitle, failedText, {close}, installed.error().message);
        } else if (h.connectNewPlugin(textPaths::exactText(*installed))) {
            prompts().alert(m_window, QStringLiteral("The plugin is installed"),
                            quotedName(source) + QStringLiteral(" plugin is successfully installed."), {QStringLiteral("Close")});
        }
    }
    // Reached after success, failure and Cancel alike, so the list is read again in each case.
    didSelectToolbarItem(PreferencePane::Extras);
}

void Perferences::uninstallPlugin()
{
    // Kept as raw bytes, because a bundle whose name is not text can be listed and removed too.
    const QByteArray path = m_window->ui()->PINTable->selectedPath();
    if (path.isEmpty())
        return;
    const int answer = prompts().alert(
        m_window, QStringLiteral("Are you sure want to remove \"%1\"?").arg(quotedName(path).mid(1).chopped(1)),
        QStringLiteral("You are about to remove the plugin from Paneflux. Do you really want to do so?"),
        {tr("OK"), tr("Cancel")});
    if (answer != 0)
        return;
    // The files go first and the host is told only on success, so a failed removal leaves the
    // plug-in registered, as the message says.
    auto removed = PluginBundles::remove(path);
    if (removed) {
        // Only a bundle whose name is text was ever registered.
        if (const QString text = textPaths::exactText(path); !text.isNull())
            host().removePlugin(text);
    } else {
        prompts().alert(m_window, QStringLiteral("Could not remove plugin"),
                        tr("For some reason the plugin could not be removed from Paneflux's plugin directory. "
                           "The plugin is still installed."),
                        {tr("Close")}, removed.error().message);
    }
    didSelectToolbarItem(PreferencePane::Extras);
}

} // namespace pf
