#include "preferencesprompts.h"

#include "base/filenames.h"
#include "base/paths.h"
#include "panels/textpaths.h"
#include "panels/ui/filedialog.h"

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
    // Bundles are folders: the chooser picks a folder, by its bytes.
    FileDialog dialog(parent, FileDialog::Folder, QObject::tr("Install a plug-in"), FileDialog::homeFolder());
    dialog.setObjectName(QStringLiteral("InstallPluginPanel"));
    return dialog.run();
}

QString DialogPrompts::chooseEditor(QWidget *parent, const QString &current)
{
    // The current editor's folder when it is a path; a name alone would
    // be looked for in the process's current folder, which follows the panels.
    const QByteArray folder = current.startsWith(QLatin1Char('/')) ? paths::parent(textPaths::bytesOf(current))
                                                                   : QByteArrayLiteral("/usr/share/applications");
    FileDialog dialog(parent, FileDialog::ExistingFile, QObject::tr("Open"), folder);
    dialog.setObjectName(QStringLiteral("ChooseEditorPanel"));
    dialog.setNameFilter(QObject::tr("Applications (*.desktop);;All files (*)"));
    const QByteArray chosen = dialog.run();
    if (chosen.isEmpty())
        return {};
    // The preference keeps a text: only a path that is its own text.
    const QString text = textPaths::exactText(chosen);
    if (text.isNull())
        alert(parent, QObject::tr("Open"),
              QObject::tr("The path of \u201c%1\u201d is not text: it cannot be kept as the editor.")
                  .arg(fileNames::displayText(paths::lastComponent(chosen))),
              {QObject::tr("OK")}, QString());
    return text;
}

} // namespace pf
