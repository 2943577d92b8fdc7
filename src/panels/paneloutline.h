#pragma once
// The outline of a panel (list mode 2): folder rows expanded in place.
// It keeps the visible rows in view order, children of expanded rows
// included, maps them to the item model's indexes and back, and decides
// what an expansion or a collapse does to the rows (their expanded flags,
// their children's listing). Outside the outline the list model's own rows
// are the visible rows.
//
// The view is reached through the callbacks of View: whether it shows an
// index expanded, and expanding or collapsing indexes. Main thread only.
#include "filessource.h"

#include <QModelIndex>

#include <functional>
#include <vector>

namespace pf {

class PanelModel;

class PanelOutline {
public:
    struct View {
        std::function<bool(const QModelIndex &)> isExpanded;
        std::function<void(const QModelIndex &)> expand;
        std::function<void(const QModelIndex &)> collapse;
        std::function<void()> collapseAll;
        // The children of an expanded row are shown: their icons load next.
        std::function<void(FSItem *)> loadChildIcons;
    };

    // How long an expansion waits for a quick folder's children, so that
    // they show without a flicker; a slow one fills in later.
    static constexpr int kQuickListingMs = 200;

    PanelOutline(const filesSource &list, PanelModel &model, View view);

    // The outline is on in list mode 2 only.
    void setActive(bool on);
    bool isActive() const { return m_active; }

    // ---- Visible rows --------------------------------------------------------
    // Row numbers count the visible rows.
    const std::vector<FSItemPtr> &visibleRows() const;
    FSItemPtr itemAtRow(int row) const;
    int rowCount() const;
    int indexOfPath(const QByteArray &path) const;
    QModelIndex indexAtRow(int row, int column = 0) const;
    int rowOfIndex(const QModelIndex &index) const;
    // The rows changed or rows were expanded or collapsed: the visible rows
    // are walked again when next asked for.
    void invalidate() { m_visibleValid = false; }

    // ---- Expanding and collapsing -----------------------------------------------
    // The view expanded or collapsed an index (its signals).
    void rowExpanded(const QModelIndex &index);
    void rowCollapsed(const QModelIndex &index);
    // Collapses every expanded row and clears its expanded flag.
    void collapseAll();
    // After a reset the view knows no expanded rows: the rows whose flag
    // says expanded are expanded again.
    void reexpandRows();

    // ---- A child list reset keeps the selection -----------------------------------
    // Child lists may be reset inside one another: only the outermost reset
    // remembers the selection and gives it back. These answer whether this
    // call is the outermost one.
    bool beginChildReset() { return m_childResetDepth++ == 0; }
    bool endChildReset() { return m_childResetDepth > 0 && --m_childResetDepth == 0; }

private:
    const filesSource &m_list;
    PanelModel &m_model;
    View m_view;
    bool m_active = false;
    bool m_reexpanding = false; // the panel itself expands or collapses rows
    int m_childResetDepth = 0;
    // The visible rows in view order while the outline is on.
    mutable std::vector<FSItemPtr> m_visible;
    mutable bool m_visibleValid = false;
};

} // namespace pf
