#pragma once
// Creates in the destination folder a symbolic link to each selected item;
// the link holds the item's absolute path. Behind the Link command and
// drops that link.
#include "dynamicoperation.h"

namespace pf {

class LinkOperation : public DynamicOperation {
    Q_OBJECT
public:
    explicit LinkOperation(QObject *parent = nullptr);

protected:
    QString windowTitle() const override;
    void promtFunction() override;
    void supposedOperation() override;
    void beep() override;

    void linking();
    // 0 when the link was made, -1 otherwise.
    int linkItem(const QByteArray &path);

private:
    int m_notFound = 0;
    int m_unRecognised = 0;
    int m_fileAlreadyExists = 0;
};

} // namespace pf
