#pragma once
// Keeps one file panel looking as the settings say: colours from
// "BackgroundColor", "TextColor" and "SelectionColor", striped rows, the
// date column's format and the row geometry of the tab's list mode. It
// follows the notifications that announce changes of these settings (the
// panel itself follows the date and kind columns and the selection type).
// Attached to a panel as its child; main thread only.
#include "panels/panelappearance.h"

#include <QObject>
#include <QPointer>

namespace pf {

class KSGTab;
class MyTableView;

class PanelAppearanceController : public QObject {
    Q_OBJECT
public:
    // Attaches a controller to the panel (once) and applies the settings.
    static PanelAppearanceController *attach(MyTableView *panel, KSGTab *tab = nullptr);
    static PanelAppearanceController *of(const MyTableView *panel);

    // "PanefluxTableColorChanged".
    void setTint();
    // "PanefluxStrippedChanged": flips the stripes whatever the setting holds.
    void setStripped();
    bool drawsStrippedBackground() const { return m_striped; }
    // The date column's format from "NSShortTimeDateFormatString", when set.
    void setDateFormat();
    QString dateFormat() const { return m_dateFormat; }
    // Row height, indentation and previews of a list mode; stripes as stored.
    void updateListMode(int listMode);
    int listMode() const { return m_listMode; }

    const PanelAppearance::Colors &colors() const { return m_colors; }

private:
    PanelAppearanceController(MyTableView *panel, KSGTab *tab);
    void checkStripedMode();

    QPointer<MyTableView> m_panel;
    QPointer<KSGTab> m_tab;
    PanelAppearance::Colors m_colors{Qt::white, Qt::black, Qt::red};
    bool m_striped = true;
    int m_listMode = 1;
    QString m_dateFormat;
};

} // namespace pf
