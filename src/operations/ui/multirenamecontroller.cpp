/*
 * Drives a batch-rename window: the mask, search, counter and case fields become one settings
 * value, the preview model turns it into a new name per row, and a worker thread carries out the
 * renames. Field edits go through refresh(), which rebuilds the preview and decides whether Start
 * is enabled. performOk() and performUndo() each copy what they need, start the single worker, and
 * finish in a closure posted back to the main thread. While the worker runs, its results pass
 * through a locked queue emptied by a timer, and folder watching is suspended. Closing the window
 * is refused during a run; otherwise it saves the settings, clears the list and reports the
 * touched folders.
 */
#include "multirenamecontroller.h"

#include "base/filenames.h"
#include "base/filesystempath.h"
#include "base/paths.h"
#include "ui_RenameTool.h"

#include "panels/keys.h"
#include "panels/ksfilesystemprotocol.h"
#include "panels/mainwindowinterface.h"
#include "panels/panelinterface.h"
#include "base/mainthread.h"
#include "base/notificationcenter.h"
#include "base/userdefaults.h"
#include "operations/operationtexts.h"
#include "operations/unixfsproxy.h"
#include "panels/updatetracker.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>


#include <chrono>
#include <mutex>

namespace pf {

const QString MultiRenameController::SettingsKey = QStringLiteral("MultiRenameSettings");

namespace {
// These keys serve both as column identifiers and as keys in each row's record, so a column and
// its record value must keep the same string.
const QString kOldName = QStringLiteral("OldName");
const QString kNewName = QStringLiteral("NewName");
const QString kLocation = QStringLiteral("Location");
// The item's exact path bytes (never a column): "Location" is its display text.
const QString kRawLocation = QStringLiteral("RawLocation");
const QString kDate = QStringLiteral("Date");
const QString kSize = QStringLiteral("Size");
// A missing value or 0 means the row has no result yet, 1 that its rename worked, -1 that it
// failed. The model picks its icon and tooltip from this and stops looking for name clashes once
// it is not 0.
const QString kCheck = QStringLiteral("Check");
// Why an item's rename failed, when the agent said (never a column).
const QString kWhy = QStringLiteral("Why");
const QString kIcon = QStringLiteral("ic");
const QColor kBand(230, 230, 230);

// Names are kept as editable text (bytes that are not UTF-8 as lone
// surrogates); the table shows them as display text.
QString shown(const QString &editable)
{
    return fileNames::displayText(fileNames::bytesOfEditableText(editable));
}

QStringList comboItems(const QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// The mask moves to the front of its history (when not empty).
QStringList withFront(QStringList history, const QString &mask)
{
    // Removing the mask before prepending keeps each entry unique: the history {a, b} with mask b
    // becomes {b, a}. An empty mask is dropped from the history and not added.
    history.removeAll(mask);
    if (!mask.isEmpty())
        history.prepend(mask);
    return history;
}
} // namespace

// ---- The preview model ---------------------------------------------------------

MultiRenamePreviewModel::MultiRenamePreviewModel(QObject *parent)
    : MultiRenameSource(parent), m_builder(std::make_unique<MultiRenameNameBuilder>())
{
    // A new order renumbers the rows: their counters change.
    connect(this, &QAbstractItemModel::layoutChanged, this, [this] { invalidate(); });
    connect(this, &QAbstractItemModel::modelReset, this, [this] { invalidate(); });
    connect(this, &QAbstractItemModel::rowsInserted, this, [this] { invalidate(); });
    connect(this, &QAbstractItemModel::rowsRemoved, this, [this] { invalidate(); });
}

// Marks all cached names stale in constant time. Nothing is rebuilt here; newNameAt() compares
// each row's stamp with the generation when that row is next asked for.
void MultiRenamePreviewModel::invalidate()
{
    ++m_generation;
}

void MultiRenamePreviewModel::setSettings(const MultiRenameSettings &settings)
{
    m_builder = std::make_unique<MultiRenameNameBuilder>(settings);
    invalidate();
    // The column is looked up by its key, since the columns are set separately and may not be
    // there yet. With no rows there is no valid index range to report, so the signal is skipped.
    const int column = int(columns().indexOf(kNewName));
    if (count() > 0 && column >= 0)
        Q_EMIT dataChanged(index(0, column), index(count() - 1, column), {Qt::DisplayRole, Qt::FontRole});
}

// Builds a row's name on first demand and caches it, so a keystroke in a mask field costs work for
// the rows that are looked at rather than for the whole list. The result is editable text, not
// display text; a row out of range gives "X".
QString MultiRenamePreviewModel::newNameAt(int row) const
{
    if (row < 0 || row >= count())
        return QStringLiteral("X");
    // A changed row count makes the cache unusable, so it is sized anew and the stamps set to 0.
    // The generation has moved past its starting value by the time rows arrive, because
    // restoreSaved() calls setSettings().
    if (m_names.size() != size_t(count())) {
        m_names.assign(size_t(count()), QString());
        m_stamp.assign(size_t(count()), 0);
    }
    if (m_stamp[size_t(row)] != m_generation) {
        const QVariantMap &r = record(row);
        // The row number goes into the build, so a name can depend on where the row stands. This
        // is why a sort has to invalidate the cache even though no record changed.
        m_names[size_t(row)] = m_builder->build(r.value(kOldName).toString(), r.value(kDate).toDateTime(), row).text;
        m_stamp[size_t(row)] = m_generation;
    }
    return m_names[size_t(row)];
}

// Takes the paths in the items' folders that are occupied by something outside the list. The
// signal carries no role list, so colour, icon and tooltip are all asked for again along with the
// text.
void MultiRenamePreviewModel::setTakenPaths(const QSet<QByteArray> &paths)
{
    m_taken = paths;
    const int column = int(columns().indexOf(kNewName));
    if (count() > 0 && column >= 0)
        Q_EMIT dataChanged(index(0, column), index(count() - 1, column));
}

bool MultiRenamePreviewModel::newNameTaken(int row) const
{
    if (m_taken.isEmpty() || row < 0 || row >= count())
        return false;
    const QVariantMap &r = record(row);
    // Only before a run: afterwards the row shows what its rename did.
    if (r.value(kCheck).toInt() != 0)
        return false;
    // A row that keeps its name cannot clash with itself, and with invalid masks the built name
    // means nothing, so neither is reported as taken. The target path comes from the same
    // newPath() helper of the run class, compared as exact bytes.
    const QString name = newNameAt(row);
    if (name == r.value(kOldName).toString() || !m_builder->masksValid())
        return false;
    return m_taken.contains(MultiRenameRun::newPath(r.value(kRawLocation).toByteArray(), name));
}

QVariant MultiRenamePreviewModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return MultiRenameSource::data(index, role);
    const QString key = identifierOfColumn(index.column());
    const QVariantMap &r = record(index.row());
    if (key == kNewName) {
        switch (role) {
        case Qt::DisplayRole:
            return shown(newNameAt(index.row()));
        case Qt::ToolTipRole: {
            // The failure reason counts only when the check is -1, so a reason left in the record
            // does not show beside another result. A taken name replaces it; the two cannot meet,
            // because newNameTaken() needs a check of 0.
            QString why = r.value(kCheck).toInt() == -1 ? r.value(kWhy).toString() : QString();
            if (newNameTaken(index.row()))
                why = MultiRenameController::tr("An item with this name already exists.");
            return why.isEmpty() ? shown(newNameAt(index.row())) : shown(newNameAt(index.row())) + u'\n' + why;
        }
        case Qt::ForegroundRole:
            return newNameTaken(index.row()) ? QVariant(QColor(Qt::red)) : QVariant();
        case Qt::FontRole: {
            QFont f;
            // Bold marks a name that would change. The editable texts are compared, not the
            // display texts, so two names that merely look alike still count as different.
            f.setBold(newNameAt(index.row()) != r.value(kOldName).toString());
            return f;
        }
        case Qt::BackgroundRole:
            return kBand;
        case Qt::DecorationRole: {
            const int check = r.value(kCheck).toInt();
            if (check == 1)
                return QIcon::fromTheme(QStringLiteral("emblem-ok-symbolic"),
                                        QApplication::style()->standardIcon(QStyle::SP_DialogApplyButton));
            if (check == -1 || newNameTaken(index.row()))
                return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
            return {};
        }
        default:
            return {};
        }
    }
    if ((role == Qt::DisplayRole || role == Qt::ToolTipRole) && key == kOldName)
        return shown(r.value(kOldName).toString());
    if (role == Qt::DecorationRole && key == kOldName) {
        const QString icon = r.value(kIcon).toString();
        return icon.isEmpty() ? QVariant() : QVariant(QIcon::fromTheme(icon));
    }
    // The record keeps the full date for sorting and for the name builder; conversion to local
    // time and locale format happens for display alone.
    if (role == Qt::DisplayRole && key == kDate)
        return QLocale().toString(r.value(kDate).toDateTime().toLocalTime(), QLocale::ShortFormat);
    // A record without a size gets an empty cell here and is not passed on to the base model.
    if (role == Qt::DisplayRole && key == kSize && !r.contains(kSize))
        return {};
    if (role == Qt::ToolTipRole && key == kLocation)
        return r.value(kLocation);
    return MultiRenameSource::data(index, role);
}

// The base class paints first, so the two lines framing the new-name column lie on top of the
// cells. With another kind of model, or without that column, the table stays plain.
void HilightTableView::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    auto *src = qobject_cast<MultiRenameSource *>(model());
    if (!src)
        return;
    const int column = int(src->columns().indexOf(kNewName));
    if (column < 0)
        return;
    QPainter p(viewport());
    p.setPen(QPen(QColor(90, 90, 90), 1));
    // Positions are read afresh at each paint and are relative to the viewport, so the lines
    // follow scrolling and column resizing. They run the full viewport height, below the last row
    // as well.
    const int left = columnViewportPosition(column);
    const int right = left + columnWidth(column) - 2;
    p.drawLine(left, 0, left, viewport()->height());
    p.drawLine(right, 0, right, viewport()->height());
}

// ---- The controller -------------------------------------------------------------

MultiRenameController *MultiRenameController::sharedInstance()
{
    // The QPointer turns null when the controller is destroyed, so the next call builds a new one
    // with a fresh window instead of returning a dangling pointer.
    static QPointer<MultiRenameController> shared;
    if (!shared) {
        shared = new MultiRenameController;
        shared->loadUI();
    }
    return shared;
}

MultiRenameController::MultiRenameController() = default;

MultiRenameController::~MultiRenameController()
{
    // The worker reads this flag through the controller itself, so it has to be joined before any
    // member goes away. Destroying a std::thread that is still joinable would also end the
    // program.
    m_shouldCancel = true;
    if (m_worker.joinable())
        m_worker.join();
    delete m_window;
}

void MultiRenameController::loadUI()
{
    MainWindowInterface *main = MainWindowInterface::shared();
    m_window = new QWidget(main ? main->window() : nullptr, Qt::Window);
    m_window->setObjectName(QStringLiteral("MultiRenameWindow"));
    m_ui = std::make_unique<Ui::RenameTool>();
    m_ui->setupUi(m_window);
    // The filter lets the controller see the window's close event, which it refuses during a run
    // and otherwise uses to save the settings.
    m_window->installEventFilter(this);

    m_source = new MultiRenamePreviewModel(this);
    m_source->setColumns({kOldName, kNewName, kSize, kDate, kLocation});
    m_source->setColumnTitles({tr("Old Name"), tr("New Name"), tr("Size"), tr("Date"), tr("Location")});
    // The designer's plain table becomes the shaded one.
    auto *table = new HilightTableView(m_window);
    table->setObjectName(QStringLiteral("TableView"));
    delete m_window->layout()->replaceWidget(m_ui->TableView, table); // the old item is ours
    // The generated UI struct keeps its own pointer to the table. It is redirected to the
    // replacement so that later code using m_ui->TableView reaches the new widget and not the
    // deleted one.
    delete m_ui->TableView;
    m_ui->TableView = table;
    table->setModel(m_source);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->horizontalHeader()->setSectionsClickable(true);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setColumnWidth(0, 200);
    table->setColumnWidth(1, 220);
    connect(table->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { headerClicked(c); });

    // These placeholders are drawn while a field is empty but are not part of its text, so
    // settings() still reads an empty string.
    m_ui->FindField->setPlaceholderText(QStringLiteral("<Nothing>"));
    m_ui->ReplaceField->setPlaceholderText(QStringLiteral("<Clear>"));

    for (QComboBox *box : {m_ui->NameField, m_ui->ExtField}) {
        connect(box, &QComboBox::editTextChanged, this, [this] { refresh(); });
        connect(box, &QComboBox::activated, this, [this] { refresh(); });
    }
    for (QLineEdit *f : {m_ui->FindField, m_ui->ReplaceField})
        connect(f, &QLineEdit::textChanged, this, [this] { refresh(); });
    for (QSpinBox *s : {m_ui->StartAtField, m_ui->StepByField, m_ui->DigitsField})
        connect(s, &QSpinBox::valueChanged, this, [this] { refresh(); });
    connect(m_ui->CaseList, &QComboBox::currentIndexChanged, this, [this] { refresh(); });

    connect(m_ui->pName, &QPushButton::clicked, this, [this] { insertToken(true, QStringLiteral("[N]")); });
    connect(m_ui->pNameCounter, &QPushButton::clicked, this, [this] { insertToken(true, QStringLiteral("[C]")); });
    connect(m_ui->pNameDate, &QPushButton::clicked, this, [this] { insertToken(true, QStringLiteral("[YMD]")); });
    connect(m_ui->pNameRange, &QPushButton::clicked, this, [this] { insertToken(true, QStringLiteral("[N1-50]")); });
    connect(m_ui->pNameTime, &QPushButton::clicked, this, [this] { insertToken(true, QStringLiteral("[hms]")); });
    connect(m_ui->pExt, &QPushButton::clicked, this, [this] { insertToken(false, QStringLiteral("[E]")); });
    connect(m_ui->pExtCounter, &QPushButton::clicked, this, [this] { insertToken(false, QStringLiteral("[C]")); });
    connect(m_ui->pExtRange, &QPushButton::clicked, this, [this] { insertToken(false, QStringLiteral("[E1-4]")); });
    connect(m_ui->StartButton, &QPushButton::clicked, this, [this] { performOk(); });
    connect(m_ui->UndoButton, &QPushButton::clicked, this, [this] { performUndo(); });
    connect(m_ui->DefaultsButton, &QPushButton::clicked, this, [this] { performDefaults(); });
    connect(m_ui->CloseButton, &QPushButton::clicked, this, [this] { performClose(); });

    // The sheet shown while a run or an undo works.
    m_sheet = new QDialog(m_window, Qt::Sheet);
    m_sheet->setObjectName(QStringLiteral("ProgressWindow"));
    m_sheet->setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(m_sheet);
    m_sheetText = new QLabel(m_sheet);
    m_sheetText->setObjectName(QStringLiteral("ProgressString"));
    auto *bar = new QProgressBar(m_sheet);
    bar->setObjectName(QStringLiteral("ProgressBar"));
    // A range of 0 to 0 makes the bar a busy indicator; a run gives no count of finished items to
    // show.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    auto *cancel = new QPushButton(tr("Cancel"), m_sheet);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(cancel);
    layout->addWidget(m_sheetText);
    layout->addWidget(bar);
    layout->addLayout(row);
    connect(cancel, &QPushButton::clicked, this, [this] { performCancel(); });
    // Esc on the sheet cancels the run instead of closing the sheet.
    connect(m_sheet, &QDialog::rejected, this, [this] {
        // QDialog has already hidden itself when rejected arrives, and cancelling merely sets a
        // flag. The sheet is therefore shown again until the worker has really ended, which keeps
        // the window blocked for that time.
        performCancel();
        if (isRunning())
            m_sheet->show();
    });

    restoreSaved();
}

// Fills the fields from the saved dictionary, leaving a field at its designer value when its key
// is missing. The digits field is not among the saved values.
void MultiRenameController::restoreSaved()
{
    const UserDefaults &d = UserDefaults::standard();
    // With signals blocked, half-restored fields do not trigger a refresh each. The single
    // setSettings() at the end hands the finished state to the model.
    const QSignalBlocker b1(m_ui->NameField), b2(m_ui->ExtField), b3(m_ui->FindField), b4(m_ui->ReplaceField),
        b5(m_ui->StartAtField), b6(m_ui->StepByField), b7(m_ui->CaseList);
    if (d.contains(SettingsKey)) {
        const QVariantMap s = d.dictionaryForKey(SettingsKey);
        m_ui->NameField->addItems(s.value(QStringLiteral("NameList")).toStringList());
        m_ui->ExtField->addItems(s.value(QStringLiteral("ExtList")).toStringList());
        if (s.contains(QStringLiteral("SearchFor")))
            m_ui->FindField->setText(s.value(QStringLiteral("SearchFor")).toString());
        if (s.contains(QStringLiteral("ReplaceFor")))
            m_ui->ReplaceField->setText(s.value(QStringLiteral("ReplaceFor")).toString());
        if (s.contains(QStringLiteral("StartAt")))
            m_ui->StartAtField->setValue(MultiRename::intValue(s.value(QStringLiteral("StartAt")).toString()));
        if (s.contains(QStringLiteral("StepBy")))
            m_ui->StepByField->setValue(MultiRename::intValue(s.value(QStringLiteral("StepBy")).toString()));
        if (s.contains(QStringLiteral("SelectedCase")))
            m_ui->CaseList->setCurrentIndex(s.value(QStringLiteral("SelectedCase")).toInt());
    }
    // The first history entry is the mask last in use, because windowWillClose() moves it to the
    // front. An empty history falls back to the default mask.
    m_ui->NameField->setEditText(m_ui->NameField->count() ? m_ui->NameField->itemText(0) : QStringLiteral("[N]"));
    m_ui->ExtField->setEditText(m_ui->ExtField->count() ? m_ui->ExtField->itemText(0) : QStringLiteral("[E]"));
    m_source->setSettings(settings());
}

// Gathers the fields into a value of its own, which a worker can keep while the widgets stay on
// the main thread. The numbers travel as decimal strings.
MultiRenameSettings MultiRenameController::settings() const
{
    MultiRenameSettings s;
    s.nameMask = m_ui->NameField->currentText();
    s.extMask = m_ui->ExtField->currentText();
    s.findText = m_ui->FindField->text();
    s.replaceText = m_ui->ReplaceField->text();
    s.startAt = QString::number(m_ui->StartAtField->value());
    s.stepBy = QString::number(m_ui->StepByField->value());
    s.digits = QString::number(m_ui->DigitsField->value());
    s.caseIndex = m_ui->CaseList->currentIndex();
    return s;
}

void MultiRenameController::refresh()
{
    // This has to come first: it replaces the builder, and the validity test below must judge the
    // new masks rather than the previous ones.
    m_source->setSettings(settings());
    // Start stays off while the masks fail, while an undo is pending and
    // while a run works.
    m_ui->StartButton->setEnabled(m_source->builder().masksValid() && m_undo.isEmpty() && !isRunning());
}

// Puts the token at the cursor if the field has the focus, replacing any selected text. Otherwise
// the field gets the focus and the token goes to the end: "[N]" followed by "[C]" gives "[N][C]".
void MultiRenameController::insertToken(bool nameField, const QString &token)
{
    QComboBox *box = nameField ? m_ui->NameField : m_ui->ExtField;
    QLineEdit *edit = box->lineEdit();
    if (!edit->hasFocus()) {
        edit->setFocus();
        edit->setCursorPosition(int(edit->text().size()));
    }
    edit->insert(token);
}

void MultiRenameController::performDefaults()
{
    {
        // Eight fields change together; blocking their signals turns what could be eight rebuilds
        // of the preview into the one refresh() below.
        const QSignalBlocker b1(m_ui->NameField), b2(m_ui->ExtField), b3(m_ui->FindField), b4(m_ui->ReplaceField),
            b5(m_ui->StartAtField), b6(m_ui->StepByField), b7(m_ui->DigitsField), b8(m_ui->CaseList);
        m_ui->NameField->setEditText(QStringLiteral("[N]"));
        m_ui->ExtField->setEditText(QStringLiteral("[E]"));
        m_ui->FindField->clear();
        m_ui->ReplaceField->clear();
        m_ui->StartAtField->setValue(1);
        m_ui->StepByField->setValue(1);
        m_ui->DigitsField->setValue(1);
        m_ui->CaseList->setCurrentIndex(0);
    }
    refresh();
}

void MultiRenameController::performClose()
{
    m_window->close();
}

// Opens the window for a set of items, or brings it forward and adds to it. The agent does the
// renaming, and folderItems lists the paths present in the items' folders, for the clash warning.
// An empty row list leaves the table as it is.
void MultiRenameController::makeKeyWithPaths(const QList<FSItemPtr> &rows, std::shared_ptr<RenameAgent> agent,
                                             const QList<QByteArray> &folderItems)
{
    if (isRunning())
        return; // the sheet is up: the list cannot change under a run
    m_shouldUpdate = false;
    m_agent = std::move(agent);
    // A new call gives up the undo of the last run, since the agent was just replaced and the list
    // may change. The records go before disableUndo() and refresh() set the buttons, because a
    // pending undo keeps Start off.
    m_undo.clear();
    disableUndo();
    if (m_ui->NameField->currentText().isEmpty())
        m_ui->NameField->setEditText(QStringLiteral("[N]"));
    if (m_ui->ExtField->currentText().isEmpty())
        m_ui->ExtField->setEditText(QStringLiteral("[E]"));
    // A hidden window is centred on the main window, or on the primary screen when there is no
    // usable frame. A visible one stays where the user put it.
    if (!m_window->isVisible()) {
        QRect frame = MainWindowInterface::shared() ? MainWindowInterface::shared()->frame() : QRect();
        if (frame.isEmpty() && QGuiApplication::primaryScreen())
            frame = QGuiApplication::primaryScreen()->availableGeometry();
        QRect g(QPoint(0, 0), m_window->size());
        g.moveCenter(frame.center());
        m_window->move(g.topLeft());
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    if (!rows.isEmpty()) {
        m_providedPaths = rows;
        addPathsToTable(rows);
    }
    for (const QByteArray &p : folderItems)
        m_folderItems.insert(p);
    // The listed items are taken out, because their present names may be given up in the run. With
    // a, b and c in the folder and a and b in the list, only c remains as taken.
    QSet<QByteArray> taken = m_folderItems;
    for (int i = 0; i < m_source->count() && !taken.isEmpty(); ++i)
        taken.remove(m_source->recordAtIndex(i).value(kRawLocation).toByteArray());
    m_source->setTakenPaths(taken);
    refresh();
}

void MultiRenameController::addPathsToTable(const QList<FSItemPtr> &rows)
{
    QList<QVariantMap> records;
    records.reserve(rows.size());
    for (const FSItemPtr &row : rows) {
        // The entry leading to the parent folder is not an item to rename, and null rows are
        // passed over.
        if (!row || row->isLevelUp())
            continue;
        // The item is renamed by its exact bytes; its name is edited as
        // text that turns back into those bytes, so a name that is not
        // UTF-8 is never taken for a look-alike of itself.
        const QByteArray raw = row->rawPath();
        // The set of parent folders decides later which folders the watcher leaves alone, whether
        // the active panel is paused, and which server folders are listed again.
        m_folders.insert(paths::parent(raw));
        const QString name = fileNames::editableText(paths::lastComponent(raw));
        // The new name starts out as the old one, but data() displays the name computed by
        // newNameAt() and not this stored value.
        QVariantMap r{{kLocation, fileNames::displayText(raw)}, {kRawLocation, raw}, {kOldName, name}, {kNewName, name}};
        const RowRecord &rec = row->dictionary();
        if (rec.date.isValid())
            r.insert(kDate, rec.date);
        r.insert(kSize, row->size());
        if (!rec.icon.isEmpty())
            r.insert(kIcon, rec.icon);
        records << r;
    }
    m_source->addFiles(records);
    // Added rows are sorted in with those already there, so the whole list follows the current
    // sort order before names depending on the row are built.
    m_source->sort();
}

void MultiRenameController::headerClicked(int column)
{
    QHeaderView *header = m_ui->TableView->horizontalHeader();
    const QString key = m_source->identifierOfColumn(column);
    // The first click on a column sorts up, a second on the same column down, a third up again. A
    // click on another column starts with up.
    const bool down = m_source->sortKey() == key && !m_source->sortedDown();
    header->setSortIndicatorShown(true);
    header->setSortIndicator(column, down ? Qt::DescendingOrder : Qt::AscendingOrder);
    if (down)
        m_source->sortDownKey(key);
    else
        m_source->sortUpKey(key);
    m_ui->TableView->viewport()->update();
}

// Start is turned off because performOk() refuses to run while undo records exist. The user has to
// undo, close the window or bring in new items first.
void MultiRenameController::enableUndo()
{
    m_ui->UndoButton->setEnabled(true);
    m_ui->StartButton->setEnabled(false);
    m_ui->StatusField->setText(tr("%1 of %2 items successfully renamed.").arg(m_renamedAmount).arg(m_providedCount));
}

// Start comes back only if the masks are valid and nothing is running. The status line is emptied
// too, so a caller with a message must set it after this call.
void MultiRenameController::disableUndo()
{
    m_ui->UndoButton->setEnabled(false);
    m_ui->StartButton->setEnabled(m_source->builder().masksValid() && !isRunning());
    m_ui->StatusField->clear();
}

void MultiRenameController::beginSheet(const QString &text)
{
    m_sheetText->setText(text);
    m_sheet->adjustSize();
    m_sheet->show();
    m_ui->StartButton->setEnabled(false);
    m_ui->UndoButton->setEnabled(false);
}

void MultiRenameController::dismissWindow()
{
    m_sheet->hide();
    m_ui->TableView->viewport()->update();
}

// Joins the worker from the main thread as part of the closure the worker posted as its last step,
// so the wait is short. Without the join, assigning the next thread to m_worker would end the
// program. Listeners of runFinished find m_undo up to date, but the buttons and status text are
// set afterwards.
void MultiRenameController::finishWorker()
{
    if (m_worker.joinable())
        m_worker.join();
    Q_EMIT runFinished();
}

// The items' "Check" changes of a run or an undo, handed from the worker
// to the main thread: the worker only queues them; the main thread takes
// what has come every 50 ms and the rest when the worker ends.
struct MultiRenameController::CheckQueue {
    std::mutex mutex;
    std::vector<std::pair<int, QVariant>> pending; // guarded by mutex
    std::vector<std::pair<int, QVariant>> reasons; // guarded by mutex

    std::vector<std::pair<int, QVariant>> take(std::vector<std::pair<int, QVariant>> *why)
    {
        std::vector<std::pair<int, QVariant>> batch;
        std::lock_guard lock(mutex);
        // Swapping holds the lock for a moment only, so the worker is not kept waiting while the
        // model updates. The vector passed in must be empty, because its contents end up in the
        // queue.
        batch.swap(pending);
        why->swap(reasons);
        return batch;
    }
};

// While a run or an undo renames, the directory watcher takes no events of
// the items' folders (two a rename, each waking its thread); when the
// worker is done it watches them again and reports each folder once.
class MultiRenameController::QuietFolders {
public:
    explicit QuietFolders(const QSet<QByteArray> &folders)
        : m_tracker(UpdateTracker::sharedInstance()), m_folders(folders.cbegin(), folders.cend())
    {
        for (const QByteArray &f : std::as_const(m_folders))
            m_tracker.suspend(f);
    }
    ~QuietFolders()
    {
        for (const QByteArray &f : std::as_const(m_folders))
            m_tracker.resume(f);
    }
    // A copy would resume each folder a second time when destroyed, so the suspend and resume
    // calls would no longer match.
    QuietFolders(const QuietFolders &) = delete;
    QuietFolders &operator=(const QuietFolders &) = delete;

private:
    UpdateTracker &m_tracker;
    // This is a copy of its own, so exactly the suspended folders are resumed even if the
    // controller's set changes in the meantime.
    QList<QByteArray> m_folders;
};

// Sets up a new queue for one run and fills the two reporting hooks. They run on the worker and
// touch nothing but the queue, which they share ownership of, so it outlives m_checks if need be.
void MultiRenameController::startChecks(MultiRenameRun::Hooks &hooks)
{
    auto queue = std::make_shared<CheckQueue>();
    m_checks = queue;
    if (!m_checkTimer) {
        m_checkTimer = new QTimer(this);
        m_checkTimer->setInterval(50);
        connect(m_checkTimer, &QTimer::timeout, this, [this] { applyChecks(); });
    }
    m_checkTimer->start();
    // The index is the item's place in the records copied at the start, so rows must keep their
    // order until endChecks(). The window-modal sheet keeps the user from sorting meanwhile.
    hooks.setCheck = [queue](int index, int check) {
        std::lock_guard lock(queue->mutex);
        queue->pending.emplace_back(index, check);
    };
    hooks.setReason = [queue](int index, const QString &why) {
        std::lock_guard lock(queue->mutex);
        queue->reasons.emplace_back(index, why);
    };
}

void MultiRenameController::applyChecks()
{
    if (!m_checks)
        return;
    // Reasons are stored before checks, so a row that turns to failed already has its explanation
    // when both arrive in the same batch.
    std::vector<std::pair<int, QVariant>> why;
    const std::vector<std::pair<int, QVariant>> batch = m_checks->take(&why);
    if (!why.empty())
        m_source->setRecordValues(kWhy, why);
    if (!batch.empty())
        m_source->setRecordValues(kCheck, batch);
}

void MultiRenameController::endChecks()
{
    // Whatever was queued since the last tick is applied before the queue is dropped; otherwise
    // the final rows of a run would keep showing no result.
    applyChecks();
    m_checks.reset();
    if (m_checkTimer)
        m_checkTimer->stop();
}

// Stops the active panel from following its folder during the run, but only if that folder holds
// listed items. The panel is remembered so that wakePanel() can undo this.
void MultiRenameController::quietPanel()
{
    PanelInterface *panel = MainWindowInterface::shared() ? MainWindowInterface::shared()->activePanel() : nullptr;
    if (!panel)
        return;
    const QByteArray folder = panel->getRawPath();
    if (folder.isEmpty() || !m_folders.contains(folder))
        return;
    panel->unSubscribe();
    m_quietPanel.set(panel);
}

void MultiRenameController::wakePanel(const QList<MultiRenameUndoRecord> &renamed)
{
    // Items of a mounted file system (a server) are listed again wherever
    // a panel shows their folder: no watcher sees their renames.
    if (const auto *fsAgent = dynamic_cast<const FileSystemRenameAgent *>(m_agent.get());
        fsAgent && fsAgent->fileSystem()) {
        for (const QByteArray &folder : std::as_const(m_folders))
            NotificationCenter::defaultCenter().post(
                keys::PanefluxUpdatedLocationOnFileSystem,
                QVariantList{QVariant::fromValue(fsAgent->fileSystem()), fileNames::fileSystemPath(folder)});
    }
    // The remembered panel is cleared at once, so a later run that pauses no panel does not wake
    // this one again.
    PanelInterface *panel = m_quietPanel.get();
    m_quietPanel.set(nullptr);
    if (!panel)
        return;
    // The panel first learns which old path became which new one, then watches its folder again,
    // and last the folder is reported. The report covers changes made while it was not subscribed.
    if (!renamed.isEmpty()) {
        QList<std::pair<QByteArray, QByteArray>> moves;
        moves.reserve(renamed.size());
        for (const MultiRenameUndoRecord &r : renamed)
            moves.append({r.oldPath, r.newPath});
        panel->followRenames(moves);
    }
    panel->SubscribeToPath(panel->getRawPath());
    NotificationCenter::defaultCenter().post(keys::PanefluxUpdatedLocation, panel->getRawPath());
}

// Starts a run on the worker and returns at once. Everything the thread needs is captured by value
// except m_shouldCancel, which it reads through this; the destructor's join keeps that valid.
void MultiRenameController::performOk()
{
    if (isRunning() || !m_source->builder().masksValid() || !m_undo.isEmpty())
        return;
    // The worker starts at once with what it needs: the settings and the
    // records as they are (the maps are shared, not copied); it reads the
    // items out of them itself.
    m_shouldCancel = false;
    const MultiRenameSettings snapshot = settings();
    std::vector<QVariantMap> records = m_source->records();
    m_providedCount = int(records.size());
    quietPanel();
    std::shared_ptr<RenameAgent> agent = m_agent;
    // The closure posted at the end may arrive after the controller has been destroyed; this
    // pointer is then null and the closure does nothing.
    QPointer<MultiRenameController> self = this;
    // A preset answer replaces the question about duplicates, so a run can go on without a message
    // box.
    const std::optional<bool> scripted = m_duplicatesAnswer;
    MultiRenameRun::Hooks hooks;
    startChecks(hooks);
    // Watching stops before the thread starts, so no rename can slip in ahead of it. The thread
    // becomes the sole owner and ends the pause by letting go.
    auto quiet = std::make_shared<QuietFolders>(m_folders);
    // Called on the worker, which waits while the main thread shows the box; that wait is what
    // makes capturing the local answer by reference valid. No is the default, and any way out
    // other than Yes counts as no.
    hooks.confirmDuplicates = [self, scripted] {
        if (scripted)
            return *scripted;
        bool yes = false;
        runOnMainAndWait([&] {
            QMessageBox box(QMessageBox::Warning, tr("Duplicates in the list!"),
                            tr("There are duplicates in the list of result names. Do you want to continue anyway?"),
                            QMessageBox::NoButton, self ? self->m_window : nullptr);
            QPushButton *no = box.addButton(tr("No"), QMessageBox::RejectRole);
            box.addButton(tr("Yes"), QMessageBox::AcceptRole);
            box.setDefaultButton(no);
            box.exec();
            yes = box.clickedButton() && box.clickedButton() != no;
        });
        return yes;
    };
    m_worker = std::thread([this, self, records = std::move(records), snapshot, agent, hooks, quiet = std::move(quiet)]() mutable {
        QList<MultiRenameItem> items;
        items.reserve(qsizetype(records.size()));
        for (const QVariantMap &r : records)
            items << MultiRenameItem{r.value(kRawLocation).toByteArray(), r.value(kOldName).toString(),
                                     r.value(kDate).toDateTime()};
        // Let go of the shared records before the first result comes back,
        // so the main thread changes them in place instead of copying each.
        std::vector<QVariantMap>().swap(records);
        const MultiRenameRun::Outcome out = MultiRenameRun::run(items, snapshot, agent.get(), m_shouldCancel, hooks);
        // The folders are watched again before the main thread hears of the end. The pause that
        // follows keeps the sheet up for at least a third of a second, so a run of 10 ms does not
        // flash it; a refused run skips this.
        quiet.reset();
        if (!out.refused)
            std::this_thread::sleep_for(std::chrono::milliseconds(333));
        runOnMain([self, out] {
            if (!self)
                return;
            // The remaining results go into the rows first, then the panel is woken, and the sheet
            // goes only once the run's outcome is stored.
            self->endChecks();
            self->wakePanel(out.undo);
            self->m_shouldCancel = false;
            // A refused run leaves m_undo empty, as the check at the start of performOk()
            // required, and so ends in the disableUndo() branch without a status text.
            if (!out.refused) {
                self->m_renamedAmount = out.renamed;
                self->m_undo = out.undo;
                self->m_shouldUpdate = true;
            }
            self->dismissWindow();
            self->finishWorker();
            if (!self->m_undo.isEmpty()) {
                self->enableUndo();
            } else {
                self->disableUndo();
                // A run that renamed nothing says so too.
                if (!out.refused)
                    self->m_ui->StatusField->setText(tr("%1 of %2 items successfully renamed.")
                                                         .arg(self->m_renamedAmount)
                                                         .arg(self->m_providedCount));
            }
            // Items an earlier run left under a temporary name are named
            // where they are now.
            if (!out.putBack.isEmpty()) {
                QStringList names;
                for (const QByteArray &p : out.putBack)
                    names << QStringLiteral("\u201c%1\u201d").arg(fileNames::displayText(paths::lastComponent(p)));
                // The note is appended, so it has to come after enableUndo() or disableUndo(),
                // both of which replace the status text.
                self->m_ui->StatusField->setText(
                    self->m_ui->StatusField->text() + QLatin1Char(' ')
                    + tr("Put back what an earlier rename left under a temporary name: %1.").arg(names.join(QStringLiteral(", "))));
            }
        });
    });
    // The sheet can safely follow the thread's start: closures for the main thread cannot run
    // before this method returns, so even a very quick run hides the sheet after it was shown.
    beginSheet(tr("Renaming..."));
}

// Mirrors performOk() in the other direction: same agent, same queue, same pausing of panel and
// watcher. Its records are copied, because the closing step empties m_undo.
void MultiRenameController::performUndo()
{
    if (isRunning() || m_undo.isEmpty())
        return;
    m_shouldCancel = false;
    const QList<MultiRenameUndoRecord> records = m_undo;
    std::vector<QVariantMap> list = m_source->records();
    quietPanel();
    std::shared_ptr<RenameAgent> agent = m_agent;
    QPointer<MultiRenameController> self = this;
    MultiRenameRun::Hooks hooks;
    startChecks(hooks);
    auto quiet = std::make_shared<QuietFolders>(m_folders);
    m_worker = std::thread([this, self, records, list = std::move(list), agent, hooks, quiet = std::move(quiet)]() mutable {
        // Where each renamed item stands in the list (the worker never
        // reads the list itself).
        QHash<QByteArray, int> rows;
        rows.reserve(qsizetype(list.size()));
        for (int i = 0; i < int(list.size()); ++i) {
            const QByteArray raw = list[size_t(i)].value(kRawLocation).toByteArray();
            // If a path is listed twice, the first row keeps it and receives the result. A path
            // that is not in the list is answered with -1 by the lookup below.
            if (!rows.contains(raw))
                rows.insert(raw, i);
        }
        std::vector<QVariantMap>().swap(list);
        QList<MultiRenameUndoRecord> back;
        const int undone = MultiRenameRun::undo(records, agent.get(), m_shouldCancel,
                                                [&rows](const QByteArray &p) { return rows.value(p, -1); }, hooks, &back);
        // The panel's rows follow the items back to their old names.
        for (MultiRenameUndoRecord &r : back)
            std::swap(r.oldPath, r.newPath);
        // By now the pairs are turned round: a rename from a to b is recorded as old a, new b, and
        // after the swap the panel is told to follow b back to a.
        quiet.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(333));
        runOnMain([self, undone, total = records.size(), back] {
            if (!self)
                return;
            self->endChecks();
            self->wakePanel(back);
            // Renames not undone (a cancel) can no longer be undone.
            self->m_undo.clear();
            self->m_shouldCancel = false;
            self->dismissWindow();
            self->finishWorker();
            self->disableUndo();
            // Set after disableUndo(), which clears the status line. The total is the number of
            // recorded renames, so after a cancel the first number can be smaller.
            self->m_ui->StatusField->setText(tr("%1 of %2 renames undone.").arg(undone).arg(total));
        });
    });
    beginSheet(tr("Undoing..."));
}

// Only raises the flag that the worker was given; the sheet stays until the worker's closing step.
// Renames already recorded by then can still be undone after a cancelled run.
void MultiRenameController::performCancel()
{
    m_shouldCancel = true;
}

bool MultiRenameController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close) {
        // Closing during a run would clear the list and the folder set while results are still
        // coming in, so the event is swallowed and the window stays open.
        if (isRunning()) {
            event->ignore();
            return true;
        }
        windowWillClose();
    }
    return QObject::eventFilter(watched, event);
}

void MultiRenameController::windowWillClose()
{
    // Both masks are read before the boxes are emptied, because clear() on an editable combo box
    // also wipes its edit text.
    const QString nameMask = m_ui->NameField->currentText();
    const QString extMask = m_ui->ExtField->currentText();
    const QStringList names = withFront(comboItems(m_ui->NameField), nameMask);
    const QStringList exts = withFront(comboItems(m_ui->ExtField), extMask);
    {
        // Refilling the boxes would otherwise send edit signals and rebuild the preview for
        // intermediate texts.
        const QSignalBlocker b1(m_ui->NameField), b2(m_ui->ExtField);
        m_ui->NameField->clear();
        m_ui->NameField->addItems(names);
        m_ui->NameField->setEditText(nameMask);
        m_ui->ExtField->clear();
        m_ui->ExtField->addItems(exts);
        m_ui->ExtField->setEditText(extMask);
    }
    const QVariantMap s{{QStringLiteral("NameList"), names},
                        {QStringLiteral("ExtList"), exts},
                        {QStringLiteral("SearchFor"), m_ui->FindField->text()},
                        {QStringLiteral("ReplaceFor"), m_ui->ReplaceField->text()},
                        {QStringLiteral("StartAt"), QString::number(m_ui->StartAtField->value())},
                        {QStringLiteral("StepBy"), QString::number(m_ui->StepByField->value())},
                        {QStringLiteral("SelectedCase"), m_ui->CaseList->currentIndex()}};
    UserDefaults::standard().setObject(SettingsKey, s);
    m_source->removeRecords();
    m_source->setTakenPaths({});
    m_folders.clear();
    m_folderItems.clear();
    m_undo.clear();
    // Folders are reported only if a run went through since the items were last provided; an undo
    // does not reset this. Neighbouring items of one folder share a report: folders A, A, B, A
    // give A, B, A.
    if (m_shouldUpdate && !m_providedPaths.isEmpty()) {
        QByteArray previous;
        for (const FSItemPtr &row : std::as_const(m_providedPaths)) {
            if (!row)
                continue;
            const QByteArray folder = paths::parent(row->rawPath());
            if (folder != previous)
                NotificationCenter::defaultCenter().post(QStringLiteral("PanefluxUpdatedLocation"), folder);
            previous = folder;
        }
    }
    m_shouldUpdate = false;
    m_providedPaths.clear();
}

} // namespace pf
