// The terminal's stored settings under random input. Byte 0 picks the
// reader: 0 a bookmark tree (JSON, as the user defaults store it) installed,
// written back and read again — the second reading must give the same
// form, the default must be in the tree; 1 a keyboard mapping key text;
// 2 a "Font" text, whose stored form must read back the same.
#include "terminal/profilevalues.h"
#include "terminal/treenode.h"
#include "terminal/zoaddressbookmgr.h"
#include "terminal/zorazkeybindingmgr.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace pf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static int argc = 1;
    static char arg0[] = "fuzz";
    static char *argv[] = {arg0, nullptr};
    static QCoreApplication app(argc, argv);
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0: {
        ZOAddressBookMgr mgr;
        mgr.setBookmarks(QJsonDocument::fromJson(bytes).toVariant());
        if (!mgr.defaultBookmark() || !mgr.defaultBookmark()->isDescendantOfNode(mgr.rootNode()))
            abort();
        const QVariantMap once = mgr.bookmarks();
        ZOAddressBookMgr again;
        again.setBookmarks(once);
        if (again.bookmarks() != once)
            abort();
        for (int i = 0; i < mgr.numberOfChildrenOfItem(nullptr); ++i)
            (void)mgr.mayDeleteBookmarkNode(mgr.child(i, nullptr));
        (void)mgr.dataForBookmarkWithName(QString::fromUtf8(bytes.left(64)));
        break;
    }
    case 1:
        (void)zOrazKeyBindingMgr::keyText(QString::fromUtf8(bytes));
        break;
    default: {
        // The stored form keeps six significant digits of the size ("%g"):
        // once stored, it reads back to itself, family and all.
        const FontSpec f = FontSpec::fromText(QString::fromUtf8(bytes));
        if (!f.isDefault() && f.pointSize > 0) {
            const FontSpec g = FontSpec::fromText(f.toText());
            if (g.family != f.family || std::abs(g.pointSize - f.pointSize) > f.pointSize * 1e-5
                || FontSpec::fromText(g.toText()).toText() != g.toText())
                abort();
        }
        break;
    }
    }
    return 0;
}
