#pragma once
// The form of the info windows: the Get Info panel of local items and the
// info windows of items on servers share it. Five sections stacked in a
// disclosure stack — General (name, path, icon, kind, dates, size, lock,
// Change), Colour (label), Preview, Owner (owner and group menus, the nine
// permission boxes, apply to enclosed items) and Comment — of which each
// window adds the ones it uses. The controls keep the names their window
// controllers use (objectName too). The form only shows; the controllers
// act. Main thread only.
#include <QWidget>
#include <sys/types.h>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace pf {

class ColorMenu;
class KSGArrayView;

// The owner and group menus with the nine permission boxes.
class PermissionBoxes : public QWidget {
    Q_OBJECT
public:
    explicit PermissionBoxes(QWidget *parent = nullptr);

    // Owner r w x, group r w x, others r w x, with their mode bits.
    static constexpr std::array<mode_t, 9> kBits{0400, 0200, 0100, 040, 020, 010, 04, 02, 01};
    const std::array<QCheckBox *, 9> &boxes() const { return m_boxes; }

    // The nine bits of the boxes that are on (never a set-ID or sticky bit).
    mode_t mode() const;
    void setMode(mode_t mode);
    // The boxes from the end of a listing's permission text ("drwxr-x---"):
    // each position holding its letter sets its box; anything else, and a
    // position before the start of a shorter text, leaves it off.
    void setFromRightsText(const QString &rights);
    // The mode as three decimal digits equal to the octal ones (0755 → 755).
    int permissionNumber() const;
    void setBoxesEnabled(bool on);

    QComboBox *OWNER;
    QComboBox *GROUP;
    QLabel *Lock; // the padlock, shown while the section cannot be edited
    QPushButton *ApplyToEnclosedButton;

Q_SIGNALS:
    // A box was clicked by the user (not when set from code).
    void modeClicked();

private:
    std::array<QCheckBox *, 9> m_boxes{};
};

class InfoForm : public QWidget {
    Q_OBJECT
public:
    enum Section { General, Color, Preview, Owner, Spotlight };

    explicit InfoForm(QWidget *parent = nullptr);

    // Adds the sections to the stack in the order given, each shown or
    // collapsed as its user default says ("ShowGeneralInfo" … missing:
    // General and Color shown, the others collapsed).
    void addSections(const QList<Section> &sections);
    // Saves the shown state of the sections added (a section counts as shown
    // when it is taller than 20 points).
    void saveSections() const;
    QWidget *sectionView(Section s) const;
    bool isSectionShown(Section s) const;

    // The error line: the caution icon and the text; empty text clears it.
    void generateError(const QString &text);
    QString errorText() const;

    // Places the window over a host frame: centred horizontally, 200
    // points above the host's centre, size unchanged.
    static void placeOver(QWidget *window, const QRect &hostFrame);

    // The label pop-up: the menu's item at index becomes the button's face.
    void selectLabelIndex(int index);
    int selectedLabelIndex() const { return m_labelIndex; }

    // Replaces what the Preview section shows (the form takes the widget).
    void setPreview(QWidget *preview);
    QWidget *preview() const { return m_preview; }

    // Outlets.
    QLineEdit *NameField;
    QLabel *FilePath;
    QLabel *FileIcon;
    QLabel *KindField;
    QLabel *CreatedField;
    QLabel *ModifiedField;
    QLabel *SizeField;
    QCheckBox *Locked;
    QPushButton *Change;
    QPushButton *ColorPopUp;
    ColorMenu *colorMenu;
    PermissionBoxes *permissions;
    QLineEdit *SpotlightField;
    QLabel *ErrorText;
    QLabel *Icon;
    KSGArrayView *ArrayView;
    QWidget *GeneralView;
    QWidget *ColorView;
    QWidget *PreviewView;
    QWidget *OwnerView;
    QWidget *SpotlightView;
    QWidget *ViewContainer;

Q_SIGNALS:
    // A label item was chosen (its menu index).
    void labelChosen(int index);

private:
    QWidget *makeSection(const QString &name, const QString &title, QWidget *content);

    QList<Section> m_added;
    QWidget *m_preview = nullptr;
    QVBoxLayout *m_previewLayout = nullptr;
    int m_labelIndex = 0;
};

} // namespace pf
