/*
 * Flattens the tree of expanded folder rows into one cached vector and translates between
 * positions in it, paths and model indexes. visibleRows() builds the cache when asked, and
 * whatever changes the expansion drops it by clearing m_visibleValid. Expansion is known twice, as
 * a flag on the item and as the view's own state; m_reexpanding marks bulk changes, during which
 * the view's signals must not write back to the flags.
 */
#include "paneloutline.h"

#include "fsitem.h"
#include "panelmodel.h"

namespace pf {

PanelOutline::PanelOutline(const filesSource &list, PanelModel &model, View view)
    : m_list(list), m_model(model), m_view(std::move(view))
{
}

void PanelOutline::setActive(bool on)
{
    m_active = on;
    m_visibleValid = false;
}

const std::vector<FSItemPtr> &PanelOutline::visibleRows() const
{
    if (!m_active)
        return m_list.rec();
    if (!m_visibleValid) {
        m_visible.clear();
        m_visible.reserve(m_list.rec().size());
        const auto walk = [this](const auto &self, const std::vector<FSItemPtr> &rows) -> void {
            for (const FSItemPtr &r : rows) {
                m_visible.push_back(r);
                // Children count only when the flag, the child list and the view all agree, so row
                // numbers match what is on screen. With A expanded over a1 and a2, followed by B,
                // the walk gives A, a1, a2, B.
                if (r->isExpanded() && r->hasChildList() && m_view.isExpanded(m_model.indexOf(r.get())))
                    self(self, r->dataSource()->rec());
            }
        };
        walk(walk, m_list.rec());
        m_visibleValid = true;
    }
    return m_visible;
}

FSItemPtr PanelOutline::itemAtRow(int row) const
{
    if (!m_active)
        return row < 0 ? nullptr : m_list.itemAtIndex(row);
    const auto &rows = visibleRows();
    return row >= 0 && size_t(row) < rows.size() ? rows[size_t(row)] : nullptr;
}

int PanelOutline::rowCount() const
{
    return m_active ? int(visibleRows().size()) : m_list.count();
}

int PanelOutline::indexOfPath(const QByteArray &path) const
{
    if (!m_active)
        return m_list.indexOfPath(path);
    const auto &rows = visibleRows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->rawPath() == path)
            return int(i);
    return -1;
}

QModelIndex PanelOutline::indexAtRow(int row, int column) const
{
    if (!m_active)
        return m_model.index(row, column);
    FSItemPtr r = itemAtRow(row);
    return r ? m_model.indexOf(r.get(), column) : QModelIndex();
}

int PanelOutline::rowOfIndex(const QModelIndex &index) const
{
    if (!index.isValid())
        return -1;
    const auto &rows = visibleRows();
    // index.row() counts within its parent, so it is the visible row only when no children are
    // shown. In A, a1, a2, B the model row of B is 1 but its visible row is 3, which takes the
    // search below.
    if (!m_active || (!index.parent().isValid() && rows.size() == m_list.rec().size()))
        return index.row(); // nothing expanded: view rows are the model's
    const FSItem *item = PanelModel::itemOf(index);
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].get() == item)
            return int(i);
    return -1;
}

void PanelOutline::collapseAll()
{
    // Children first, so every watch is let go.
    const auto walk = [](const auto &self, const std::vector<FSItemPtr> &rows) -> void {
        for (const FSItemPtr &r : rows) {
            // Goes down whether or not the row is expanded, so flags set inside an already
            // collapsed folder are cleared as well.
            if (r->hasChildList())
                self(self, r->dataSource()->rec());
            if (r->isExpanded())
                r->setExpanded(false);
        }
    };
    walk(walk, m_list.rec());
    m_reexpanding = true;
    m_view.collapseAll();
    m_reexpanding = false;
    m_visibleValid = false;
}

void PanelOutline::rowExpanded(const QModelIndex &index)
{
    m_visibleValid = false;
    FSItem *item = PanelModel::itemOf(index);
    if (!item || m_reexpanding)
        return;
    // The view has expanded the row by now, so a refusal must collapse it again.
    if (!m_active || !item->expandable() || item->isLevelUp()) {
        m_view.collapse(index);
        return;
    }
    // visibleRows() tests this flag, so it is set before the children can arrive.
    item->setExpanded(true);
    if (item->hasChildList()) {
        m_view.loadChildIcons(item);
        return;
    }
    // The view asked the model for the children as it expanded the row
    // (this covers an expansion that did not); they come from a worker,
    // at once from a quick folder, and get their icons when they come.
    m_model.fetchMore(index);
    m_model.waitForChildren(item, kQuickListingMs);
}

void PanelOutline::rowCollapsed(const QModelIndex &index)
{
    m_visibleValid = false;
    if (m_reexpanding)
        return;
    if (FSItem *item = PanelModel::itemOf(index))
        item->setExpanded(false);
}

void PanelOutline::reexpandRows()
{
    if (!m_active)
        return;
    m_reexpanding = true;
    const auto walk = [this](const auto &self, const std::vector<FSItemPtr> &rows) -> void {
        for (const FSItemPtr &r : rows) {
            // An expanded row inside a collapsed one is not reached here and keeps its flag.
            if (!r->isExpanded() || !r->hasChildList())
                continue;
            // The parent is expanded before the walk goes into its children.
            m_view.expand(m_model.indexOf(r.get()));
            self(self, r->dataSource()->rec());
        }
    };
    walk(walk, m_list.rec());
    m_reexpanding = false;
    m_visibleValid = false;
}

} // namespace pf
