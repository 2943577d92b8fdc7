#pragma once
// gzip files (RFC 1952) shown as a folder holding one file: the
// decompressed contents. Every member of the file is read out, so files
// written by parallel compressors or joined with cat extract whole.
//
// The contents' size is shown only once it is known to be right, and
// that takes inflating every member to its end: a trailer holds only its
// own member's size modulo 4 GiB, and in a file cut short it is no trailer
// at all. A file that is quick to read through is read while it opens;
// any other is read on a thread of its own (stopped when the archive goes,
// when it is closed, and while a copy reads the data through and so learns
// the size itself), and until it ends the row says its size is not known.
// When it ends, the panels showing the archive list it again; a file found
// cut short or damaged is said to be so then.
#include "ksarchive.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace pf {

class GZArchive : public KSArchive {
public:
    static QStringList formats() { return {QStringLiteral("gz"), QStringLiteral("tgz")}; }
    static QString defaultExtension() { return QStringLiteral("gz"); }

    // One member's header.
    struct Header {
        quint8 method = 0;
        quint8 flags = 0;
        quint32 mtime = 0;       // "MTime"
        quint8 extraFlags = 0;   // "ExtraFlags"
        quint8 os = 0;           // "TypeOfOS"
        quint16 extraLength = 0; // "ExtraLen"
        quint16 headerCrc = 0;   // "CRC_16"
        bool hasName = false;
        QString name;            // "OriginalName" as stored
        quint64 dataOffset = 0;  // "compressedDataOffset"
    };
    // Reads the member header at offset; the error says what is wrong.
    static Result<Header> readHeader(const ArchiveFile &file, quint64 offset);

    // How inflating the members from the first one's data on ended.
    enum class Inflated {
        Whole,      // every member ended and matched its trailer
        EndsEarly,  // the file ends inside a member (cut short)
        Corrupted,  // data that does not inflate, or a trailer's size that disagrees
        CrcError,   // a member's CRC-32 disagrees with its trailer
        Aborted,    // the abort flag was set
        OutputFailed, // the consumer of the bytes refused them
    };

    ~GZArchive() override;

    // The record with the size as far as it is known now.
    std::optional<ArchiveItem> readRecord(int node) const override;
    // Lists as every archive does, and reads the size again should an
    // earlier read have been stopped.
    std::optional<std::vector<RowRecord>> directoryContentsAtPath(const QString &path) override;
    // Stops the size's read (a later listing starts it again).
    void closeFileSystem() override;

    // Whether the contents' size is still being read (tests).
    bool isMeasuring() const { return m_measuring.load(); }

protected:
    Result<void> loadDirectoryTree() override;
    int writeContents(const ArchiveItem &item, Sink &out, TransferCounter *callBack) override;
    bool recordsAreLive() const override { return true; }
    mode_t extractedMode(const ArchiveItem &) const override { return m_archiveMode; }
    qint64 extractedTime(const ArchiveItem &item) const override { return item.mtime; }

private:
    friend class KSArchive;
    GZArchive() = default;

    // Inflates every member, handing each produced chunk to `produced`
    // (false stops). `total` counts the bytes produced. A set `stop` ends
    // it as Aborted; without one the archive's abort flag does.
    Inflated inflateMembers(quint64 dataOffset, const std::function<bool(const uchar *, size_t)> &produced,
                            quint64 &total, const std::atomic<bool> *stop = nullptr) const;

    // What is known of the contents' size.
    enum class Size : int {
        Unknown,   // not read to the end yet
        Known,     // m_knownSize is the whole contents'
        EndsEarly, // the file ends inside a member: no size
        Damaged,   // data that does not inflate to what it says
    };
    // Records what a read through to the end found; the first answer stays.
    // True when this call settled it.
    bool settle(Inflated end, quint64 total);
    // Says that the file is cut short or damaged, as the end found says.
    void alertFor(Inflated end) const;
    void startMeasuring();
    void stopMeasuring();
    void measure();
    // Has the panels showing the archive list it again (any thread).
    void announce();

    // Set while opening, read-only afterwards.
    mode_t m_archiveMode = 0644; // the archive file's own permissions
    QString m_entryName;
    quint64 m_dataOffset = 0;    // the first member's deflate data
    quint32 m_trailerCrc = 0;    // the last 8 bytes' CRC-32 (the last member's when whole)

    std::atomic<int> m_size{int(Size::Unknown)};
    std::atomic<quint64> m_knownSize{0}; // written before m_size turns Known

    // The read on its own thread. m_measureMutex guards starting, stopping
    // and joining it (main thread, the opening thread, the destructor).
    mutable std::mutex m_measureMutex;
    std::thread m_measurer;
    std::atomic<bool> m_stopMeasuring{false};
    std::atomic<bool> m_measuring{false};
    std::atomic<bool> m_gaveUp{false}; // the output limit was reached: not read again
    int m_copies = 0; // guarded by m_measureMutex: copies reading the data now
};

// The name of the single entry of a gzip or bzip2 file that stores none:
// the archive's name without its last extension, with ".tar" added for the
// tar-holding extensions given.
QString entryNameFromArchive(const QString &archivePath, const QStringList &tarExtensions);

} // namespace pf
