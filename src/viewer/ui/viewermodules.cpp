#include "viewermodules.h"

#include "base/programfolders.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QLoggingCategory>
#include <QThreadPool>
#include <QTimer>

#include <dlfcn.h>

#include <memory>
#include <optional>

namespace pf {

namespace {

Q_LOGGING_CATEGORY(lcModules, "pf.viewer")

using Entry = ViewerInterface *(*)(const QString &path, const QSize &viewSize);

Entry loadEntry(const QString &module, const char *symbol)
{
    QStringList dirs = programfolders::helperFolders();
    if (qEnvironmentVariableIsSet("PF_BINARY_DIR"))
        dirs << qEnvironmentVariable("PF_BINARY_DIR");
    for (const QString &dir : std::as_const(dirs)) {
        QLibrary lib(dir + QLatin1Char('/') + module);
        if (!lib.load())
            continue;
        if (auto entry = reinterpret_cast<Entry>(lib.resolve(symbol)))
            return entry; // the module stays loaded
        qCWarning(lcModules) << "no" << symbol << "in" << lib.fileName();
    }
    qCWarning(lcModules) << "viewer module not found:" << module;
    return nullptr;
}

// GStreamer's own calls, found at run time: the program does not link it
// (the media module's back end does).
void warmGStreamer()
{
    void *gst = dlopen("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_GLOBAL);
    if (!gst)
        return;
    using InitCheck = int (*)(int *, char ***, void **);
    using FactoryMake = void *(*)(const char *, const char *);
    using Unref = void (*)(void *);
    auto initCheck = reinterpret_cast<InitCheck>(dlsym(gst, "gst_init_check"));
    auto make = reinterpret_cast<FactoryMake>(dlsym(gst, "gst_element_factory_make"));
    auto unref = reinterpret_cast<Unref>(dlsym(gst, "gst_object_unref"));
    if (!initCheck || !make || !unref || !initCheck(nullptr, nullptr, nullptr))
        return;
    // Making an element loads its plug-in; the elements stay in the NULL
    // state and are freed at once.
    for (const char *factory : {"playbin", "uridecodebin", "decodebin", "typefind", "queue2", "videoconvert",
                                "videoscale", "audioconvert", "audioresample", "volume", "autoaudiosink",
                                "pulsesink", "qtdemux", "avidemux", "matroskademux", "mpegpsdemux", "wavparse",
                                "mpegaudioparse", "h264parse", "avdec_h264", "avdec_mpeg4", "avdec_aac",
                                "avdec_mp3", "mpg123audiodec", "vorbisdec", "theoradec"}) {
        if (void *element = make(factory, nullptr))
            unref(element);
    }
    qCDebug(lcModules) << "media back end ready";
}

} // namespace

void warmMediaBackEndSoon()
{
    // After the first paint has had its turn; on a pool thread the
    // application waits for at quit (a scan is never cut off half-way).
    QTimer::singleShot(1500, qApp, [] { QThreadPool::globalInstance()->start(warmGStreamer); });
}

ViewerMaker moduleViewerMaker(const char *module, const char *symbol)
{
    // Looked up once, on first use.
    auto entry = std::make_shared<std::optional<Entry>>();
    const QString name = QString::fromLatin1(module);
    return [entry, name, symbol](const QString &path, const QSize &viewSize) -> std::unique_ptr<ViewerInterface> {
        if (!entry->has_value())
            *entry = loadEntry(name, symbol);
        if (!**entry)
            return nullptr;
        return std::unique_ptr<ViewerInterface>((**entry)(path, viewSize));
    };
}

} // namespace pf
