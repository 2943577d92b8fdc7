#pragma once
// The burn setup: choose the drive, see whether its disc takes the
// selection (the media check's prompt), then Burn or Cancel. Drives are
// listed and their discs examined off the main thread. Main thread only.
#include "discburner.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

namespace pf::discwright {

class BurnSetupPanel final : public QDialog {
    Q_OBJECT
public:
    BurnSetupPanel(quint64 sizeToProcess, QWidget *parent);

    // The chosen drive, once accepted.
    QByteArray deviceAddress() const;

    QComboBox *driveList() const { return m_drives; }
    QLabel *mediaField() const { return m_media; }
    QLabel *promptField() const { return m_prompt; }
    QPushButton *burnButton() const { return m_burn; }
    QPushButton *checkAgainButton() const { return m_again; }

private:
    void listDrives();
    void examineDrive();
    void showMedia(const QByteArray &address, const Result<MediaState> &media);

    quint64 m_size;
    QComboBox *m_drives;
    QLabel *m_media;
    QLabel *m_prompt;
    QPushButton *m_burn;
    QPushButton *m_again;
    int m_generation = 0; // the latest examination; older answers are dropped
};

} // namespace pf::discwright
