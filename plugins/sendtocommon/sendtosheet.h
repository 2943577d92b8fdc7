#pragma once
// The sheet a Send To plug-in shows to add or edit one menu item: an icon,
// the action line ("Add Folder", "Edit Mail Address" …), the item's title
// and its parameter (a chosen path, or an address picked from a list or
// typed), with OK and Cancel. Runs window-modal over the Send To
// configuration window. Main thread only.
#include <QDialog>
#include <QIcon>
#include <QVariantMap>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pf::sendto {

class SendToSheet : public QDialog {
    Q_OBJECT
public:
    enum class Kind {
        Path,    // a path chosen with "Choose…" (Apportal, Binward)
        Address, // an address typed or picked from a list (Postrel)
    };
    SendToSheet(Kind kind, const QString &objectName, QWidget *parent);

    // setActionField:
    void setActionField(const QString &action);
    // setTitle:paramString:paramObj:
    void setTitle(const QString &title, const QString &paramString, const QVariant &paramObj);
    void setIcon(const QIcon &icon);
    // Address sheets: the list of the combo box.
    void setAddresses(const QStringList &entries);
    // Path sheets: what "Choose…" runs; answers the chosen path (its bytes)
    // or nothing. The item keeps the path as bytes in "ParamObj".
    void setChooser(std::function<std::optional<QByteArray>()> chooser);
    // What the parameter field shows for a chosen path.
    void setPathDisplay(std::function<QString(const QByteArray &)> display);
    // The title a chosen path gets (its file name as shown unless set).
    void setTitleForPath(std::function<QString(const QByteArray &)> titleFor);

    // Runs the sheet; the item {"Name", "ParamString", "ParamObj"} or
    // nothing when cancelled or the title is empty (getParams).
    std::optional<QVariantMap> run();

    // For tests.
    QLineEdit *titleField() const { return m_title; }
    QComboBox *sendToField() const { return m_sendTo; }
    QLineEdit *pathField() const { return m_path; }
    QPushButton *chooseButton() const { return m_choose; }
    void choosePath(const QByteArray &path);

private:
    void performSet();
    void setSendTo(const QString &text);

    Kind m_kind;
    QLabel *m_icon;
    QLabel *m_name;
    QLineEdit *m_title;
    QLineEdit *m_path = nullptr;
    QComboBox *m_sendTo = nullptr;
    QPushButton *m_choose = nullptr;
    std::optional<QByteArray> m_obj;
    std::function<std::optional<QByteArray>()> m_chooser;
    std::function<QString(const QByteArray &)> m_display;
    std::function<QString(const QByteArray &)> m_titleFor;
};

// The text before the first "<" of an address entry, the blank before it
// kept; an entry without "<" unchanged (setSendTo:).
QString titleForAddressEntry(const QString &entry);

// An alert with one "Close" button over the main window.
void alert(const QString &title, const QString &message);

// A file or folder chooser (FileDialog), opening in startFolder (bytes);
// the chosen path's bytes or nothing.
std::optional<QByteArray> choosePath(const QString &title, const QByteArray &startFolder, bool folders,
                                     QWidget *parent = nullptr);

// The display form of a path: its components, each as shown, joined by "/".
QString displayPath(const QByteArray &path);
// A stored item's path: bytes as they are; text (an item stored before
// paths were kept as bytes) encoded as file names are.
QByteArray pathOfParam(const QVariant &paramObj);

// The icon of a path (a .desktop file's application icon).
QIcon iconForPath(const QByteArray &path);
// An application's name: a .desktop file's display name, else the file name
// as shown.
QString applicationName(const QByteArray &path);

} // namespace pf::sendto
