/*
 * Turns the selected paths into a libisofs image tree and hands out the stream that libburn
 * writes. createTracks starts both libraries and builds the tree through a Walk, which recurses
 * from addItem to addChildren and back. For an appended session, rebuildOverImport swaps in a tree
 * read from the disc and runs build again over it. createBurnSource then makes the stream from the
 * finished tree, so it has to come last. The layout owns the image and the write options across
 * these steps.
 */
#include "burnlayout.h"

#include "base/filenames.h"
#include "base/paths.h"

#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <libisofs/libisofs.h>
#include <libburn/libburn.h>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace pf::discwright {

namespace {

QString isoText(int code)
{
    const char *text = iso_error_to_msg(code);
    return text ? QString::fromUtf8(text) : QStringLiteral("error %1").arg(code);
}

QByteArray linkText(const QByteArray &path)
{
    // readlink writes no terminating zero, so the returned length decides where the target ends. A
    // failed read gives an empty array.
    QByteArray target(4096, '\0');
    const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
    return n < 0 ? QByteArray() : target.left(int(n));
}

// One walk over the selection, adding nodes below the image's root.
class Walk {
public:
    Walk(IsoImage *image, const std::atomic<bool> *stop) : m_image(image), m_stop(stop) {}

    Result<void> addItem(IsoDir *parent, const QByteArray &name, const QByteArray &path)
    {
        if (m_stop && m_stop->load())
            return makeError(-1, QStringLiteral("Stopped"));
        // Two stat results are kept: own tells whether the path is itself a link, target tells
        // what it leads to. Without a link they are equal.
        struct stat own {};
        if (::lstat(path.constData(), &own) != 0)
            return errnoError(errno, QStringLiteral("Cannot read %1").arg(fileNames::displayText(path)));
        struct stat target = own;
        const bool isLink = S_ISLNK(own.st_mode);
        if (isLink && ::stat(path.constData(), &target) != 0)
            return addLink(parent, name, path); // dangling: the link itself
        if (S_ISSOCK(target.st_mode))
            return success(); // nothing a disc can hold
        if (S_ISDIR(target.st_mode)) {
            // The key is the device and inode of the target, so a folder and the links to it share
            // one entry. One Walk serves the whole selection, so this also holds between different
            // selected items.
            if (!m_visited.insert({target.st_dev, target.st_ino}).second)
                return isLink ? addLink(parent, name, path) : success();
            IsoNode *node = nullptr;
            // This adds the folder's node alone; addChildren fills it afterwards, which lets the
            // walk apply its own rules for links, sockets and stopping to each entry.
            const int r = iso_tree_add_new_node(m_image, parent, name.constData(), path.constData(), &node);
            if (r < 0)
                return failed(r, path);
            if (::access(path.constData(), R_OK | X_OK) != 0)
                return success(); // unreadable: an empty folder, as the size scan left it out
            return addChildren(reinterpret_cast<IsoDir *>(node), path);
        }
        const int r = iso_tree_add_new_node(m_image, parent, name.constData(), path.constData(), nullptr);
        return r < 0 ? failed(r, path) : success();
    }

private:
    Result<void> addLink(IsoDir *parent, const QByteArray &name, const QByteArray &path)
    {
        // The link is made by hand because the image is set to follow links, and
        // iso_tree_add_new_node would store the target instead.
        IsoSymlink *link = nullptr;
        const int r = iso_image_add_new_symlink(m_image, parent, name.constData(), linkText(path).constData(), &link);
        return r < 0 ? failed(r, path) : success();
    }

    Result<void> addChildren(IsoDir *dir, const QByteArray &path)
    {
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return success();
        // From here the listing owns fd and closedir closes it. Only when fdopendir fails does fd
        // still have to be closed by hand.
        std::unique_ptr<DIR, int (*)(DIR *)> listing(::fdopendir(fd), ::closedir);
        if (!listing) {
            ::close(fd);
            return success();
        }
        while (const dirent *e = ::readdir(listing.get())) {
            const QByteArray name(e->d_name);
            if (name == "." || name == "..")
                continue;
            // The first entry that fails ends the whole walk, and its error travels up through
            // every open folder.
            if (auto r = addItem(dir, name, paths::join(path, name)); !r)
                return r;
        }
        return success();
    }

    static Error failed(int code, const QByteArray &path)
    {
        return makeError(code, QStringLiteral("%1: %2").arg(fileNames::displayText(path), isoText(code)));
    }

    IsoImage *m_image;
    const std::atomic<bool> *m_stop;
    // Grows for the life of the Walk and is never cleared; a later build starts with a fresh one.
    std::set<std::pair<dev_t, ino_t>> m_visited;
};

} // namespace

Result<void> initBurnLibraries()
{
    static std::once_flag once;
    static QString failure;
    // A failed start is remembered in the static text and not tried again: each later call returns
    // the same error. libburn is started only after libisofs has come up.
    std::call_once(once, [] {
        if (iso_init() < 0) {
            failure = QStringLiteral("The disc image library does not start.");
            return;
        }
        if (!burn::burn_initialize()) {
            failure = QStringLiteral("The disc burning library does not start.");
            return;
        }
        // Messages are collected and shown by us, never printed. libisofs
        // queues what spoils the image (a file that changed or could not be
        // read is padded with zeros): a burn with such a message failed.
        iso_set_msgs_severities(const_cast<char *>("MISHAP"), const_cast<char *>("NEVER"), const_cast<char *>("paneflux"));
        burn::burn_msgs_set_severities(const_cast<char *>("ALL"), const_cast<char *>("NEVER"),
                                       const_cast<char *>("paneflux"));
        iso_set_local_charset(const_cast<char *>("UTF-8"), 0);
    });
    if (!failure.isEmpty())
        return makeError(-1, failure);
    return success();
}

QString takeImageFaults()
{
    QStringList texts;
    int code = 0, image = 0;
    // libisofs fills these buffers itself, so text must have at least ISO_MSGS_MESSAGE_LEN bytes.
    char text[ISO_MSGS_MESSAGE_LEN];
    char severity[80];
    while (iso_obtain_msgs(const_cast<char *>("MISHAP"), &code, &image, text, severity) > 0)
        texts << QString::fromLocal8Bit(text).trimmed();
    // The same fault may be queued more than once; it is shown once, at its first place.
    texts.removeDuplicates();
    return texts.join(QLatin1Char('\n'));
}

BurnLayout::~BurnLayout()
{
    if (m_opts)
        iso_write_opts_free(m_opts);
    if (m_image)
        iso_image_unref(m_image);
}

Result<std::unique_ptr<BurnLayout>> BurnLayout::createTracks(const QList<QByteArray> &paths,
                                                             const std::atomic<bool> *stop)
{
    if (auto r = initBurnLibraries(); !r)
        return r.error();
    if (paths.isEmpty())
        return makeError(-1, QStringLiteral("Nothing is selected."));
    // The constructor is private, which rules out std::make_unique. On an early return the
    // unique_ptr frees the partly built image.
    std::unique_ptr<BurnLayout> layout(new BurnLayout);
    layout->m_paths = paths;
    // Relies on the check for an empty list above, since first() needs an element.
    layout->m_volumeName = paths::lastComponent(paths.first());
    if (auto r = layout->build(false, stop); !r)
        return r.error();
    return layout;
}

Result<void> BurnLayout::build(bool replaceExisting, const std::atomic<bool> *stop)
{
    // After an import the image already exists and holds the earlier tree, so a new one is made
    // only for a fresh layout.
    if (!m_image) {
        const int r = iso_image_new(m_volumeName.constData(), &m_image);
        if (r < 0)
            return makeError(r, isoText(r));
    }
    // Set on both ways in, because an import brings along the earlier session's volume name.
    iso_image_set_volume_id(m_image, m_volumeName.constData());
    iso_tree_set_follow_symlinks(m_image, 1);
    IsoDir *root = iso_image_get_root(m_image);
    iso_node_set_permissions(reinterpret_cast<IsoNode *>(root), 0755);
    Walk walk(m_image, stop);
    for (const QByteArray &path : std::as_const(m_paths)) {
        const QByteArray name = paths::lastComponent(path);
        if (name.isEmpty() || name == "/")
            return makeError(-1, QStringLiteral("%1 cannot be burned").arg(fileNames::displayText(path)));
        // The old node has to go before the new one is added, as libisofs refuses two nodes of one
        // name in a folder. iso_dir_get_node returns 1 only when it found the name.
        if (replaceExisting) {
            IsoNode *old = nullptr;
            if (iso_dir_get_node(root, name.constData(), &old) == 1 && old)
                iso_node_remove(old);
        }
        if (auto r = walk.addItem(root, name, path); !r)
            return r;
    }
    return success();
}

Result<void> BurnLayout::rebuildOverImport(void *isoDataSource, quint32 startBlock)
{
    if (m_image)
        iso_image_unref(m_image);
    // Cleared at once so that a failing iso_image_new does not leave the destructor a pointer that
    // was already released.
    m_image = nullptr;
    int r = iso_image_new(m_volumeName.constData(), &m_image);
    if (r < 0)
        return makeError(r, isoText(r));
    IsoReadOpts *ropts = nullptr;
    r = iso_read_opts_new(&ropts, 0);
    if (r < 0)
        return makeError(r, isoText(r));
    // Without a start block libisofs would read the volume descriptors of the first session, not
    // those of the latest one.
    iso_read_opts_set_start_block(ropts, startBlock);
    r = iso_image_import(m_image, static_cast<IsoDataSource *>(isoDataSource), ropts, nullptr);
    iso_read_opts_free(ropts);
    if (r < 0)
        return makeError(r, QStringLiteral("The earlier session cannot be read: %1").arg(isoText(r)));
    // No stop flag is passed, so this second walk runs to its end or to its first error.
    return build(true, nullptr);
}

// Each call replaces the write options, so a stream from an earlier call must be finished with
// before the next call.
Result<::burn_source *> BurnLayout::createBurnSource(quint32 msBlock, bool appended)
{
    if (m_opts)
        iso_write_opts_free(m_opts);
    m_opts = nullptr;
    int r = iso_write_opts_new(&m_opts, 0);
    if (r < 0)
        return makeError(r, isoText(r));
    // Level 3 allows files of 4 GiB and more, which are stored in several extents.
    iso_write_opts_set_iso_level(m_opts, 3);
    iso_write_opts_set_rockridge(m_opts, 1);
    iso_write_opts_set_joliet(m_opts, 1);
    iso_write_opts_set_joliet_longer_paths(m_opts, 1);
    iso_write_opts_set_allow_deep_paths(m_opts, 1);
    // With 1 libisofs writes an add-on session that refers to file data already on the disc; with
    // 0 it writes a self-contained image.
    iso_write_opts_set_appendable(m_opts, appended ? 1 : 0);
    // Block addresses inside the image count from the start of the disc, so a session that begins
    // at block 20000 needs 20000 here or its files would point to the wrong place.
    iso_write_opts_set_ms_block(m_opts, msBlock);
    ::burn_source *source = nullptr;
    r = iso_image_create_burn_source(m_image, m_opts, &source);
    if (r < 0)
        return makeError(r, isoText(r));
    return source;
}

} // namespace pf::discwright
