/*
 * Builds a panel's status text from counts handed in by the caller, and writes folder sizes
 * straight into the panel's rows as a Calculator reports them. Text from update() and
 * setListingError() goes through setText(), the one place that signals a change. A size request
 * keeps its rows, their former texts and the paths in step, so one index serves them all until the
 * request ends or is cancelled.
 */
#include "panelstatus.h"

#include "panels/foldersize.h"

#include <QCoreApplication>
#include <QLocale>

#include <sys/statvfs.h>

namespace pf {

// The unit is chosen before rounding: 3072 gives "3 kb", while 1048575 still reads as 1024 kb.
// From 1024 up the number follows the locale's separators.
QString PanelStatus::sizeText(double d)
{
    if (d < 0)
        return QStringLiteral("0");
    if (d < 1024)
        return QString::number(quint64(d));
    QLocale l;
    if (d < 1048576)
        return QStringLiteral("%1 kb").arg(l.toString(d / 1024, 'f', 0));
    if (d < 1073926144)
        return QStringLiteral("%1 Mb").arg(l.toString(d / 1048576, 'f', 2));
    return QStringLiteral("%1 GB").arg(l.toString(d / 1073926144, 'f', 2));
}

std::optional<double> PanelStatus::freeBytes(const QByteArray &path)
{
    struct statvfs s;
    if (path.isEmpty() || ::statvfs(path.constData(), &s) != 0 || s.f_blocks == 0)
        return std::nullopt;
    // f_bavail counts blocks of f_frsize bytes open to ordinary users. Multiplying as doubles
    // avoids integer overflow.
    return double(s.f_bavail) * double(s.f_frsize);
}

QString PanelStatus::freeSpaceText(const QByteArray &path)
{
    const std::optional<double> free = freeBytes(path);
    // The test is for a known value, not a non-zero one: a full volume still says "0 free".
    return free ? sizeText(*free) + QCoreApplication::translate("MyTableView", " free") : QString();
}

QString PanelStatus::lineFor(const Selection &s, const QString &free)
{
    // One row selected in the view is treated as the cursor and named below, but a single marked
    // row is already counted.
    if ((!s.marks && s.selected > 1) || (s.marks && s.selected > 0)) {
        // The ".." row is no item of the folder: counted in neither number.
        const int items = s.rows - (s.upRow ? 1 : 0);
        // With 11 rows including "..", and 3 selected including "..", the line says 2 of 10.
        const int selected = s.selected - (s.upRow && s.upSelected ? 1 : 0);
        // Sizes a listing only rounds add up to no byte count.
        if (s.approximate)
            return QCoreApplication::translate("MyTableView", "%1 of %2 items selected, about %3.  %4")
                .arg(selected)
                .arg(items)
                .arg(sizeText(double(s.bytes)), free);
        return QCoreApplication::translate("MyTableView", "%1 of %2 items selected, %3 (%4 bytes).  %5")
            .arg(selected)
            .arg(items)
            .arg(sizeText(double(s.bytes)), QLocale().toString(s.bytes), free);
    }
    // Both texts go in through one arg call, so a "%2" inside a file name is not taken for a
    // placeholder.
    if (s.hasCursor)
        return QStringLiteral("%1  %2").arg(s.cursorName, free);
    return QCoreApplication::translate("MyTableView", "No items selected");
}

PanelStatus::PanelStatus(QObject *parent) : QObject(parent) {}

PanelStatus::~PanelStatus() = default;

void PanelStatus::setText(const QString &text)
{
    if (text == m_text)
        return;
    // Stored before the signal, so a slot that asks text() gets the new line.
    m_text = text;
    Q_EMIT textChanged(text);
}

void PanelStatus::update(const Selection &s, const QByteArray &localFolder)
{
    const QString free = freeSpaceText(localFolder);
    // A folder that could not be listed is never shown as if it were whole.
    setText(m_listingError.isEmpty() ? lineFor(s, free) : m_listingError);
}

void PanelStatus::setListingError(const QString &text)
{
    // clearListingError() drops only this copy; the line changes at the next update().
    m_listingError = text;
    setText(text);
}

bool PanelStatus::isComputingSizes() const
{
    return m_calculator && m_calculator->isRunning();
}

bool PanelStatus::computeSizes(const QList<FSItemPtr> &rows)
{
    // Must come before the texts are saved below: it puts back the old ones, which would otherwise
    // be saved as half-finished totals.
    cancelSizes();
    QList<QByteArray> paths;
    m_sizeRows.clear();
    m_sizeKept.clear();
    m_sizeDone = 0;
    for (const FSItemPtr &r : rows) {
        if (!r || r->isLevelUp() || r->rawPath().isEmpty())
            continue;
        m_sizeRows << r;
        m_sizeKept << r->dictionary().sizeText();
        paths << r->rawPath();
    }
    if (paths.isEmpty())
        return false;
    // One calculator per request: a cancelled one winds down on its own.
    m_calculator = new Calculator(this);
    connect(m_calculator, &Calculator::progress, this, [this](int i, quint64 bytes) {
        if (i < m_sizeRows.size()) {
            m_sizeRows[i]->dictionary().setSize(sizeText(double(bytes)));
            Q_EMIT rowChanged(m_sizeRows[i].get());
        }
    });
    connect(m_calculator, &Calculator::itemFinished, this, [this](int i, quint64 bytes) {
        if (i < m_sizeRows.size()) {
            RowRecord &r = m_sizeRows[i]->dictionary();
            r.setSize(sizeText(double(bytes)));
            r.setRealSize(bytes);
            Q_EMIT rowChanged(m_sizeRows[i].get());
            // Counts on items finishing in list order; cancelSizes() restores from this index on.
            m_sizeDone = i + 1;
        }
    });
    connect(m_calculator, &Calculator::finished, this, [this] {
        m_calculator->deleteLater();
        // The request is fully cleared before sizesFinished, so a slot may start the next one.
        // deleteLater is needed because the calculator is still emitting.
        m_calculator = nullptr;
        m_sizeRows.clear();
        m_sizeKept.clear();
        Q_EMIT sizesFinished();
    });
    m_calculator->startCalculationForPaths(paths);
    return true;
}

bool PanelStatus::cancelSizes()
{
    if (!isComputingSizes())
        return false;
    // The walk stops at its next child and its calculator goes away when
    // its thread ends; nothing it still reports reaches the rows.
    Calculator *calc = m_calculator;
    m_calculator = nullptr;
    calc->cancel();
    // This also removes the handler that would have deleted the calculator, so its deletion is
    // connected anew.
    disconnect(calc, nullptr, this, nullptr);
    connect(calc, &Calculator::finished, calc, &QObject::deleteLater);
    // With five rows and m_sizeDone at 2, rows 2 to 4 get their texts back, including row 2 with
    // its partial total.
    for (int i = m_sizeDone; i < m_sizeRows.size(); ++i) {
        m_sizeRows[i]->dictionary().setSize(m_sizeKept.value(i));
        Q_EMIT rowChanged(m_sizeRows[i].get());
    }
    m_sizeRows.clear();
    m_sizeKept.clear();
    return true;
}

} // namespace pf
