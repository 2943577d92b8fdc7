// Saved server files (".inetloc" property lists) under random bytes: the
// reader answers a dictionary or an error, never more than what it read;
// the password removal of an address is never longer and never needs a
// second pass.
#include "app/connectserver.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const pf::Result<QVariantMap> r = pf::ConnectServer::readPropertyList(bytes);
    if (r) {
        qsizetype total = 0;
        for (auto it = r.value().cbegin(); it != r.value().cend(); ++it)
            total += it.key().size() + it.value().toString().size();
        if (total > bytes.size())
            std::abort();
    }
    // The password removal on any text: never longer, and once is enough.
    const QString address = QString::fromUtf8(bytes);
    const QString kept = pf::ConnectServer::withoutPassword(address);
    if (kept.size() > address.size() || pf::ConnectServer::withoutPassword(kept) != kept)
        std::abort();
    return 0;
}
