#include "solver/LibmPow.h"

#include <dlfcn.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__GLIBC__) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QUON_POWERS_OF_TEN_WIDE 1
#endif

namespace quon {

namespace {

double StdPow(double x, double y) {
  return std::pow(x, y);
}

PowFunction Find() {
#if defined(__GLIBC__) && defined(__x86_64__)
  // glibc keeps the function its wrapper calls under the name it had for
  // callers that wanted no errno (with the version of x86-64's first such
  // glibc); it is bound here by that name and version.
  if (void* f = ::dlvsym(RTLD_DEFAULT, "__pow_finite", "GLIBC_2.15"))
    return reinterpret_cast<PowFunction>(f);
#endif
  return StdPow;
}

}  // namespace

PowFunction LibmPow() {
  static const PowFunction found = Find();
  return found;
}

namespace {

void PowersOfTenLibm(const double* x, double* out, int n) {
  const PowFunction power = LibmPow();
  for (int i = 0; i < n; ++i) out[i] = power(10.0, x[i]);
}

#if defined(QUON_POWERS_OF_TEN_WIDE)

// The power function of glibc for x86-64 with fused multiply-add forms
// x^y as exp(y log x), log x as a sum hi + lo and the exponential as
// 2^(k/128) exp(r). For x = 10 the logarithm is a constant (taken from that
// function: its hi is the double nearest ln 10, its lo a shorter tail).
// The exponential's operations, with their constants and table, are
// repeated here in lanes, each rounded as there, so each lane gets the
// bits the function would return. Lanes these operations do not cover
// (|y ln 10| below 2^-54 or from 512 up, except results from 2^-1022 to
// 10^-222) go to the function itself.
constexpr uint64_t kLn10Hi = 0x40026bb1bbb55516;
constexpr uint64_t kLn10Lo = 0xbcaf48ad48200000;
constexpr uint64_t kInvLn2N = 0x40671547652b82fe;    // 128 / ln 2
constexpr uint64_t kNegLn2HiN = 0xbf762e42fefa0000;  // -ln 2 / 128, leading bits
constexpr uint64_t kNegLn2LoN = 0xbd0cf79abc9e3b3a;  // and the rest
constexpr uint64_t kC2 = 0x3fdffffffffffdbd;         // exp(r) - 1 - r, its polynomial
constexpr uint64_t kC3 = 0x3fc555555555543c;
constexpr uint64_t kC4 = 0x3fa55555cf172b91;
constexpr uint64_t kC5 = 0x3f81111167a4d017;
constexpr uint64_t kShift = 0x4338000000000000;  // 1.5 2^52: rounds to an integer
constexpr uint64_t kTwoToMinus1022 = 0x0010000000000000;
// For k = 0..127: the relative tail of 2^(k/128) beyond the double nearest
// it, and that double less k 2^45 (the exponent's share of k).
alignas(64) constexpr uint64_t kExp2Table[256] = {
    0x0000000000000000, 0x3ff0000000000000, 0x3c9b3b4f1a88bf6e, 0x3feff63da9fb3335,
    0xbc7160139cd8dc5d, 0x3fefec9a3e778061, 0xbc905e7a108766d1, 0x3fefe315e86e7f85,
    0x3c8cd2523567f613, 0x3fefd9b0d3158574, 0xbc8bce8023f98efa, 0x3fefd06b29ddf6de,
    0x3c60f74e61e6c861, 0x3fefc74518759bc8, 0x3c90a3e45b33d399, 0x3fefbe3ecac6f383,
    0x3c979aa65d837b6d, 0x3fefb5586cf9890f, 0x3c8eb51a92fdeffc, 0x3fefac922b7247f7,
    0x3c3ebe3d702f9cd1, 0x3fefa3ec32d3d1a2, 0xbc6a033489906e0b, 0x3fef9b66affed31b,
    0xbc9556522a2fbd0e, 0x3fef9301d0125b51, 0xbc5080ef8c4eea55, 0x3fef8abdc06c31cc,
    0xbc91c923b9d5f416, 0x3fef829aaea92de0, 0x3c80d3e3e95c55af, 0x3fef7a98c8a58e51,
    0xbc801b15eaa59348, 0x3fef72b83c7d517b, 0xbc8f1ff055de323d, 0x3fef6af9388c8dea,
    0x3c8b898c3f1353bf, 0x3fef635beb6fcb75, 0xbc96d99c7611eb26, 0x3fef5be084045cd4,
    0x3c9aecf73e3a2f60, 0x3fef54873168b9aa, 0xbc8fe782cb86389d, 0x3fef4d5022fcd91d,
    0x3c8a6f4144a6c38d, 0x3fef463b88628cd6, 0x3c807a05b0e4047d, 0x3fef3f49917ddc96,
    0x3c968efde3a8a894, 0x3fef387a6e756238, 0x3c875e18f274487d, 0x3fef31ce4fb2a63f,
    0x3c80472b981fe7f2, 0x3fef2b4565e27cdd, 0xbc96b87b3f71085e, 0x3fef24dfe1f56381,
    0x3c82f7e16d09ab31, 0x3fef1e9df51fdee1, 0xbc3d219b1a6fbffa, 0x3fef187fd0dad990,
    0x3c8b3782720c0ab4, 0x3fef1285a6e4030b, 0x3c6e149289cecb8f, 0x3fef0cafa93e2f56,
    0x3c834d754db0abb6, 0x3fef06fe0a31b715, 0x3c864201e2ac744c, 0x3fef0170fc4cd831,
    0x3c8fdd395dd3f84a, 0x3feefc08b26416ff, 0xbc86a3803b8e5b04, 0x3feef6c55f929ff1,
    0xbc924aedcc4b5068, 0x3feef1a7373aa9cb, 0xbc9907f81b512d8e, 0x3feeecae6d05d866,
    0xbc71d1e83e9436d2, 0x3feee7db34e59ff7, 0xbc991919b3ce1b15, 0x3feee32dc313a8e5,
    0x3c859f48a72a4c6d, 0x3feedea64c123422, 0xbc9312607a28698a, 0x3feeda4504ac801c,
    0xbc58a78f4817895b, 0x3feed60a21f72e2a, 0xbc7c2c9b67499a1b, 0x3feed1f5d950a897,
    0x3c4363ed60c2ac11, 0x3feece086061892d, 0x3c9666093b0664ef, 0x3feeca41ed1d0057,
    0x3c6ecce1daa10379, 0x3feec6a2b5c13cd0, 0x3c93ff8e3f0f1230, 0x3feec32af0d7d3de,
    0x3c7690cebb7aafb0, 0x3feebfdad5362a27, 0x3c931dbdeb54e077, 0x3feebcb299fddd0d,
    0xbc8f94340071a38e, 0x3feeb9b2769d2ca7, 0xbc87deccdc93a349, 0x3feeb6daa2cf6642,
    0xbc78dec6bd0f385f, 0x3feeb42b569d4f82, 0xbc861246ec7b5cf6, 0x3feeb1a4ca5d920f,
    0x3c93350518fdd78e, 0x3feeaf4736b527da, 0x3c7b98b72f8a9b05, 0x3feead12d497c7fd,
    0x3c9063e1e21c5409, 0x3feeab07dd485429, 0x3c34c7855019c6ea, 0x3feea9268a5946b7,
    0x3c9432e62b64c035, 0x3feea76f15ad2148, 0xbc8ce44a6199769f, 0x3feea5e1b976dc09,
    0xbc8c33c53bef4da8, 0x3feea47eb03a5585, 0xbc845378892be9ae, 0x3feea34634ccc320,
    0xbc93cedd78565858, 0x3feea23882552225, 0x3c5710aa807e1964, 0x3feea155d44ca973,
    0xbc93b3efbf5e2228, 0x3feea09e667f3bcd, 0xbc6a12ad8734b982, 0x3feea012750bdabf,
    0xbc6367efb86da9ee, 0x3fee9fb23c651a2f, 0xbc80dc3d54e08851, 0x3fee9f7df9519484,
    0xbc781f647e5a3ecf, 0x3fee9f75e8ec5f74, 0xbc86ee4ac08b7db0, 0x3fee9f9a48a58174,
    0xbc8619321e55e68a, 0x3fee9feb564267c9, 0x3c909ccb5e09d4d3, 0x3feea0694fde5d3f,
    0xbc7b32dcb94da51d, 0x3feea11473eb0187, 0x3c94ecfd5467c06b, 0x3feea1ed0130c132,
    0x3c65ebe1abd66c55, 0x3feea2f336cf4e62, 0xbc88a1c52fb3cf42, 0x3feea427543e1a12,
    0xbc9369b6f13b3734, 0x3feea589994cce13, 0xbc805e843a19ff1e, 0x3feea71a4623c7ad,
    0xbc94d450d872576e, 0x3feea8d99b4492ed, 0x3c90ad675b0e8a00, 0x3feeaac7d98a6699,
    0x3c8db72fc1f0eab4, 0x3feeace5422aa0db, 0xbc65b6609cc5e7ff, 0x3feeaf3216b5448c,
    0x3c7bf68359f35f44, 0x3feeb1ae99157736, 0xbc93091fa71e3d83, 0x3feeb45b0b91ffc6,
    0xbc5da9b88b6c1e29, 0x3feeb737b0cdc5e5, 0xbc6c23f97c90b959, 0x3feeba44cbc8520f,
    0xbc92434322f4f9aa, 0x3feebd829fde4e50, 0xbc85ca6cd7668e4b, 0x3feec0f170ca07ba,
    0x3c71affc2b91ce27, 0x3feec49182a3f090, 0x3c6dd235e10a73bb, 0x3feec86319e32323,
    0xbc87c50422622263, 0x3feecc667b5de565, 0x3c8b1c86e3e231d5, 0x3feed09bec4a2d33,
    0xbc91bbd1d3bcbb15, 0x3feed503b23e255d, 0x3c90cc319cee31d2, 0x3feed99e1330b358,
    0x3c8469846e735ab3, 0x3feede6b5579fdbf, 0xbc82dfcd978e9db4, 0x3feee36bbfd3f37a,
    0x3c8c1a7792cb3387, 0x3feee89f995ad3ad, 0xbc907b8f4ad1d9fa, 0x3feeee07298db666,
    0xbc55c3d956dcaeba, 0x3feef3a2b84f15fb, 0xbc90a40e3da6f640, 0x3feef9728de5593a,
    0xbc68d6f438ad9334, 0x3feeff76f2fb5e47, 0xbc91eee26b588a35, 0x3fef05b030a1064a,
    0x3c74ffd70a5fddcd, 0x3fef0c1e904bc1d2, 0xbc91bdfbfa9298ac, 0x3fef12c25bd71e09,
    0x3c736eae30af0cb3, 0x3fef199bdd85529c, 0x3c8ee3325c9ffd94, 0x3fef20ab5fffd07a,
    0x3c84e08fd10959ac, 0x3fef27f12e57d14b, 0x3c63cdaf384e1a67, 0x3fef2f6d9406e7b5,
    0x3c676b2c6c921968, 0x3fef3720dcef9069, 0xbc808a1883ccb5d2, 0x3fef3f0b555dc3fa,
    0xbc8fad5d3ffffa6f, 0x3fef472d4a07897c, 0xbc900dae3875a949, 0x3fef4f87080d89f2,
    0x3c74a385a63d07a7, 0x3fef5818dcfba487, 0xbc82919e2040220f, 0x3fef60e316c98398,
    0x3c8e5a50d5c192ac, 0x3fef69e603db3285, 0x3c843a59ac016b4b, 0x3fef7321f301b460,
    0xbc82d52107b43e1f, 0x3fef7c97337b9b5f, 0xbc892ab93b470dc9, 0x3fef864614f5a129,
    0x3c74b604603a88d3, 0x3fef902ee78b3ff6, 0x3c83c5ec519d7271, 0x3fef9a51fbc74c83,
    0xbc8ff7128fd391f0, 0x3fefa4afa2a490da, 0xbc8dae98e223747d, 0x3fefaf482d8e67f1,
    0x3c8ec3bc41aa2008, 0x3fefba1bee615a27, 0x3c842b94c3a9eb32, 0x3fefc52b376bba97,
    0x3c8a64a931d185ee, 0x3fefd0765b6e4540, 0xbc8e37bae43be3ed, 0x3fefdbfdad9cbe14,
    0x3c77893b4d91cd9d, 0x3fefe7c1819e90d8, 0x3c5305c14160cc89, 0x3feff3c22b8f71f1,
};

// The biased exponents of |y ln 10| the main sequence covers (2^-54 up to
// 512) and the one of the scaled sequence (512 up to 1024).
constexpr int64_t kTopLow = 969, kTopSpan = 62, kTopScaled = 1032;

double Bits(uint64_t b) {
  return std::bit_cast<double>(b);
}

// GCC 12's AVX-512 shifts and gathers start from an "undefined" register
// it then warns about; nothing reads it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// One group of eight lanes, the first `count` of them wanted.
__attribute__((target("avx512f"), always_inline)) inline void Group512(const double* in,
                                                                       double* res, int count,
                                                                       PowFunction power) {
  const __m512d hi = _mm512_set1_pd(Bits(kLn10Hi)), lo = _mm512_set1_pd(Bits(kLn10Lo));
  const __m512d inv = _mm512_set1_pd(Bits(kInvLn2N)), shift = _mm512_set1_pd(Bits(kShift));
  const __m512d nhi = _mm512_set1_pd(Bits(kNegLn2HiN)), nlo = _mm512_set1_pd(Bits(kNegLn2LoN));
  const __m512d c2 = _mm512_set1_pd(Bits(kC2)), c3 = _mm512_set1_pd(Bits(kC3));
  const __m512d c4 = _mm512_set1_pd(Bits(kC4)), c5 = _mm512_set1_pd(Bits(kC5));
  const __m512d tiny = _mm512_set1_pd(Bits(kTwoToMinus1022)), one = _mm512_set1_pd(1.0);
  const __m512i lanes = _mm512_set1_epi64(127), top_mask = _mm512_set1_epi64(0x7ff);
  const __m512d y = _mm512_loadu_pd(in);
  const __m512d ehi = _mm512_mul_pd(y, hi);
  const __m512d elo = _mm512_fmadd_pd(y, lo, _mm512_fmsub_pd(hi, y, ehi));
  const __m512i top = _mm512_and_si512(_mm512_srli_epi64(_mm512_castpd_si512(ehi), 52), top_mask);
  const __m512d kz = _mm512_fmadd_pd(ehi, inv, shift);
  const __m512i ki = _mm512_castpd_si512(kz);
  const __m512d kd = _mm512_sub_pd(kz, shift);
  __m512d r = _mm512_fmadd_pd(kd, nhi, ehi);
  r = _mm512_fmadd_pd(kd, nlo, r);
  const __m512i idx = _mm512_slli_epi64(_mm512_and_si512(ki, lanes), 1);
  const __m512d tail = _mm512_castsi512_pd(_mm512_i64gather_epi64(idx, kExp2Table, 8));
  const __m512i sbits =
      _mm512_add_epi64(_mm512_i64gather_epi64(idx, kExp2Table + 1, 8), _mm512_slli_epi64(ki, 45));
  r = _mm512_add_pd(elo, r);
  const __m512d p23 = _mm512_fmadd_pd(r, c3, c2);
  const __m512d tr = _mm512_add_pd(r, tail);
  const __m512d r2 = _mm512_mul_pd(r, r);
  const __m512d p45 = _mm512_fmadd_pd(r, c5, c4);
  const __m512d s = _mm512_fmadd_pd(p23, r2, tr);
  const __m512d tmp = _mm512_fmadd_pd(p45, _mm512_mul_pd(r2, r2), s);
  const __m512d scale = _mm512_castsi512_pd(sbits);
  const __m512d main = _mm512_fmadd_pd(tmp, scale, scale);
  // The scaled sequence, for a negative k: a multiply and an add, unfused.
  const __m512d scale2 =
      _mm512_castsi512_pd(_mm512_add_epi64(sbits, _mm512_set1_epi64(int64_t{1022} << 52)));
  const __m512d y2 = _mm512_add_pd(scale2, _mm512_mul_pd(scale2, tmp));
  const __m512d scaled = _mm512_mul_pd(y2, tiny);
  const __mmask8 in_main = _mm512_cmple_epu64_mask(
      _mm512_sub_epi64(top, _mm512_set1_epi64(kTopLow)), _mm512_set1_epi64(kTopSpan));
  const __mmask8 in_scaled = _mm512_cmpeq_epi64_mask(top, _mm512_set1_epi64(kTopScaled)) &
                             _mm512_test_epi64_mask(ki, _mm512_set1_epi64(0x80000000)) &
                             _mm512_cmp_pd_mask(_mm512_abs_pd(y2), one, _CMP_GE_OQ);
  _mm512_storeu_pd(res, _mm512_mask_blend_pd(in_scaled, main, scaled));
  const unsigned rest = ~static_cast<unsigned>(in_main | in_scaled) & ((1U << count) - 1U);
  for (unsigned m = rest; m != 0; m &= m - 1) {
    const int l = std::countr_zero(m);
    res[l] = power(10.0, in[l]);
  }
}

// Eight lanes at a time; a last group of fewer goes through a padded copy.
__attribute__((target("avx512f"))) void PowersOfTen512(const double* x, double* out, int n) {
  const PowFunction power = LibmPow();
  int i = 0;
  for (; i + 8 <= n; i += 8) Group512(x + i, out + i, 8, power);
  if (i < n) {
    double in[8] = {1, 1, 1, 1, 1, 1, 1, 1}, res[8];
    std::memcpy(in, x + i, sizeof(double) * static_cast<size_t>(n - i));
    Group512(in, res, n - i, power);
    std::memcpy(out + i, res, sizeof(double) * static_cast<size_t>(n - i));
  }
}

#pragma GCC diagnostic pop

// One group of four lanes, the same sequence.
__attribute__((target("avx2,fma"), always_inline)) inline void Group256(const double* in,
                                                                        double* res, int count,
                                                                        PowFunction power) {
  const __m256d hi = _mm256_set1_pd(Bits(kLn10Hi)), lo = _mm256_set1_pd(Bits(kLn10Lo));
  const __m256d inv = _mm256_set1_pd(Bits(kInvLn2N)), shift = _mm256_set1_pd(Bits(kShift));
  const __m256d nhi = _mm256_set1_pd(Bits(kNegLn2HiN)), nlo = _mm256_set1_pd(Bits(kNegLn2LoN));
  const __m256d c2 = _mm256_set1_pd(Bits(kC2)), c3 = _mm256_set1_pd(Bits(kC3));
  const __m256d c4 = _mm256_set1_pd(Bits(kC4)), c5 = _mm256_set1_pd(Bits(kC5));
  const __m256d tiny = _mm256_set1_pd(Bits(kTwoToMinus1022)), one = _mm256_set1_pd(1.0);
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
  const __m256i lanes = _mm256_set1_epi64x(127), top_mask = _mm256_set1_epi64x(0x7ff);
  const __m256d y = _mm256_loadu_pd(in);
  const __m256d ehi = _mm256_mul_pd(y, hi);
  const __m256d elo = _mm256_fmadd_pd(y, lo, _mm256_fmsub_pd(hi, y, ehi));
  const __m256i top = _mm256_and_si256(_mm256_srli_epi64(_mm256_castpd_si256(ehi), 52), top_mask);
  const __m256d kz = _mm256_fmadd_pd(ehi, inv, shift);
  const __m256i ki = _mm256_castpd_si256(kz);
  const __m256d kd = _mm256_sub_pd(kz, shift);
  __m256d r = _mm256_fmadd_pd(kd, nhi, ehi);
  r = _mm256_fmadd_pd(kd, nlo, r);
  const __m256i idx = _mm256_slli_epi64(_mm256_and_si256(ki, lanes), 1);
  const auto* table = reinterpret_cast<const long long*>(kExp2Table);
  const __m256d tail = _mm256_castsi256_pd(_mm256_i64gather_epi64(table, idx, 8));
  const __m256i sbits =
      _mm256_add_epi64(_mm256_i64gather_epi64(table + 1, idx, 8), _mm256_slli_epi64(ki, 45));
  r = _mm256_add_pd(elo, r);
  const __m256d p23 = _mm256_fmadd_pd(r, c3, c2);
  const __m256d tr = _mm256_add_pd(r, tail);
  const __m256d r2 = _mm256_mul_pd(r, r);
  const __m256d p45 = _mm256_fmadd_pd(r, c5, c4);
  const __m256d s = _mm256_fmadd_pd(p23, r2, tr);
  const __m256d tmp = _mm256_fmadd_pd(p45, _mm256_mul_pd(r2, r2), s);
  const __m256d scale = _mm256_castsi256_pd(sbits);
  const __m256d main = _mm256_fmadd_pd(tmp, scale, scale);
  const __m256d scale2 =
      _mm256_castsi256_pd(_mm256_add_epi64(sbits, _mm256_set1_epi64x(int64_t{1022} << 52)));
  const __m256d y2 = _mm256_add_pd(scale2, _mm256_mul_pd(scale2, tmp));
  const __m256d scaled = _mm256_mul_pd(y2, tiny);
  const __m256i from_low = _mm256_sub_epi64(top, _mm256_set1_epi64x(kTopLow));
  const __m256i in_main = _mm256_andnot_si256(
      _mm256_or_si256(_mm256_cmpgt_epi64(from_low, _mm256_set1_epi64x(kTopSpan)),
                      _mm256_cmpgt_epi64(_mm256_setzero_si256(), from_low)),
      _mm256_set1_epi64x(-1));
  const __m256i negative_k = _mm256_cmpeq_epi64(
      _mm256_and_si256(ki, _mm256_set1_epi64x(0x80000000)), _mm256_set1_epi64x(0x80000000));
  const __m256d in_scaled =
      _mm256_and_pd(_mm256_castsi256_pd(_mm256_and_si256(
                        _mm256_cmpeq_epi64(top, _mm256_set1_epi64x(kTopScaled)), negative_k)),
                    _mm256_cmp_pd(_mm256_and_pd(y2, magnitude), one, _CMP_GE_OQ));
  _mm256_storeu_pd(res, _mm256_blendv_pd(main, scaled, in_scaled));
  const unsigned covered = static_cast<unsigned>(
      _mm256_movemask_pd(_mm256_or_pd(_mm256_castsi256_pd(in_main), in_scaled)));
  const unsigned rest = ~covered & ((1U << count) - 1U);
  for (unsigned m = rest; m != 0; m &= m - 1) {
    const int l = std::countr_zero(m);
    res[l] = power(10.0, in[l]);
  }
}

// Four lanes at a time; a last group of fewer goes through a padded copy.
__attribute__((target("avx2,fma"))) void PowersOfTen256(const double* x, double* out, int n) {
  const PowFunction power = LibmPow();
  int i = 0;
  for (; i + 4 <= n; i += 4) Group256(x + i, out + i, 4, power);
  if (i < n) {
    double in[4] = {1, 1, 1, 1}, res[4];
    std::memcpy(in, x + i, sizeof(double) * static_cast<size_t>(n - i));
    Group256(in, res, n - i, power);
    std::memcpy(out + i, res, sizeof(double) * static_cast<size_t>(n - i));
  }
}

#endif  // QUON_POWERS_OF_TEN_WIDE

using PowersFunction = void (*)(const double*, double*, int);

PowersFunction WayOf(PowersOfTenWay way) {
  switch (way) {
#if defined(QUON_POWERS_OF_TEN_WIDE)
    case PowersOfTenWay::kAvx512:
      return PowersOfTen512;
    case PowersOfTenWay::kAvx2:
      return PowersOfTen256;
#endif
    default:
      return PowersOfTenLibm;
  }
}

// A way in lanes is taken only where the power function it follows is the
// one in use: on a processor with AVX2 and fused multiply-add (where glibc
// takes that build of it), and when it gives the same bits as the function
// over a sample of the exponents (every kind of lane, at random and at
// whole numbers), which a C library with another power function fails.
bool SameAsLibm(PowersOfTenWay way) {
  constexpr int kSample = 384;
  double x[kSample];
  uint64_t state = 0x9e3779b97f4a7c15ULL;
  int n = 0;
  for (int e = -310; e <= 230 && n < kSample; e += 9) x[n++] = e;
  const double edges[] = {0.0,     -0.0,   1e-17,  -1e-17, 222.38, 222.42, -222.38,
                          -222.42, -300.0, -307.6, -307.7, -323.0, 308.0,  309.0};
  for (const double e : edges) x[n++] = e;
  while (n < kSample) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    x[n++] = -320.0 + 560.0 * static_cast<double>(state >> 11) * 0x1p-53;
  }
  double got[kSample], want[kSample];
  WayOf(way)(x, got, kSample);
  PowersOfTenLibm(x, want, kSample);
  return std::memcmp(got, want, sizeof got) == 0;
}

PowersOfTenWay Choose() {
#if defined(QUON_POWERS_OF_TEN_WIDE)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
    const PowersOfTenWay way =
        __builtin_cpu_supports("avx512f") ? PowersOfTenWay::kAvx512 : PowersOfTenWay::kAvx2;
    if (SameAsLibm(way)) return way;
  }
#endif
  return PowersOfTenWay::kLibm;
}

}  // namespace

PowersOfTenWay PowersOfTenTaken() {
  static const PowersOfTenWay way = Choose();
  return way;
}

void PowersOfTen(const double* x, double* out, int n) {
  static const PowersFunction f = WayOf(PowersOfTenTaken());
  f(x, out, n);
}

void PowersOfTenBy(PowersOfTenWay way, const double* x, double* out, int n) {
  WayOf(way)(x, out, n);
}

}  // namespace quon
