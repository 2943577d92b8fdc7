/*
 * Builds a list window from a table and five buttons and passes what the user does to the
 * controller. The buttons and a double click call its perform methods, and the editor itself
 * changes no data. An event filter on the window reports closing through windowClosing(), so
 * Escape arrives there and not as performCancel().
 */
#include "gpitemoutline.h"

#include "services/favoritessource.h"
#include "services/ui/escwindow.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace pf {

// The controller must outlive the editor's use: the button handlers call it without a null test.
// The window has no parent, so the destructor has to delete it; the table and buttons are its
// children and go with it.
GPItemOutline::GPItemOutline(KSListServiceProvider *controller, std::unique_ptr<FavoritesSource> dataProvider)
    : m_controller(controller), m_source(std::move(dataProvider))
{
    m_window = new EscWindow(nullptr);
    m_window->setObjectName(QStringLiteral("FTPsWindow"));
    m_window->resize(420, 360);
    m_table = new QTreeView(m_window);
    m_table->setRootIsDecorated(false);
    m_table->setItemsExpandable(false);
    m_table->setUniformRowHeights(true);
    m_table->setAlternatingRowColors(true);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setModel(m_source.get());
    m_table->header()->setStretchLastSection(true);

    m_ok = new QPushButton(tr("OK"), m_window);
    m_cancel = new QPushButton(tr("Cancel"), m_window);
    m_add = new QPushButton(tr("Add"), m_window);
    m_remove = new QPushButton(tr("Remove"), m_window);
    m_edit = new QPushButton(tr("Edit"), m_window);
    m_ok->setDefault(true);
    for (QPushButton *b : {m_add, m_remove})
        b->setMinimumWidth(32);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_add);
    buttons->addWidget(m_remove);
    buttons->addWidget(m_edit);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);
    auto *layout = new QVBoxLayout(m_window);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, [this] { m_controller->performOk(m_ok); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_controller->performCancel(m_cancel); });
    connect(m_add, &QPushButton::clicked, this, [this] { m_controller->performAdd(m_add); });
    connect(m_remove, &QPushButton::clicked, this, [this] { m_controller->performRemove(m_remove); });
    connect(m_edit, &QPushButton::clicked, this, [this] { m_controller->performEdit(m_edit); });
    connect(m_table, &QTreeView::doubleClicked, this, [this] { m_controller->performDoubleClick(m_table); });
    // Every way of closing (button, close box, Escape, Ctrl+W) passes here.
    m_window->installEventFilter(this);
}

// The filter goes first, so nothing sent during deletion reaches the controller, which may itself
// be in destruction. The model is detached while both sides still exist; m_source is destroyed
// only after this body.
GPItemOutline::~GPItemOutline()
{
    m_window->removeEventFilter(this);
    m_table->setModel(nullptr);
    delete m_window;
}

// Returning false lets the close event go on to the window, so the controller hears of the close
// before the window has handled it.
bool GPItemOutline::eventFilter(QObject *o, QEvent *e)
{
    if (o == m_window && e->type() == QEvent::Close && m_controller)
        m_controller->windowClosing();
    return false;
}

int GPItemOutline::selectedRow() const
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void GPItemOutline::selectRow(int row)
{
    // With 3 rows, 0 to 2 are valid; -1 or 3 clears the selection.
    if (row < 0 || row >= m_source->count()) {
        m_table->clearSelection();
        return;
    }
    const QModelIndex idx = m_source->index(row, 0);
    m_table->selectionModel()->select(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_table->setCurrentIndex(idx);
}

void GPItemOutline::orderFront()
{
    // Placed on the first showing only; later calls leave the window where the user moved it.
    if (!m_shownOnce) {
        // Centred over the window in front (the main window), else the screen.
        m_shownOnce = true;
        QWidget *front = QApplication::activeWindow();
        const QRect area = front ? front->frameGeometry()
                                 : (m_window->screen() ? m_window->screen()->availableGeometry() : QRect());
        if (!area.isEmpty()) {
            QRect r = m_window->frameGeometry();
            // An area of 1000 by 800 at 0,0 has its centre at 499,399, which puts a frame of 420
            // by 360 at 290,220.
            r.moveCenter(area.center());
            m_window->move(r.topLeft());
        }
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void GPItemOutline::orderOut()
{
    // Hiding sends no close event, so windowClosing() isn't called, unlike with close().
    m_window->hide();
}

void GPItemOutline::close()
{
    m_window->close();
}

void GPItemOutline::setTitle(const QString &title) { m_window->setWindowTitle(title); }
void GPItemOutline::setOkString(const QString &s) { m_ok->setText(s); }
void GPItemOutline::setCancelString(const QString &s) { m_cancel->setText(s); }
void GPItemOutline::setAddString(const QString &s) { m_add->setText(s); }
void GPItemOutline::setRemoveString(const QString &s) { m_remove->setText(s); }
void GPItemOutline::setEditString(const QString &s) { m_edit->setText(s); }

void GPItemOutline::setCancelEnabled(bool on)
{
    // Hiding frees the button's place in the layout; disabling also makes click() from code do
    // nothing. Escape still closes the window.
    m_cancel->setVisible(on);
    m_cancel->setEnabled(on);
}

} // namespace pf
