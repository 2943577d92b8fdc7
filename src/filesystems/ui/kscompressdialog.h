#pragma once
// The Compress dialog: one of the six built-in formats (or an archive
// plug-in's) and the new archive's path, then the archiver run. At most one
// exists (the shared dialog); it frees itself when its window closes, after
// storing the chosen format. Main thread only.
#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <optional>

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QRadioButton;

namespace pf {

class ToolFeedback;

// The archive plug-ins the dialog offers besides the built-in formats (the
// plug-in host's packer records), installed by the plug-in host. Main
// thread only.
class PackerPlugins {
public:
    virtual ~PackerPlugins() = default;
    struct Packer {
        QString name;       // the pop-up item's title
        QString bundlePath; // its represented object, stored as "CompressorIdentifier"
    };
    // In stored order.
    virtual QList<Packer> packers() = 0;
    // The plug-in class's default extension; nothing when the class cannot
    // be loaded (the host has shown its alert then).
    virtual std::optional<QString> defaultExtension(const QString &bundlePath) = 0;
    // createArchiveWith:at: of the plug-in's class; it returns when the
    // archive is made. False (with the reason) when the plug-in failed.
    virtual bool createArchive(const QString &bundlePath, const QStringList &paths, const QString &archivePath,
                               QString *error) = 0;
};

class KSCompressDialog : public QDialog {
    Q_OBJECT
public:
    // Creates the shared dialog when there is none, restores the format,
    // takes the paths and shows it. While an archive is being made the
    // dialog is busy and the call does nothing (answers nothing).
    static KSCompressDialog *sharedInstanceForPaths(const QStringList &paths);
    // The same for paths given as their exact bytes (a panel's selection):
    // the sources are archived by those bytes, and an archive proposed in
    // their folder is made in that folder by its bytes.
    static KSCompressDialog *sharedInstanceForRawPaths(const QList<QByteArray> &paths);
    static KSCompressDialog *sharedInstance();

    void fillPluginsDropdown();
    void loadSettings();
    void saveSettings();
    // Takes the sources. The path field keeps its text only while the
    // sources are the ones it was proposed or chosen for; for other sources
    // their own archive path is proposed.
    void setUpPaths(const QStringList &paths);
    void display();

    // The selected cell: row and column (column 2 is the plug-in pop-up).
    int selectedRow() const;
    int selectedColumn() const;
    void selectCell(int row, int column);
    // The extension the selected format gives its archives.
    QString selectedExtension() const;

    void performOk();
    void performCancel();
    void performSet();

    QLineEdit *pathField() const { return m_path; }
    QComboBox *otherDropdown() const { return m_other; }
    QRadioButton *cell(int row, int column) const;

    // Not owned; nullptr: no plug-in formats (the "Other" cell is off).
    static void setPackerPlugins(PackerPlugins *plugins);

    // Tests run the archivers with their own feedback.
    static void setFeedbackForTests(ToolFeedback *feedback);

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override { performCancel(); }

private:
    KSCompressDialog();
    ~KSCompressDialog() override;
    // shown: the sources' display text; sources: their exact bytes.
    static KSCompressDialog *sharedInstanceForSources(const QStringList &shown, const QList<QByteArray> &sources);
    void setUpSources(const QStringList &shown, const QList<QByteArray> &sources);
    void changeFormat();
    void finish();
    // The archive path for the field's text (see sharedInstanceForRawPaths).
    QByteArray destinationBytes(const QString &path) const;

    QButtonGroup *m_format;
    QComboBox *m_other;
    QLineEdit *m_path;
    QStringList m_providedPaths;  // the sources as text (their display text)
    QList<QByteArray> m_sources;  // the sources as their exact bytes
    QByteArray m_proposed;        // the archive proposed for them, by its bytes
    QByteArray m_chosen;          // the archive chosen with "Set…", by its bytes
    bool m_busy = false;
    bool m_finished = false;
};

} // namespace pf
