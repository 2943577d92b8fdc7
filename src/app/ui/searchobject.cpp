/*
 * Drives the file search window, from its condition fields to the table of results. startAction
 * fixes the folder, updates the histories, opens the results area, turns the checked conditions
 * into KSMetaSearchCondition objects and starts the searcher, which reports back through the
 * metaSearcher methods. m_isSearching decides whether the start button begins or stops a search,
 * and m_resultsShown whether the window has already grown. Folders travel as raw bytes held in the
 * combo box's item data, while the visible text is only a label. Closing puts the conditions back
 * to their defaults, but the histories stay in their fields.
 */
#include "searchobject.h"

#include "app/searchhistory.h"

#include "services/commandservices.h"
#include "panels/mainwindowinterface.h"
#include "panels/panelinterface.h"
#include "panels/textpaths.h"
#include "base/filenames.h"
#include "base/localpath.h"
#include "base/userdefaults.h"
#include "operations/kssearchresultsfilesystem.h"
#include "operations/searchresults.h"
#include "operations/selectvolumesource.h"
#include "panels/ui/ksgtab.h"
#include "panels/ui/ksgtabview.h"
#include "panels/ui/mytableview.h"
#include "base/paths.h"
#include "base/places.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include <unistd.h>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <limits>

namespace pf {

namespace {
Q_LOGGING_CATEGORY(lcSearchWindow, "pf.ops.search")

const QString &kFileNames = searchHistory::FileNames;
const QString &kInPaths = searchHistory::InPaths;
const QString &kWithTexts = searchHistory::WithTexts;
// The results area's fixed height, and also the amount installSearchResults adds to the window;
// the two must agree or the conditions would be squeezed or stretched.
constexpr int kResultsHeight = 300;

SearchObject *g_shared = nullptr;

QComboBox *historyBox(QWidget *parent, const char *name)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    // The text typed is the text searched: an earlier entry that begins
    // with it is offered in the list, never completed into the field.
    c->setCompleter(nullptr);
    c->setMinimumContentsLength(30);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return c;
}

// Each string is stored both as the item's text and as its data, so a unit can be read with
// currentData and an operator with currentText.
QComboBox *popup(QWidget *parent, const char *name, const QStringList &items)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    for (const QString &i : items)
        c->addItem(i, i);
    return c;
}

// Together with todayEnd this gives the default date range. On 10 May it runs from 9 May 00:00:00
// to 10 May 23:59:59, so two whole days are covered.
QDateTime yesterdayStart()
{
    return QDateTime(QDate::currentDate().addDays(-1), QTime(0, 0, 0));
}

QDateTime todayEnd()
{
    return QDateTime(QDate::currentDate(), QTime(23, 59, 59));
}

QStringList itemsOf(const QComboBox *c)
{
    QStringList items;
    for (int i = 0; i < c->count(); ++i)
        items << c->itemText(i);
    return items;
}

// The one item of a combo box's history.
void updateListForComboBox(QComboBox *c)
{
    // The text and the old items are read before clear(), which empties both the list and the edit
    // field. Empty text leaves the history as it is.
    const QString text = c->currentText();
    if (text.isEmpty())
        return;
    const QStringList items = updatedHistory(itemsOf(c), text);
    c->clear();
    c->addItems(items);
    c->setCurrentIndex(0);
}

// The folder of the active panel by its bytes, when it shows a folder of
// this computer: what a relative "in path" is made absolute against.
QByteArray activePanelFolder()
{
    auto *main = MainWindowInterface::shared();
    PanelInterface *panel = main ? main->activePanel() : nullptr;
    if (!panel || panel->panelMode() != PanelInterface::LocalFolder)
        return {};
    const QByteArray folder = panel->getRawPath();
    // Empty when there is no main window, no panel, a panel in another mode or a path LocalPath
    // refuses. searchFolder then has no base to give for a relative path.
    return LocalPath::fromBytes(folder) ? folder : QByteArray();
}

// The text the "in path" field shows for a folder: its display text, unless
// another of the field's folders shows the same text while this folder's
// name is not that text (it is not UTF-8): then the shell word that gives
// its bytes back, so that two folders never look alike there. A folder
// whose name is its display text keeps it: typed, that text names it.
QString entryText(const QByteArray &folder, const QList<QByteArray> &folders)
{
    const QString shown = fileNames::displayText(folder);
    // Decoding and encoding again gives the same bytes only for valid UTF-8. A lone byte E9
    // decodes to the replacement character, which encodes as EF BF BD, so such a name fails this
    // test and is compared with the other folders' texts below.
    if (QString::fromUtf8(folder).toUtf8() == folder) // UTF-8: the text is its name
        return shown;
    for (const QByteArray &other : folders)
        if (other != folder && fileNames::displayText(other) == shown)
            return fileNames::shellWord(folder);
    return shown;
}

} // namespace

// ---- The volume sheet -------------------------------------------------------------

class VolumeSelectView : public QDialog {
public:
    // The sheet with the list of volumes to tick. It only shows the source and ends as accepted or
    // rejected; SearchObject reads the ticked paths from the source in endVolumeSheet, which is
    // why the members are public.
    explicit VolumeSelectView(QWidget *parent) : QDialog(parent)
    {
        setObjectName(QStringLiteral("VolumeTableWindow"));
        setWindowTitle(tr("Volumes"));
        setWindowModality(Qt::WindowModal);
        source = new SelectVolumeSource(this);
        table = new QTableView(this);
        table->setObjectName(QStringLiteral("VolumeTable"));
        table->setModel(source);
        table->horizontalHeader()->hide();
        table->verticalHeader()->hide();
        table->setShowGrid(false);
        table->setSelectionMode(QAbstractItemView::NoSelection);
        table->horizontalHeader()->setSectionResizeMode(SelectVolumeSource::CheckColumn, QHeaderView::ResizeToContents);
        table->horizontalHeader()->setStretchLastSection(true);
        auto *ok = new QPushButton(tr("OK"), this);
        ok->setObjectName(QStringLiteral("VolumesOK"));
        ok->setDefault(true);
        auto *cancel = new QPushButton(tr("Cancel"), this);
        cancel->setObjectName(QStringLiteral("VolumesCancel"));
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(cancel);
        buttons->addWidget(ok);
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(tr("Search in these volumes:"), this));
        layout->addWidget(table, 1);
        layout->addLayout(buttons);
        resize(360, 260);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    }
    SelectVolumeSource *source;
    QTableView *table;
    QList<bool> checksAtOpen;
};

// ---- The results table ------------------------------------------------------------

KSSearchResultsTable::KSSearchResultsTable(QWidget *parent) : QTableView(parent)
{
    setObjectName(QStringLiteral("ResultsTable"));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    verticalHeader()->hide();
    // With fixed sections the default section size is the height of each row, which page() relies
    // on to work out how many rows fit.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setStretchLastSection(true);
}

int KSSearchResultsTable::page() const
{
    return searchkeys::pageOf(viewport()->height(), verticalHeader()->defaultSectionSize());
}

// Empty when no row is selected or when the model is not a SearchResultsDataSource. The callers
// test for empty before they act on the path.
QByteArray KSSearchResultsTable::selectedPath() const
{
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    auto *source = qobject_cast<SearchResultsDataSource *>(model());
    if (rows.isEmpty() || !source)
        return {};
    return source->pathAtIndex(rows.front().row());
}

// Stands in for QTableView's own selectRow, which is not virtual, so this one runs only through a
// KSSearchResultsTable pointer. It also scrolls the row into view and leaves the selection alone
// for a negative row.
void KSSearchResultsTable::selectRow(int row)
{
    if (row < 0)
        return;
    QTableView::selectRow(row);
    scrollTo(model()->index(row, 0));
}

void KSSearchResultsTable::keyPressEvent(QKeyEvent *event)
{
    const int count = model() ? model()->rowCount() : 0;
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    // Without a selection the row is -1, and the paging functions are given that value as it is.
    const int selected = rows.isEmpty() ? -1 : rows.front().row();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (const QByteArray p = selectedPath(); !p.isEmpty())
            Q_EMIT resultsTableDidOpenPath(p);
        // The key ends here even when nothing is selected, so it reaches neither the table's
        // default handling nor the window.
        return;
    case Qt::Key_F3:
        if (const QByteArray p = selectedPath(); !p.isEmpty())
            Q_EMIT resultsTableDidViewPath(p);
        return;
    case Qt::Key_PageUp:
        selectRow(searchkeys::pageUpRow(selected, page(), count));
        return;
    case Qt::Key_PageDown:
        selectRow(searchkeys::pageDownRow(selected, page(), count));
        return;
    default:
        QTableView::keyPressEvent(event);
    }
}

void KSSearchResultsTable::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The base class handles the event first; the path is read from the selection afterwards.
    QTableView::mouseDoubleClickEvent(event);
    if (const QByteArray p = selectedPath(); !p.isEmpty())
        Q_EMIT resultsTableDidOpenPath(p);
}

// ---- The window ---------------------------------------------------------------------

SearchObject *SearchObject::shared()
{
    // The window is made on first use. g_shared is set only after the constructor returns, so code
    // run during construction must not call shared(), or it would build a second window.
    if (!g_shared)
        g_shared = new SearchObject;
    return g_shared;
}

void SearchObject::install()
{
    // The window is built when first asked for; until then a small host
    // answers for it.
    class Host final : public FileSearchHost {
    public:
        // Asking about a search and stopping one never build the window: without a window there is
        // no search. The start calls and orderFront go through shared() and build it when needed.
        bool isSearching() const override { return g_shared && g_shared->isSearching(); }
        void startSearchForPanel(const QByteArray &folder, QWidget *window) override
        {
            shared()->startSearchForPanel(folder, window);
        }
        void startSearchForPanel(const QByteArray &folder, QWidget *window, const QString &text) override
        {
            shared()->startSearchForPanel(folder, window, text);
        }
        void stopSearching() override
        {
            if (g_shared)
                g_shared->stopSearching();
        }
        void orderFront() override { shared()->orderFront(); }
    };
    // Static because setCurrent is given its address, which has to stay valid after install()
    // returns.
    static Host host;
    FileSearchHost::setCurrent(&host);
}

SearchObject::SearchObject()
    : QWidget(MainWindowInterface::shared() ? MainWindowInterface::shared()->window() : nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("SearchWindow"));
    setWindowTitle(tr("Search"));

    m_metaSearcher = new KSMetaSearcher(QString(), this);
    m_metaSearcher->setDelegate(this);
    m_source = new SearchResultsDataSource(this);

    // Name and location.
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("SearchTabView"));
    auto *where = new QWidget(m_tabs);
    m_fileName = historyBox(where, "FileNameField");
    m_inPath = historyBox(where, "InPathField");
    m_volumes = new QLineEdit(where);
    m_volumes->setObjectName(QStringLiteral("InVolumesField"));
    m_volumes->setReadOnly(true);
    m_volumes->setPlaceholderText(tr("No volumes chosen"));
    m_volumesButton = new QPushButton(tr("Volumes…"), where);
    m_volumesButton->setObjectName(QStringLiteral("SelectVolumesButton"));
    m_volumesButton->setAutoDefault(false);
    auto *whereGrid = new QGridLayout(where);
    whereGrid->addWidget(new QLabel(tr("File name:"), where), 0, 0);
    whereGrid->addWidget(m_fileName, 0, 1, 1, 2);
    whereGrid->addWidget(new QLabel(tr("Search in:"), where), 1, 0);
    whereGrid->addWidget(m_inPath, 1, 1, 1, 2);
    whereGrid->addWidget(new QLabel(tr("Volumes:"), where), 2, 0);
    whereGrid->addWidget(m_volumes, 2, 1);
    whereGrid->addWidget(m_volumesButton, 2, 2);
    whereGrid->setColumnStretch(1, 1);
    m_tabs->addTab(where, tr("Name and Location"));

    // Content.
    auto *content = new QWidget(m_tabs);
    m_withTextCheck = new QCheckBox(tr("With text:"), content);
    m_withTextCheck->setObjectName(QStringLiteral("WithTextCheck"));
    m_withText = historyBox(content, "WithTextField");
    m_caseSensitive = new QCheckBox(tr("Case sensitive"), content);
    m_caseSensitive->setObjectName(QStringLiteral("CaseSensitiveCheck"));
    m_notContaining = new QCheckBox(tr("Not containing"), content);
    m_notContaining->setObjectName(QStringLiteral("NotContainingCheck"));
    auto *contentGrid = new QGridLayout(content);
    contentGrid->addWidget(m_withTextCheck, 0, 0);
    contentGrid->addWidget(m_withText, 0, 1, 1, 2);
    contentGrid->addWidget(m_caseSensitive, 1, 1);
    contentGrid->addWidget(m_notContaining, 1, 2);
    contentGrid->setColumnStretch(1, 1);
    contentGrid->setRowStretch(2, 1);
    m_tabs->addTab(content, tr("Content"));

    // Date and size.
    auto *attributes = new QWidget(m_tabs);
    m_dateBetweenCheck = new QCheckBox(tr("Modified between"), attributes);
    m_dateBetweenCheck->setObjectName(QStringLiteral("DateBetweenCheck"));
    m_firstDate = new QDateTimeEdit(attributes);
    m_firstDate->setObjectName(QStringLiteral("FirstDatePicker"));
    m_firstDate->setCalendarPopup(true);
    m_secondDate = new QDateTimeEdit(attributes);
    m_secondDate->setObjectName(QStringLiteral("SecondDatePicker"));
    m_secondDate->setCalendarPopup(true);
    m_notOlderCheck = new QCheckBox(tr("Not older than"), attributes);
    m_notOlderCheck->setObjectName(QStringLiteral("NotOlderCheck"));
    m_notOlderField = new QSpinBox(attributes);
    m_notOlderField->setObjectName(QStringLiteral("NotOlderField"));
    m_notOlderField->setRange(0, 100000);
    m_notOlderPopup = popup(attributes, "NotOlderPopup", {KSNotOlderDays, KSNotOlderWeeks, KSNotOlderMonths, KSNotOlderYears});
    m_fileSizeCheck = new QCheckBox(tr("Size"), attributes);
    m_fileSizeCheck->setObjectName(QStringLiteral("FileSizeCheck"));
    m_sizeCondition = popup(attributes, "FileSizeConditionPopup", {QStringLiteral("="), QStringLiteral("<"), QStringLiteral(">")});
    m_sizeField = new QSpinBox(attributes);
    m_sizeField->setObjectName(QStringLiteral("FileSizeField"));
    m_sizeField->setRange(0, std::numeric_limits<int>::max());
    m_sizeUnit = popup(attributes, "FileSizeMeasurePopup", {KSBytes, KSKbytes, KSMbytes, KSGbytes});
    auto *attrGrid = new QGridLayout(attributes);
    attrGrid->addWidget(m_dateBetweenCheck, 0, 0);
    attrGrid->addWidget(m_firstDate, 0, 1);
    attrGrid->addWidget(new QLabel(tr("and"), attributes), 0, 2);
    attrGrid->addWidget(m_secondDate, 0, 3);
    attrGrid->addWidget(m_notOlderCheck, 1, 0);
    attrGrid->addWidget(m_notOlderField, 1, 1);
    attrGrid->addWidget(m_notOlderPopup, 1, 3);
    attrGrid->addWidget(m_fileSizeCheck, 2, 0);
    attrGrid->addWidget(m_sizeCondition, 2, 1);
    attrGrid->addWidget(m_sizeField, 2, 2);
    attrGrid->addWidget(m_sizeUnit, 2, 3);
    attrGrid->setRowStretch(3, 1);
    m_tabs->addTab(attributes, tr("Date and Size"));

    // Starting and ending a search changes the button's text and shows or
    // hides the busy indicator. Both keep a fixed size, so that neither
    // lays the whole window out again each time (tens of milliseconds).
    m_start = new QPushButton(tr("Stop"), this);
    m_start->setObjectName(QStringLiteral("StartButton"));
    m_start->setDefault(true);
    // The button is measured with both texts and fixed at the larger width and height. With hints
    // of 60 by 30 for one text and 75 by 30 for the other it becomes 75 by 30, and changing the
    // text later moves nothing.
    const QSize stopSize = m_start->sizeHint();
    m_start->setText(tr("Search"));
    m_start->setFixedSize(m_start->sizeHint().expandedTo(stopSize));
    auto *spinnerSlot = new QWidget(this);
    m_spinner = new QProgressBar(spinnerSlot);
    m_spinner->setObjectName(QStringLiteral("ProgressIndicator"));
    // Equal minimum and maximum make QProgressBar show a busy animation in place of a percentage.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setMaximumWidth(80);
    auto *slotLayout = new QHBoxLayout(spinnerSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->addWidget(m_spinner);
    // The slot keeps its size while the bar inside is hidden, so showing the bar does not shift
    // the start button.
    spinnerSlot->setFixedSize(QSize(80, m_spinner->sizeHint().height()));
    m_spinner->hide();
    auto *startRow = new QHBoxLayout;
    startRow->addStretch(1);
    startRow->addWidget(spinnerSlot);
    startRow->addWidget(m_start);

    // The results area, shown below the conditions while there are results.
    m_resultsView = new QWidget(this);
    m_resultsView->setObjectName(QStringLiteral("ResultsView"));
    m_table = new KSSearchResultsTable(m_resultsView);
    m_table->setModel(m_source);
    auto *goTo = new QPushButton(tr("Go to File"), m_resultsView);
    goTo->setObjectName(QStringLiteral("GoToFileButton"));
    goTo->setAutoDefault(false);
    auto *view = new QPushButton(tr("View"), m_resultsView);
    view->setObjectName(QStringLiteral("ViewFileButton"));
    view->setAutoDefault(false);
    auto *list = new QPushButton(tr("List on Panel"), m_resultsView);
    list->setObjectName(QStringLiteral("ListOnPanelButton"));
    list->setAutoDefault(false);
    auto *resultButtons = new QHBoxLayout;
    resultButtons->addWidget(goTo);
    resultButtons->addWidget(view);
    resultButtons->addStretch(1);
    resultButtons->addWidget(list);
    auto *resultsLayout = new QVBoxLayout(m_resultsView);
    resultsLayout->setContentsMargins(0, 0, 0, 0);
    resultsLayout->addWidget(m_table, 1);
    resultsLayout->addLayout(resultButtons);
    m_resultsView->setFixedHeight(kResultsHeight);
    m_resultsView->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(13, 13, 13, 13);
    layout->addWidget(m_tabs);
    layout->addLayout(startRow);
    layout->addWidget(m_resultsView, 1);

    connect(m_start, &QPushButton::clicked, this, &SearchObject::startAction);
    connect(m_volumesButton, &QPushButton::clicked, this, &SearchObject::selectVolumesAction);
    // Connected after the widgets updateInterface touches have been made, m_start among them,
    // since resetPupups below may already toggle a box.
    for (QCheckBox *c : {m_withTextCheck, m_dateBetweenCheck, m_notOlderCheck, m_fileSizeCheck})
        connect(c, &QCheckBox::toggled, this, [this] { updateInterface(); });
    connect(goTo, &QPushButton::clicked, this, &SearchObject::goToFileAction);
    connect(view, &QPushButton::clicked, this, &SearchObject::viewFileAction);
    connect(list, &QPushButton::clicked, this, &SearchObject::listOnPanelAction);
    connect(m_table, &KSSearchResultsTable::resultsTableDidOpenPath, this, [this](const QByteArray &p) { revealPath(p); });
    connect(m_table, &KSSearchResultsTable::resultsTableDidViewPath, this, [this](const QByteArray &p) { viewPath(p); });
    connect(m_fileName->lineEdit(), &QLineEdit::returnPressed, this, &SearchObject::startAction);
    connect(m_inPath->lineEdit(), &QLineEdit::returnPressed, this, &SearchObject::startAction);
    connect(m_withText->lineEdit(), &QLineEdit::returnPressed, this, &SearchObject::startAction);

    resetPupups();
    loadSearchSettings();
    warmResults();
    // The results area is hidden at this point, so the size found here is that of the conditions
    // alone. The width is then raised to at least 560: 480 becomes 560, while 640 stays.
    adjustSize();
    resize(std::max(width(), 560), height());
    // Without results the window's height is fixed.
    setFixedHeight(height());
    if (auto *main = MainWindowInterface::shared()) {
        const QRect f = main->frame();
        // rect().center() is half the window's own size, so subtracting it from the centre of the
        // main window's frame puts the two centres on top of each other.
        move(f.center() - rect().center());
    }
    // Still needed after resetPupups: unchecking a box that is already unchecked sends no signal,
    // so on the first run the fields behind the boxes would stay enabled.
    updateInterface();
}

void SearchObject::warmResults()
{
    // The results area's first layout and painting (its widgets' styles
    // and sizes, the font and the shaping of a row's text) happen here, as
    // the window is made, and not in its first search, which would pay
    // them while its first results arrive. Nothing of it shows.
    m_source->setSearchPaths({QByteArrayLiteral("/home/user/Documents/Annual-Report-2024.pdf")});
    m_resultsView->resize(std::max(width(), 560), kResultsHeight);
    // A hidden widget's layout is not brought up to date by itself, so it is activated by hand
    // before grab() paints the area into a pixmap.
    if (QLayout *l = m_resultsView->layout())
        l->activate();
    m_table->selectRow(0);
    m_resultsView->grab();
    m_table->clearSelection();
    // The sample row must not stay: it names no real result, and metaSearcherFoundPaths selects
    // the first row only when the source was empty before.
    m_source->clearSearchPaths();
}

SearchObject::~SearchObject()
{
    // After this the next call of shared() makes a new window, and the installed host stops
    // reaching for the deleted one.
    if (g_shared == this)
        g_shared = nullptr;
}

SelectVolumeSource *SearchObject::volumeSource() const
{
    return m_volumeSheet ? m_volumeSheet->source : nullptr;
}

// Prepares the window for a panel's folder without starting a search. The remembered folder and
// its text are cleared first, so that a folder that is refused or does not exist leaves the field
// blank and no earlier folder can match in searchFolder.
void SearchObject::startSearchForPanel(const QByteArray &folder, QWidget *)
{
    // No entry of the history is chosen: the field shows the panel's folder
    // (or nothing) until the user chooses one.
    m_inPath->setCurrentIndex(-1);
    m_inPath->setEditText(QString());
    m_panelFolder.clear();
    m_panelText.clear();
    if (LocalPath::fromBytes(folder) && ::access(folder.constData(), F_OK) == 0)
        m_panelFolder = folder;
    // Has to come before the field is filled, because m_panelText is worked out here, against the
    // folders of the history.
    relabelInPaths();
    if (!m_panelFolder.isEmpty())
        m_inPath->setEditText(m_panelText);
    orderFront();
}

// Fills in the folder first and then the name, and goes on through startAction, so the folder is
// resolved and the histories are updated just as for the button.
void SearchObject::startSearchForPanel(const QByteArray &folder, QWidget *window, const QString &text)
{
    startSearchForPanel(folder, window);
    m_fileName->setEditText(text);
    startAction();
}

void SearchObject::orderFront()
{
    show();
    raise();
    activateWindow();
    m_fileName->setFocus(Qt::OtherFocusReason);
    m_fileName->lineEdit()->selectAll();
}

void SearchObject::stopSearching()
{
    if (m_isSearching)
        m_metaSearcher->stopSearching();
}

// A running search is stopped and the window stays, so during a search the first Escape only stops
// it and a later one closes the window.
bool SearchObject::allowsWindowToClose()
{
    if (m_isSearching) {
        m_metaSearcher->stopSearching();
        return false;
    }
    return true;
}

// Serves the start button and Return in the three history fields, and works as a switch: while a
// search runs it only asks for a stop. Otherwise the order matters, as the folder must be read
// before the histories are rebuilt and the searcher must have its conditions before it starts.
void SearchObject::startAction()
{
    if (m_isSearching) {
        m_metaSearcher->stopSearching();
        return;
    }
    // The folder searched, by its bytes and absolute, fixed as the search
    // starts: what it finds stays valid whichever folder a panel shows next.
    const QByteArray folder = searchFolder();
    // Text that leads to no folder is refused before anything changes. An empty field is
    // different: it passes, and the search is set up without a folder condition.
    if (folder.isEmpty() && !m_inPath->currentText().isEmpty()) {
        refuseFolder(m_inPath->currentText());
        return;
    }
    // This clears and refills the combo boxes, so the folder had to be taken out of the field
    // beforehand and is handed on as bytes.
    updateSearchHistories(folder);
    installSearchResults();
    qCInfo(lcSearchWindow) << "configure";
    configureMetaSearcher(folder);
    // Set before the searcher starts, so that the button already reads as a stop button and a
    // second click stops the search.
    m_isSearching = true;
    updateInterface();
    m_metaSearcher->startSearching();
}

// Turns the field's text into bytes, trying three sources in turn: the chosen history entry, the
// panel's folder, then the typed text. The entry counts only while the text still equals its
// label, since an editable combo box keeps its index when the user types over it. If entry
// "/srv/data" was chosen and then changed to "/srv/data2", the index still points at the entry,
// but the typed path is the one used.
QByteArray SearchObject::searchFolder() const
{
    const QString text = m_inPath->currentText();
    if (text.isEmpty())
        return {};
    // A chosen entry of the history: its folder's bytes, also when the
    // panel's folder shows the same text.
    if (const int i = m_inPath->currentIndex(); i >= 0 && m_inPath->itemText(i) == text) {
        // An entry without folder bytes falls through to the other sources.
        const QByteArray chosen = m_inPath->itemData(i).toByteArray();
        if (!chosen.isEmpty())
            return chosen;
    }
    // The panel's folder while the field still shows it.
    if (!m_panelFolder.isEmpty() && text == m_panelText)
        return m_panelFolder;
    // Typed text names its own bytes; a relative path lies in the active
    // panel's folder.
    return fileNames::pathFromTypedText(text, activePanelFolder());
}

void SearchObject::refuseFolder(const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Search"),
                                tr("\"%1\" cannot be searched: a folder not starting with \"/\" is looked for in the "
                                   "active panel's folder, and that panel shows no folder of this computer.")
                                    .arg(text),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("SearchInRefused"));
    // The message contains what the user typed; as plain text, a name that looks like markup is
    // shown letter for letter.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // Opens without waiting, so startAction returns at once. The box deletes itself when closed,
    // which is why nothing keeps a pointer to it.
    box->open();
}

// A label depends on the other folders in the field, so all of them are gathered first and then
// each is labelled again. The panel's folder is added last, which keeps index i in the list equal
// to item i of the box. It must be called again whenever an entry or the panel's folder changes,
// or two folders could end up with the same text.
void SearchObject::relabelInPaths()
{
    QList<QByteArray> folders;
    for (int i = 0; i < m_inPath->count(); ++i)
        folders << m_inPath->itemData(i).toByteArray();
    if (!m_panelFolder.isEmpty())
        folders << m_panelFolder;
    for (int i = 0; i < m_inPath->count(); ++i)
        m_inPath->setItemText(i, entryText(folders.at(i), folders));
    if (!m_panelFolder.isEmpty())
        m_panelText = entryText(m_panelFolder, folders);
}

// The searcher is reused for each search, so the conditions of the previous one are cleared first.
// The volumes come from the last accepted sheet; the optional conditions are added only if their
// box is checked, whatever their disabled fields still contain.
void SearchObject::configureMetaSearcher(const QByteArray &folder)
{
    KSMetaSearcher *s = m_metaSearcher;
    s->clearConditions();
    s->setSearchString(m_fileName->currentText());
    for (const QByteArray &v : std::as_const(m_volumePaths))
        s->addCondition(KSMetaSearchCondition(2, v));
    if (!folder.isEmpty())
        s->addCondition(KSMetaSearchCondition(1, folder));
    if (m_withTextCheck->isChecked()) {
        // The subconditions are put on c before it is handed to the searcher.
        KSMetaSearchCondition c(3, m_withText->currentText());
        if (m_caseSensitive->isChecked())
            c.addSubcondition(KSMetaSearchCondition(4));
        if (m_notContaining->isChecked())
            c.addSubcondition(KSMetaSearchCondition(5));
        s->addCondition(c);
    }
    if (m_dateBetweenCheck->isChecked())
        s->addCondition(KSMetaSearchCondition(6, m_firstDate->dateTime(), m_secondDate->dateTime()));
    if (m_notOlderCheck->isChecked())
        s->addCondition(KSMetaSearchCondition(7, m_notOlderField->value(), m_notOlderPopup->currentData()));
    if (m_fileSizeCheck->isChecked()) {
        const QString op = m_sizeCondition->currentText();
        // "=" gives 8, "<" gives 9 and the remaining choice 10. With "<", 5 and KSMbytes chosen,
        // the condition is made of 9, 5 and KSMbytes.
        const int type = op == QLatin1String("=") ? 8 : op == QLatin1String("<") ? 9 : 10;
        s->addCondition(KSMetaSearchCondition(type, m_sizeField->value(), m_sizeUnit->currentData()));
    }
}

// Works everything out from the check boxes and m_isSearching, so it can be called at any time and
// as often as needed. It has to follow each change of m_isSearching, since nothing else updates
// the button's text.
void SearchObject::updateInterface()
{
    const bool text = m_withTextCheck->isChecked();
    m_withText->setEnabled(text);
    m_caseSensitive->setEnabled(text);
    m_notContaining->setEnabled(text);
    m_firstDate->setEnabled(m_dateBetweenCheck->isChecked());
    m_secondDate->setEnabled(m_dateBetweenCheck->isChecked());
    m_notOlderField->setEnabled(m_notOlderCheck->isChecked());
    m_notOlderPopup->setEnabled(m_notOlderCheck->isChecked());
    const bool size = m_fileSizeCheck->isChecked();
    m_sizeCondition->setEnabled(size);
    m_sizeField->setEnabled(size);
    m_sizeUnit->setEnabled(size);
    m_start->setText(m_isSearching ? tr("Stop") : tr("Search"));
}

void SearchObject::metaSearcherDidStartSearching(KSMetaSearcher *)
{
    m_spinner->show();
    m_isSearching = true;
    updateInterface();
    // Emptying the source here makes the first paths of the new search count as the first ones,
    // which is what moves the selection to row 0.
    m_source->clearSearchPaths();
}

void SearchObject::metaSearcherFoundPaths(KSMetaSearcher *, const std::vector<QByteArray> &paths)
{
    // Taken before the source changes. Only the step from no rows to some rows selects the first
    // row and moves the focus, so later calls during the same search do not pull the user back to
    // the top. With the focus in the table, Return opens the selected result.
    const bool wasEmpty = m_source->rowCount() == 0;
    m_source->setSearchPaths(paths);
    if (wasEmpty && m_source->rowCount() > 0) {
        m_table->selectRow(0);
        m_table->setFocus(Qt::OtherFocusReason);
    }
}

void SearchObject::metaSearcherDidFinishSearching(KSMetaSearcher *, const std::vector<QByteArray> &paths)
{
    m_isSearching = false;
    updateInterface();
    // The last paths may also be the first, when the search ended before any were reported, so the
    // first row is selected here as well. The focus is left where it is.
    const bool wasEmpty = m_source->rowCount() == 0;
    m_source->setSearchPaths(paths);
    if (wasEmpty && m_source->rowCount() > 0)
        m_table->selectRow(0);
    m_spinner->hide();
    // Stored once the search is done (the settings file itself is written
    // on the settings' own thread).
    saveSearchSettings();
}

// Grows the window once; further searches find m_resultsShown set and keep the size. The height
// was fixed, meaning minimum and maximum are equal, so both limits are lifted before the resize.
// From a fixed height of 250 the window goes to 550, and its new minimum is 325: 250 plus 75.
void SearchObject::installSearchResults()
{
    if (m_resultsShown)
        return;
    m_resultsShown = true;
    // Read now, because the minimum is set to 0 below.
    const int minimum = minimumHeight();
    const int grown = height() + kResultsHeight;
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    m_resultsView->show();
    resize(width(), grown);
    setMinimumHeight(minimum + 75);
}

// Undoes installSearchResults and does nothing if the area is not shown. A window of 550 goes back
// to 250, which is below the minimum of 325 set while results were shown, so that minimum has to
// be removed before the resize. Fixing the height comes last and takes the height actually
// reached.
void SearchObject::deinstallSearchResults()
{
    if (!m_resultsShown)
        return;
    m_resultsShown = false;
    m_resultsView->hide();
    const int shrunk = std::max(0, height() - m_resultsView->height());
    setMinimumHeight(0);
    resize(width(), shrunk);
    setFixedHeight(height());
}

void SearchObject::loadSearchSettings()
{
    const UserDefaults &d = UserDefaults::standard();
    // The folders searched before, by their bytes: a record that is no
    // absolute path (a relative one would be found anywhere) is left out
    // and logged, as in the other stored lists of paths.
    const QList<QByteArray> folders = readStoredPaths(d, kInPaths);
    if (!folders.isEmpty()) {
        m_inPath->clear();
        for (const QByteArray &folder : folders)
            m_inPath->addItem(QString(), folder);
        // The entries were added with empty text, because a label can be chosen only when all the
        // folders are known.
        relabelInPaths();
        m_inPath->setCurrentIndex(0);
    }
    for (const auto &[key, box] : {std::pair{kFileNames, m_fileName}, std::pair{kWithTexts, m_withText}}) {
        QStringList items;
        const QVariantList stored = d.arrayForKey(key);
        for (qsizetype i = 0; i < stored.size(); ++i) {
            const QVariant &v = stored.at(i);
            // What was typed before: text of a sane length. A huge record
            // would stall every field that shows it.
            if (!searchHistory::usableText(v)) {
                // The position is logged counting from 1, so the first stored item is item 1.
                qCWarning(lcSearchWindow).noquote() << QStringLiteral("The search history entry %1 (item %2 of \u201c%3\u201d) is left out.")
                                                     .arg(describeStoredValue(v))
                                                     .arg(i + 1)
                                                     .arg(key);
                continue;
            }
            items << v.toString();
        }
        // With no usable entry the box is left as it was and not cleared.
        if (items.isEmpty())
            continue;
        box->clear();
        box->addItems(items);
        box->setCurrentIndex(0);
    }
}

void SearchObject::updateSearchHistories(const QByteArray &folder)
{
    updateListForComboBox(m_fileName);
    // The folder searched first, by its bytes, each folder once.
    if (!folder.isEmpty()) {
        // The new folder leads and the others keep their order without repeats: with A, B and C
        // stored, searching B gives B, A, C. The list is complete before clear() removes the item
        // data it is read from.
        QList<QByteArray> folders{folder};
        for (int i = 0; i < m_inPath->count(); ++i)
            if (const QByteArray f = m_inPath->itemData(i).toByteArray(); !f.isEmpty() && !folders.contains(f))
                folders << f;
        m_inPath->clear();
        for (const QByteArray &f : std::as_const(folders))
            m_inPath->addItem(QString(), f);
        relabelInPaths();
        m_inPath->setCurrentIndex(0);
    }
    updateListForComboBox(m_withText);
}

void SearchObject::saveSearchSettings()
{
    // Only what changed: a search run again leaves the file alone.
    UserDefaults &d = UserDefaults::standard();
    for (const auto &[key, box] : {std::pair{kFileNames, m_fileName}, std::pair{kInPaths, m_inPath},
                                   std::pair{kWithTexts, m_withText}}) {
        // A folder is stored as the favourites are: text when its bytes are
        // UTF-8, else the bytes.
        QVariantList items;
        // Folders are stored from their item data, not from the label, which may be a shell word
        // or a lossy text. Bytes that LocalPath refuses are not written.
        for (int i = 0; i < box->count(); ++i) {
            if (box != m_inPath)
                items << box->itemText(i);
            else if (const Result<LocalPath> path = LocalPath::fromBytes(box->itemData(i).toByteArray()))
                items << path->toStored();
        }
        // The records the field could not show stay, after its own: the
        // user is told of them at the start, and nothing stored is lost
        // because the field left it out.
        items << searchHistory::refusedRecords(d, key);
        // The comparison covers the kept records too, as they were added to the list just above;
        // an equal list means no write.
        if (items != d.arrayForKey(key))
            d.setObject(key, items);
    }
}

// Puts the conditions back to their starting values, both for a new window and on each close. The
// file name, folder and text fields are not touched, nor are the chosen volumes. Boxes that change
// here call updateInterface through their signal.
void SearchObject::resetPupups()
{
    m_withTextCheck->setChecked(false);
    m_dateBetweenCheck->setChecked(false);
    m_notOlderCheck->setChecked(false);
    m_fileSizeCheck->setChecked(false);
    m_firstDate->setDateTime(yesterdayStart());
    m_secondDate->setDateTime(todayEnd());
    m_notOlderPopup->setCurrentIndex(0);
    m_notOlderField->setValue(1);
    m_sizeCondition->setCurrentIndex(0);
    m_sizeUnit->setCurrentIndex(0);
    m_sizeField->setValue(0);
    m_tabs->setCurrentIndex(0);
}

void SearchObject::goToFileAction()
{
    const QByteArray p = m_table->selectedPath();
    if (!p.isEmpty())
        revealPath(p);
}

void SearchObject::viewFileAction()
{
    const QByteArray p = m_table->selectedPath();
    if (!p.isEmpty())
        viewPath(p);
}

// Used by the button and by opening a row. The cast gives null for a panel that is no MyTableView;
// nothing is shown then, but the window still closes.
void SearchObject::revealPath(const QByteArray &path)
{
    if (path.isEmpty())
        return;
    // The current side shows the item's folder with the item chosen.
    auto *main = MainWindowInterface::shared();
    auto *panel = main ? dynamic_cast<MyTableView *>(main->activePanel()) : nullptr;
    if (panel)
        panel->displayLocation(paths::parent(path), path);
    // Closing also stops a search that is still running, through closeEvent.
    close();
}

// Unlike revealPath this leaves the window open, so several results can be viewed one after
// another. A path with no text that names its bytes is passed over, and a missing viewer service
// leads to a warning in the main window.
void SearchObject::viewPath(const QByteArray &path)
{
    if (path.isEmpty())
        return;
    // The viewer takes text: a text that names these very bytes (a name
    // that is not UTF-8 decodes to a text that may name another file).
    const QString text = textPaths::forOpening(path);
    if (text.isEmpty())
        return;
    if (ViewerService *v = CommandServices::viewer())
        v->view({text}, false);
    else if (auto *main = MainWindowInterface::shared())
        main->fireWarning(tr("The viewer is not available yet"));
}

// Makes a file system from the paths found so far and shows it in a new tab. The active panel, its
// tab and the tab's host are looked up step by step, and each may be null; without a host the
// method returns and the window stays open.
void SearchObject::listOnPanelAction()
{
    if (m_source->searchPaths().empty())
        return;
    // Shared ownership: the file system goes to the new tab as a shared pointer, so it does not
    // end with this method.
    auto fs = std::make_shared<KSSearchResultsFileSystem>(m_source->searchPaths());
    fs->setInfoOpener([](const QByteArray &path) {
        if (InfoPanels *info = CommandServices::infoPanels())
            info->getInfo({path}, nullptr, nullptr, -1);
    });
    auto *main = MainWindowInterface::shared();
    auto *panel = main ? dynamic_cast<MyTableView *>(main->activePanel()) : nullptr;
    auto *tab = panel ? dynamic_cast<KSGTab *>(panel->tab()) : nullptr;
    KSGTabView *host = tab ? tab->hostView() : nullptr;
    if (!host)
        return;
    // A new tab on the current side shows the results' folder "/" and is
    // locked, so that it keeps showing them.
    if (KSGTab *t = host->makeNewTab(QStringLiteral("/"), fs)) {
        t->lock();
        host->update();
    }
    close();
}

// The sheet is made on first use and then kept, so its signals are connected just once and its
// source remains for volumeSource() to return.
void SearchObject::selectVolumesAction()
{
    if (!m_volumeSheet) {
        m_volumeSheet = new VolumeSelectView(this);
        connect(m_volumeSheet, &QDialog::accepted, this, [this] { endVolumeSheet(true); });
        connect(m_volumeSheet, &QDialog::rejected, this, [this] { endVolumeSheet(false); });
    }
    m_volumeSheet->checksAtOpen = m_volumeSheet->source->checks();
    m_volumeSheet->open();
}

// Only OK replaces m_volumePaths. The new paths take effect at the next search, when
// configureMetaSearcher reads them, and not in one already running.
void SearchObject::endVolumeSheet(bool ok)
{
    if (!m_volumeSheet)
        return;
    m_volumeSheet->hide();
    if (ok) {
        m_volumePaths = m_volumeSheet->source->pathsToSearch();
        setupVolumeTokens();
    }
}

// Shows the volumes' names in one line and their paths in the tooltip, one on each line and in the
// same order, so that two volumes of the same name can be told apart.
void SearchObject::setupVolumeTokens()
{
    QStringList names, shown;
    for (const QByteArray &p : std::as_const(m_volumePaths)) {
        names << Places::volumeDisplayName(p);
        shown << fileNames::displayText(p);
    }
    m_volumes->setText(names.join(QStringLiteral(", ")));
    m_volumes->setToolTip(shown.join(QLatin1Char('\n')));
}

void SearchObject::keyPressEvent(QKeyEvent *event)
{
    // The modifiers must be exactly Ctrl, so Ctrl+Shift+W goes on to the base class.
    if (event->key() == Qt::Key_Escape || (event->key() == Qt::Key_W && event->modifiers() == Qt::ControlModifier)) {
        if (allowsWindowToClose())
            close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Runs for each way of closing, including those that do not ask allowsWindowToClose, so a running
// search has to be stopped here too. The window is only hidden, not deleted, which is why the
// conditions and the height are put back now: the next orderFront shows this same window.
void SearchObject::closeEvent(QCloseEvent *event)
{
    if (m_isSearching)
        m_metaSearcher->stopSearching();
    resetPupups();
    deinstallSearchResults();
    updateInterface();
    QWidget::closeEvent(event);
}

} // namespace pf
