#pragma once
// The burn setup's media check: whether the disc in the chosen drive takes
// the selection. Only CD-R and CD-RW are burned; the free space is a count
// of 2048-byte blocks, and a selection fits while its size in whole
// kilobytes is at most that count times 1.9. Any thread.
#include <QString>
#include <QtGlobal>

namespace pf::discwright {

// MMC profile numbers.
constexpr int kProfileCDR = 0x09;
constexpr int kProfileCDRW = 0x0a;

struct MediaCheck {
    bool suitable = false;
    QString prompt;
};

// profile: the media's profile; writable: the disc is blank or appendable;
// freeBlocks: its free space; sizeToProcess: the size scan's total in bytes.
MediaCheck checkMedia(int profile, bool writable, quint32 freeBlocks, quint64 sizeToProcess);

} // namespace pf::discwright
