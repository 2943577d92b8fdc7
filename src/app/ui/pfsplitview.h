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
class PfWindow;

class PFSplitView : public QSplitter {
    Q_OBJECT
public:
    explicit PFSplitView(PfWindow *window);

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

    PfWindow *m_window;
    QPointer<KSGArrayView> m_stack;
    QPointer<QWidget> m_commandline, m_buttons;
    QPointer<QAction> m_commandlineItem, m_buttonsItem, m_drivesItem;
};

} // namespace pf
