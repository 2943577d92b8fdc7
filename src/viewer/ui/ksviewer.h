#pragma once
// The viewer window: one or more files shown one at a time, with a files
// list (icons, then previews made on a preview thread), Previous/Next, a
// View menu of viewer choices (Ctrl+1 … Ctrl+7, plug-ins after them), the
// viewer's own items (the Encoding submenu), Wrap, Full Screen, Reload, a
// search field and Save As. The window deletes itself when it closes; its
// callers keep no reference. Main thread only, except the preview thread.
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

class QAction;
class QActionGroup;
class QLineEdit;
class QListView;
class QMenu;
class QSplitter;
class QToolButton;

namespace pf {

class KSFileSystemProtocol;
class KSViewerView;
class MultiRenameSource;
class ViewerInterface;

class KSViewer : public QMainWindow {
    Q_OBJECT
public:
    // A viewer window on the paths that are regular files; nothing (and no
    // window) when none is left.
    static KSViewer *initWithPaths(const QStringList &paths);
    static KSViewer *initWithDataFile(const QStringList &paths); // the binary view forced
    static KSViewer *initWithPathsForceBinary(const QStringList &paths, bool forceBinary);
    // The embedded form: no window, no files list, no previews, no main
    // menu. The caller puts viewerView() into a view of its own, may offer
    // viewMenu(), shows files with openFiles() and owns the controller (the
    // viewer view goes with it).
    static std::unique_ptr<KSViewer> init();
    ~KSViewer() override;

    // The embedded form's content: the first path is shown, a folder in the
    // folder viewer. Nothing happens when a file system is given (only
    // local files are shown).
    void openFiles(const QStringList &paths, const std::shared_ptr<KSFileSystemProtocol> &fileSystem);
    bool isSeparateWindow() const { return m_separateWindow; }

    // Opens the application's preferences (installed by the composition).
    static void setPreferencesOpener(std::function<void()> opener);

    QStringList providedPaths() const { return m_paths; }
    int currentFileIndex() const { return m_index; }
    ViewerInterface *currentViewer() const;
    KSViewerView *viewerView() const;
    QMenu *viewMenu() const { return m_viewMenu; }
    QListView *filesList() const { return m_files; }
    QLineEdit *searchField() const { return m_search; }
    QToolButton *previousButton() const { return m_prevButton; }
    QToolButton *nextButton() const { return m_nextButton; }
    QAction *previousFileItem() const { return m_prevItem; }
    QAction *nextFileItem() const { return m_nextItem; }
    QAction *wrapItem() const { return m_wrapItem; }
    QAction *fullScreenItem() const { return m_fullScreenItem; }
    QAction *reloadItem() const { return m_reloadItem; }
    QAction *saveItem() const { return m_saveItem; }
    QAction *saveAsItem() const { return m_saveAsItem; }
    QAction *printItem() const { return m_printItem; }
    QList<QAction *> viewerChoiceItems() const { return m_choiceItems; }
    // Rows of the files list whose preview has been made.
    int previewCount() const { return int(m_previews.size()); }

    // Commands.
    bool switchToFileAtIndex(int index);
    void performPrevMenu();
    void performNextMenu();
    virtual void performReload();
    void performWrapStrings();
    void performFullScreen();
    void performSearchFieldAction();
    void performPrint(); // asks with the print dialog
    void performSaveAs(); // asks for a place (a sheet)
    // Saves what is shown to the chosen path; false after the alert.
    // The path by its bytes (what the Save As dialog gives back).
    virtual bool saveAsTo(const QByteArray &path);
    // A text path (tests, scripts) as the locale encodes file names.
    bool saveAsTo(const QString &path);
    // The same where the user chose to replace the file at path (the Save
    // As dialog asked): a copy replaces it safely.
    bool saveAsReplacing(const QByteArray &path);
    void switchToClass(int choiceIndex);
    void updateCommands(); // menu and toolbar enablement

protected:
    KSViewer(bool editor);
    // Builds the window; false when no path is left.
    bool openPaths(const QStringList &paths, bool forceBinary);
    virtual QString title() const;
    virtual QString frameName() const;
    virtual void viewerPlaced(ViewerInterface *viewer);
    void closeEvent(QCloseEvent *event) override;
    void showAlert(const QString &title, const QString &message, const QString &button = QString());
    void saveFrame();

    QMenu *m_fileMenu = nullptr;
    QMenu *m_filesMenu = nullptr;
    QAction *m_saveItem = nullptr;
    QAction *m_saveAsItem = nullptr;
    QAction *m_printItem = nullptr;
    QAction *m_prevItem = nullptr;
    QAction *m_nextItem = nullptr;
    QAction *m_segments = nullptr; // the toolbar's previous/next control
    QPointer<KSViewerView> m_view;

private:
    bool m_replaceChosen = false; // saveAsReplacing: the user chose to replace the file
    void loadUI();
    void buildViewMenu();
    void buildFilesMenu();
    void buildFilesList();
    void switchToViewer(ViewerInterface *viewer);
    void setUpMenuItems(ViewerInterface *viewer);
    void checkChoiceOf(ViewerInterface *viewer);
    void addIconItem(int row);
    void startIconThread();
    void stopIconThread();
    void iconThread();
    void previewMade(int row, const QImage &image);

    bool m_editor = false;
    bool m_separateWindow = false;
    QStringList m_paths;
    int m_index = 0;
    bool m_forceBinary = false;

    QMenu *m_viewMenu = nullptr;
    QList<QAction *> m_choiceItems;
    QAction *m_sectionStart = nullptr; // the viewer's own items go after it …
    QAction *m_sectionEnd = nullptr;   // … and before this one
    QList<QPointer<QAction>> m_viewerItems; // the viewer owns them
    QAction *m_wrapItem = nullptr;
    QAction *m_fullScreenItem = nullptr;
    QAction *m_reloadItem = nullptr;
    QList<QAction *> m_fileItems;

    QToolButton *m_prevButton = nullptr;
    QToolButton *m_nextButton = nullptr;
    QLineEdit *m_search = nullptr;
    QSplitter *m_split = nullptr;
    QListView *m_files = nullptr;
    MultiRenameSource *m_source = nullptr;
    bool m_selecting = false;

    // Previews: rows queued by the files list's painting, made on the
    // preview thread, handed back one by one to the main thread.
    std::unordered_map<int, QImage> m_previews; // main thread only
    std::thread m_previewThread;
    std::mutex m_queueMutex;
    std::condition_variable m_queueWake;
    std::deque<std::pair<int, QByteArray>> m_queue; // (row, the file's bytes); guarded by m_queueMutex
    std::set<int> m_queued;                      // main thread only: rows ever queued
    bool m_stopPreviews = false;                 // guarded by m_queueMutex
};

} // namespace pf
