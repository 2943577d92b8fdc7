#pragma once
// The mask rename operation: renames every given item in place by one mask
// in which the first "*" before the mask's first "." stands for the name
// without its extension and the next "*" after that "." for the extension;
// all else is literal. It runs on the operation worker behind the operation
// window, without confirmation, asking when a new name is taken ("Item
// exists. Do you want to replace") or a rename fails ("Cannot rename").
//
// Renames go through the agent (a thread-safe MaskRenameAgent, called on
// the worker). Without an agent nothing can be renamed: every item is
// reported as failed, never as a success.
#include "dynamicoperation.h"

namespace pf {

class MaskRenameAgent;

class MassRename : public DynamicOperation {
    Q_OBJECT
public:
    explicit MassRename(QObject *parent = nullptr);

    void setMask(const QString &mask) { m_mask = mask; }
    void setAgent(MaskRenameAgent *agent) { m_agent = agent; }

    // The new path of an item (its folder, "/", the masked name).
    static QString nameFor(const QString &path, const QString &mask);
    // The same on a path's bytes: the folder's bytes are kept, and the
    // name's bytes that are not text come back as they were.
    static QByteArray nameFor(const QByteArray &path, const QString &mask);
    // A mask the dialog accepts: not empty, not "." or "..", no "/" or NUL.
    static bool isAcceptableMask(const QString &mask);

    // After the end: the new path of the first item (empty when it kept no
    // new name), for the panel to select.
    QByteArray firstNewPath() const { return m_firstNewPath; }
    int renamedCount() const { return m_renamed.load(); }

protected:
    QString windowTitle() const override;
    void promtFunction() override;
    void supposedOperation() override;
    void beep() override;
    void tryList() override;

    void copying(); // the rename loop (worker)

private:
    QString m_mask;
    MaskRenameAgent *m_agent = nullptr;
    int m_fileAlreadyExists = 0; // remembered answers (worker)
    int m_unknownError = 0;
    std::atomic<int> m_handled{0};
    std::atomic<int> m_renamed{0};
    QByteArray m_firstNewPath; // written by the worker before the end step
};

} // namespace pf
