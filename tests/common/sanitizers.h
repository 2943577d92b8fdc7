#pragma once
// Waits in the tests are sized for the plain build. Under the sanitizers a
// first use (image plug-ins, the MIME database) runs several times slower;
// the ctest limits are scaled by the same factor in cmake/Paneflux.cmake.
namespace pftest {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr int sanitizerSlowdown = 3;
#else
inline constexpr int sanitizerSlowdown = 1;
#endif

constexpr int scaledTimeout(int ms)
{
    return ms * sanitizerSlowdown;
}

} // namespace pftest
