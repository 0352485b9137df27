#pragma once
// Run-time choice of the vector width for the FFT and the partition products: the library is built
// for the baseline x86-64 instruction set, and the hot loops are compiled a second time for AVX2,
// taken when the processor has it. Both builds do the same IEEE operations in the same order (no
// fused multiply-add), so they give bit-identical results. Stateless; any thread.

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
 #define OSV_WIDE_VECTORS 1
 #define OSV_WIDE_TARGET __attribute__ ((target ("avx2")))
 #define OSV_ALWAYS_INLINE inline __attribute__ ((always_inline))
#else
 #define OSV_WIDE_VECTORS 0
 #define OSV_WIDE_TARGET
 #define OSV_ALWAYS_INLINE inline
#endif

namespace osv
{
// True when the AVX2 build of the hot loops can run here.
inline bool wideVectorsAvailable() noexcept
{
#if OSV_WIDE_VECTORS
    static const bool available = __builtin_cpu_supports ("avx2");
    return available;
#else
    return false;
#endif
}
} // namespace osv
