/*
 * Answers each query from the State the caller passes in, by comparing pointers, and neither reads
 * nor changes the recorded active panel.
 */
#include "panelfocus.h"

namespace pf {

PanelFocus::PanelFocus(IsFilePanel isFilePanel) : m_isFilePanel(std::move(isFilePanel)) {}

QObject *PanelFocus::currentPanel(const State &s) const
{
    if (s.first && s.first == s.left && isFilePanel(s.left))
        return s.left;
    if (s.first && s.first == s.right && isFilePanel(s.right))
        return s.right;
    return nullptr;
}

QObject *PanelFocus::inactivePanel(const State &s) const
{
    // Without this test, no focus and an empty right side would be two equal null pointers, and
    // the left panel would pass for the inactive one.
    if (!s.first)
        return nullptr;
    if (isFilePanel(s.left) && s.first == s.right)
        return s.left;
    if (isFilePanel(s.right) && s.first == s.left)
        return s.right;
    return nullptr;
}

QObject *PanelFocus::oppositePanel(const State &s, const QObject *panel) const
{
    if (!panel)
        return nullptr;
    if (panel == s.left && s.right)
        return s.right;
    if (panel == s.right && s.left)
        return s.left;
    return nullptr;
}

} // namespace pf
