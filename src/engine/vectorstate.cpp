#include "engine/vectorstate.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace {

// Only this function may use AVX: the instruction faults on a CPU without it.
__attribute__((target("avx"))) void ZeroUpperHalves() { _mm256_zeroupper(); }

} // namespace

void ClearUpperVectorState()
{
    if (__builtin_cpu_supports("avx"))
        ZeroUpperHalves();
}
#else
void ClearUpperVectorState() {}
#endif
