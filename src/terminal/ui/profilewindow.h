#pragma once
// The profile editor: keyboard, terminal and display profiles in three tabs.
// Each tab picks a profile from a pop-up, changes its values (written into
// the profile manager at once; saved when the preferences window closes),
// adds a profile as a copy of the chosen one or deletes it. The keyboard
// tab lists the profile's key mappings and adds and deletes them.
// Its controls come from the interface file profileeditor.ui, the
// add-mapping sheet's from addmappingsheet.ui. Main thread only.
#include <QDialog>

#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTableWidget;
class QTabWidget;
namespace Ui {
class ProfileEditor;
}

namespace pf {

class ProfileWindow : public QDialog {
    Q_OBJECT
public:
    enum Tab { KeyboardTab = 0, TerminalTab = 1, DisplayTab = 2 };
    explicit ProfileWindow(QWidget *parent = nullptr);
    ~ProfileWindow() override;

    void showProfilesWindow();

    // The add-mapping sheet's end (OK): modifiers as the check boxes give
    // them, the key list index (28: the hex code in keyCodeText), the action.
    void addMapping(int keyIndex, bool option, bool control, bool shift, bool command, int action,
                    const QString &text, const QString &keyCodeText);
    // Which actions the add sheet offers for the selected keyboard profile:
    // 0-9 only for the global one; the first offered item.
    QList<bool> actionItemsEnabled() const;
    int firstActionItem() const;
    // Profile sheets (the current tab's manager); false when refused (beep).
    bool addProfile(const QString &name);
    void deleteProfile();

    QTabWidget *tabs() const { return m_tabs; }
    QComboBox *keyboardSelector() const { return m_kbSelector; }
    QComboBox *terminalSelector() const { return m_termSelector; }
    QComboBox *displaySelector() const { return m_displaySelector; }
    QTableWidget *mappingTable() const { return m_mappings; }
    QPushButton *keyboardDeleteButton() const { return m_kbDelete; }
    QPushButton *terminalDeleteButton() const { return m_termDelete; }
    QPushButton *displayDeleteButton() const { return m_displayDelete; }
    QLineEdit *transparencyField() const { return m_transparency; }
    QLineEdit *idleCharField() const { return m_idleChar; }
    QLineEdit *fontField() const { return m_fontField; }
    QComboBox *encodingSelector() const { return m_encoding; }

    void keyboardProfileChanged();
    void terminalProfileChanged();
    void displayProfileChanged();

private:
    void fillSelectors();
    void openAddMappingSheet();
    void chooseFont(bool nonAscii);
    void chooseColor(int type);
    void chooseBackgroundImage(bool on);
    QString keyboardProfile() const;
    QString terminalProfile() const;
    QString displayProfile() const;

    std::unique_ptr<Ui::ProfileEditor> m_ui; // the interface file "profileeditor.ui"
    QTabWidget *m_tabs;
    bool m_filling = false;
    // Keyboard.
    QComboBox *m_kbSelector;
    QButtonGroup *m_optionKey;
    QTableWidget *m_mappings;
    QPushButton *m_kbDelete, *m_kbEntryDelete;
    // Terminal.
    QComboBox *m_termSelector, *m_termType, *m_encoding;
    QLineEdit *m_scrollback, *m_idleChar;
    QCheckBox *m_termBoxes[7];
    QPushButton *m_termDelete;
    // Display.
    QComboBox *m_displaySelector;
    QPushButton *m_colors[23];
    QLineEdit *m_transparency, *m_columns, *m_rows, *m_fontField, *m_naFontField;
    QSlider *m_spacingWidth, *m_spacingHeight;
    QCheckBox *m_antiAlias, *m_disableBold, *m_useImage;
    QLabel *m_image;
    QPushButton *m_displayDelete;
};

} // namespace pf
