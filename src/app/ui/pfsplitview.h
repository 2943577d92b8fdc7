#pragma once
// The split view between the main window's two sides. It also keeps the
// rows stacked under the sides (command line, button bar) and the drive-
// buttons bars: it restores which are shown and the window frame at
// start-up, and toggles them from the View menu, storing each change at
// once:
//   "PanefluxShowsCommandLine", "PanefluxShowsButtons": 1 = hidden;
//   "PanefluxShowsDrivesButtons": 1 = shown.
#include <QPointer>
#include <QSplitter>

class QAction;

namespace pf {

class KSGArrayView;

// What the split view asks of the window that holds it (the main window
// implements it), so that the two never include each other.
class SplitViewWindow {
public:
    virtual ~SplitViewWindow() = default;
    // The window itself: its frame, screen and focus.
    virtual QWidget *splitWindowWidget() = 0;
    virtual void toggleDrivesView(bool show) = 0;
    // The saved frame; false when there is none.
    virtual bool restoreFrame() = 0;
    virtual void setConstrainToScreen(bool on) = 0;
    virtual QWidget *currentPanelWidget() const = 0;
};

class PFSplitView : public QSplitter {
    Q_OBJECT
public:
    explicit PFSplitView(SplitViewWindow *window);

    void setRows(KSGArrayView *stack, QWidget *commandlineView, QWidget *buttonsView);
    void setMenuItems(QAction *commandline, QAction *buttons, QAction *drivesButtons);

    // Start-up: rows, drive-buttons bars and the window frame.
    void wakeNib();
    void toggleButtons(QAction *sender);
    void toggleCommanline(QAction *sender);
    void toggleDrivesButtons(QAction *sender);

    bool commandLineShown() const;
    bool buttonsShown() const;

    // Geometry the window gets when no frame was saved: the screen's
    // available area less 40 on each side.
    static QRect defaultFrame(const QRect &available);

protected:
    QSplitterHandle *createHandle() override;

private:
    void toggleRow(QWidget *row, const QString &key, QAction *sender);

    SplitViewWindow *m_window;
    QPointer<KSGArrayView> m_stack;
    QPointer<QWidget> m_commandline, m_buttons;
    QPointer<QAction> m_commandlineItem, m_buttonsItem, m_drivesItem;
};

} // namespace pf
