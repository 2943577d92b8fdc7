// The zip reader on arbitrary bytes.
#include "archivefuzz.h"

#include "filesystems/archive/ziparchive.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    return archivefuzz::initialize(argc, argv);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Same harness as the tar target; only the reader type given as template argument differs
    // here.
    return archivefuzz::run<pf::ZIPArchive>(data, size);
}
