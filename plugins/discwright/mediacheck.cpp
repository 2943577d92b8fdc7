/*
 * Decides whether a disc can take the selection, testing its kind before its space, and returns
 * the prompt that goes with the answer.
 */
#include "mediacheck.h"

namespace pf::discwright {

MediaCheck checkMedia(int profile, bool writable, quint32 freeBlocks, quint64 sizeToProcess)
{
    // A closed disc or an empty drive takes nothing either.
    if ((profile != kProfileCDR && profile != kProfileCDRW) || !writable)
        return {false, QStringLiteral("This CD is not writable, so you can't burn to it")};
    // With 1000 free blocks the limit is 1900. A selection of 1946623 bytes shifts down to 1900
    // and fits; one byte more gives 1901 and does not.
    const double limit = double(freeBlocks) * 1.9;
    const double need = double(sizeToProcess >> 10);
    if (need > limit)
        return {false, QStringLiteral("This CD cannot fit so much data. Burn may not be performed")};
    return {true, QStringLiteral("Click Burn to start the process")};
}

} // namespace pf::discwright
