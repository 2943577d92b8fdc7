#pragma once
// The view that holds the current viewer's view and picks, makes and
// places a viewer for a path: a folder viewer for folders, the forced
// viewer mode, the ordered viewer table, and at last a look at the file's
// first bytes. Main thread only.
#include "viewer/viewertable.h"
#include "viewerinterface.h"

#include <QWidget>

namespace pf {

class KSViewerView : public QWidget {
    Q_OBJECT
public:
    explicit KSViewerView(QWidget *parent = nullptr);
    ~KSViewerView() override;

    // The viewer choices in View-menu order: built-in class numbers, then
    // plug-in records (class number 255).
    struct Choice {
        int classNumber;
        QString title;
        QVariantMap record; // plug-ins only
    };
    const QList<Choice> &viewers() const { return m_viewers; }
    void addViewerClasses(); // the seven built-ins, then the table's plug-ins
    void addEditorClasses(); // the plain-text viewer only
    void setBinaryClass(int classNumber) { m_binaryClass = classNumber; }
    // A preview (the embedded form beside the panels) asks nothing and
    // never stops on a big file: a file above kPreviewWholeLimit that a
    // plug-in or a whole-text viewer would take shows its start, and a file
    // that cannot be shown says so in the view instead of in an alert.
    void setPreview(bool preview) { m_preview = preview; }
    bool isPreview() const { return m_preview; }

    // Makes and places a viewer for the path; nothing (and the alert for an
    // unreadable file) when none could be made: the previous one stays.
    ViewerInterface *viewOpenFile(const QString &path, bool forceBinary);
    // The automatic choice; nothing when the content should decide.
    std::unique_ptr<ViewerInterface> instantiateViewerForPath(const QString &path);
    // A viewer of that class (or plug-in record) for the path, or nothing.
    std::unique_ptr<ViewerInterface> makeViewer(int classNumber, const QVariantMap &record, const QString &path);
    // Places the viewer, replacing (and releasing) the current one.
    ViewerInterface *switchToViewer(std::unique_ptr<ViewerInterface> viewer);
    ViewerInterface *currentViewer() const { return m_current.get(); }
    QString path() const { return m_path; }
    // Releases the current viewer (its view leaves this view).
    void clear();

    KSViewerTableSource &table() { return m_table; }

Q_SIGNALS:
    // An alert of the viewer view or of the viewer shown.
    void alert(const QString &title, const QString &message, const QString &button);
    // The viewer shown refused its file after it was placed, and this one,
    // chosen by the content, took its place.
    void viewerReplaced(ViewerInterface *viewer);

private:
    // The viewer the content look makes for the path (plain text or binary).
    std::unique_ptr<ViewerInterface> viewerForContent(const QString &path);

    QList<Choice> m_viewers;
    KSViewerTableSource m_table;
    std::unique_ptr<ViewerInterface> m_current;
    QString m_path;
    int m_binaryClass = 1;
    bool m_preview = false;
};

} // namespace pf
