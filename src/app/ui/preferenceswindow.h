#pragma once
// The preferences window: a toolbar of eight panes over the pane shown. The
// window fits itself around each pane, keeping its top edge. Escape and
// Ctrl+W close it (it is an EscWindow); every close is announced
// (windowWillClose) so the settings are stored however the window went.
#include "services/ui/escwindow.h"

#include <functional>
#include <memory>

class QActionGroup;
class QToolBar;

namespace Ui {
class PreferencesWindow;
}

namespace pf {

namespace PreferencePane {
inline const QString General = QStringLiteral("General Preferences Item Identifier");
inline const QString Appearance = QStringLiteral("Appearance Preferences Item Identifier");
inline const QString Viewer = QStringLiteral("View Preferences Item Identifier");
inline const QString Editor = QStringLiteral("Edit Preferences Item Identifier");
inline const QString Tabs = QStringLiteral("Tabs Preferences Item Identifier");
inline const QString FTP = QStringLiteral("FTP Preferences Item Identifier");
inline const QString Keyboard = QStringLiteral("Keyboard Preferences Item Identifier");
inline const QString Extras = QStringLiteral("Extras Preferences Item Identifier");
} // namespace PreferencePane

class PreferencesWindow : public EscWindow {
    Q_OBJECT
public:
    explicit PreferencesWindow(QWidget *parent = nullptr);
    ~PreferencesWindow() override;

    Ui::PreferencesWindow *ui() const { return m_ui.get(); }
    QToolBar *toolbar() const { return m_toolbar; }
    // The eight identifiers in toolbar order.
    static QStringList toolbarItemIdentifiers();

    // Called with the identifier before a chosen pane is shown.
    void setPaneSelectionHandler(std::function<void(const QString &)> handler) { m_onSelect = std::move(handler); }
    // Chooses a pane as its toolbar item does.
    void performPreference(const QString &identifier);
    // Shows a pane's view and fits the window around it.
    void setViewer(QWidget *pane);
    QString selectedIdentifier() const;
    QWidget *currentView() const;

Q_SIGNALS:
    void windowWillClose();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *paneFor(const QString &identifier) const;

    std::unique_ptr<Ui::PreferencesWindow> m_ui;
    QToolBar *m_toolbar = nullptr;
    QActionGroup *m_group = nullptr;
    std::function<void(const QString &)> m_onSelect;
};

} // namespace pf
