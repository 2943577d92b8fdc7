// The RTF reader on any bytes: it must end, never read out of bounds and
// keep the document consistent (its plain text readable).
#include "viewer/rtfreader.h"

#include <QGuiApplication>
#include <QTextDocument>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static int argc = 1;
    static char name[] = "fuzz_rtf";
    static char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QTextDocument doc;
    (void)pf::readRtf(bytes, &doc);
    // Every character shown came from at most a few input bytes.
    if (doc.characterCount() > qsizetype(size) + 2)
        abort();
    (void)doc.toPlainText();
    return 0;
}
