#pragma once
// The generic list-editor window ("FTPsWindow"): a flat table over a
// FavoritesSource and five buttons — OK, Cancel, Add, Remove, Edit — whose
// meaning belongs to the controller (KSListServiceProvider). The
// favourites, Connect to Server, the Send To configuration and the saved
// sites drive it. The editor owns its window and the data source; the
// controller owns the editor. Main thread only.
#include <QObject>
#include <QList>
#include <QVariantMap>
#include <memory>

class QAbstractButton;
class QAbstractItemView;
class QPushButton;
class QTreeView;
class QWidget;

namespace pf {

class EscWindow;
class FavoritesSource;

class KSListServiceProvider {
public:
    virtual ~KSListServiceProvider() = default;
    virtual QList<QVariantMap> provideItems() { return {}; } // declared for controllers; never called by the editor
    virtual void performAdd(QAbstractButton *sender) = 0;
    virtual void performRemove(QAbstractButton *sender) = 0;
    virtual void performEdit(QAbstractButton *sender) = 0;
    virtual void performCancel(QAbstractButton *sender) = 0;
    virtual void performOk(QAbstractButton *sender) = 0;
    virtual void performDoubleClick(QAbstractItemView *table) = 0;
    // The window is about to close, whichever way.
    virtual void windowClosing() = 0;
};

class GPItemOutline : public QObject {
    Q_OBJECT
public:
    // The window is made but not shown. The data source becomes the editor's.
    GPItemOutline(KSListServiceProvider *controller, std::unique_ptr<FavoritesSource> dataProvider);
    ~GPItemOutline() override;

    EscWindow *window() const { return m_window; }
    QTreeView *table() const { return m_table; }
    FavoritesSource *dataSource() const { return m_source.get(); }
    // The selected row, -1 when none.
    int selectedRow() const;
    void selectRow(int row);

    void orderFront(); // shown, active, in front
    void orderOut();   // hidden
    void close();      // the controller's windowClosing follows

    void setTitle(const QString &title);
    void setOkString(const QString &s);
    void setCancelString(const QString &s);
    void setAddString(const QString &s);
    void setRemoveString(const QString &s);
    void setEditString(const QString &s);
    void setCancelEnabled(bool on); // off: hidden and disabled

    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *removeButton() const { return m_remove; }
    QPushButton *editButton() const { return m_edit; }

private:
    bool eventFilter(QObject *o, QEvent *e) override;

    KSListServiceProvider *m_controller; // not owned
    std::unique_ptr<FavoritesSource> m_source;
    EscWindow *m_window;
    QTreeView *m_table;
    QPushButton *m_ok, *m_cancel, *m_add, *m_remove, *m_edit;
    bool m_shownOnce = false;
};

} // namespace pf
