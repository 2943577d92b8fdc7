#pragma once
// While a panel sets a fresh listing's cursor and selection (main thread):
// the view repaints whole after taking the rows anyway, so its handlers
// need not find the rows' places, which lays out every row of a big folder.
#include <QObject>

namespace pf {

class FreshRows {
public:
    explicit FreshRows(const QObject *panel) : m_saved(s_panel) { s_panel = panel; }
    ~FreshRows() { s_panel = m_saved; }
    FreshRows(const FreshRows &) = delete;
    FreshRows &operator=(const FreshRows &) = delete;
    static bool settingFor(const QObject *panel) { return panel && s_panel == panel; }

private:
    static inline const QObject *s_panel = nullptr;
    const QObject *m_saved;
};

} // namespace pf
