// The bzip2 reader on arbitrary bytes.
#include "archivefuzz.h"

#include "filesystems/archive/bz2archive.h"

// Both entry points only forward to archivefuzz: setup here, then one run per input with
// BZ2Archive as reader.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    return archivefuzz::initialize(argc, argv);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return archivefuzz::run<pf::BZ2Archive>(data, size);
}
