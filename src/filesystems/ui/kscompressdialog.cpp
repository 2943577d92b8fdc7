#include "kscompressdialog.h"

#include "toolwindowfeedback.h"

#include "panels/mainwindowinterface.h"
#include "base/editedname.h"
#include "base/filenames.h"
#include "base/paths.h"
#include "base/userdefaults.h"
#include "filesystems/archivetools/archivers.h"
#include "panels/panelinterface.h"
#include "panels/textpaths.h"
#include "panels/ui/filedialog.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/stat.h>

namespace pf {

namespace {

const QString kFormatCol = QStringLiteral("CompDlgFormatCol");
const QString kFormatRow = QStringLiteral("CompDlgFormatRow");
const QString kCompressorIdentifier = QStringLiteral("CompressorIdentifier");

QPointer<KSCompressDialog> &shared()
{
    static QPointer<KSCompressDialog> dialog;
    return dialog;
}

ToolFeedback *g_testFeedback = nullptr;
PackerPlugins *g_packers = nullptr;

// The cells' ids: row × 3 + column; the built-in classes fill columns 0
// and 1 row by row in their own order.
int cellId(int row, int column) { return row * 3 + column; }

ArchiveFormat formatOfCell(int id)
{
    const int row = id / 3;
    const int column = id % 3;
    return builtInArchivers().at(size_t(row * 2 + column)).format;
}

} // namespace

KSCompressDialog::KSCompressDialog()
    : QDialog(MainWindowInterface::shared() ? MainWindowInterface::shared()->window() : nullptr)
{
    setObjectName(QStringLiteral("CompressDialog"));
    setWindowTitle(tr("Compress"));
    setAttribute(Qt::WA_DeleteOnClose);

    m_format = new QButtonGroup(this);
    auto *grid = new QGridLayout;
    const char *titles[3][2] = {{"ZIP", "TAR"}, {"GZip", "BZip2"}, {"TAR.GZ", "TAR.BZ2"}};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 2; ++column) {
            auto *b = new QRadioButton(tr(titles[row][column]), this);
            b->setObjectName(QStringLiteral("Format%1%2").arg(row).arg(column));
            m_format->addButton(b, cellId(row, column));
            grid->addWidget(b, row, column);
        }
    }
    auto *otherCell = new QRadioButton(tr("Other:"), this);
    otherCell->setObjectName(QStringLiteral("Format02"));
    m_format->addButton(otherCell, cellId(0, 2));
    m_other = new QComboBox(this);
    m_other->setObjectName(QStringLiteral("OtherDropdown"));
    auto *otherRow = new QHBoxLayout;
    otherRow->addWidget(otherCell);
    otherRow->addWidget(m_other, 1);
    grid->addLayout(otherRow, 0, 2);
    grid->setColumnStretch(2, 1);

    m_path = new QLineEdit(this);
    m_path->setObjectName(QStringLiteral("PathField"));
    m_path->setMinimumWidth(360);
    auto *set = new QPushButton(tr("Set…"), this);
    set->setObjectName(QStringLiteral("SetButton"));
    set->setAutoDefault(false);
    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(new QLabel(tr("Archive:"), this));
    pathRow->addWidget(m_path, 1);
    pathRow->addWidget(set);

    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    cancel->setAutoDefault(false);
    auto *ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("OkButton"));
    ok->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Format:"), this));
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addLayout(pathRow);
    layout->addLayout(buttons);

    connect(m_format, &QButtonGroup::idClicked, this, [this] { changeFormat(); });
    connect(m_other, &QComboBox::currentIndexChanged, this, [this] {
        if (selectedColumn() == 2)
            changeFormat();
    });
    connect(ok, &QPushButton::clicked, this, &KSCompressDialog::performOk);
    connect(cancel, &QPushButton::clicked, this, &KSCompressDialog::performCancel);
    connect(set, &QPushButton::clicked, this, &KSCompressDialog::performSet);

    // Centred over the main window and 50 points above its centre.
    adjustSize();
    if (auto *main = MainWindowInterface::shared()) {
        const QRect f = main->frame();
        move(f.x() + f.width() / 2 - width() / 2, f.y() + f.height() / 2 - height() / 2 - 50);
    }
}

KSCompressDialog::~KSCompressDialog() = default;

KSCompressDialog *KSCompressDialog::sharedInstance()
{
    return shared().data();
}

KSCompressDialog *KSCompressDialog::sharedInstanceForPaths(const QStringList &paths)
{
    QList<QByteArray> sources;
    for (const QString &p : paths)
        sources << QFile::encodeName(p);
    return sharedInstanceForSources(paths, sources);
}

KSCompressDialog *KSCompressDialog::sharedInstanceForRawPaths(const QList<QByteArray> &paths)
{
    QStringList shown;
    for (const QByteArray &p : paths)
        shown << fileNames::displayText(p);
    return sharedInstanceForSources(shown, paths);
}

KSCompressDialog *KSCompressDialog::sharedInstanceForSources(const QStringList &shown, const QList<QByteArray> &sources)
{
    if (shared() && shared()->m_busy)
        return nullptr;
    if (!shared())
        shared() = new KSCompressDialog;
    KSCompressDialog *d = shared();
    d->fillPluginsDropdown();
    d->loadSettings();
    d->setUpSources(shown, sources);
    d->display();
    return d;
}

void KSCompressDialog::setPackerPlugins(PackerPlugins *plugins)
{
    g_packers = plugins;
}

void KSCompressDialog::setFeedbackForTests(ToolFeedback *feedback)
{
    g_testFeedback = feedback;
}

QRadioButton *KSCompressDialog::cell(int row, int column) const
{
    return qobject_cast<QRadioButton *>(m_format->button(cellId(row, column)));
}

void KSCompressDialog::fillPluginsDropdown()
{
    // One item per archive plug-in (title: its name, data: its bundle
    // path). Without any, the plug-in cell stays off.
    const QSignalBlocker quiet(m_other);
    m_other->clear();
    if (g_packers)
        for (const PackerPlugins::Packer &p : g_packers->packers())
            m_other->addItem(p.name, p.bundlePath);
    cell(0, 2)->setEnabled(m_other->count() > 0);
    if (selectedColumn() == 2 && m_other->count() == 0)
        selectCell(0, 0);
}

void KSCompressDialog::loadSettings()
{
    selectCell(0, 0);
    const UserDefaults &d = UserDefaults::standard();
    const QVariant col = d.objectForKey(kFormatCol);
    const QVariant row = d.objectForKey(kFormatRow);
    if (col.isValid() && col.toLongLong() == 2) {
        const QString id = d.stringForKey(kCompressorIdentifier);
        const int index = id.isEmpty() ? -1 : m_other->findData(id);
        if (index >= 0) {
            m_other->setCurrentIndex(index);
            selectCell(0, 2);
        }
    } else if (col.isValid() && row.isValid()) {
        const qint64 c = col.toLongLong();
        const qint64 r = row.toLongLong();
        if (c >= 0 && c < 2 && r >= 0 && r < 3)
            selectCell(int(r), int(c));
    }
}

void KSCompressDialog::saveSettings()
{
    UserDefaults &d = UserDefaults::standard();
    d.setInteger(kFormatCol, selectedColumn());
    d.setInteger(kFormatRow, selectedRow());
    if (selectedColumn() == 2)
        d.setObject(kCompressorIdentifier, m_other->currentData().toString());
}

int KSCompressDialog::selectedRow() const
{
    return std::max(0, m_format->checkedId()) / 3;
}

int KSCompressDialog::selectedColumn() const
{
    return std::max(0, m_format->checkedId()) % 3;
}

void KSCompressDialog::selectCell(int row, int column)
{
    if (QRadioButton *b = cell(row, column))
        b->setChecked(true);
    m_other->setEnabled(column == 2);
}

QString KSCompressDialog::selectedExtension() const
{
    if (selectedColumn() == 2) {
        if (!g_packers || m_other->currentIndex() < 0)
            return {};
        return g_packers->defaultExtension(m_other->currentData().toString()).value_or(QString());
    }
    return archiverFor(formatOfCell(m_format->checkedId())).defaultExtension;
}

void KSCompressDialog::setUpPaths(const QStringList &paths)
{
    QList<QByteArray> sources;
    for (const QString &p : paths)
        sources << QFile::encodeName(p);
    setUpSources(paths, sources);
}

void KSCompressDialog::setUpSources(const QStringList &shown, const QList<QByteArray> &sources)
{
    // The path in the field was proposed for (or chosen by the user for)
    // the sources the dialog had: other sources get their own proposal, or
    // an archive named after one selection would be made, or replaced,
    // with another selection's items.
    if (sources != m_sources) {
        m_path->clear();
        m_proposed.clear();
        m_chosen.clear();
    }
    m_providedPaths = shown;
    m_sources = sources;
    changeFormat();
}

QByteArray KSCompressDialog::destinationBytes(const QString &path) const
{
    // The proposal, made from the sources' bytes, or the archive chosen with
    // "Set…", by its bytes, while the field shows it.
    if (!m_chosen.isEmpty() && fileNames::displayText(m_chosen) == path)
        return m_chosen;
    if (!m_proposed.isEmpty() && fileNames::displayText(m_proposed) == path)
        return m_proposed;
    // While the field still names the folder of the path it showed (the
    // chosen archive's, or the proposal's, which is the sources' folder),
    // the archive goes into that folder by its bytes, and an edited name
    // keeps every byte of the shown name whose "\xFF" the edit left whole,
    // as a rename does: "\xFF" typed is those four characters.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0 && !m_sources.isEmpty()) {
        const QString shown = slash == 0 ? QStringLiteral("/") : path.left(slash);
        const QString name = path.mid(slash + 1);
        for (const QByteArray &was : {m_chosen, m_proposed}) {
            if (!was.isEmpty() && shown == fileNames::displayText(paths::parent(was)))
                return paths::join(paths::parent(was), fileNames::bytesOfEditedText(paths::lastComponent(was), name));
        }
        const QByteArray folder = paths::parent(m_sources.front());
        if (shown == fileNames::displayText(folder))
            return paths::join(folder, QFile::encodeName(name));
    }
    // Typed text: its own bytes, and a relative name lies beside the
    // sources (never in the process's current folder).
    return fileNames::pathFromTypedText(path, m_sources.isEmpty() ? QByteArray() : paths::parent(m_sources.front()));
}

void KSCompressDialog::changeFormat()
{
    m_other->setEnabled(selectedColumn() == 2);
    if (m_providedPaths.isEmpty())
        return;
    const QString ext = selectedExtension();
    if (m_path->text().isEmpty() || (!m_proposed.isEmpty() && m_path->text() == fileNames::displayText(m_proposed))) {
        // The proposal is made from the sources' bytes (a name that is not
        // UTF-8 keeps its bytes; its shown text would name another item)
        // and follows the format while the field shows it.
        m_proposed = defaultArchivePath(m_sources);
        if (!ext.isEmpty())
            m_proposed = replaceExtension(m_proposed, QFile::encodeName(ext));
        m_path->setText(fileNames::displayText(m_proposed));
    } else if (!ext.isEmpty()) {
        if (!m_chosen.isEmpty() && m_path->text() == fileNames::displayText(m_chosen))
            m_chosen = replaceExtension(m_chosen, QFile::encodeName(ext));
        m_path->setText(replaceExtension(m_path->text(), ext));
    }
    m_path->end(false);
}

void KSCompressDialog::display()
{
    show();
    raise();
    activateWindow();
    m_path->end(false);
}

void KSCompressDialog::performSet()
{
    if (m_sources.isEmpty())
        return;
    // The dialog opens in the sources' folder and gives the chosen file
    // back by its bytes (FileDialog), never by the text it shows.
    const QString ext = selectedExtension();
    QByteArray proposal = defaultArchivePath(m_sources);
    if (!ext.isEmpty())
        proposal = replaceExtension(proposal, QFile::encodeName(ext));
    FileDialog panel(this, FileDialog::SaveFile, QString(), paths::parent(proposal), paths::lastComponent(proposal));
    panel.setObjectName(QStringLiteral("CompressSetPanel"));
    panel.setLabelText(QFileDialog::Accept, tr("Ok"));
    // Replacing is asked by OK itself.
    panel.setConfirmReplace(false);
    const QByteArray chosen = panel.run();
    if (chosen.isEmpty())
        return;
    m_chosen = chosen;
    m_path->setText(fileNames::displayText(chosen));
    m_path->end(false);
}

void KSCompressDialog::performOk()
{
    // With nothing selected there is nothing to compress: OK makes nothing.
    if (m_busy || m_providedPaths.isEmpty())
        return;
    QString path = m_path->text();
    if (path.isEmpty())
        return;
    // A path without a folder part is made beside the sources.
    const QByteArray destination = destinationBytes(path);
    if (destination.isEmpty())
        return;
    struct stat existing {};
    if (::lstat(destination.constData(), &existing) == 0) {
        QMessageBox ask(this);
        ask.setObjectName(QStringLiteral("ReplaceAlert"));
        ask.setIcon(QMessageBox::Question);
        ask.setWindowTitle(tr("File already exists"));
        ask.setTextFormat(Qt::PlainText);
        ask.setText(QStringLiteral("%1: \"%2\"\n%3").arg(tr("File already exists"), path,
                                                        tr("Would you like to replace or skip it?")));
        QPushButton *replace = ask.addButton(tr("Replace"), QMessageBox::AcceptRole);
        QPushButton *cancel = ask.addButton(tr("Cancel"), QMessageBox::RejectRole);
        ask.setDefaultButton(replace);
        ask.setEscapeButton(cancel);
        ask.exec();
        if (ask.clickedButton() != replace)
            return;
    }
    hide();
    // A plug-in that cannot be loaded ends it here (the host has said why);
    // the hidden dialog stays the shared one and the next Compress shows it.
    const bool plugin = selectedColumn() == 2;
    const QString bundle = m_other->currentData().toString();
    if (plugin && (!g_packers || bundle.isEmpty() || !g_packers->defaultExtension(bundle)))
        return;

    const QString folder = QFileInfo(path).path();
    struct stat folderStat {};
    if (::stat(paths::parent(destination).constData(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode)) {
        QMessageBox box(MainWindowInterface::shared() ? MainWindowInterface::shared()->window() : nullptr);
        box.setObjectName(QStringLiteral("PathNotFound"));
        box.setIcon(QMessageBox::Warning);
        box.setWindowTitle(tr("Path is not found"));
        box.setTextFormat(Qt::PlainText);
        box.setText(tr("Sorry, but the path \"%1\" is not found. Please, try again.").arg(folder));
        box.addButton(tr("Close"), QMessageBox::AcceptRole);
        box.exec();
        // The dialog comes back so that the path can be mended.
        display();
        return;
    }

    m_busy = true;
    if (plugin) {
        // A plug-in takes paths as text: only names that text carries exactly.
        QString error;
        QStringList texts;
        for (const QByteArray &p : std::as_const(m_sources)) {
            const QString t = QFile::decodeName(p);
            if (QFile::encodeName(t) != p) {
                error = tr("\"%1\" cannot be given to this format: its name is not text.").arg(fileNames::displayText(p));
                break;
            }
            texts << t;
        }
        if (error.isEmpty() && QFile::encodeName(QFile::decodeName(destination)) != destination)
            error = tr("\"%1\" cannot be made by this format: its name is not text.").arg(path);
        if (!error.isEmpty() || !g_packers->createArchive(bundle, texts, QFile::decodeName(destination), &error)) {
            ToolWindowFeedback windows;
            (g_testFeedback ? g_testFeedback : static_cast<ToolFeedback *>(&windows))
                ->alert(tr("Compression error"), error);
        }
    } else {
        const std::vector<QByteArray> sources(m_sources.begin(), m_sources.end());
        ToolWindowFeedback windows;
        createArchiveWith(formatOfCell(m_format->checkedId()), sources, destination,
                          g_testFeedback ? g_testFeedback : &windows);
    }
    m_busy = false;
    if (auto *main = MainWindowInterface::shared()) {
        if (PanelInterface *p = main->activePanel())
            p->deselect();
    }
    finish();
}

void KSCompressDialog::performCancel()
{
    if (!m_busy)
        finish();
}

void KSCompressDialog::finish()
{
    if (!m_finished) {
        m_finished = true;
        saveSettings();
        if (shared() == this)
            shared() = nullptr;
    }
    // Hidden first: the close that follows then meets a window that is no
    // longer shown, so nothing asks to cancel it again, and it frees it.
    hide();
    QTimer::singleShot(0, this, [this] { close(); });
}

void KSCompressDialog::closeEvent(QCloseEvent *event)
{
    if (m_busy) {
        event->ignore();
        return;
    }
    // Not the dialog's own handling: it would reject() a shown window and
    // ignore the close while that window stays up.
    if (!m_finished) {
        m_finished = true;
        saveSettings();
        if (shared() == this)
            shared() = nullptr;
    }
    event->accept();
}

} // namespace pf
