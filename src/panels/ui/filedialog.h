#pragma once
// The one file dialog: every "choose a file or folder" of the host and its
// plug-ins goes through it. Paths go in and come back as bytes.
//
// A Qt file dialog knows folders by their text only. A start folder whose
// path is text opens as itself; any other one (a "dir\xff" on a UTF-8
// system) opens through its alias (textPaths), a link in this process's
// private folder. What the user chooses there is mapped back: the alias's
// folder to the real folder's bytes, the name to the bytes of its editable
// text (a proposed name that is not text is put in the field as editable
// text, so its bytes survive the user's edits). A choice that still lies
// in the private folder (the user went up out of the alias, or the start
// folder was a private copy's) is refused with a message and the dialog
// stays open: what is written there goes when the application ends.
// The dialog's listing shows a name that is not UTF-8 with U+FFFD in place
// of its bytes and gives that text back when the row is picked: an entry
// whose own name is the text wins, else the one entry shown as it. The
// proposed name is never taken from the listing: a row the dialog selects
// for it by its shown text (a look-alike "lit\xef\xbf\xbd.txt" shows as
// "lit\xff.txt" does) does not replace the proposed name's bytes.
// Main thread only.
#include <QByteArray>
#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <functional>

namespace pf {

class FileDialog : public QFileDialog {
    Q_OBJECT
public:
    enum Kind {
        SaveFile,     // a new or existing file's path to write
        ExistingFile, // a file that exists
        Folder,       // a folder that exists
    };

    // folder: where it opens; empty, relative, not a folder, or inside the
    // private folder: the home folder. name: the proposed name (SaveFile).
    FileDialog(QWidget *parent, Kind kind, const QString &title, const QByteArray &folder,
               const QByteArray &name = {});

    // Asking before an existing file is named (SaveFile; on by default).
    void setConfirmReplace(bool on) { m_confirmReplace = on; }

    // The accepted choice's bytes (empty before one is accepted).
    QByteArray chosenPath() const { return m_chosen; }

    // The bytes the dialog's current selection names (what Accept would
    // choose), the private folder not yet refused.
    QByteArray selectionPath() const;

    // Runs it modally: the chosen path, or empty when cancelled.
    QByteArray run();

    // Shows it modal to its window and calls done with the chosen path
    // when accepted; the dialog deletes itself when it closes.
    void openWith(std::function<void(const QByteArray &)> done);

    // The folder a dialog opens in for folder (see the constructor), by bytes.
    static QByteArray startFolder(const QByteArray &folder);
    // Whether path lies in the private temporary folder (or is it).
    static bool isPrivate(const QByteArray &path);
    // The home folder's bytes ("/" when HOME is not an absolute path).
    static QByteArray homeFolder();

    void accept() override;
    void done(int result) override;

private:
    // Puts the proposed name back into the name field when the dialog's own
    // selection of a listed row replaced it with that row's text.
    void keepProposedName();

    Kind m_kind;
    bool m_confirmReplace = true;
    QByteArray m_chosen;
    // The proposed name as editable text (its bytes kept), until the user
    // types a name or picks a row.
    QString m_proposed;
};

} // namespace pf
