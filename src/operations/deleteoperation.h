#pragma once
// Moves the selected items to the Trash one top-level item at a time. An
// item on a network volume, where no Trash is used, or on a volume where
// no Trash can be made, is deleted at once after the user agrees. Behind the Delete command, items dragged to the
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
    // Asks before deleting the item at once: explanation says why it
    // cannot go to the Trash, and asks. A removal that fails part-way says
    // what was deleted and what is left.
    void secureDelete(const QByteArray &path, const QString &explanation = {});
    void cantDelete(const QByteArray &path, int err);
    // The explanation of a removal that failed with err after deleted
    // items went, leaving left items in the folder named folder (empty
    // when the item was a file): the reason, then what was deleted and
    // what is left.
    static QString partlyDeletedText(int err, quint64 deleted, const QString &folder, quint64 left);

private:
    int m_notHaveRights = 0;
    int m_unRecognised = 0;
    int m_secureDelete = 0;
};

} // namespace pf
