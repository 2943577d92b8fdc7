/*
 * Controls the window in which the Send To tree is edited. The constructor puts a tree model,
 * filled from the plug-in finder, behind the editor's table; button presses then arrive as calls
 * here and act on the selected row. Adding and editing go through askPlugin, where the owning
 * plug-in answers with an attribute map that is then handed to the model. Changes stay in the
 * model until OK saves them. A file-wide pointer tracks the current instance, and closing the
 * window clears it before the object is deleted.
 */
#include "sendtoconfigurer.h"

#include "pluginhost/keys.h"
#include "pluginhost/pluginfinder.h"
#include "pluginhost/sendtosource.h"

#include "services/favoritessource.h"
#include "services/ui/escwindow.h"
#include "base/userdefaults.h"
#include "paneflux/plugininterfaces.h"

#include <QApplication>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTreeView>

#include <exception>

namespace pf {

namespace {
Q_LOGGING_CATEGORY(lcConfigurer, "pf.pluginhost")

KSSendToConfigurer *g_shared = nullptr;

// Asks a new work object of the row's plug-in; every failure (no bundle, no
// send-to work object, an exception) answers nothing and is logged.
template <typename F>
std::optional<QVariantMap> askPlugin(const QString &identifier, F &&ask)
{
    KSPanefluxPlugin *principal = PluginFinder::sharedInstance().getInstanceOfToolbarPluginWithIdentifier(identifier);
    if (!principal)
        return std::nullopt;
    std::unique_ptr<QObject> work;
    try {
        auto *cls = dynamic_cast<KSGeneralPluginClass *>(principal->pluginClass());
        if (!cls)
            return std::nullopt;
        work.reset(cls->create());
        auto *sendTo = qobject_cast<KSSendToPanefluxPlugin *>(work.get());
        if (!sendTo)
            return std::nullopt;
        // The map is returned by value, so it outlives the work object, which the unique_ptr
        // deletes on leaving, also after an exception.
        return ask(sendTo);
    } catch (const std::exception &e) {
        qCWarning(lcConfigurer) << "the Send To plug-in" << identifier << "failed:" << e.what();
    } catch (...) {
        // Plug-in code may throw types not derived from std::exception; this keeps them from
        // escaping through the button handlers.
        qCWarning(lcConfigurer) << "the Send To plug-in" << identifier << "failed with an exception";
    }
    return std::nullopt;
}
} // namespace

KSSendToConfigurer *KSSendToConfigurer::sharedInstance()
{
    if (!g_shared)
        g_shared = new KSSendToConfigurer;
    return g_shared;
}

KSSendToConfigurer *KSSendToConfigurer::existing()
{
    return g_shared;
}

KSSendToConfigurer::KSSendToConfigurer()
{
    m_editor = std::make_unique<GPItemOutline>(this, std::make_unique<FavoritesSource>());
    m_source = new KSSendToSource(QVariant(PluginFinder::sharedInstance().sendToPlugins()), m_editor->window());
    QTreeView *table = m_editor->table();
    // The model must be set before expandAll and resizeSection below, which act on the rows and
    // columns present at that moment.
    table->setModel(m_source);
    table->setRootIsDecorated(true);
    table->setItemsExpandable(true);
    table->setDragEnabled(true);
    table->setAcceptDrops(true);
    table->setDropIndicatorShown(true);
    table->setDragDropMode(QAbstractItemView::DragDrop);
    // After a copy drop the view leaves the dragged rows alone; after a move it would remove them
    // itself.
    table->setDefaultDropAction(Qt::CopyAction);
    table->expandAll();
    table->header()->resizeSection(0, 200);
    m_editor->setOkString(QApplication::translate("KSSendToConfigurer", "OK"));
    m_editor->setCancelString(QApplication::translate("KSSendToConfigurer", "Cancel"));
    m_editor->setAddString(QStringLiteral("+"));
    m_editor->setRemoveString(QStringLiteral("-"));
    m_editor->setEditString(QApplication::translate("KSSendToConfigurer", "Configure..."));
    m_editor->setTitle(QApplication::translate("KSSendToConfigurer", "Send To Menu"));
    m_editor->window()->setObjectName(QStringLiteral("SendToConfigurer"));
}

KSSendToConfigurer::~KSSendToConfigurer()
{
    // By the time a closed controller is deleted, sharedInstance may have made a new one; the
    // comparison keeps the old object from clearing the new pointer.
    if (g_shared == this)
        g_shared = nullptr;
    // The model belongs to the window, so the table lets go of it before the editor is torn down.
    if (m_editor)
        m_editor->table()->setModel(nullptr);
}

void KSSendToConfigurer::display()
{
    m_editor->orderFront();
}

SendToRow *KSSendToConfigurer::selectedRow() const
{
    const QModelIndexList rows = m_editor->table()->selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : m_source->rowForIndex(rows.first());
}

void KSSendToConfigurer::performAdd(QAbstractButton *)
{
    SendToRow *row = selectedRow();
    // Only a top-level row can take a new item: a row with a parent is itself an item, and without
    // an identifier there is no plug-in to ask.
    if (!row || row->parent || row->identifier.isEmpty())
        return;
    const QString identifier = row->identifier;
    QWidget *window = m_editor->window();
    std::optional<QVariantMap> answer =
        askPlugin(identifier, [window](KSSendToPanefluxPlugin *p) { return p->getNewItemAttributes(window); });
    if (!answer)
        return;
    // Overwrites any identifier in the answer, so the new item names the plug-in it was added
    // under.
    answer->insert(pluginkeys::Identifier, identifier);
    if (SendToRow *added = m_source->addPlugin(*answer, row))
        m_editor->table()->expand(m_source->indexForRow(added->parent));
}

void KSSendToConfigurer::performRemove(QAbstractButton *)
{
    SendToRow *row = selectedRow();
    if (row && row->parent)
        m_source->removeItem(row);
}

void KSSendToConfigurer::performEdit(QAbstractButton *)
{
    SendToRow *row = selectedRow();
    if (!row || row->identifier.isEmpty())
        return;
    QWidget *window = m_editor->window();
    const QString title = row->mountName, param = row->hostName;
    const QVariant obj = row->paramObj;
    const std::optional<QVariantMap> answer = askPlugin(row->identifier, [&](KSSendToPanefluxPlugin *p) {
        return p->changeAttributesForItemWithTitle(title, param, obj, window);
    });
    if (answer)
        m_source->changeRow(row, *answer);
}

void KSSendToConfigurer::performDoubleClick(QAbstractItemView *)
{
    performEdit(nullptr);
}

void KSSendToConfigurer::performOk(QAbstractButton *sender)
{
    m_source->saveWithKey(UserDefaults::standard(), pluginkeys::PanefluxSendToPlugIns);
    // performCancel does nothing but close the window, so both buttons can end in it; the save
    // above is the only difference.
    performCancel(sender);
}

void KSSendToConfigurer::performCancel(QAbstractButton *)
{
    m_editor->close();
}

void KSSendToConfigurer::windowClosing()
{
    // Called from inside the window's close event: the window goes once the
    // event is over. The next "Configure..." builds everything again.
    if (g_shared == this)
        g_shared = nullptr;
    QMetaObject::invokeMethod(qApp, [this] { delete this; }, Qt::QueuedConnection);
}

} // namespace pf
