// A bookmark's command line split into program and arguments, under random
// bytes: never a crash, and the split is stable — joining the tokens again,
// each quoted, splits into the same tokens.
#include "terminal/zorazstring.h"

#include <cstdint>
#include <cstdlib>

using namespace pf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const zOraz::CommandParts parts = zOraz::breakDown(bytes);
    // Tokens hold no double quote and, outside quotes, no separator.
    QList<QByteArray> tokens{parts.program};
    tokens += parts.arguments;
    QByteArray again;
    for (const QByteArray &t : tokens) {
        if (t.contains('"'))
            std::abort();
        again += '"' + t + "\" ";
    }
    const zOraz::CommandParts back = zOraz::breakDown(again);
    if (back.program != parts.program || back.arguments != parts.arguments)
        std::abort();
    return 0;
}
