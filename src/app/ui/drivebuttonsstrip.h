#pragma once
// A side's bar of drive buttons: one glass button per volume the desktop
// shows (the root volume first) and the home folder, each opening its
// place in that side, with an eject zone on removable volumes; then Go Up.
// It follows mounts and unmounts. The side shows or hides it as the View
// menu says.
#include <QPointer>
#include <QWidget>

namespace pf {

class BrowsePanel;
class GlassButton;

class DriveButtonsStrip : public QWidget {
    Q_OBJECT
public:
    explicit DriveButtonsStrip(BrowsePanel *side);

    // The places shown, in order.
    QStringList paths() const;
    void rebuild();

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void layoutButtons();
    int columnsFor(int width) const;

    QPointer<BrowsePanel> m_side;
    QList<GlassButton *> m_buttons;
    GlassButton *m_up;
    bool m_built = false;
};

} // namespace pf
