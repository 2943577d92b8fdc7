#pragma once
// Moves the selected items to the Trash one top-level item at a time. An
// item on a network volume, where no Trash is used, is deleted at once
// after the user agrees. Behind the Delete command, items dragged to the
// Trash and the host object.
#include "dynamicoperation.h"

namespace pf {

class DeleteOperation : public DynamicOperation {
    Q_OBJECT
public:
    using DynamicOperation::DynamicOperation;

    // The full form with an empty destination and no panels.
    void doSupposedOperation(const QList<QByteArray> &paths, bool prompt);
    using DynamicOperation::doSupposedOperation;

protected:
    QString windowTitle() const override;
    void promtFunction() override;
    void supposedOperation() override;
    void beep() override;
    void tryList() override {} // the worker updates the window itself

    void deleting();
    static bool mustDelete(const QByteArray &path);
    void secureDelete(const QByteArray &path);
    void cantDelete(const QByteArray &path, int err);

private:
    int m_notHaveRights = 0;
    int m_unRecognised = 0;
    int m_secureDelete = 0;
};

} // namespace pf
