#pragma once
// GetFTPInfo: the info window of an item on a server session: its name,
// ftp:// address (never with a user name or a password), kind, date,
// size, owner, group and permission boxes. The user may rename the item
// and change its permission bits; both go to the server together on a
// worker thread, behind the cancel window, when the user applies them. It
// uses the Get Info panel's form with two of its sections (General,
// Ownership and permissions). The window closes when its session is
// unmounted. Main thread, except the worker.
#include "panels/rowrecord.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <functional>
#include <memory>

class QPushButton;
class QWidget;

namespace pf {

class InfoForm;
class KSFileSystemProtocol;

class GetFTPInfo : public QObject {
    Q_OBJECT
public:
    // Opens the window over rect (the main window's frame); the controller
    // deletes itself when it is done.
    // The session is an FTPItemSession (FTP family or SFTP).
    static GetFTPInfo *initForRect(const QRect &rect, const std::shared_ptr<KSFileSystemProtocol> &session,
                                   const RowRecord &item);
    // Installs the sessions' info window opener (the composition).
    static void installAsInfoWindow();

    void display();
    QWidget *window() const { return m_window; }
    InfoForm *form() const { return m_form; }
    QPushButton *applyButton() const { return m_apply; }
    QPushButton *cancelButton() const { return m_cancel; }
    int oldPermissions() const { return m_oldPermissions; }

    // Apply: checks the name, closes the window and starts the worker.
    void Rename();
    // Close without applying (also when the session is unmounted).
    void Cancel();
    void generateError(const QString &text);

    // Tests: told when the worker has ended (on the main thread).
    static void setWorkerFinishedHook(std::function<void()> hook);

private:
    GetFTPInfo(const QRect &rect, const std::shared_ptr<KSFileSystemProtocol> &session, const RowRecord &item);
    ~GetFTPInfo() override;
    void removeObservers();
    void startWorker(const QString &newName, int newPermissions);
    bool eventFilter(QObject *o, QEvent *e) override;

    std::weak_ptr<KSFileSystemProtocol> m_session; // not owned: the window closes on unmount
    RowRecord m_item;
    QString m_path;
    int m_oldPermissions = 0;
    QPointer<QWidget> m_window;
    InfoForm *m_form = nullptr;
    QPushButton *m_apply = nullptr;
    QPushButton *m_cancel = nullptr;
    bool m_observing = false;
    bool m_working = false; // the worker runs; it deletes the controller
};

} // namespace pf
