#pragma once
// The burn layout: the tree that goes on the disc, built with libisofs
// (ISO 9660 with Rock Ridge and Joliet). The disc's root folder is named
// after the first selected item and holds every selected item by its own
// name. Names go on the disc as their exact bytes (Rock Ridge); folders are
// entered through links like the size scan does, and a link to a folder
// that is already on the disc stays a link, so a link loop ends.
//
// Built on the scan thread or the burn thread; used by one thread at a time.
#include "base/result.h"

#include <QByteArray>
#include <QList>
#include <atomic>
#include <memory>

struct Iso_Image;
struct iso_write_opts;
struct burn_source;

namespace pf::discwright {

// Starts libisofs and libburn once per process (any thread). File names
// are taken as UTF-8 for the Joliet names, whatever the locale says.
Result<void> initBurnLibraries();
// The image library's queued faults (a file padded because it changed or
// could not be read), joined; the queue is emptied. Empty when none.
QString takeImageFaults();

class BurnLayout {
public:
    ~BurnLayout();
    BurnLayout(const BurnLayout &) = delete;
    BurnLayout &operator=(const BurnLayout &) = delete;

    // createTracks: the layout of the paths, in order. Fails when a path is
    // missing or cannot go on the disc; stops early (with an error) when
    // *stop turns true.
    static Result<std::unique_ptr<BurnLayout>> createTracks(const QList<QByteArray> &paths,
                                                            const std::atomic<bool> *stop = nullptr);

    const QList<QByteArray> &paths() const { return m_paths; }
    // The disc's name: the first item's last path component.
    QByteArray volumeName() const { return m_volumeName; }

    // Replaces the tree with a previous session's tree (read from source)
    // and adds the selected items again over it, each replacing an item of
    // the same name; what else the disc held stays. For appending a session.
    // isoDataSource is a libisofs IsoDataSource over the disc; startBlock
    // the block the previous session starts at.
    Result<void> rebuildOverImport(void *isoDataSource, quint32 startBlock);

    // The image stream to burn. msBlock: the block the session starts at (0
    // for a blank disc). The caller frees it with burn_source_free.
    Result<::burn_source *> createBurnSource(quint32 msBlock, bool appended);

    Iso_Image *image() const { return m_image; }

private:
    BurnLayout() = default;
    Result<void> build(bool replaceExisting, const std::atomic<bool> *stop);

    QList<QByteArray> m_paths;
    QByteArray m_volumeName;
    Iso_Image *m_image = nullptr;
    iso_write_opts *m_opts = nullptr; // alive while the stream made from it is read
};

} // namespace pf::discwright
