#pragma once
// The file search window: a name pattern, a folder and volumes to search
// in, conditions on content, dates and size; results appear in a list
// below while the search runs, from which an item can be revealed in the
// panel, viewed, or all results listed in a new locked panel tab. One
// window for the life of the process, made on first use. Main thread only.
#include "app/filesearchhost.h"
#include "operations/filesearch.h"

#include <QTableView>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace pf {

class SearchResultsDataSource;
class SelectVolumeSource;
class VolumeSelectView;

// The results list: Return and a double click open the row's item, F3
// views it, Page Up and Page Down move by a page.
class KSSearchResultsTable : public QTableView {
    Q_OBJECT
public:
    explicit KSSearchResultsTable(QWidget *parent = nullptr);
    int page() const;
    QByteArray selectedPath() const;
    // Selects the row and scrolls it into view (nothing for -1).
    void selectRow(int row);

Q_SIGNALS:
    void resultsTableDidOpenPath(const QByteArray &path);
    void resultsTableDidViewPath(const QByteArray &path);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};

class SearchObject : public QWidget, public FileSearchHost, public KSMetaSearcherDelegate {
    Q_OBJECT
public:
    // The one search window (made on first use).
    static SearchObject *shared();
    // Makes the main window's find field and Find command reach it.
    static void install();

    // FileSearchHost
    bool isSearching() const override { return m_isSearching; }
    void startSearchForPanel(const QByteArray &folder, QWidget *window) override;
    void startSearchForPanel(const QByteArray &folder, QWidget *window, const QString &text) override;
    void stopSearching() override;
    void orderFront() override;

    // Asked before Esc or Ctrl+W closes the window: while searching the
    // search stops and the window stays.
    bool allowsWindowToClose();

    void startAction();
    void goToFileAction();
    void viewFileAction();
    void listOnPanelAction();
    void selectVolumesAction();

    // KSMetaSearcherDelegate
    void metaSearcherDidStartSearching(KSMetaSearcher *searcher) override;
    void metaSearcherFoundPaths(KSMetaSearcher *searcher, const std::vector<QByteArray> &paths) override;
    void metaSearcherDidFinishSearching(KSMetaSearcher *searcher, const std::vector<QByteArray> &paths) override;

    // Parts for tests.
    KSMetaSearcher *metaSearcher() const { return m_metaSearcher; }
    QComboBox *fileNameField() const { return m_fileName; }
    QComboBox *inPathField() const { return m_inPath; }
    QComboBox *withTextField() const { return m_withText; }
    QCheckBox *withTextCheck() const { return m_withTextCheck; }
    QCheckBox *caseSensitiveCheck() const { return m_caseSensitive; }
    QCheckBox *notContainingCheck() const { return m_notContaining; }
    QCheckBox *fileSizeCheck() const { return m_fileSizeCheck; }
    QComboBox *fileSizeConditionPopup() const { return m_sizeCondition; }
    QSpinBox *fileSizeField() const { return m_sizeField; }
    QComboBox *fileSizeMeasurePopup() const { return m_sizeUnit; }
    QPushButton *startButton() const { return m_start; }
    KSSearchResultsTable *resultsTable() const { return m_table; }
    SearchResultsDataSource *searchResultsDataSource() const { return m_source; }
    QWidget *resultsView() const { return m_resultsView; }
    bool resultsShown() const { return m_resultsShown; }
    QList<QByteArray> volumeTokens() const { return m_volumePaths; }
    SelectVolumeSource *volumeSource() const;
    // The volume sheet's OK (true) or Cancel.
    void endVolumeSheet(bool ok);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    SearchObject();
    ~SearchObject() override;
    // The folder "Search in" names, absolute and by its bytes: the chosen
    // history entry's, the panel's while the field shows it, else the typed
    // text's own (a relative one in the active panel's folder). Empty for
    // an empty field, or typed text that names no folder.
    QByteArray searchFolder() const;
    void refuseFolder(const QString &text);
    // Gives the "in path" entries (and the panel's folder) their texts.
    void relabelInPaths();
    void configureMetaSearcher(const QByteArray &folder);
    void updateInterface();
    // Lays out and paints the hidden results area once (see the constructor).
    void warmResults();
    void installSearchResults();
    void deinstallSearchResults();
    void loadSearchSettings();
    void updateSearchHistories(const QByteArray &folder); // the fields' histories, as a search starts
    void saveSearchSettings();    // the histories into the settings, where they changed
    void resetPupups();
    void revealPath(const QByteArray &path);
    void viewPath(const QByteArray &path);
    void setupVolumeTokens();

    KSMetaSearcher *m_metaSearcher;
    SearchResultsDataSource *m_source;
    bool m_isSearching = false;
    bool m_resultsShown = false;
    QList<QByteArray> m_volumePaths; // the chosen volumes' mount points
    // The panel's folder the window was opened on, by its bytes, and the
    // text the field shows for it: searched while "Search in" still shows
    // that text (which may name a look-alike when typed).
    QByteArray m_panelFolder;
    QString m_panelText;

    QTabWidget *m_tabs;
    QComboBox *m_fileName;
    QComboBox *m_inPath;
    QLineEdit *m_volumes;
    QPushButton *m_volumesButton;
    QCheckBox *m_withTextCheck;
    QComboBox *m_withText;
    QCheckBox *m_caseSensitive;
    QCheckBox *m_notContaining;
    QCheckBox *m_dateBetweenCheck;
    QDateTimeEdit *m_firstDate;
    QDateTimeEdit *m_secondDate;
    QCheckBox *m_notOlderCheck;
    QSpinBox *m_notOlderField;
    QComboBox *m_notOlderPopup;
    QCheckBox *m_fileSizeCheck;
    QComboBox *m_sizeCondition;
    QSpinBox *m_sizeField;
    QComboBox *m_sizeUnit;
    QPushButton *m_start;
    QProgressBar *m_spinner;
    QWidget *m_resultsView;
    KSSearchResultsTable *m_table;
    VolumeSelectView *m_volumeSheet = nullptr;
};

} // namespace pf
