#pragma once
// A panel's status line and the folder sizes that Space asks for.
//
// The line says what is selected (or names the cursor row) and how much
// room is left in a local folder; while the shown folder could not be
// listed it says why instead, so a short list never looks whole.
//
// Folder sizes run one request at a time on a Calculator's worker. Each
// row's size text follows the running total; when the request is cancelled
// (Escape, another folder) the rows already done keep their sizes and the
// others get back the texts they showed before.
//
// Qt Core only. Main thread only: the calculator's reports arrive here.
#include "panels/fsitem.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace pf {

class Calculator;

// The row key of a size that is only about the size ("11.3k", as a listing
// rounds it): "Fsize" shows it as given, and a total of it is no byte count.
inline const QString kSizeApproximate = QStringLiteral("FsizeApproximate");

class PanelStatus : public QObject {
    Q_OBJECT
public:
    // What the line is made of, taken from the panel's rows.
    struct Selection {
        bool marks = false;      // the marked selection (else the view's own)
        int selected = 0;        // selected (or marked) rows, ".." included
        quint64 bytes = 0;       // the sizes of the selected rows
        bool approximate = false; // one of them is only about its size (a listing that rounds)
        int rows = 0;            // every row, ".." included
        bool upRow = false;      // the first row is ".."
        bool upSelected = false; // and it is selected
        bool hasCursor = false;  // a cursor row, named by cursorName
        QString cursorName;
    };

    // The panel's size text of a byte count ("512", "3 kb", "1.50 Mb").
    static QString sizeText(double bytes);
    // "<size> free" for the file system holding path; empty when unknown.
    // The bytes free for the user on the volume of path; nothing when it
    // cannot be asked or the file system gives no sizes (a server seen
    // through FUSE: "0 free" would say it is full).
    static std::optional<double> freeBytes(const QByteArray &path);
    static QString freeSpaceText(const QByteArray &path);
    // The line for a selection, free being freeSpaceText or empty.
    static QString lineFor(const Selection &s, const QString &free);

    explicit PanelStatus(QObject *parent = nullptr);
    ~PanelStatus() override;

    QString text() const { return m_text; }
    // Says what s holds; localFolder (its exact bytes) adds its free space,
    // none when empty. A listing error, while set, is said instead.
    void update(const Selection &s, const QByteArray &localFolder);
    // The shown folder failed to list: said at once and kept until cleared.
    void setListingError(const QString &text);
    void clearListingError() { m_listingError.clear(); }
    QString listingError() const { return m_listingError; }

    // Starts the sizes of the rows' items ("..", rows without a path left
    // out); false when none is left. A running request is cancelled first.
    bool computeSizes(const QList<FSItemPtr> &rows);
    // Stops the running request; false when none was running.
    bool cancelSizes();
    bool isComputingSizes() const;

Q_SIGNALS:
    void textChanged(const QString &text);
    // A row's size text (or size) changed.
    void rowChanged(FSItem *row);
    // The request ended by itself (not when cancelled).
    void sizesFinished();

private:
    void setText(const QString &text);

    QString m_text;
    QString m_listingError; // why the shown folder could not be listed

    Calculator *m_calculator = nullptr; // the running request, else nothing
    QList<FSItemPtr> m_sizeRows;        // rows it works on, in order
    QStringList m_sizeKept;             // their size texts before it started
    int m_sizeDone = 0;                 // rows before this one have their sizes
};

} // namespace pf
