#pragma once
// Above each side's panel: the drive-buttons bar, one button per place of
// the drives menu (volumes, mounted file systems, pinned folders) with an
// eject zone on ejectable ones, then Go Up and Favorites. It mirrors the
// shared drives menu whenever that is rebuilt; buttons stay the same
// objects while their place stays. The side's drive button also pops the
// drives menu up (held, or pressed on its arrow). Main thread only.
#include "app/drivebarlayout.h"
#include "app/ui/glasscells.h"
#include "panels/rowrecord.h"

#include <QHash>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

class QToolButton;

namespace pf {

class BrowsePanel;
class DrivesMenu;
class MyTableView;

// An item button: a glass button with the place's row record and, for
// ejectable places, the glass cell's eject zone at its right end.
class iTunesButton : public GlassButton {
    Q_OBJECT
public:
    explicit iTunesButton(QWidget *parent = nullptr);
    void enableEjectButton() { setEjectable(true); }
    bool hasEjectZone() const { return isEjectable(); }
    const RowRecord &objTag() const { return m_tag; }
    void setRepresentedObject(const RowRecord &record) { m_tag = record; }

private:
    RowRecord m_tag;
};

class ButtonsView : public QWidget {
    Q_OBJECT
public:
    explicit ButtonsView(BrowsePanel *side, QWidget *parent = nullptr);
    enum { Tag = 15 };

    void addButtonsFromMenu(DrivesMenu *menu);
    QList<iTunesButton *> itemButtons() const { return m_items; }
    QPushButton *goUpButton() const { return m_goUp; }
    QToolButton *favoritesButton() const { return m_favorites; }
    DriveBarLayout currentLayout() const;

    // What the buttons do (public for tests).
    void buttonPressed(iTunesButton *button);
    void ejectPressed(iTunesButton *button);
    void thirdButtonPressed();

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void orderButtons();
    MyTableView *panel() const;

    QPointer<BrowsePanel> m_side;
    QList<iTunesButton *> m_items;
    QHash<QString, iTunesButton *> m_keyed;
    QPushButton *m_goUp;
    QToolButton *m_favorites;
    bool m_dropHighlight = false;
};

// Opens a drives-menu place in a side: a folder in its tab bar, a mounted
// file system at its current folder.
void openPlaceInSide(const RowRecord &record, BrowsePanel *side);
// Gives a side's drive button its drives menu (arrow part, or held 0.7 s)
// and the side its drive-buttons bar.
void installDrives(BrowsePanel *side);

} // namespace pf
