#pragma once
// Qt's seeded string hash (every QHash<QString, ...> look-up) returns with the upper halves of
// the wide vector registers still in use. On some processors every later SSE instruction that
// writes a register then also waits for that register's previous value, which chains
// operations that are otherwise independent: a moving average over 20,000 bars ran 2.5 times
// slower right after one look-up. Code that looks names up and then loops over numbers clears
// the upper halves between the two.

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace corvane {

#if defined(__x86_64__) || defined(__i386__)
namespace detail {
__attribute__((target("avx"))) inline void ZeroUpperHalves() {
    _mm256_zeroupper();
}
inline bool HasAvx() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return has;
}
}  // namespace detail

// Ends the use of the wide registers' upper halves (nothing on a processor without them).
inline void ClearUpperVectorHalves() {
    if (detail::HasAvx()) detail::ZeroUpperHalves();
}
#else
inline void ClearUpperVectorHalves() {}
#endif

}  // namespace corvane
