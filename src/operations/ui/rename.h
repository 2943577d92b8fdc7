#pragma once
// The Get Info panel of a local item: a window of its own, one per item.
// It holds the item by identity (InfoItem), so it follows the item when it
// is renamed or moved in the background and says so when it is deleted;
// every activation of the window refreshes it. The size and the preview are
// made on worker threads; the panel is shown before either is known.
// Closing the window stops the size walk and frees the controller.
// Main thread only (the workers hand their results to it).
#include "operations/iteminfo.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

#include <atomic>
#include <memory>

class QImage;

namespace pf {

class InfoForm;
class PanelInterface;

// The panel window: closing it tells its controller.
class RenamePanel : public QWidget {
    Q_OBJECT
public:
    explicit RenamePanel(QWidget *parent = nullptr);
    InfoForm *form() const { return m_form; }
    // Asked before the window closes: false keeps it open (it shows why).
    std::function<bool()> mayClose;

Q_SIGNALS:
    void becameKey();
    void willClose();

protected:
    bool event(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    InfoForm *m_form;
};

class Rename : public QObject {
    Q_OBJECT
public:
    Rename();
    ~Rename() override;

    // Opens the panel for the first path; false (and the controller deletes
    // itself) when nothing exists there: the main window shows "Not found".
    // The first path is the item, as its exact bytes.
    bool doSupposedOperation(const QList<QByteArray> &paths, PanelInterface *active, PanelInterface *inactive);
    RenamePanel *Window() const { return m_window; }
    InfoForm *form() const;
    QString openingPath() const { return m_openingPath; }
    // Where the item is now, as the panel last saw it (file-name bytes).
    QByteArray file() const { return m_file; }
    // The size walk's stop flag (set when the window closes).
    const std::atomic<int> &cancelFlag() const { return m_shared->cancel; }

    // Refreshes from the item (each time the window becomes key).
    void update();
    // The Change button: writes the comment, then renames.
    void applyChanges();
    void generateError(const QString &text);
    static bool isSameName(const QString &a, const QString &b) { return a == b; }

    // Owner, group and permission controls.
    void fillOwnerMenu();
    void fillModeFlags();
    void checkPermissions();
    void ModeChange();
    void OwnerChange();
    void GroupChange();
    void ApplyToEnclosed();
    void ColorChange(int index);
    void LockedChange();

Q_SIGNALS:
    // The size worker's total reached the panel.
    void sizeShown(quint64 size);
    // The preview worker's result was installed.
    void previewShown();

private:
    struct Shared {
        std::atomic<int> cancel{0};
    };
    void renaming(const QString &newName);
    void fillSpotlightField();
    bool applySpotlightField(); // false (and the error line shown) when the comment was not written
    // A comment typed and not yet written is written as the window closes;
    // false (the window stays open and says why) when it cannot be.
    bool writeCommentBeforeClosing();
    void close();
    void disableForMissingItem();
    void startWorkers();
    void postFolderChanged() const;
    void installTextPreview(const QString &text);
    void installPicturePreview(const QImage &image);
    void installMediaPreview(bool video);
    void installIconPreview();
    QString displayName() const;

    QPointer<RenamePanel> m_window; // its parent, the main window, may delete it first
    InfoItem m_item;
    QByteArray m_file;        // the item's path as last read back
    QString m_openingPath;    // the key the controller lists the panel under
    bool m_isLink = false;
    bool m_isFolder = false;
    bool m_closed = false;
    std::optional<QString> m_commentRefused; // a comment that could not be written on closing, once told
    QString m_realOwner, m_realGroup;
    std::shared_ptr<Shared> m_shared;
    quint64 m_sizeOfItem = 0;
};

} // namespace pf
