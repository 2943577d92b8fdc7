/*
 * Lets the user pick a drive and enables Burn only when its disc can take the selection. Listing
 * and probing block, so both run on pool threads and continue in the panel's thread. The
 * constructor starts the listing, which fills the drive box and leads to examineDrive; its result
 * goes through showMedia to checkMedia. Choosing another drive or pressing Check Again starts
 * again at examineDrive.
 */
#include "burnsetuppanel.h"

#include "mediacheck.h"
#include "panels/extensions.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace pf::discwright {

BurnSetupPanel::BurnSetupPanel(quint64 sizeToProcess, QWidget *parent)
    : QDialog(parent), m_size(sizeToProcess)
{
    setObjectName(QStringLiteral("DiscwrightSetupPanel"));
    setWindowTitle(QStringLiteral("Burn"));
    setModal(true);
    m_drives = new QComboBox(this);
    m_drives->setMinimumWidth(300);
    m_media = new QLabel(this);
    m_prompt = new QLabel(this);
    m_prompt->setWordWrap(true);
    QFont bold = m_prompt->font();
    bold.setBold(true);
    m_prompt->setFont(bold);
    // Room for a prompt of two lines, so the panel keeps its size.
    m_prompt->setMinimumHeight(QFontMetrics(bold).lineSpacing() * 2 + 4);
    m_prompt->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Drive:"), m_drives);
    form->addRow(QStringLiteral("Disc:"), m_media);
    form->addRow(QStringLiteral("To burn:"),
                 new QLabel(QStringLiteral("%1 (%2 bytes)").arg(convertedSize(double(m_size)), formattedSize(m_size)), this));

    auto *buttons = new QDialogButtonBox(this);
    m_again = buttons->addButton(QStringLiteral("Check Again"), QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    m_burn = buttons->addButton(QStringLiteral("Burn"), QDialogButtonBox::AcceptRole);
    m_burn->setDefault(true);
    // Stays off until showMedia has a fitting disc, so Enter cannot accept the dialog through this
    // button before then.
    m_burn->setEnabled(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_again, &QPushButton::clicked, this, &BurnSetupPanel::examineDrive);
    connect(m_drives, &QComboBox::currentIndexChanged, this, &BurnSetupPanel::examineDrive);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_prompt);
    layout->addWidget(buttons);
    listDrives();
}

QByteArray BurnSetupPanel::deviceAddress() const
{
    // With no drive in the box the data is an invalid variant, which gives an empty address.
    return m_drives->currentData().toByteArray();
}

void BurnSetupPanel::listDrives()
{
    m_media->setText(QStringLiteral("Looking for drives…"));
    QPointer<BurnSetupPanel> self(this);
    // The qualified name is needed because the member function of the same name hides the free
    // one.
    auto future = QtConcurrent::run([] { return discwright::listDrives(); });
    future.then(this, [self](const QList<DriveEntry> &drives) {
        // The panel may be closed while the drives are still being searched, so the pointer is
        // checked before use.
        if (!self)
            return;
        // Clearing the box and adding the first drive both change the current index, and each
        // change would start a probe. Signals are held back, and examineDrive is called once at
        // the end instead.
        const QSignalBlocker block(self->m_drives);
        self->m_drives->clear();
        for (const DriveEntry &d : drives)
            self->m_drives->addItem(d.title, d.address);
        if (drives.isEmpty()) {
            self->m_media->setText(QStringLiteral("No drive that burns CDs was found."));
            self->m_prompt->clear();
            return;
        }
        self->examineDrive();
    });
}

void BurnSetupPanel::examineDrive()
{
    const QByteArray address = deviceAddress();
    // Turned off first, so the verdict on the previous disc cannot be used while the new one is
    // read.
    m_burn->setEnabled(false);
    if (address.isEmpty())
        return;
    m_media->setText(QStringLiteral("Examining the disc…"));
    m_prompt->clear();
    // Numbers the probes so that a slow one cannot overwrite a newer one. If probe 1 is still
    // running when another drive is chosen, probe 2 starts, and the late result of 1 no longer
    // matches and is dropped.
    const int generation = ++m_generation;
    QPointer<BurnSetupPanel> self(this);
    QtConcurrent::run([address] { return probeMedia(address); })
        .then(this, [self, address, generation](const Result<MediaState> &media) {
            if (self && generation == self->m_generation)
                self->showMedia(address, media);
        });
}

void BurnSetupPanel::showMedia(const QByteArray &, const Result<MediaState> &media)
{
    // A drive that cannot be used shows its error and leaves Burn disabled, as examineDrive set
    // it.
    if (!media) {
        m_media->setText(media.error().message);
        m_prompt->clear();
        return;
    }
    const MediaState &m = media.value();
    if (m.profile == 0)
        m_media->setText(QStringLiteral("No disc"));
    else
        m_media->setText(QStringLiteral("%1, %2, %3 blocks free")
                             .arg(m.profileName.isEmpty() ? QStringLiteral("Unknown disc") : m.profileName,
                                  m.blank ? QStringLiteral("blank") : m.appendable ? QStringLiteral("appendable")
                                                                                   : QStringLiteral("closed"),
                                  formattedSize(m.freeBlocks)));
    // Blank and appendable discs both count as writable, since a burn can add a session to the
    // latter.
    const MediaCheck check = checkMedia(m.profile, m.blank || m.appendable, m.freeBlocks, m_size);
    m_prompt->setText(check.prompt);
    m_burn->setEnabled(check.suitable);
}

} // namespace pf::discwright
