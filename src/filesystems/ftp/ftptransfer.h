#pragma once
// The byte loops of every FTP-family transfer, free of the session: a
// listing into memory, a download into a local file, an upload from one.
// They run over an FTPStream and cannot tell whether it is an FTP data
// connection or an HTTP exchange with a proxy; the session says what the
// outcome means (its texts, its codes, whether the peer must be told).
//
// Thread: the caller's (one transfer at a time per stream). The stop flag
// may be set from any thread.
#include "panels/ksfilesystemprotocol.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <optional>

namespace pf::ftp {

class FTPStream;

// How a loop ended.
struct TransferEnd {
    enum Kind {
        Done,        // the peer ended the data (or the announced length arrived)
        Stopped,     // the stop flag was set
        PeerFailed,  // receiving or sending failed; why = the stream's error
        TooMuch,     // more than the bound arrived
        WriteFailed, // the local file could not be written; why = strerror
        ReadFailed,  // the local file could not be read; why = strerror
        Shrunk,      // the local file ended before the size the peer was promised
        Answered,    // upload: the peer answered before the end (a refusal)
    };
    Kind kind = Done;
    QString why;
    bool peerFinished = false; // WriteFailed: the data had ended already
    quint64 received = 0;      // bytes that came from the peer (upload: read from the file)
    quint64 position = 0;      // download: the end of what is in the file
    // Network text received: the line ends that came as CR LF and went into
    // the file as LF; whether an LF came without a CR before it (the peer
    // sends its bytes as they are, not in the network form); whether the
    // data ended with a CR (a line end cut in two); its last bytes.
    quint64 converted = 0;
    bool bareLF = false;
    bool loneCR = false;
    QByteArray tail;
    bool ok() const { return kind == Done; }
};

// How line ends travel. AsTheyAre: every byte as it is (binary, a proxy's
// body). Network: text in its network form (TYPE A, RFC 959): a line ends
// with CR LF on the wire and with LF in the local file; every other byte,
// a CR that ends no line among them, stays as it is. A local line that
// ends with CR LF already goes as it is (its CR is never doubled).
// Downloading and uploading again gives a server that converts its own way
// its file back.
enum class LineEnds { AsTheyAre, Network };

// Receives into *out until the peer ends the data or `length` bytes are
// there; more than `limit` bytes is TooMuch. `first`: bytes that came
// already (an HTTP answer's body start).
TransferEnd receiveToMemory(FTPStream &stream, QByteArray *out, qint64 limit, std::optional<qint64> length,
                            QByteArray first, const std::atomic<bool> &stop);

// Writes what arrives at its offsets from `offset` on, in 64 KiB pieces
// (larger writes cost far more in the kernel than they save in calls).
// More than `bound` bytes from the peer is TooMuch (nothing of them is
// written); with `stopAtBound` the loop also ends when exactly `bound` bytes
// are there. Every byte written to the file is counted in *counter.
TransferEnd receiveToFile(FTPStream &stream, int fd, quint64 offset, QByteArray first, std::optional<quint64> bound,
                          bool stopAtBound, TransferCounter *counter, const std::atomic<bool> &stop,
                          LineEnds ends = LineEnds::AsTheyAre);

// Sends the file from its current offset: to its end, or exactly `size`
// bytes of it (fewer is Shrunk). With `stopWhenAnswered` a peer that
// answers before the end ends the loop (Answered). Every byte read from the
// file is counted in *counter.
TransferEnd sendFromFile(FTPStream &stream, int fd, std::optional<qint64> size, bool stopWhenAnswered,
                         TransferCounter *counter, const std::atomic<bool> &stop,
                         LineEnds ends = LineEnds::AsTheyAre);

} // namespace pf::ftp
