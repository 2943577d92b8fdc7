// The syntax definitions' property-list reader on arbitrary bytes: it
// answers a dictionary or an error, never crashes, hangs or grows without
// bound; a dictionary it answers colours any text.
#include "plistreader.h"
#include "syntaxengine.h"

#include <QByteArray>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const hilitor::PlistResult r = hilitor::readPlistDictionary(bytes);
    if (r.ok())
        (void)hilitor::colourText(u"int a; /* b */ \"c\" <d> // e\n", r.dictionary, {});
    return 0;
}
