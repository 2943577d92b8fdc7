#pragma once
// The viewer "Folder": shows a folder's path (an empty first line, then the
// path). The automatic choice makes it for folders. Main thread only.
#include "ksplaintextviewer.h"

namespace pf {

class KSFolderViewer : public KSPlainTextViewer {
    Q_OBJECT
public:
    static std::unique_ptr<KSFolderViewer> make(const QString &path);
    static QString name();
    int classNumber() const override;
    QList<QAction *> menuItems() override { return {}; }
    bool answersWrap() const override { return true; }
    bool setWrapStrings(bool) override { return false; }
    bool wrapsString() const override { return false; }
    void openPath(const QString &path);

private:
    KSFolderViewer() = default;
};

} // namespace pf
