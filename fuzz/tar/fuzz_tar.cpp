// The tar reader on arbitrary bytes.
#include "archivefuzz.h"

#include "filesystems/archive/tararchive.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    return archivefuzz::initialize(argc, argv);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The shared harness gets its reader as a template argument; this type alone ties it to tar.
    return archivefuzz::run<pf::TARArchive>(data, size);
}
