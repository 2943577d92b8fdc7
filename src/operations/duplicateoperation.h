#pragma once
// Copies each selected item into the destination folder under a new free
// name: the name, " copy" and a number, before the extension.
#include "copyoperation.h"

namespace pf {

class DuplicateOperation : public CopyOperation {
    Q_OBJECT
public:
    using CopyOperation::CopyOperation;

    // The first free duplicate name of name in folder. Empty when the search
    // meets a name that cannot exist (too long, a folder we may not search):
    // every later name would fail the same way; err then holds why.
    static QByteArray findSuitableName(const QByteArray &name, const QByteArray &folder, int *err = nullptr);
    // The candidate names in order (index 0, 1, 2 …).
    static QByteArray candidateName(const QByteArray &name, int index);

protected:
    QString windowTitle() const override;
    void promtFunction() override;
    void retrieveSubPathsForOperation() override;
    void mainNotify(const QByteArray &) override {}
};

} // namespace pf
