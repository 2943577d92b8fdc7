#pragma once
// The terminal's find panel: the string to find and "Ignore case" (kept
// under "findIgnoreCase_zOraz"), Next and Previous. The search string and
// the case choice are shared by every terminal window (the find command
// handler's state). Main thread only.
#include <QDialog>

class QCheckBox;
class QLineEdit;

namespace pf {

class PseudoTerminal;

class FindPanel : public QDialog {
    Q_OBJECT
public:
    explicit FindPanel(PseudoTerminal *window);

    static QString searchString();
    static void setSearchString(const QString &text);
    static bool ignoresCase();
    static void setIgnoresCase(bool on);

private:
    void find(bool forward);
    PseudoTerminal *m_window;
    QLineEdit *m_field;
    QCheckBox *m_case;
};

} // namespace pf
