/*
 * Shows a modeless dialog that selects or deselects the rows of one panel by name. Opening posts
 * the close notice, builds the form, restores the last mode and text, and then starts listening
 * for that notice. The select button matches every row, hands the hits to the virtual select() in
 * one list and closes the window. The controller is a child of its window, which deletes itself on
 * close, so neither may be used after that.
 */
#include "selectdialog.h"

#include "base/paths.h"
#include "ui_maskselect.h"

#include "panels/mainwindowinterface.h"
#include "base/notificationcenter.h"
#include "base/userdefaults.h"
#include "operations/operationtexts.h"
#include "operations/selectbyname.h"
#include "panels/ui/mytableview.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

namespace pf {

const QString Select::ShouldCloseNotice = QStringLiteral("PanefluxShouldCloseSelect");

namespace {
const QString kSelectKey = QStringLiteral("selectKey");
const QString kSelectValue = QStringLiteral("selectValue");
} // namespace

// The observer's lambda holds a bare this, so it must be gone before the object is.
Select::~Select()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

Select *Select::doSupposedOperation(MyTableView *current)
{
    if (!current)
        return nullptr;
    auto *s = new Select;
    s->open(current);
    return s;
}

// Differs from the base version only in the type it creates; open() then reaches the overridden
// loadUI() and select() through virtual calls.
Deselect *Deselect::doSupposedOperation(MyTableView *current)
{
    if (!current)
        return nullptr;
    auto *s = new Deselect;
    s->open(current);
    return s;
}

void Select::open(MyTableView *current)
{
    m_sndr = current;
    // Posted before this dialog subscribes; in the other order it would be told to close itself.
    NotificationCenter::defaultCenter().post(ShouldCloseNotice);
    loadUI();
    NotificationCenter::defaultCenter().addObserver(this, ShouldCloseNotice, [this](const Notification &) { exit(); });
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_ui->textField->setFocus();
    m_ui->textField->selectAll();
}

void Select::loadUI()
{
    MainWindowInterface *main = MainWindowInterface::shared();
    m_window = new QDialog(main ? main->window() : nullptr, Qt::Dialog);
    m_window->setAttribute(Qt::WA_DeleteOnClose);
    m_window->setObjectName(QStringLiteral("SelectDialog"));
    // Ties the controller's life to the window: deleting the dialog deletes this object and, with
    // it, m_ui.
    setParent(m_window);
    m_ui = std::make_unique<Ui::MaskSelect>();
    m_ui->setupUi(m_window);
    m_window->adjustSize();
    QRect frame = main ? main->frame() : QRect();
    if (frame.isEmpty() && QGuiApplication::primaryScreen())
        frame = QGuiApplication::primaryScreen()->availableGeometry();
    QRect g(QPoint(0, 0), m_window->size());
    g.moveCenter(frame.center());
    m_window->move(g.topLeft());
    const UserDefaults &d = UserDefaults::standard();
    const int mode = int(d.integerForKey(kSelectKey, 0));
    // A stored index outside the list falls back to 0: with four entries, both 7 and -1 give 0.
    m_ui->attrList->setCurrentIndex(mode >= 0 && mode < m_ui->attrList->count() ? mode : 0);
    if (d.contains(kSelectValue))
        m_ui->textField->setText(d.stringForKey(kSelectValue));
    connect(m_ui->SelectButton, &QPushButton::clicked, this, [this] { selectAction(); });
    connect(m_ui->CancelButton, &QPushButton::clicked, this, [this] { exit(); });
    // finished comes with a cancel as well, so the mode and text are remembered even when nothing
    // was selected.
    connect(m_window, &QDialog::finished, this, [this] { storeSettings(); });
}

void Deselect::loadUI()
{
    // Must run first, since it creates the m_window and m_ui changed below.
    Select::loadUI();
    m_window->setWindowTitle(tr("Shrink Selection"));
    m_ui->SelectButton->setText(tr("Deselect"));
}

void Select::storeSettings()
{
    UserDefaults &d = UserDefaults::standard();
    d.setInteger(kSelectKey, m_ui->attrList->currentIndex());
    d.setObject(kSelectValue, m_ui->textField->text());
}

// Uses m_sndr unchecked; selectAction() calls it only while the panel exists.
void Select::select(const QList<int> &rows)
{
    m_sndr->selectRows(rows, true);
}

void Deselect::select(const QList<int> &rows)
{
    m_sndr->selectRows(rows, false);
}

void Select::selectAction()
{
    // Null if the panel was destroyed while the dialog was open; the dialog then just closes.
    MyTableView *panel = m_sndr;
    if (panel) {
        const int mode = m_ui->attrList->currentIndex();
        const QString text = m_ui->textField->text();
        QList<int> matching;
        const int rows = panel->rowCount();
        for (int row = 0; row < rows; ++row) {
            const FSItemPtr item = panel->itemAtRow(row);
            // The name ".." counts as the parent entry only in row 0, while isLevelUp() excludes
            // an item in any row.
            if (!item || (row == 0 && item->displayName() == QLatin1String("..")) || item->isLevelUp())
                continue;
            if (SelectByName::matches(mode, paths::lastComponent(item->pathText()), text))
                matching.append(row);
        }
        // All at once: row by row, every change recounted the whole selection.
        select(matching);
        if (matching.isEmpty()) {
            if (MainWindowInterface *w = MainWindowInterface::shared())
                w->fireWarning(tr("Not Found"));
        }
        // Brings the cursor row back into view; a negative row means there is no cursor.
        const int cursor = panel->selectedRow();
        if (cursor >= 0)
            panel->scrollTo(panel->indexAtRow(cursor));
    }
    exit();
}

void Select::exit()
{
    if (m_window)
        m_window->close();
}

} // namespace pf
