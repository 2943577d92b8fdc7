#pragma once
// FTPServers: the saved sites window. It drives the list editor
// (GPItemOutline, "FTPsWindow") over the saved sites (FTPSitesSource):
// Connect (or a double-click) connects the selected site with its password
// from the keychain, Add and Edit open a connect dialog of their own as a
// sheet ("Add", "Save"), Remove removes the site. Main thread only.
#include "services/ui/gpitemoutline.h"
#include "filesystems/mount/connection.h"
#include "filesystems/mount/ftpsitessource.h"
#include "filesystems/ui/newftpwindow.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace pf {

class FavoritesSource;


class FTPServers : public QObject, public KSListServiceProvider {
    Q_OBJECT
public:
    FTPServers();
    ~FTPServers() override;

    static FTPServers &sharedInstance();
    static FTPServers &sharedLoad(); // made on first use, otherwise makeKey

    using Target = std::function<void(const ConnectionParams &)>;
    void setAction(Target target) { m_target = std::move(target); }
    // Alerts (the duplicate name); tests replace it.
    using AlertHandler = std::function<void(const QString &title, const QString &message, const QString &button)>;
    static void setAlertHandler(AlertHandler handler);

    void makeKey();
    GPItemOutline *outline() const { return m_outline.get(); }
    FTPSitesSource &dataSource() { return m_sites; }
    NewFTPWindow *addObject() const { return m_addObject; }

    // KSListServiceProvider
    void performAdd(QAbstractButton *sender) override;
    void performRemove(QAbstractButton *sender) override;
    void performEdit(QAbstractButton *sender) override;
    void performCancel(QAbstractButton *sender) override;
    void performOk(QAbstractButton *sender) override;
    void performDoubleClick(QAbstractItemView *table) override;
    void windowClosing() override {}

    void performConnectForRec(const QVariantMap &record);
    void performAddServer(const ConnectionParams &params);
    void performEditServer(const ConnectionParams &params);

private:
    NewFTPWindow *openDialog(const QString &okTitle, Target target);
    void reload(int selectRow);

    FTPSitesSource m_sites;
    std::unique_ptr<GPItemOutline> m_outline;
    FavoritesSource *m_table = nullptr; // the outline's
    Target m_target;
    QPointer<NewFTPWindow> m_addObject;
    int m_editRow = -1;
};

} // namespace pf
