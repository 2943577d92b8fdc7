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

class KSCompressDialog : public QDialog {
    Q_OBJECT
public:
    // Creates the shared dialog when there is none, restores the format,
    // takes the paths and shows it. While an archive is being made the
    // dialog is busy and the call does nothing (answers nothing).
    static KSCompressDialog *sharedInstanceForPaths(const QStringList &paths);
    static KSCompressDialog *sharedInstance();

    void fillPluginsDropdown();
    void loadSettings();
    void saveSettings();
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

    // Tests run the archivers with their own feedback.
    static void setFeedbackForTests(ToolFeedback *feedback);

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override { performCancel(); }

private:
    KSCompressDialog();
    ~KSCompressDialog() override;
    void changeFormat();
    void finish();

    QButtonGroup *m_format;
    QComboBox *m_other;
    QLineEdit *m_path;
    QStringList m_providedPaths;
    bool m_busy = false;
    bool m_finished = false;
};

} // namespace pf
