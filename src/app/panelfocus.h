#pragma once
// Which file panel the main window's commands work on. L and R are the
// responder views of the two sides (the first responder of each side's
// current tab: a file panel, or the view a plug-in's view tab focuses), F is
// the window's focus widget.
//
// - current panel: L when F is L and L is a file panel, else R under the same
//   test, else none (the command line, the find field, the toolbar or a view
//   tab has the focus);
// - inactive panel: the other side's file panel while F is one side's
//   responder view (a view tab included);
// - opposite of a side's responder view: the other side's, file panel or not;
// - active panel: the panel last recorded with setCurrentPanel (a panel that
//   takes the focus records itself), kept while the focus is elsewhere.
//
// Main thread only; widgets stay out of it so that tests can use doubles.
#include <QObject>
#include <QPointer>
#include <functional>

namespace pf {

class PanelFocus {
public:
    using IsFilePanel = std::function<bool(const QObject *)>;

    enum Side { NoSide = -1, Left = 0, Right = 1 };

    struct State {
        QObject *left = nullptr;  // the left side's responder view
        QObject *right = nullptr; // the right side's responder view
        QObject *first = nullptr; // the window's focus widget
        Side firstSide = NoSide;  // the side whose box holds F, if any
    };

    explicit PanelFocus(IsFilePanel isFilePanel);

    QObject *currentPanel(const State &s) const;
    QObject *inactivePanel(const State &s) const;
    QObject *oppositePanel(const State &s, const QObject *panel) const;
    // The side of the focused tab bar (currentTabView); NoSide when F lies
    // in neither side. The inactive tab bar is the other side's.
    static Side currentSide(const State &s) { return s.firstSide; }

    QObject *activePanel() const { return m_active; }
    void setCurrentPanel(QObject *panel) { m_active = panel; }

    bool isFilePanel(const QObject *o) const { return o && m_isFilePanel(o); }

private:
    IsFilePanel m_isFilePanel;
    QPointer<QObject> m_active; // not owned; a closed tab's panel drops out
};

} // namespace pf
