#pragma once
// Finding rows by the beginning of their shown name: the panel's quick
// search (keys typed straight into the panel) and the prefix match used by
// the look-up field. Letter case is ignored. Main thread only.
#include <QString>
#include <functional>

namespace pf {

// The row at or after `from` whose name begins with `prefix` (ignoring
// letter case), or -1.
int findNamePrefix(const QString &prefix, int from, int rowCount, const std::function<QString(int)> &nameAt);

// The look-up field's rule: `text` is shortened from its end until `matches`
// accepts it or it is empty. Answers the accepted text ("" when none).
QString longestAcceptedPrefix(QString text, const std::function<bool(const QString &)> &matches);

// Quick search by typing. A prefix lives for one second from the key that
// started it (not from the latest key); the next key after that starts a new
// prefix and searching begins again at the first row.
class TypeAhead {
public:
    using Clock = std::function<double()>; // seconds, monotonic
    explicit TypeAhead(Clock clock = {});

    // Adds the key's text to the prefix and answers the matching row
    // (searching from the last match on), or -1 when none matches.
    int keyTyped(const QString &text, int rowCount, const std::function<QString(int)> &nameAt);
    QString prefix() const { return m_prefix; }

    // The row of the last match, shared by all panels of the process.
    static int lastMatchRow();
    static void setLastMatchRow(int row);

private:
    Clock m_clock;
    QString m_prefix;
    double m_lastPressed = 0; // time of the key that started the prefix
    bool m_started = false;
};

} // namespace pf
