#pragma once
// The one menu of places that the drive buttons and the drive-buttons bars
// show: volumes, mounted file systems and pinned folders (DrivePlace). It
// is brought up to date in place: items of volumes and pinned folders that
// still apply stay the same objects, session items are made anew. Each item
// is a TaggedMenuItem carrying the place's row record. It rebuilds itself on
// mount and unmount notices and when the pinned folders change.
// Main thread only.
#include "app/drivesplaces.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <functional>

namespace pf {

class VolumeService;

class TaggedMenuItem : public QAction {
    Q_OBJECT
public:
    using QAction::QAction;
    const RowRecord &objTag() const { return m_tag; }
    void setObjTag(const RowRecord &tag) { m_tag = tag; }
    DrivePlace::Kind kind() const { return m_kind; }
    void setKind(DrivePlace::Kind k) { m_kind = k; }

private:
    RowRecord m_tag;
    DrivePlace::Kind m_kind = DrivePlace::Volume;
};

class DrivesMenu : public QMenu {
    Q_OBJECT
public:
    static DrivesMenu *sharedInstance();
    explicit DrivesMenu(VolumeService &volumes, QWidget *parent = nullptr);
    ~DrivesMenu() override;

    // Who receives a chosen item (nothing set: choosing does nothing), and
    // the button the menu was last popped up from.
    using Target = std::function<void(TaggedMenuItem *item, QWidget *senderButton)>;
    void setTarget(Target target) { m_target = std::move(target); }
    void setSenderButton(QWidget *button) { m_senderButton = button; }
    QWidget *senderButton() const { return m_senderButton; }
    void activateMenuItem(TaggedMenuItem *item);

    void rebuild(); // from the system's places
    void rebuild(const QList<DrivePlace> &places);
    QList<TaggedMenuItem *> items() const;

Q_SIGNALS:
    void rebuilt();

private:
    TaggedMenuItem *menuItem(const DrivePlace &place);

    VolumeService &m_volumes;
    Target m_target;
    QPointer<QWidget> m_senderButton;
};

} // namespace pf
