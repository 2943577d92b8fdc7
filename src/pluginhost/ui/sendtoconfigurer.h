#pragma once
// The Send To configuration window: the list editor over a KSSendToSource,
// one plug-in row per send-to plug-in with its items below it. Add and
// Configure... ask the owning plug-in for the item in a sheet of its own;
// "-" removes an item; rows are reordered by dragging within their list.
// OK writes the whole tree to "PanefluxSendToPlugIns"; Cancel (or closing)
// keeps nothing. One instance while the window is open. Main thread only.
#include "services/ui/gpitemoutline.h"

#include <memory>

namespace pf {

class KSSendToSource;
struct SendToRow;

class KSSendToConfigurer final : public KSListServiceProvider {
public:
    static KSSendToConfigurer *sharedInstance();
    // The open window's controller, without making one.
    static KSSendToConfigurer *existing();
    ~KSSendToConfigurer() override;

    void display();
    GPItemOutline *editor() const { return m_editor.get(); }
    KSSendToSource *source() const { return m_source; }
    SendToRow *selectedRow() const;

    QList<QVariantMap> provideItems() override { return {}; }
    void performAdd(QAbstractButton *sender) override;
    void performRemove(QAbstractButton *sender) override;
    void performEdit(QAbstractButton *sender) override;
    void performCancel(QAbstractButton *sender) override;
    void performOk(QAbstractButton *sender) override;
    void performDoubleClick(QAbstractItemView *table) override;
    void windowClosing() override;

private:
    KSSendToConfigurer();

    std::unique_ptr<GPItemOutline> m_editor;
    KSSendToSource *m_source = nullptr; // owned by the editor's window
};

} // namespace pf
