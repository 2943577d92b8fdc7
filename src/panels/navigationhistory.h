#pragma once
// Back and forward history of one panel, with the rules of an undo manager:
// every location the panel leaves is recorded; going back re-shows the
// newest recorded location, and what that navigation records (the location
// it leaves) becomes the forward entry; going forward does the same the other
// way. A navigation made outside back and forward clears the forward entries.
// Main thread only.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace pf {

class KSFileSystemProtocol;

struct HistoryEntry {
    enum Kind {
        Drives,           // the drives list
        LocalFolder,      // a local folder: path
        FileSystemFolder, // a folder of a mounted file system: fs + path
    };
    Kind kind = Drives;
    QString path; // a file system's path; a local folder's as text
    std::shared_ptr<KSFileSystemProtocol> fs;
    QByteArray rawPath; // a local folder's exact bytes

    static HistoryEntry drives() { return {Drives, {}, nullptr, {}}; }
    static HistoryEntry folder(const QByteArray &p) { return {LocalFolder, QFile::decodeName(p), nullptr, p}; }
    static HistoryEntry folder(const QString &p) { return {LocalFolder, p, nullptr, QFile::encodeName(p)}; }
    static HistoryEntry fileSystem(std::shared_ptr<KSFileSystemProtocol> f, const QString &p)
    {
        return {FileSystemFolder, p, std::move(f), {}};
    }
};

class NavigationHistory {
public:
    // Shows an entry again; it records the location it leaves through
    // record(), as every navigation does.
    using Navigator = std::function<void(const HistoryEntry &)>;

    void record(HistoryEntry entry);
    bool canGoBack() const { return !m_back.empty(); }
    bool canGoForward() const { return !m_forward.empty(); }
    // Nothing when there is nothing to go to. An entry whose location has
    // gone is used up all the same (the navigation then changes nothing).
    void goBack(const Navigator &show);
    void goForward(const Navigator &show);
    void clear();

    const std::vector<HistoryEntry> &backEntries() const { return m_back; }
    const std::vector<HistoryEntry> &forwardEntries() const { return m_forward; }

private:
    enum class State { Normal, GoingBack, GoingForward };
    State m_state = State::Normal;
    std::vector<HistoryEntry> m_back;    // newest last
    std::vector<HistoryEntry> m_forward; // newest last
};

} // namespace pf
