#pragma once
// The Connect to Server dialog: an address field with "+" to save the
// address as a server file, the saved servers of the Favorites folder
// (newest listing last, shown first), "Delete" (to the Trash) and
// "Connect", which mounts the address through GIO and closes the window.
// One dialog per process. Main thread only.
#include "services/ui/gpitemoutline.h"

#include <QObject>
#include <functional>
#include <memory>

class QLineEdit;
class QPushButton;

namespace pf {

class FavoritesSource;

class KSConnectServerDialog : public QObject, public KSListServiceProvider {
    Q_OBJECT
public:
    static KSConnectServerDialog *sharedLoad();

    GPItemOutline *editor() const { return m_editor.get(); }
    FavoritesSource *list() const;
    QLineEdit *addressField() const { return m_field; }
    QPushButton *plusButton() const { return m_plus; }
    QString serversFolder() const { return m_folder; }

    void makeKey(); // shows the window, reloads the list, focuses the address
    void reloadServers();
    void refreshField();
    void addServer();
    void addObject(const QByteArray &filePath); // one record at the top

    // What Connect does with the address; GIO's mount unless replaced (tests).
    using Mounter = std::function<void(const QString &address)>;
    void setMounter(Mounter m) { m_mount = std::move(m); }

    void performAdd(QAbstractButton *) override {}
    void performRemove(QAbstractButton *) override {}
    void performEdit(QAbstractButton *sender) override; // "Delete"
    void performCancel(QAbstractButton *) override {}
    void performOk(QAbstractButton *sender) override;   // "Connect"
    void performDoubleClick(QAbstractItemView *table) override;
    void windowClosing() override;

    // After a successful connect: the active panel shows the server's
    // folder (the mount's local path).
    static void showMountedServer(const QString &address);

private:
    KSConnectServerDialog();

    std::unique_ptr<GPItemOutline> m_editor;
    QLineEdit *m_field;
    QPushButton *m_plus;
    QString m_folder; // fixed on first use
    Mounter m_mount;
};

} // namespace pf
