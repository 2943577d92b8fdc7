#pragma once
// The multi-rename tool's window: the item list with old and new names side
// by side, the name and extension masks with their histories, find and
// replace, the counter, the case rule, a live preview (changed names in
// bold), Start, Undo and the sheet shown while a run or an undo works.
//
// One tool for the process (sharedInstance). Opening it with rows appends
// them to its list; closing it empties the list, saves the settings under
// "MultiRenameSettings" and, after a run, tells the panels to refresh.
//
// Threads: the window and the list live on the main thread. A run or undo
// works on one worker thread (MultiRenameRun) with a snapshot of the
// settings; everything it changes in the list or the window is handed back
// to the main thread. The rename agent is called on the worker.
#include "operations/dynamicoperation.h"
#include "operations/multirename.h"
#include "operations/multirenamerun.h"
#include "operations/multirenamesource.h"
#include "panels/fsitem.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTableView>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;

namespace Ui {
class RenameTool;
}

namespace pf {

class RenameAgent;

// The item list as the window shows it: the "NewName" column shows the name
// built for the row (bold when it differs from the old name) and the run's
// result image; names are built only for the rows the view asks for, and
// kept until the settings or the order change.
class MultiRenamePreviewModel : public MultiRenameSource {
    Q_OBJECT
public:
    explicit MultiRenamePreviewModel(QObject *parent = nullptr);
    void setSettings(const MultiRenameSettings &settings); // rebuilds the preview
    const MultiRenameNameBuilder &builder() const { return *m_builder; }
    QString newNameAt(int row) const;
    // The paths of items beside the listed ones that are not in the list: a
    // row whose new name is one of them is marked before a run (its rename
    // would fail on the taken name).
    void setTakenPaths(const QSet<QByteArray> &paths);
    // Whether the row's new name is such a taken name.
    bool newNameTaken(int row) const;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    void invalidate();
    std::unique_ptr<MultiRenameNameBuilder> m_builder;
    mutable std::vector<QString> m_names;
    mutable std::vector<quint32> m_stamp; // the generation each cached name was built in
    quint32 m_generation = 1;
    QSet<QByteArray> m_taken;
};

// The item list: the "NewName" column on a grey band between two lines.
class HilightTableView : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class MultiRenameController : public QObject {
    Q_OBJECT
public:
    static MultiRenameController *sharedInstance();
    ~MultiRenameController() override;

    // Opens the tool for the rows (appended to the list) with the agent
    // that renames them (kept for the runs). folderItems: the paths of
    // every item the panel shows in the rows' folder, so the preview can
    // mark a new name another item has.
    void makeKeyWithPaths(const QList<FSItemPtr> &rows, std::shared_ptr<RenameAgent> agent,
                          const QList<QByteArray> &folderItems = {});

    void performOk();     // Start
    void performUndo();   // Undo
    void performCancel(); // the sheet's Cancel
    void performDefaults();
    void performClose();

    QWidget *window() const { return m_window; }
    Ui::RenameTool &ui() const { return *m_ui; }
    MultiRenamePreviewModel *dataSource() const { return m_source; }
    MultiRenameSettings settings() const; // what the name builder reads now
    bool isRunning() const { return m_worker.joinable(); }
    int renamedAmount() const { return m_renamedAmount; }
    int undoCount() const { return int(m_undo.size()); }

    // Tests: the duplicates question's answer (unset: ask the user).
    void setDuplicatesAnswerForTesting(std::optional<bool> yes) { m_duplicatesAnswer = yes; }

    static const QString SettingsKey; // "MultiRenameSettings"

Q_SIGNALS:
    void runFinished(); // a run or an undo ended (main thread)

private:
    struct CheckQueue;
    class QuietFolders;
    MultiRenameController();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void loadUI();
    void restoreSaved();
    void refresh();       // rebuilds every visible new name
    void insertToken(bool nameField, const QString &token);
    void enableUndo();
    void disableUndo();
    void beginSheet(const QString &text);
    void dismissWindow();
    void windowWillClose();
    void headerClicked(int column);
    void addPathsToTable(const QList<FSItemPtr> &rows);
    void finishWorker();
    // While a run or an undo renames, the panel showing the items' folder
    // stops following its changes (it would list the folder again and again,
    // beside the renames, for every batch of them); at the end it follows
    // again and lists the folder once; the rows of renamed items follow
    // them first, so the selection stays on them.
    void quietPanel();
    void wakePanel(const QList<MultiRenameUndoRecord> &renamed = {});
    // The "Check" changes of the run or undo that is starting: the worker
    // queues them and the main thread takes them in a batch every 50 ms
    // (and the rest when the worker ends), so the renames never wait for
    // the window and the window is not woken for each of them.
    void startChecks(MultiRenameRun::Hooks &hooks); // sets its setCheck and setReason
    void applyChecks();
    void endChecks();

    QWidget *m_window = nullptr;
    std::unique_ptr<Ui::RenameTool> m_ui;
    MultiRenamePreviewModel *m_source = nullptr;
    QDialog *m_sheet = nullptr;
    QLabel *m_sheetText = nullptr;
    QList<FSItemPtr> m_providedPaths;
    std::shared_ptr<RenameAgent> m_agent; // FileSystem: kept for the runs
    QList<MultiRenameUndoRecord> m_undo;  // UndoArray (main thread)
    QSet<QByteArray> m_folderItems;       // items beside the listed ones (main thread)
    int m_renamedAmount = 0;
    int m_providedCount = 0;
    std::atomic<bool> m_shouldCancel{false};
    bool m_shouldUpdate = false;
    std::thread m_worker;
    std::optional<bool> m_duplicatesAnswer;
    PanelRef m_quietPanel; // main thread
    QSet<QByteArray> m_folders;           // the folders of the listed items
    std::shared_ptr<CheckQueue> m_checks; // while a run or an undo works
    QTimer *m_checkTimer = nullptr;
};

} // namespace pf
