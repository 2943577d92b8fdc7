/*
 * Edits a toolbar's layout in two lists, available items on the left and the toolbar's on the
 * right. The right list is the working state: items() reads the identifiers from it, and
 * refreshAllowed() derives the left list from it after items are added, removed or reset. The
 * canMake callback filters both the initial items and the defaults, as well as what is offered.
 * The dialog stores nothing itself; the result is what items() returns.
 */
#include "toolbarcustomizer.h"

#include "services/toolbaridentifiers.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace pf {

using namespace toolbarids;

namespace {
// Rows carry their identifier under this role because their text is a display name, which cannot
// be mapped back.
constexpr int IdRole = Qt::UserRole + 1;

bool repeatable(const QString &id)
{
    return id == Separator || id == Space || id == FlexibleSpace;
}
} // namespace

QString ToolbarCustomizer::displayName(const QString &identifier)
{
    // Built-in items come first, then the special ones, then plug-ins; itemName() is the fallback
    // for what none of them knows.
    if (const ToolbarBuiltin *b = ToolbarIdentifiers::builtin(identifier))
        return QCoreApplication::translate("PfToolbar", b->paletteLabel);
    if (identifier == Separator)
        return tr("Separator");
    if (identifier == Space)
        return tr("Space");
    if (identifier == FlexibleSpace)
        return tr("Flexible Space");
    if (identifier == Customize)
        return tr("Customize");
    if (auto record = ToolbarPluginHost::current().toolbarPluinWithIdentifier(identifier))
        return record->value(QStringLiteral("Name")).toString();
    return ToolbarIdentifiers::itemName(identifier);
}

// canMake must hold a callable: it is called without a check here, in refreshAllowed() and in
// useDefaults(), and an empty std::function would throw.
ToolbarCustomizer::ToolbarCustomizer(const QStringList &allowed, const QStringList &items, const QStringList &defaults,
                                     std::function<bool(const QString &)> canMake, QWidget *parent)
    : QDialog(parent), m_allowedIds(allowed), m_defaults(defaults), m_canMake(std::move(canMake))
{
    setWindowTitle(tr("Customize Toolbar"));
    setObjectName(QStringLiteral("ToolbarCustomizer"));

    m_allowed = new QListWidget(this);
    m_allowed->setObjectName(QStringLiteral("allowedItems"));
    m_allowed->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_items = new QListWidget(this);
    m_items->setObjectName(QStringLiteral("toolbarItems"));
    m_items->setSelectionMode(QAbstractItemView::ExtendedSelection);

    auto *add = new QPushButton(tr("Add →"), this);
    auto *remove = new QPushButton(tr("← Remove"), this);
    auto *up = new QPushButton(tr("Up"), this);
    auto *down = new QPushButton(tr("Down"), this);
    auto *defaultsButton = new QPushButton(tr("Use Defaults"), this);
    connect(add, &QPushButton::clicked, this, &ToolbarCustomizer::addSelected);
    connect(remove, &QPushButton::clicked, this, &ToolbarCustomizer::removeSelected);
    connect(up, &QPushButton::clicked, this, [this] { moveSelected(-1); });
    connect(down, &QPushButton::clicked, this, [this] { moveSelected(1); });
    connect(defaultsButton, &QPushButton::clicked, this, &ToolbarCustomizer::useDefaults);
    // The slots work on the selection and ignore the item passed; the double-clicked row is
    // selected by then.
    connect(m_allowed, &QListWidget::itemDoubleClicked, this, &ToolbarCustomizer::addSelected);
    connect(m_items, &QListWidget::itemDoubleClicked, this, &ToolbarCustomizer::removeSelected);

    auto *buttons = new QVBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : {add, remove, up, down})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(defaultsButton);

    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(tr("Available items:"), this), 0, 0);
    grid->addWidget(new QLabel(tr("Toolbar items, left to right:"), this), 0, 2);
    grid->addWidget(m_allowed, 1, 0);
    grid->addLayout(buttons, 1, 1);
    grid->addWidget(m_items, 1, 2);
    grid->addWidget(box, 2, 0, 1, 3);

    // Items that cannot be made get no row, so they are missing from items() as well.
    for (const QString &id : items)
        if (m_canMake(id))
            m_items->addItem(makeRow(id));
    // Has to follow the filling of m_items, since it hides what is already there.
    refreshAllowed();
    resize(560, 420);
}

QListWidgetItem *ToolbarCustomizer::makeRow(const QString &identifier) const
{
    // Created without a list; the list it is added to becomes its owner.
    auto *row = new QListWidgetItem(displayName(identifier));
    row->setData(IdRole, identifier);
    row->setToolTip(identifier);
    return row;
}

QStringList ToolbarCustomizer::items() const
{
    QStringList ids;
    for (int i = 0; i < m_items->count(); ++i)
        ids << m_items->item(i)->data(IdRole).toString();
    return ids;
}

void ToolbarCustomizer::refreshAllowed()
{
    const QStringList shown = items();
    m_allowed->clear();
    for (const QString &id : std::as_const(m_allowedIds)) {
        // An item already on the toolbar is not offered again, except separators and spaces, which
        // may appear several times.
        if (!m_canMake(id) || (!repeatable(id) && shown.contains(id)))
            continue;
        m_allowed->addItem(makeRow(id));
    }
}

void ToolbarCustomizer::addSelected()
{
    // Inserts after the current row, or at the end without one. With row 2 current, two selected
    // items land at 3 and 4, in the order selectedItems() gives them.
    int at = m_items->currentRow() >= 0 ? m_items->currentRow() + 1 : m_items->count();
    for (QListWidgetItem *row : m_allowed->selectedItems())
        m_items->insertItem(at++, makeRow(row->data(IdRole).toString()));
    // Only after the loop, because refreshing deletes the rows the selection points to.
    refreshAllowed();
}

void ToolbarCustomizer::removeSelected()
{
    // Deleting a QListWidgetItem also takes it out of its list.
    qDeleteAll(m_items->selectedItems());
    refreshAllowed();
}

void ToolbarCustomizer::moveSelected(int delta)
{
    const int row = m_items->currentRow();
    const int to = row + delta;
    // Stops at both ends: Up on row 0 gives -1, and Down on the last row gives count().
    if (row < 0 || to < 0 || to >= m_items->count())
        return;
    QListWidgetItem *item = m_items->takeItem(row);
    // The target still fits after the removal: moving row 1 of 3 down leaves two rows, and
    // inserting at 2 puts it last.
    m_items->insertItem(to, item);
    // The moved row stays current, so repeated clicks keep carrying the same item. The set of
    // items is unchanged, so the left list needs no refresh.
    m_items->setCurrentRow(to);
}

void ToolbarCustomizer::useDefaults()
{
    m_items->clear();
    for (const QString &id : std::as_const(m_defaults))
        if (m_canMake(id))
            m_items->addItem(makeRow(id));
    refreshAllowed();
}

} // namespace pf
