#pragma once
// Rows by their names, for one file panel: renaming the cursor row in
// place (Ctrl+Return, or a slow second click on its name) and finding rows
// while the user types (keys typed straight into the panel, or the look-up
// field that Shift and a key open). The rules live outside the widgets
// (inlinerename, typeahead); this part drives them from the panel's events.
// Main thread only.
#include "panels/typeahead.h"

#include <QObject>

class QKeyEvent;
class QLineEdit;
class QModelIndex;
class QMouseEvent;
class QTimer;

namespace pf {

class MyTableView;
class PanelNameDelegate;

class PanelNames : public QObject {
    Q_OBJECT
public:
    PanelNames(MyTableView &panel, PanelNameDelegate *delegate);

    // ---- In-place rename ----------------------------------------------
    // Starts editing a row's name when its folder lets it be renamed.
    bool editName(int row);
    bool isEditingName() const;
    QLineEdit *nameEditor() const; // the open name editor, or nothing
    // The editor closed: with Return the item is renamed to text.
    void textDidEndEditing(int row, const QString &text, bool withReturn);
    // A slow second click on the cursor row's name: the press at idx arms
    // the rename, which starts half a second later unless the button is
    // held, a modifier pressed, or another click or a drag came first.
    bool pressArmsRename(const QMouseEvent *event, const QModelIndex &idx) const;
    void armRename();
    void disarmRename();
    // A click within a second of the panel taking the focus only focuses.
    void panelFocused();

    // Items renamed elsewhere (the multi-rename tool): their rows follow
    // them (PanelInterface::followRenames).
    void followRenames(const QList<std::pair<QByteArray, QByteArray>> &renames);

    // ---- Look-up --------------------------------------------------------
    // A key typed into the panel: true when a row's name begins with what
    // was typed (it gets the cursor).
    bool typeAhead(const QString &text);
    // Shift and a key: the look-up field below the rows.
    void popUpLookUp(const QKeyEvent *event);
    // The cursor to the first row whose name begins with prefix; its row,
    // or -1 when none does.
    int selectNamePrefix(const QString &prefix);

    // Whether the rows are local items (a local folder, search results),
    // renamed by their bytes; else, with a file system, through it.
    bool showsLocalItems() const;
    bool renamesOnFileSystem() const;

private:
    void tryEdit();
    void renameOnFileSystem(int row, const QString &text, bool withReturn);

    MyTableView &m_p;
    PanelNameDelegate *m_delegate;
    QTimer *m_editTimer = nullptr;
    TypeAhead m_typeAhead;
    double m_focusTime = 0; // when the panel last took the focus (seconds)
};

} // namespace pf
