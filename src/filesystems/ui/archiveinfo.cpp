/*
 * Shows the details of one archive entry in a window of its own and can unpack that entry and open
 * it. initForRect builds the window, has fillFields look the path up and fill the labels, and
 * shows it only if the path was found. The two install functions hook this window and a warning
 * box into KSArchive; both pass their work to the main thread, where widgets must be used. Each
 * window shares ownership of the archive and deletes itself when closed.
 */
#include "archiveinfo.h"

#include "base/paths.h"
#include "ui_archiveinfo.h"

#include "base/mainthread.h"
#include "base/privatedir.h"
#include "operations/operationtexts.h"
#include "operations/unpack.h"
#include "panels/mainwindowinterface.h"
#include "panels/panelservices.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QLocale>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QScreen>

#include <sys/stat.h>

namespace pf {

namespace {
// A dot at the start does not count: ".profile" has no extension, while "a.tar.gz" gives "gz".
QString extensionOf(const QString &name)
{
    const QString last = paths::lastComponent(name);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? last.mid(dot + 1) : QString();
}
} // namespace

ArchiveInfo::ArchiveInfo(std::shared_ptr<KSArchive> archive, const QString &path)
    : QWidget(nullptr, Qt::Window)
    , m_ui(std::make_unique<Ui::ArchiveInfo>())
    , m_archive(std::move(archive))
    , m_path(path)
{
    // The window has no parent to delete it, so closing it is what frees it.
    setAttribute(Qt::WA_DeleteOnClose);
    m_ui->setupUi(this);
    connect(m_ui->closeButton, &QPushButton::clicked, this, &ArchiveInfo::closeAction);
    connect(m_ui->runButton, &QPushButton::clicked, this, &ArchiveInfo::runAction);
}

// Defined in this file because Ui::ArchiveInfo is a complete type here, as deleting m_ui requires.
ArchiveInfo::~ArchiveInfo() = default;

// Answers null without an archive or when the path is not in it. The caller does not own the
// result, and the pointer is dangling once the window has been closed and deleted.
ArchiveInfo *ArchiveInfo::initForRect(const QRect &rect, std::shared_ptr<KSArchive> archive, const QString &path)
{
    if (!archive)
        return nullptr;
    auto *info = new ArchiveInfo(std::move(archive), path);
    if (!info->fillFields()) {
        // Closing also deletes the window, although it was never shown, because of
        // WA_DeleteOnClose.
        info->close();
        return nullptr;
    }
    // Must precede the move, which centres by the final size: a rectangle at x 100, 800 wide, puts
    // a 300 wide window at 100 + 400 - 150 = 350. An invalid rectangle leaves the place to the
    // system.
    info->adjustSize();
    if (rect.isValid())
        info->move(rect.x() + rect.width() / 2 - info->width() / 2, rect.y() + rect.height() / 2 - info->height() / 2);
    info->show();
    info->raise();
    info->activateWindow();
    return info;
}

// The share saved by packing: 200 bytes packed to 50 give "75 %". A packed size above the original
// gives a negative number, so 100 packed to 150 is "-50 %".
QString ArchiveInfo::ratioText(quint64 size, quint64 packedSize)
{
    // Avoids dividing by zero for empty entries.
    if (size == 0)
        return QStringLiteral("0 %");
    // The small excess over 100 tips exact halves upwards: 1000 packed to 875 saves 12.5, which
    // printf would round to the even 12, and shows as 13.
    const float saved = 100.00001f - 100.0f * (float(packedSize) / float(size));
    return QString::asprintf("%.0f %%", double(saved));
}

// False means that the path has no node and no label was touched. A node without a record still
// succeeds, with dashes for the details that only a record has.
bool ArchiveInfo::fillFields()
{
    const int node = m_archive->findNodeForPath(m_path);
    if (node < 0)
        return false;
    const auto record = m_archive->readRecord(node);
    const int iconSize = record && !record->isFolder() ? 48 : 32;
    auto setIcon = [&](const QIcon &icon) { m_ui->Icon->setPixmap(icon.pixmap(iconSize, iconSize)); };

    if (!record) { // an implied folder
        m_ui->FileName->setText(QLatin1Char('"')
                                + m_archive->displayTextFor(paths::lastComponent(m_archive->tree().node(node).path()), nullptr)
                                + QLatin1Char('"'));
        setIcon(QIcon::fromTheme(QStringLiteral("folder")));
        m_ui->FileType->setText(tr("Folder"));
        m_ui->runButton->setEnabled(false);
        for (QLabel *l : {m_ui->OrigSize, m_ui->PackSize, m_ui->PackMeth, m_ui->FileDate, m_ui->FileAttrs, m_ui->FileRatio, m_ui->FilePacker})
            l->setText(QStringLiteral("--"));
        return true;
    }

    m_ui->FileName->setText(QLatin1Char('"') + m_archive->displayTextFor(paths::lastComponent(record->name), &*record)
                            + QLatin1Char('"'));
    if (!record->isFolder()) {
        const QString ext = extensionOf(record->name);
        // Matches by extension alone, so the made-up name "x.png" is enough and no file needs to
        // exist.
        const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + ext, QMimeDatabase::MatchExtension);
        // The second icon is the fallback for a theme that lacks the exact type's icon.
        setIcon(QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName())));
        m_ui->FileType->setText(ext.toUpper() + QStringLiteral(" File"));
    } else {
        setIcon(QIcon::fromTheme(QStringLiteral("folder")));
        m_ui->FileType->setText(tr("Folder"));
        m_ui->runButton->setEnabled(false);
    }
    // Placed after the branch above because it replaces the type text set there; the icon and the
    // button's state stay as they were.
    if (record->link == ArchiveItem::Link::Symbolic)
        m_ui->FileType->setText(tr("Link"));
    m_ui->FilePacker->setText(record->packer());
    m_ui->OrigSize->setText(record->sizeUnknown ? tr("Unknown") : OperationTexts::sizeText(qint64(record->size)));
    m_ui->PackSize->setText(OperationTexts::sizeText(qint64(record->packedSize)));
    m_ui->PackMeth->setText(record->methodText());
    // An unknown size cannot serve as the divisor, so the ratio is left out along with it.
    m_ui->FileRatio->setText(record->sizeUnknown ? QStringLiteral("--") : ratioText(record->size, record->packedSize));
    m_ui->FileDate->setText(QLocale().toString(record->date().toLocalTime(), QLocale::ShortFormat));
    m_ui->FileAttrs->setText(record->attributesText());
    return true;
}

void ArchiveInfo::closeAction()
{
    close();
}

void ArchiveInfo::runAction()
{
    // Looks the entry up again instead of keeping the record from fillFields, and does nothing for
    // folders, whose button is disabled anyway.
    const auto record = m_archive->readRecord(m_archive->findNodeForPath(m_path));
    if (!record || record->isFolder())
        return;
    // A fresh private folder, so that a file fetched earlier is never in
    // the way; the operation opens the copy with its default application
    // and never runs it.
    auto dir = makePrivateSubdir(QStringLiteral("run-"));
    if (!dir) {
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Paneflux"), dir.error().message,
                                    QMessageBox::Close);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // Returns at once, so the box is freed by its own closing and this window stays open.
        box->open();
        return;
    }
    auto *op = new UnpackAndRun;
    // Reads this window's place while it is still open; close comes after the operation has been
    // given all it needs.
    op->initForRect(frameGeometry());
    op->doSupposedOperation(m_archive, {m_path}, dir.value(), nullptr, nullptr, false);
    close();
}

void ArchiveInfo::installAsInfoWindow()
{
    KSArchive::setInfoWindowOpener([](std::shared_ptr<KSArchive> archive, const QString &path) {
        // The closure holds its own share of the archive and a copy of the path, since the caller
        // may have moved on by the time it runs.
        runOnMain([archive = std::move(archive), path] {
            // Stays invalid when there is neither an active window nor a screen; initForRect then
            // skips the centring.
            QRect over;
            if (QWidget *w = QApplication::activeWindow())
                over = w->frameGeometry();
            else if (QScreen *s = QGuiApplication::primaryScreen())
                over = s->availableGeometry();
            ArchiveInfo::initForRect(over, archive, path);
        });
    });
}

void ArchiveInfo::installAlerts()
{
    // Readers raise alerts while an archive opens, on whatever thread opens
    // it; each is shown over the main window without holding that thread.
    KSArchive::setAlertHandler([](const QString &title, const QString &message) {
        // Both texts are captured by value because the handler may return before the box is built.
        runOnMain([title, message] {
            // Looked up when the box is shown, not at installation; without a main window the box
            // stands alone.
            QWidget *parent = MainWindowInterface::shared() ? MainWindowInterface::shared()->window() : nullptr;
            auto *box = new QMessageBox(parent);
            box->setObjectName(QStringLiteral("ArchiveAlert"));
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setIcon(QMessageBox::Warning);
            box->setWindowTitle(title);
            // Keeps the title from being taken for rich text if it happens to contain markup.
            box->setTextFormat(Qt::PlainText);
            box->setText(title);
            box->setInformativeText(message);
            box->addButton(QObject::tr("Close"), QMessageBox::AcceptRole);
            // Set before show, since Qt applies a change of modality only to a hidden window.
            box->setWindowModality(Qt::NonModal);
            box->show();
        });
    });
}

} // namespace pf
