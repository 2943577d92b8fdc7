#pragma once
// Moves the selected items into a destination folder. On one volume an item
// is renamed into place (renameat2, never replacing); across volumes folders
// are recreated as by the copy, every other item is copied and its source
// removed only once the copy is complete and closed, and the emptied source
// folders are removed at the end. A symbolic link is moved as the link.
#include "copyoperation.h"

namespace pf {

class MoveOperation : public CopyOperation {
    Q_OBJECT
public:
    using CopyOperation::CopyOperation;

protected:
    QString windowTitle() const override;
    void promtFunction() override;
    void supposedOperation() override;
    void beep() override;
    int OperationOnFile(const Item &item) override;
    int OperationOnDirectory(const Item &item) override;
    void postProcessFrontDirectory(const Item &item) override;
    bool isMove() const override { return true; }

    void moving();
    // YES when both lie on one volume, and when either cannot be read.
    static bool isOnSameVolume(const QByteArray &a, const QByteArray &b);
    // The checks of a same-volume folder move: 0 may be renamed, below 0 refused.
    int moveToSameVolume(const Item &item, const QByteArray &target);
    void removeEmptiedFolders(const QByteArray &topLevel);

private:
    QList<QByteArray> m_toCopy;
};

} // namespace pf
