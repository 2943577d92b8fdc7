#pragma once
// Copies each selected item into the destination folder under a new free
// name: the name, " copy" and a number, before the extension.
#include "copyoperation.h"

namespace pf {

class DuplicateOperation : public CopyOperation {
    Q_OBJECT
public:
    using CopyOperation::CopyOperation;

    // The first free duplicate name of name in folder.
    static QByteArray findSuitableName(const QByteArray &name, const QByteArray &folder);
    // The candidate names in order (index 0, 1, 2 …).
    static QByteArray candidateName(const QByteArray &name, int index);

protected:
    QString windowTitle() const override;
    void promtFunction() override;
    void retrieveSubPathsForOperation() override;
    void mainNotify(const QByteArray &) override {}
};

} // namespace pf
