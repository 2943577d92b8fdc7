#pragma once
// NewFTPWindow: the dialog in which the user describes a connection to a
// server ("NewFTP"): protocol, host (or a URL), port, user and password or
// anonymous login, start folder, passive or active, a proxy, the mount
// name. OK turns the fields into a connection and hands it to the target
// (the main window's connect, or the saved sites window), after recording
// it in the recent connections ("FTPAddressBook", newest first, at most
// 10, never with a password) and storing or deleting the password in the
// keychain as the remember box says (a keyring that refuses it is told,
// with its reason, and the box turned off).
//
// One shared dialog serves quick connect and the servers menu; the saved
// sites window makes its own for adding and editing. Main thread only.
#include "filesystems/mount/connection.h"

#include <QObject>
#include <QVariantList>
#include <functional>
#include <memory>

class QDialog;
class QPushButton;

namespace Ui {
class NewFTP;
}

namespace pf {

class KSGArrayView;

class NewFTPWindow : public QObject {
    Q_OBJECT
public:
    NewFTPWindow();
    ~NewFTPWindow() override;

    // The shared dialog, made and loaded on first use (main thread).
    static NewFTPWindow &sharedInstance();
    // The shared dialog, loaded on first use, otherwise refreshed (makeKey).
    static NewFTPWindow &sharedLoad();

    // The default anonymous password when "PanefluxDefaultAnonymousEmail"
    // is missing; installed by the application (the preferences' rule).
    static void setAnonymousPasswordProvider(std::function<QString()> provider);

    using Target = std::function<void(const ConnectionParams &)>;
    void setAction(Target target) { m_target = std::move(target); }

    QDialog *window() const { return m_window; }
    QPushButton *OKButton() const;
    Ui::NewFTP &ui() { return *m_ui; }
    KSGArrayView *arrayView() const { return m_arrayView; }

    void loadUI();
    void makeKey();
    void fillFromDictionary(const QVariantMap &record);
    void fillForRemembered(int index);
    void handleAddressBook();
    void performSelectMount(int index);
    void performProtoSelect(int row);
    void performAnonymous(bool on);
    void tryFindPassword();
    // Fills from a saved site (its password from the keychain) and connects.
    void performMenuConnect(const QVariantMap &site);
    void performOK();
    void rememberConnection(const ConnectionParams &params);
    void performCancel();

    ConnectFields fields() const;
    QVariantList addressBook() const { return m_addressBook; }

Q_SIGNALS:
    // The password lookup started by tryFindPassword has answered.
    void passwordLookupDone();

private:
    void fill(const QVariantMap &record, bool fromRemembered);
    // The keyring refused a password: Remember goes off and the user is told why.
    void passwordNotKept(const QString &host, const QString &user, const QString &why);
    static void tellPasswordNotKept(QWidget *parent, const QString &host, const QString &user, const QString &why);
    void storeProxyShown() const;
    void updateAvailability();
    int protocolRow() const;
    void setProtocolRow(int row);

    std::unique_ptr<Ui::NewFTP> m_ui;
    QDialog *m_window = nullptr; // owned
    KSGArrayView *m_arrayView = nullptr;
    Target m_target;
    QVariantList m_addressBook;
    bool m_loaded = false;
    // The mount name was typed since the last fill or pick from the list:
    // the combo box's own match of typed text must not refill the fields.
    bool m_nameTyped = false;
    // Keychain look-ups still running; OK waits for them so a password
    // about to be filled is neither missed nor deleted.
    int m_pendingLookups = 0;
    bool m_okWhenLookedUp = false;
};

} // namespace pf
