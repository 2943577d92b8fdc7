/*
 * Matches rows by the start of their names, and builds the typed prefix key by key on top of that
 * search.
 */
#include "typeahead.h"

#include <QElapsedTimer>

namespace pf {

namespace {
int g_lastMatchRow = 0;

double steadySeconds()
{
    static QElapsedTimer t = [] { QElapsedTimer e; e.start(); return e; }();
    return double(t.nsecsElapsed()) / 1e9;
}
} // namespace

int findNamePrefix(const QString &prefix, int from, int rowCount, const std::function<QString(int)> &nameAt)
{
    if (prefix.isEmpty())
        return -1;
    for (int row = qMax(0, from); row < rowCount; ++row)
        if (nameAt(row).startsWith(prefix, Qt::CaseInsensitive))
            return row;
    return -1;
}

QString longestAcceptedPrefix(QString text, const std::function<bool(const QString &)> &matches)
{
    while (!text.isEmpty()) {
        if (matches(text))
            return text;
        text.chop(1);
    }
    return text;
}

// An empty clock is replaced here, so keyTyped() can call m_clock unchecked.
TypeAhead::TypeAhead(Clock clock) : m_clock(clock ? std::move(clock) : Clock(steadySeconds)) {}

int TypeAhead::lastMatchRow() { return g_lastMatchRow; }
void TypeAhead::setLastMatchRow(int row) { g_lastMatchRow = row; }

int TypeAhead::keyTyped(const QString &text, int rowCount, const std::function<QString(int)> &nameAt)
{
    const double now = m_clock();
    // m_lastPressed moves only here: with keys at 0, 0.6 and 1.2 seconds, the third starts a new
    // prefix.
    if (!m_started || now - m_lastPressed > 1.0) {
        m_prefix.clear();
        m_lastPressed = now;
        m_started = true;
        g_lastMatchRow = 0;
    }
    m_prefix += text;
    // The last match is searched again, since it may fit the longer prefix too; rows above it are
    // not revisited.
    int row = findNamePrefix(m_prefix, g_lastMatchRow, rowCount, nameAt);
    if (row >= 0)
        g_lastMatchRow = row;
    return row;
}

} // namespace pf
