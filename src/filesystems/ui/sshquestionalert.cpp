/*
 * Puts a yes or no question from an SFTP session to the user. install() hands the session a
 * callback to ask(), which blocks in a modal box, published through current() meanwhile, until a
 * button is chosen.
 */
#include "sshquestionalert.h"

#include "filesystems/sftp/sftpsession.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace pf {

namespace {
QPointer<QMessageBox> g_current; // main thread only
}

void SshQuestionAlert::install()
{
    SFTPSession::setQuestionAsker([](const QString &prompt) { return ask(prompt); });
}

bool SshQuestionAlert::ask(const QString &prompt)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QString());
    box.setIcon(QMessageBox::Question);
    box.setTextFormat(Qt::PlainText);
    box.setText(prompt.trimmed());
    QPushButton *yes = box.addButton(QObject::tr("Yes"), QMessageBox::YesRole);
    QPushButton *no = box.addButton(QObject::tr("No"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    g_current = &box;
    box.exec();
    g_current = nullptr;
    // Esc presses No, the escape button, so it gives false although Return gives Yes.
    return box.clickedButton() == yes;
}

QMessageBox *SshQuestionAlert::current()
{
    return g_current.data();
}

} // namespace pf
