/*
 * Runs the connect dialog for FTP, FTPS and SFTP. Fields are filled from a recent connection or a
 * given record through fill(), which then asks the keychain for a missing password. That answer
 * comes through a callback, so performOK() puts itself off while lookups are pending and is run
 * again by the last one. A valid OK builds the connection parameters, remembers them, and hands
 * them to m_target. loadUI() must have run before the widgets are used; sharedInstance() sees to
 * that.
 */
#include "newftpwindow.h"

#include "base/userdefaults.h"
#include "filesystems/mount/keychain.h"
#include "panels/ui/ksgarrayview.h"
#include "ui_newftp.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QButtonGroup>
#include <QDialog>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

Q_LOGGING_CATEGORY(lcConnectDialog, "pf.mount.dialog")

namespace pf {

using namespace mountkeys;

namespace {
// A local static is built on first use, so the provider can be set whatever the order of static
// initialisation.
std::function<QString()> &anonymousProvider()
{
    static std::function<QString()> f;
    return f;
}

// Tells when the mount-name list pops up.
class PopupShowFilter final : public QObject {
public:
    PopupShowFilter(QObject *parent, std::function<void()> shown) : QObject(parent), m_shown(std::move(shown)) {}
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Show)
            m_shown();
        // The event is only watched: false lets the list handle it as usual.
        return false;
    }

private:
    std::function<void()> m_shown;
};

// A stored setting wins as soon as its key exists, then the installed provider, then the fixed
// address.
QString anonymousPassword()
{
    const UserDefaults &d = UserDefaults::standard();
    if (d.contains(PanefluxDefaultAnonymousEmail))
        return d.stringForKey(PanefluxDefaultAnonymousEmail);
    if (anonymousProvider())
        return anonymousProvider()();
    return QStringLiteral("paneflux@localhost");
}
} // namespace

void NewFTPWindow::setAnonymousPasswordProvider(std::function<QString()> provider)
{
    anonymousProvider() = std::move(provider);
}

NewFTPWindow::NewFTPWindow() = default;

NewFTPWindow::~NewFTPWindow()
{
    // The dialog is created without a parent, so this object has to free it.
    delete m_window;
}

NewFTPWindow &NewFTPWindow::sharedInstance()
{
    // Held by pointer, so no static destructor deletes widgets at exit, when QApplication is
    // already gone.
    static NewFTPWindow *shared = [] {
        auto *w = new NewFTPWindow;
        w->loadUI();
        return w;
    }();
    return *shared;
}

NewFTPWindow &NewFTPWindow::sharedLoad()
{
    // Loading the UI has just read the address book, so the first call skips the refresh. Later
    // calls rebuild the list to take in connections remembered since.
    static bool first = true;
    NewFTPWindow &w = sharedInstance();
    if (!first)
        w.makeKey();
    first = false;
    return w;
}

QPushButton *NewFTPWindow::OKButton() const
{
    // Null until loadUI() has run.
    return m_ui ? m_ui->OKButton : nullptr;
}

// Rows are 0 for FTP, 1 for FTPS and 2 for SFTP, the same numbers as the button ids and the
// record's protocol value. FTP is the answer when neither of the others is checked.
int NewFTPWindow::protocolRow() const
{
    if (m_ui->ProtocolSFTP->isChecked())
        return 2;
    return m_ui->ProtocolFTPS->isChecked() ? 1 : 0;
}

// An unknown row selects FTP. Checking a button from code does not emit idClicked, so
// performProtoSelect() does not run and the port stays; the proxy notice therefore has to be
// updated here.
void NewFTPWindow::setProtocolRow(int row)
{
    (row == 2 ? m_ui->ProtocolSFTP : row == 1 ? m_ui->ProtocolFTPS : m_ui->ProtocolFTP)->setChecked(true);
    updateAvailability();
}

void NewFTPWindow::loadUI()
{
    // A second run would build another dialog and lose the first.
    if (m_loaded)
        return;
    m_loaded = true;
    m_ui = std::make_unique<Ui::NewFTP>();
    m_window = new QDialog;
    m_ui->setupUi(m_window);
    m_window->setObjectName(QStringLiteral("NewFTP"));
    // A port is a number from 1 to 65535: the fields take digits only.
    for (QLineEdit *port : {m_ui->PortField, m_ui->ProxyPortField}) {
        port->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), port));
        port->setMaxLength(5);
    }

    // The proxy section under a disclosure triangle.
    m_arrayView = new KSGArrayView(m_ui->ArrayViewHolder);
    m_arrayView->setObjectName(QStringLiteral("ArrayView"));
    // The proxy view leaves the holder's layout because the array view takes it over below, once
    // its stored state is known.
    m_ui->arrayHolderLayout->removeWidget(m_ui->ProxyView);
    m_ui->arrayHolderLayout->addWidget(m_arrayView);
    // A collapsed section shows only its header row.
    auto arrow = [this](bool open) {
        m_ui->ProxyTriangle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_ui->ProxyContent->setVisible(open);
    };
    connect(m_ui->ProxyTriangle, &QToolButton::toggled, this, arrow);

    // Each choice gets a group of its own, or radio buttons under one parent would exclude each
    // other across choices. The ids are the rows that performProtoSelect() receives.
    auto *protocols = new QButtonGroup(m_window);
    protocols->addButton(m_ui->ProtocolFTP, 0);
    protocols->addButton(m_ui->ProtocolFTPS, 1);
    protocols->addButton(m_ui->ProtocolSFTP, 2);
    connect(protocols, &QButtonGroup::idClicked, this, &NewFTPWindow::performProtoSelect);
    auto *types = new QButtonGroup(m_window);
    types->addButton(m_ui->ConnectionPassive, 0);
    types->addButton(m_ui->ConnectionActive, 1);
    auto *proxies = new QButtonGroup(m_window);
    proxies->addButton(m_ui->ProxyHTTP, 0);
    proxies->addButton(m_ui->ProxySOCKS5, 1);
    connect(m_ui->ProxyRadio, &QCheckBox::toggled, this, &NewFTPWindow::updateAvailability);
    connect(proxies, &QButtonGroup::idClicked, this, &NewFTPWindow::updateAvailability);

    // Connected to clicked, not toggled: fill() and tryFindPassword() set this box from code, and
    // performAnonymous() would then overwrite or clear the user name.
    connect(m_ui->AnonymousFlag, &QCheckBox::clicked, this, &NewFTPWindow::performAnonymous);
    connect(m_ui->UserField, &QLineEdit::editingFinished, this, &NewFTPWindow::tryFindPassword);
    // A recent connection fills the fields only when picked from the list.
    // Typed text is kept as typed: the combo box would otherwise match it
    // (ignoring case) against the list on leaving the field and refill
    // every field from that entry, password and remember box included.
    QComboBox *names = m_ui->MountNameField;
    names->setCompleter(nullptr);
    // textEdited reports the user's typing only, so setEditText() does not set the flag. Opening
    // the list clears it, since the next activation is then a real pick.
    connect(names->lineEdit(), &QLineEdit::textEdited, this, [this] { m_nameTyped = true; });
    names->view()->installEventFilter(new PopupShowFilter(names->view(), [this] { m_nameTyped = false; }));
    connect(names, qOverload<int>(&QComboBox::activated), this, &NewFTPWindow::performSelectMount);
    connect(m_ui->OKButton, &QPushButton::clicked, this, &NewFTPWindow::performOK);
    connect(m_ui->CancelButton, &QPushButton::clicked, this, &NewFTPWindow::performCancel);
    // Esc and the close box: as Cancel.
    connect(m_window, &QDialog::rejected, this, [this] {
        // performCancel() ends here too, through done(), so cancelling by any route drops an OK
        // that waits for a password.
        m_okWhenLookedUp = false;
        storeProxyShown();
    });

    m_ui->RememberPswButton->setChecked(false);
    m_addressBook = UserDefaults::standard().arrayForKey(FTPAddressBook);
    if (!m_addressBook.isEmpty())
        handleAddressBook();
    const bool proxyShown = UserDefaults::standard().boolForKey(ShowsProxyInFTP, false);
    m_arrayView->addView(m_ui->ProxyView, proxyShown);
    // Called by hand, since toggled reports changes only and not the state the dialog starts with.
    arrow(proxyShown);
    // The server, user and password fields end on one line: the port box
    // and the two check boxes beside them take one width.
    const int trailing = std::max({m_ui->PortBox->sizeHint().width(), m_ui->AnonymousFlag->sizeHint().width(),
                                   m_ui->RememberPswButton->sizeHint().width()});
    for (QWidget *w : {static_cast<QWidget *>(m_ui->PortBox), static_cast<QWidget *>(m_ui->AnonymousFlag),
                       static_cast<QWidget *>(m_ui->RememberPswButton)})
        w->setFixedWidth(trailing);
    m_window->setMinimumWidth(440);
    updateAvailability();
    m_window->adjustSize();
}

void NewFTPWindow::updateAvailability()
{
    // Only plain FTP goes through a proxy; FTP over TLS and SFTP connect
    // directly, and the dialog says so before the user connects.
    QString text;
    if (protocolRow() != 0 && m_ui->ProxyRadio->isChecked())
        text = tr("Only FTP connections go through the proxy: this connection is made directly.");
    m_ui->NotAvailableText->setText(text);
    // Hidden when empty, so that the notice takes no room in the layout.
    m_ui->NotAvailableText->setVisible(!text.isEmpty());
}

// Rebuilds the list in the order of m_addressBook. fillForRemembered() relies on that: a list
// index is used directly as an index into the book.
void NewFTPWindow::makeKey()
{
    m_addressBook = UserDefaults::standard().arrayForKey(FTPAddressBook);
    // Saved first, because clear() empties the edit text as well.
    const QString typed = m_ui->MountNameField->currentText();
    m_ui->MountNameField->clear();
    for (const QVariant &v : std::as_const(m_addressBook))
        m_ui->MountNameField->addItem(v.toMap().value(MountName).toString());
    // Adding to an empty combo box selects the first item and shows its name. Deselecting clears
    // the text, so the typed name goes back only after this.
    m_ui->MountNameField->setCurrentIndex(-1);
    m_ui->MountNameField->setEditText(typed);
}

void NewFTPWindow::handleAddressBook()
{
    makeKey();
    // The dialog starts out with the first entry of the book filled in.
    fillForRemembered(0);
}

void NewFTPWindow::performSelectMount(int index)
{
    if (index < 0)
        return;
    if (m_nameTyped) {
        // The combo box matched typed text: keep it and every other field.
        const QString typed = m_ui->MountNameField->currentText();
        m_ui->MountNameField->setCurrentIndex(-1);
        m_ui->MountNameField->setEditText(typed);
        return;
    }
    // Copies the whole entry into the fields, which may also start a password lookup.
    fillForRemembered(index);
    // Deselected, so the same entry can be picked again.
    const QString name = m_ui->MountNameField->currentText();
    m_ui->MountNameField->setCurrentIndex(-1);
    m_ui->MountNameField->setEditText(name);
}

void NewFTPWindow::fillFromDictionary(const QVariantMap &record)
{
    fill(record, false);
}

void NewFTPWindow::fillForRemembered(int index)
{
    // An index outside the book leaves the fields as they are.
    if (index < 0 || index >= m_addressBook.size())
        return;
    fill(m_addressBook.at(index).toMap(), true);
}

// Shared by saved records and recent connections. fromRemembered matters only for the proxy port:
// without one in the record, a recent connection leaves that field alone and any other record
// clears it.
void NewFTPWindow::fill(const QVariantMap &r, bool fromRemembered)
{
    m_nameTyped = false;
    m_ui->MountNameField->setEditText(r.value(MountName).toString());
    m_ui->HostNameField->setText(r.value(HostName).toString());
    m_ui->PortField->setText(QString::number(r.value(Port).toInt()));
    m_ui->UserField->setText(r.value(User).toString());
    // A password in the record wins: tryFindPassword() returns at once when this field is filled.
    m_ui->PasswordField->setText(r.value(Password).toString());
    m_ui->StartDirField->setText(r.value(StartDir).toString());
    m_ui->AnonymousFlag->setChecked(r.value(User).toString() == QLatin1String("anonymous"));
    const int proxy = r.value(HasProxy).toInt();
    if (proxy != 0) {
        m_ui->ProxyRadio->setChecked(true);
        (proxy == 2 ? m_ui->ProxySOCKS5 : m_ui->ProxyHTTP)->setChecked(true);
    }
    m_ui->ProxyField->setText(r.value(ProxyAddress).toString());
    const int proxyPort = r.value(ProxyPort).toInt();
    if (proxyPort != 0)
        m_ui->ProxyPortField->setText(QString::number(proxyPort));
    else if (!fromRemembered)
        m_ui->ProxyPortField->clear();
    (r.value(ConnectionType).toInt() == ConnectionParams::Passive ? m_ui->ConnectionPassive : m_ui->ConnectionActive)
        ->setChecked(true);
    // Must follow the host, user and password, which it reads. If the password is still empty
    // afterwards, Remember is unticked, and a later answer from the keychain ticks it again.
    tryFindPassword();
    if (m_ui->PasswordField->text().isEmpty())
        m_ui->RememberPswButton->setChecked(false);
    // Selected without performProtoSelect(), which would put in the default port: an SFTP record
    // with port 2222 keeps 2222 instead of getting 22.
    setProtocolRow(r.value(Protocol).toInt());
}

// Runs on the user's click only and replaces whatever port was there: 22 for SFTP, 21 for FTP and
// FTPS.
void NewFTPWindow::performProtoSelect(int row)
{
    m_ui->PortField->setText(row == 2 ? QStringLiteral("22") : QStringLiteral("21"));
    updateAvailability();
}

void NewFTPWindow::performAnonymous(bool on)
{
    // Setting the text from code does not emit editingFinished, so no password lookup starts here.
    if (on)
        m_ui->UserField->setText(QStringLiteral("anonymous"));
    else
        m_ui->UserField->clear();
}

// Asks the keychain for the password of the account in the fields, unless one is already entered.
// The answer may come after the user has changed the fields, so host and user are copied into the
// callback and compared again there.
void NewFTPWindow::tryFindPassword()
{
    if (!m_ui->PasswordField->text().isEmpty())
        return;
    const QString user = m_ui->UserField->text();
    m_ui->AnonymousFlag->setChecked(user == QLatin1String("anonymous"));
    const QString host = hostFromTyped(m_ui->HostNameField->text());
    // Counted before the request, so the callback's decrement is matched even if the answer comes
    // at once.
    ++m_pendingLookups;
    Keychain::findPassword(host, user, this, [this, host, user](const QString &password) {
        // Only when the fields still name that account and nothing was typed.
        if (!password.isEmpty() && m_ui->PasswordField->text().isEmpty()
            && hostFromTyped(m_ui->HostNameField->text()) == host && m_ui->UserField->text() == user) {
            m_ui->PasswordField->setText(password);
            m_ui->RememberPswButton->setChecked(true);
        }
        // Counted down for every answer, including an empty or outdated one, or a waiting OK would
        // never run.
        --m_pendingLookups;
        Q_EMIT passwordLookupDone();
        // With two lookups open the count goes from 2 to 1 to 0, and only the last answer resumes
        // OK. The flag is cleared first, so OK is resumed once.
        if (m_pendingLookups == 0 && m_okWhenLookedUp) {
            m_okWhenLookedUp = false;
            performOK();
        }
    });
}

// Connects to a saved site without waiting for the user to press OK. Filling the fields may start
// a counted lookup of its own; if that one is still open when this answer arrives, performOK()
// waits for it. An empty answer leaves the record's password in place.
void NewFTPWindow::performMenuConnect(const QVariantMap &site)
{
    fillFromDictionary(site);
    const QString host = site.value(HostName).toString();
    const QString user = site.value(User).toString();
    Keychain::findPassword(host, user, this, [this](const QString &password) {
        if (!password.isEmpty()) {
            m_ui->PasswordField->setText(password);
            m_ui->RememberPswButton->setChecked(true);
        }
        performOK();
    });
}

// Takes a snapshot of the widgets, so that buildConnection() works on plain values. The type rows
// match the button ids from loadUI(): Active and SOCKS5 are 1, Passive and HTTP are 0.
ConnectFields NewFTPWindow::fields() const
{
    ConnectFields f;
    f.protocolRow = protocolRow();
    f.host = m_ui->HostNameField->text();
    f.port = m_ui->PortField->text().trimmed();
    f.user = m_ui->UserField->text();
    f.password = m_ui->PasswordField->text();
    f.startDir = m_ui->StartDirField->text();
    f.connectionTypeRow = m_ui->ConnectionActive->isChecked() ? 1 : 0;
    f.mountName = m_ui->MountNameField->currentText();
    f.proxyOn = m_ui->ProxyRadio->isChecked();
    f.proxyTypeRow = m_ui->ProxySOCKS5->isChecked() ? 1 : 0;
    f.proxyAddress = m_ui->ProxyField->text();
    f.proxyPort = m_ui->ProxyPortField->text().trimmed();
    return f;
}

void NewFTPWindow::performOK()
{
    if (m_pendingLookups > 0) {
        // The password is still being looked up: with the field empty the
        // connection would go without it and the stored one be deleted.
        m_okWhenLookedUp = true;
        return;
    }
    const std::optional<ConnectionParams> params = buildConnection(fields(), anonymousPassword());
    // Nothing has been hidden or stored yet, so the user can correct the fields and press OK
    // again.
    if (!params) {
        qCInfo(lcConnectDialog) << "user field is nil";
        QApplication::beep();
        return;
    }
    if (m_ui->MountNameField->currentText().isEmpty())
        m_ui->MountNameField->setEditText(params->hostName);
    // Hidden before the target runs, so the dialog does not stand in front of what the target may
    // show.
    m_window->hide();
    if (m_target) {
        // Remembered before the target is called, so the entry is kept whatever the target does
        // with it.
        rememberConnection(*params);
        m_target(*params);
    }
    // done() with Accepted does not emit rejected, so the handler that stores this on Cancel does
    // not run here.
    storeProxyShown();
    m_window->done(QDialog::Accepted);
}

void NewFTPWindow::rememberConnection(const ConnectionParams &params)
{
    // The book is read afresh, not taken from m_addressBook, so entries stored since this window
    // last read it are not lost.
    m_addressBook = RecentConnections::remember(UserDefaults::standard().arrayForKey(FTPAddressBook), params.toRecord());
    UserDefaults::standard().setObject(FTPAddressBook, m_addressBook);
    // The password goes to the keychain only, and only when asked to.
    if (!m_ui->RememberPswButton->isChecked() || params.password.isEmpty()) {
        // OK with Remember off also removes a password kept earlier for this host and user.
        Keychain::deletePassword(params.hostName, params.user);
        return;
    }
    // The keyring answers after this dialog may be gone (an add or edit
    // dialog of the saved sites is released when it closes): the answer is
    // taken without a context, and told over whatever window is left.
    QPointer<NewFTPWindow> self(this);
    // Taken now, because the parent can no longer be asked for once the dialog is gone. Both
    // pointers turn null if their object is destroyed before the answer.
    QPointer<QWidget> owner(m_window->parentWidget());
    Keychain::storePassword(params.hostName, params.user, params.password, nullptr,
                            [self, owner, host = params.hostName, user = params.user](bool ok, const QString &why) {
                                if (ok)
                                    return;
                                if (self)
                                    self->passwordNotKept(host, user, why);
                                else
                                    tellPasswordNotKept(owner ? owner.data() : QApplication::activeWindow(), host, user,
                                                        why);
                            });
}

void NewFTPWindow::passwordNotKept(const QString &host, const QString &user, const QString &why)
{
    // The box no longer says what is stored; the connection goes on.
    m_ui->RememberPswButton->setChecked(false);
    // performOK() has normally hidden the dialog by the time the keyring answers, so the message
    // then goes over its parent.
    tellPasswordNotKept(m_window->isVisible() ? m_window : m_window->parentWidget(), host, user, why);
}

void NewFTPWindow::tellPasswordNotKept(QWidget *parent, const QString &host, const QString &user, const QString &why)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Paneflux"),
                                QStringLiteral("The password of “%1” on %2 could not be kept.").arg(user, host),
                                QMessageBox::Close, parent);
    box->setObjectName(QStringLiteral("PasswordNotKeptAlert"));
    box->setInformativeText(
        QStringLiteral("The keyring (Secret Service) could not store it: %1\n\nIt is not remembered: a connection "
                       "from the saved sites or the recent ones goes without it. Remember has been turned off.")
            .arg(why.isEmpty() ? QStringLiteral("no reason given.") : why));
    // open() returns at once, so the keyring's callback is not held up by the message; the box
    // therefore lives on the heap and frees itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void NewFTPWindow::storeProxyShown() const
{
    // Without an array view the section counts as hidden.
    UserDefaults::standard().setBool(ShowsProxyInFTP, m_arrayView && m_arrayView->isShown(m_ui->ProxyView));
}

void NewFTPWindow::performCancel()
{
    storeProxyShown();
    m_window->done(QDialog::Rejected);
}

} // namespace pf
