#include "preferencesprompts.h"

#include "base/filenames.h"

#include <QDir>
#include <QFileDialog>
#include <QUrl>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace pf {

int DialogPrompts::alert(QWidget *parent, const QString &title, const QString &message, const QStringList &buttons,
                         const QString &details)
{
    QMessageBox box(parent);
    box.setIcon(buttons.size() > 1 ? QMessageBox::Question : QMessageBox::Warning);
    box.setText(title);
    box.setInformativeText(details.isEmpty() ? message : message + QStringLiteral("\n\n") + details);
    QList<QAbstractButton *> made;
    for (int i = 0; i < buttons.size(); ++i) {
        const QMessageBox::ButtonRole role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        QPushButton *b = box.addButton(buttons.at(i), role);
        made << b;
        if (i == 0)
            box.setDefaultButton(b);
    }
    if (buttons.size() > 1)
        box.setEscapeButton(made.last());
    box.exec();
    const int index = int(made.indexOf(box.clickedButton()));
    return index < 0 ? int(buttons.size()) - 1 : index;
}

QByteArray DialogPrompts::chooseBundle(QWidget *parent)
{
    // Bundles are folders: the chooser picks a folder, taken by its URL's
    // bytes rather than the text it shows.
    const QUrl url = QFileDialog::getExistingDirectoryUrl(parent, QObject::tr("Install a plug-in"),
                                                          QUrl::fromLocalFile(QDir::homePath()));
    return url.isEmpty() ? QByteArray() : fileNames::pathFromUrl(url);
}

QString DialogPrompts::chooseEditor(QWidget *parent, const QString &current)
{
    const QString start = current.isEmpty() ? QStringLiteral("/usr/share/applications") : QFileInfo(current).path();
    return QFileDialog::getOpenFileName(parent, QObject::tr("Open"), start,
                                        QObject::tr("Applications (*.desktop);;All files (*)"));
}

} // namespace pf
