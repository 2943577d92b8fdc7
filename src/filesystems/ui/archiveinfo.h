#pragma once
// The archive item info window: one entry's name, icon, kind, archiver,
// sizes, method and ratio, date and permissions, with Close and Run. Run
// reads the entry out into a fresh private folder and opens it with its
// default application; it never runs the entry itself. The window keeps its
// archive alive while it is open and frees itself when it closes.
// Main thread only.
#include "filesystems/archive/ksarchive.h"

#include <QWidget>
#include <memory>

namespace Ui {
class ArchiveInfo;
}

namespace pf {

class ArchiveInfo : public QWidget {
    Q_OBJECT
public:
    // Opens the window centred over rect. Nothing when the archive does not
    // know the path (the window closes at once).
    static ArchiveInfo *initForRect(const QRect &rect, std::shared_ptr<KSArchive> archive, const QString &path);
    ~ArchiveInfo() override;

    // The ratio text: the share of space saved, "%.0f %%" of
    // 100.00001 - 100 * packed / size in single precision; "0 %" for an
    // empty entry.
    static QString ratioText(quint64 size, quint64 packedSize);

    // Makes this window the one an archive opens for its info
    // (KSArchive::setInfoWindowOpener). Main thread; the composition calls it.
    static void installAsInfoWindow();
    // Shows every alert an archive reader raises (KSArchive's alert
    // handler) as a window over the main window. Main thread; the
    // composition calls it.
    static void installAlerts();

public Q_SLOTS:
    void closeAction();
    void runAction();

private:
    ArchiveInfo(std::shared_ptr<KSArchive> archive, const QString &path);
    bool fillFields();

    std::unique_ptr<Ui::ArchiveInfo> m_ui;
    std::shared_ptr<KSArchive> m_archive; // "Obj"
    QString m_path;                       // "ThePath"
};

} // namespace pf
