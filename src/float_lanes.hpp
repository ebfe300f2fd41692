// The widest float vector the build targets, with the few operations the kernels use.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace brenmar_tovask::lanes {

// `madd(a, b, c)` is a · b + c, fused where the CPU has a fused multiply-add and rounded twice
// otherwise; `scalar_madd` rounds exactly like one of its lanes.
// `before(v, t)` has bit l set when lane l of v is NaN or below lane l of t: !(v >= t).
#if defined(__AVX512F__)
inline constexpr std::uint64_t kWidth = 16;
using Floats = __m512;
inline Floats zero() { return _mm512_setzero_ps(); }
inline Floats load(const float* p) { return _mm512_loadu_ps(p); }
inline void store(float* p, Floats v) { _mm512_storeu_ps(p, v); }
inline Floats broadcast(float x) { return _mm512_set1_ps(x); }
inline Floats add(Floats a, Floats b) { return _mm512_add_ps(a, b); }
inline Floats sub(Floats a, Floats b) { return _mm512_sub_ps(a, b); }
inline Floats madd(Floats a, Floats b, Floats c) { return _mm512_fmadd_ps(a, b, c); }
inline std::uint32_t before(Floats v, Floats t) { return _mm512_cmp_ps_mask(v, t, _CMP_NGE_UQ); }
#elif defined(__AVX__)
inline constexpr std::uint64_t kWidth = 8;
using Floats = __m256;
inline Floats zero() { return _mm256_setzero_ps(); }
inline Floats load(const float* p) { return _mm256_loadu_ps(p); }
inline void store(float* p, Floats v) { _mm256_storeu_ps(p, v); }
inline Floats broadcast(float x) { return _mm256_set1_ps(x); }
inline Floats add(Floats a, Floats b) { return _mm256_add_ps(a, b); }
inline Floats sub(Floats a, Floats b) { return _mm256_sub_ps(a, b); }
#if defined(__FMA__)
inline Floats madd(Floats a, Floats b, Floats c) { return _mm256_fmadd_ps(a, b, c); }
#else
inline Floats madd(Floats a, Floats b, Floats c) { return _mm256_add_ps(_mm256_mul_ps(a, b), c); }
#endif
inline std::uint32_t before(Floats v, Floats t) {
  return std::uint32_t(_mm256_movemask_ps(_mm256_cmp_ps(v, t, _CMP_NGE_UQ)));
}
#elif defined(__SSE2__)
inline constexpr std::uint64_t kWidth = 4;
using Floats = __m128;
inline Floats zero() { return _mm_setzero_ps(); }
inline Floats load(const float* p) { return _mm_loadu_ps(p); }
inline void store(float* p, Floats v) { _mm_storeu_ps(p, v); }
inline Floats broadcast(float x) { return _mm_set1_ps(x); }
inline Floats add(Floats a, Floats b) { return _mm_add_ps(a, b); }
inline Floats sub(Floats a, Floats b) { return _mm_sub_ps(a, b); }
inline Floats madd(Floats a, Floats b, Floats c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }
inline std::uint32_t before(Floats v, Floats t) {
  return std::uint32_t(_mm_movemask_ps(_mm_cmpnge_ps(v, t)));
}
#else
inline constexpr std::uint64_t kWidth = 1;
using Floats = float;
inline Floats zero() { return 0.0f; }
inline Floats load(const float* p) { return *p; }
inline void store(float* p, Floats v) { *p = v; }
inline Floats broadcast(float x) { return x; }
inline Floats add(Floats a, Floats b) { return a + b; }
inline Floats sub(Floats a, Floats b) { return a - b; }
inline Floats madd(Floats a, Floats b, Floats c) { return a * b + c; }
inline std::uint32_t before(Floats v, Floats t) { return !(v >= t); }
#endif

inline float scalar_madd(float a, float b, float c) {
#if defined(__AVX512F__) || (defined(__AVX__) && defined(__FMA__))
  return std::fma(a, b, c);
#else
  return a * b + c;
#endif
}

}  // namespace brenmar_tovask::lanes
