/*
 * Runs a small dialog that edits one process-wide search string and starts a search in the
 * terminal window it was opened for. Both buttons end in find(), which stores the field's text
 * before it calls findNext() on that window and then closes the panel. The field takes the stored
 * string once, when the panel is built.
 */
#include "findpanel.h"

#include "pseudoterminal.h"
#include "terminal/keys.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace pf {

namespace {
QString &sharedString()
{
    static QString s;
    return s;
}
} // namespace

QString FindPanel::searchString() { return sharedString(); }
void FindPanel::setSearchString(const QString &text) { sharedString() = text; }
bool FindPanel::ignoresCase() { return termkeys::prefs::FindIgnoreCase.value(); }
void FindPanel::setIgnoresCase(bool on) { termkeys::prefs::FindIgnoreCase.write(on); }

FindPanel::FindPanel(PseudoTerminal *window)
    : QDialog(window)
    , m_window(window)
    , m_field(new QLineEdit(this))
    , m_case(new QCheckBox(tr("Ignore case"), this))
{
    setWindowTitle(tr("Find"));
    setObjectName(QStringLiteral("FindPanel"));
    m_field->setText(searchString());
    m_field->selectAll();
    m_case->setChecked(ignoresCase());
    // Connected after setChecked(), so filling the box does not write the preference back. Later
    // toggles are written at once, whether or not a search follows.
    connect(m_case, &QCheckBox::toggled, this, &FindPanel::setIgnoresCase);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *next = buttons->addButton(tr("Next"), QDialogButtonBox::AcceptRole);
    QPushButton *previous = buttons->addButton(tr("Previous"), QDialogButtonBox::ActionRole);
    next->setDefault(true);
    connect(next, &QPushButton::clicked, this, [this] { find(true); });
    connect(previous, &QPushButton::clicked, this, [this] { find(false); });
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_field);
    layout->addWidget(m_case);
    layout->addWidget(buttons);
}

void FindPanel::find(bool forward)
{
    // An empty field leaves the panel open and the stored string as it was.
    if (m_field->text().isEmpty()) {
        QApplication::beep();
        return;
    }
    setSearchString(m_field->text());
    m_window->findNext(forward);
    close();
}

} // namespace pf
