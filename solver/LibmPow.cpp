/*
 * Computes whole arrays of powers of ten and of common logarithms in vector lanes, with the
 * results held to the bits of the C library's scalar functions. A call to PowersOfTen or
 * CommonLogs goes through a function pointer settled at the first call: Choose looks at the
 * processor, runs the lane version against the scalar one over a fixed sample, and keeps the
 * scalar loop if a single bit differs. The lane versions work through InGroups, which cuts the
 * array into groups of eight or four and pads the last one. Inside a group, lanes outside the
 * range of the repeated operations are recomputed one by one by the library function. The shared
 * state is the constant tables and the function-local statics that hold the choices, so no set-up
 * call is needed. Powers and logarithms are chosen independently of each other.
 */
#include "solver/LibmPow.h"

#include <dlfcn.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "solver/WideLoops.h"

#if defined(__GLIBC__) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Switches on the lane code below. Without it PowersWay and LogsWay know only the scalar loops and
// Choose returns kLibm, so the public functions still work, one element at a time.
#define QUON_POWERS_OF_TEN_WIDE 1
#endif

namespace quon {

namespace {

// std::pow is overloaded, so its address does not name one function. This wrapper has the one
// signature that PowFunction needs.
double StdPow(double x, double y) {
  return std::pow(x, y);
}

// Looks among the libraries already loaded. dlvsym gives null when that name and version are
// absent, and then the ordinary std::pow is used through StdPow.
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

// The lookup runs once, at the first call, and the language makes that initialisation thread-safe.
// Both the scalar loop and the leftover lanes of the wide groups take the function from here, so
// they cannot disagree about which one is followed.
PowFunction LibmPow() {
  static const PowFunction found = Find();
  return found;
}

namespace {

// Serves both as the fallback way and as the reference against which PowersSameAsLibm judges the
// lanes.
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
// The sign bit is set: hi lies slightly above ln 10 and this tail brings the sum back down.
constexpr uint64_t kLn10Lo = 0xbcaf48ad48200000;
// Turns y ln 10 into a count of steps of 1/128 of a power of two, one step for each pair in
// kExp2Table.
constexpr uint64_t kInvLn2N = 0x40671547652b82fe;    // 128 / ln 2
// ln 2 / 128 is held in two parts because one double is not exact enough: the first reduction step
// cancels most of y ln 10, and the second brings in the digits the first part lacks.
constexpr uint64_t kNegLn2HiN = 0xbf762e42fefa0000;  // -ln 2 / 128, leading bits
constexpr uint64_t kNegLn2LoN = 0xbd0cf79abc9e3b3a;  // and the rest
// These lie close to 1/2, 1/6, 1/24 and 1/120, the coefficients of the exponential series, but are
// not equal to them. Putting in the plain fractions would change last bits and lose the agreement
// with the library.
constexpr uint64_t kC2 = 0x3fdffffffffffdbd;         // exp(r) - 1 - r, its polynomial
constexpr uint64_t kC3 = 0x3fc555555555543c;
constexpr uint64_t kC4 = 0x3fa55555cf172b91;
constexpr uint64_t kC5 = 0x3f81111167a4d017;
// At this size one unit in the last place is 1, so adding it drops the fraction of a small number
// and leaves the integer in the low bits. The factor 1.5 leaves room for negative integers, whose
// sum still stays between 2^52 and 2^53.
constexpr uint64_t kShift = 0x4338000000000000;  // 1.5 2^52: rounds to an integer
// Smallest normal double. The scaled sequence forms its result 2^1022 times too large and
// multiplies by this at the end.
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

// Reinterprets the pattern, it does not convert the number: 0x3ff0000000000000 becomes 1.0.
// Constants kept as patterns carry every bit as given.
double Bits(uint64_t b) {
  return std::bit_cast<double>(b);
}

// A double and an integer of the given bits in every lane.
__attribute__((target("avx512f"), always_inline)) inline __m512d D8(uint64_t b) {
  // An always_inline function with a target attribute can be inlined only into a caller built for
  // those instructions, so the lane functions that use these helpers carry the same target.
  return _mm512_set1_pd(Bits(b));
}
__attribute__((target("avx512f"), always_inline)) inline __m512i I8(uint64_t b) {
  return _mm512_set1_epi64(static_cast<int64_t>(b));
}
__attribute__((target("avx2,fma"), always_inline)) inline __m256d D4(uint64_t b) {
  return _mm256_set1_pd(Bits(b));
}
// For whole-number masks and exponent offsets; D4 is the one to use where the same pattern is
// meant as a double.
__attribute__((target("avx2,fma"), always_inline)) inline __m256i I4(uint64_t b) {
  return _mm256_set1_epi64x(static_cast<int64_t>(b));
}
// Unsigned a <= b in each 64-bit lane, from the signed comparison.
__attribute__((target("avx2,fma"), always_inline)) inline __m256i AtMost4(__m256i a, __m256i b) {
  // AVX2 compares 64-bit lanes only as signed numbers. Flipping the top bit of both sides maps the
  // unsigned order onto the signed one, and the outer xor turns a > b into its opposite. A
  // difference that wrapped below zero, such as 2^64 - 1, thus counts as very large and fails the
  // test, which the range checks rely on.
  const __m256i flip = I4(0x8000000000000000);
  return _mm256_xor_si256(_mm256_cmpgt_epi64(_mm256_xor_si256(a, flip), _mm256_xor_si256(b, flip)),
                          _mm256_set1_epi64x(-1));
}

// Runs `group` over x in groups of W lanes, a last group of fewer through a
// padded copy. Built into each caller for its processor (where the group is
// made inline).
template <int W, void (*group)(const double*, double*, int)>
[[gnu::always_inline]] inline void InGroups(const double* x, double* out, int n) {
  // The arrays x and out must not overlap: a group stores all its results and then reads its input
  // again for the lanes left to the library function. With n zero or negative neither branch runs.
  int i = 0;
  // For n = 10 and W = 8 this runs once and leaves two elements; for W = 4 it runs twice and also
  // leaves two.
  for (; i + W <= n; i += W) group(x + i, out + i, W);
  if (i < n) {
    double in[W], res[W];
    // The padding must be a defined number, since the group loads all W lanes. 1.0 is an ordinary
    // argument for both the power and the logarithm.
    std::fill(in, in + W, 1.0);
    std::memcpy(in, x + i, sizeof(double) * static_cast<size_t>(n - i));
    // Passes the number of real elements, not W, so that no padding lane is sent to the scalar
    // function. The group still writes W results, which is why it gets the local array and not the
    // end of out.
    group(in, res, n - i);
    std::memcpy(out + i, res, sizeof(double) * static_cast<size_t>(n - i));
  }
}

// GCC 12's AVX-512 shifts and gathers start from an "undefined" register
// it then warns about; nothing reads it.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Powers of ten of one group of eight lanes, the first `count` of them
// wanted.
__attribute__((target("avx512f"))) inline void PowGroup512(const double* in, double* res,
                                                           int count) {
  const __m512d hi = D8(kLn10Hi), lo = D8(kLn10Lo), inv = D8(kInvLn2N), shift = D8(kShift);
  const __m512d nhi = D8(kNegLn2HiN), nlo = D8(kNegLn2LoN);
  const __m512d c2 = D8(kC2), c3 = D8(kC3), c4 = D8(kC4), c5 = D8(kC5);
  const __m512d tiny = D8(kTwoToMinus1022), one = _mm512_set1_pd(1.0);
  const __m512i lanes = I8(127), top_mask = I8(0x7ff);
  const __m512d y = _mm512_loadu_pd(in);
  // ehi + elo stands for y ln 10 to more digits than one double holds. This is the rounded leading
  // part.
  const __m512d ehi = _mm512_mul_pd(y, hi);
  // The fused subtraction hi y - ehi recovers exactly what the rounding of ehi lost, and y lo is
  // added to it. With a plain multiply and subtract the difference would come out as zero.
  const __m512d elo = _mm512_fmadd_pd(y, lo, _mm512_fmsub_pd(hi, y, ehi));
  // Biased exponent of ehi, with the sign masked away. For y = 1, ehi is about 2.30 and top is
  // 1024, which is 55 above kTopLow and so inside the main range.
  const __m512i top = _mm512_and_si512(_mm512_srli_epi64(_mm512_castpd_si512(ehi), 52), top_mask);
  // Rounds ehi 128 / ln 2 to the nearest integer k. For y = 1 the product is about 425.2, so k =
  // 425 = 3 * 128 + 41, and 10 = 2^3 2^(41/128) exp(r) with r about 0.0011.
  const __m512d kz = _mm512_fmadd_pd(ehi, inv, shift);
  // The low bits of this pattern are k in two's complement, while the high bits still belong to
  // kShift. Later steps therefore use it only through a mask or a shift that drops the high bits.
  const __m512i ki = _mm512_castpd_si512(kz);
  // The same k as a double, exact, for the reduction.
  const __m512d kd = _mm512_sub_pd(kz, shift);
  // r = ehi - k ln 2 / 128 in two fused steps, large part first. What remains is at most about ln
  // 2 / 256 in size, 0.0027, small enough for the short polynomial.
  __m512d r = _mm512_fmadd_pd(kd, nhi, ehi);
  r = _mm512_fmadd_pd(kd, nlo, r);
  // k modulo 128, doubled because the table holds pairs of tail and value. The mask also suits
  // negative k: k = -1 gives entry 127 and leaves -1 for the power of two.
  const __m512i idx = _mm512_slli_epi64(_mm512_and_si512(ki, lanes), 1);
  const __m512d tail = _mm512_castsi512_pd(_mm512_i64gather_epi64(idx, kExp2Table, 8));
  // Shifting by 45 = 52 - 7 puts k / 128 into the exponent field. The remainder falls into the
  // fraction bits, where the table entry has had just that amount taken off. For k = 425 this adds
  // 3 to the exponent and 41 * 2^45 below it, which cancels the share subtracted in entry 41. The
  // bits of kShift are shifted out at the top.
  const __m512i sbits =
      _mm512_add_epi64(_mm512_i64gather_epi64(idx, kExp2Table + 1, 8), _mm512_slli_epi64(ki, 45));
  // The small part of y ln 10 joins only after the reduction has cancelled the large part; added
  // to ehi beforehand it would mostly be rounded away.
  r = _mm512_add_pd(elo, r);
  // From here to tmp the sum is r + tail + r^2 (c2 + c3 r) + r^4 (c4 + c5 r), that is exp(r) - 1
  // with the correction of the table value. The grouping is part of the result: another order of
  // the same terms can round differently.
  const __m512d p23 = _mm512_fmadd_pd(r, c3, c2);
  const __m512d tr = _mm512_add_pd(r, tail);
  const __m512d r2 = _mm512_mul_pd(r, r);
  const __m512d p45 = _mm512_fmadd_pd(r, c5, c4);
  const __m512d s = _mm512_fmadd_pd(p23, r2, tr);
  const __m512d tmp = _mm512_fmadd_pd(p45, _mm512_mul_pd(r2, r2), s);
  const __m512d scale = _mm512_castsi512_pd(sbits);
  // scale + scale tmp with a single rounding. Where the exponent would leave the range of doubles
  // this value is meaningless, and the masks below discard it.
  const __m512d main = _mm512_fmadd_pd(tmp, scale, scale);
  // The scaled sequence, for a negative k: a multiply and an add, unfused.
  const __m512d scale2 = _mm512_castsi512_pd(_mm512_add_epi64(sbits, I8(uint64_t{1022} << 52)));
  // The result times 2^1022. For y near -300 the exponent in sbits is too close to or beyond the
  // lower end to work with, and the raised one brings the sum back among ordinary numbers: 10^-300
  // appears as about 4.5e7.
  const __m512d y2 = _mm512_add_pd(scale2, _mm512_mul_pd(scale2, tmp));
  const __m512d scaled = _mm512_mul_pd(y2, tiny);
  const __mmask8 in_main =
      _mm512_cmple_epu64_mask(_mm512_sub_epi64(top, I8(kTopLow)), I8(kTopSpan));
  // Three conditions: |y ln 10| lies in [512, 1024), k is negative (bit 31 of ki is its sign, as k
  // is far smaller than 2^31), and y2 is at least 1, so that the product with 2^-1022 is still a
  // normal number. For y = -308, y2 is about 0.45 and the lane goes to the library, which rounds
  // subnormal results properly.
  const __mmask8 in_scaled = _mm512_cmpeq_epi64_mask(top, I8(kTopScaled)) &
                             _mm512_test_epi64_mask(ki, I8(0x80000000)) &
                             _mm512_cmp_pd_mask(_mm512_abs_pd(y2), one, _CMP_GE_OQ);
  // Writes all eight lanes, so res needs room for eight whatever count says. Lanes covered by
  // neither mask hold a passing value that the loop below replaces.
  _mm512_storeu_pd(res, _mm512_mask_blend_pd(in_scaled, main, scaled));
  // One bit for each wanted lane that neither sequence covers; with count = 2 the limit is binary
  // 11. Zero, tiny arguments, infinities, NaN and large positive arguments end up here.
  const unsigned rest = ~static_cast<unsigned>(in_main | in_scaled) & ((1U << count) - 1U);
  // m & (m - 1) clears the lowest set bit, so the loop runs once for each leftover lane and not at
  // all in the usual case of none.
  for (unsigned m = rest; m != 0; m &= m - 1) {
    const int l = std::countr_zero(m);
    res[l] = LibmPow()(10.0, in[l]);
  }
}

// Carries the target so that InGroups and the group can be built for AVX-512F here. It must be
// entered only on a processor that has those instructions; nothing inside checks.
__attribute__((target("avx512f"))) void PowersOfTen512(const double* x, double* out, int n) {
  InGroups<8, PowGroup512>(x, out, n);
}

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The same in four lanes.
__attribute__((target("avx2,fma"))) inline void PowGroup256(const double* in, double* res,
                                                            int count) {
  const __m256d hi = D4(kLn10Hi), lo = D4(kLn10Lo), inv = D4(kInvLn2N), shift = D4(kShift);
  const __m256d nhi = D4(kNegLn2HiN), nlo = D4(kNegLn2LoN);
  const __m256d c2 = D4(kC2), c3 = D4(kC3), c4 = D4(kC4), c5 = D4(kC5);
  const __m256d tiny = D4(kTwoToMinus1022), one = _mm256_set1_pd(1.0);
  // Clears the sign bit, standing in for the absolute value, which AVX2 has no instruction for in
  // doubles.
  const __m256d magnitude = _mm256_castsi256_pd(I4(0x7fffffffffffffff));
  const __m256i lanes = I4(127), top_mask = I4(0x7ff);
  const __m256d y = _mm256_loadu_pd(in);
  // Step for step the arithmetic of PowGroup512. A change to the order or the fusing of operations
  // in one has to be made in the other, or the two ways stop giving equal bits.
  const __m256d ehi = _mm256_mul_pd(y, hi);
  const __m256d elo = _mm256_fmadd_pd(y, lo, _mm256_fmsub_pd(hi, y, ehi));
  const __m256i top = _mm256_and_si256(_mm256_srli_epi64(_mm256_castpd_si256(ehi), 52), top_mask);
  const __m256d kz = _mm256_fmadd_pd(ehi, inv, shift);
  const __m256i ki = _mm256_castpd_si256(kz);
  const __m256d kd = _mm256_sub_pd(kz, shift);
  __m256d r = _mm256_fmadd_pd(kd, nhi, ehi);
  r = _mm256_fmadd_pd(kd, nlo, r);
  const __m256i idx = _mm256_slli_epi64(_mm256_and_si256(ki, lanes), 1);
  // The AVX2 gather takes a pointer to long long, and its base and index come in the opposite
  // order to the AVX-512 one.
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
  const __m256d scale2 = _mm256_castsi256_pd(_mm256_add_epi64(sbits, I4(uint64_t{1022} << 52)));
  const __m256d y2 = _mm256_add_pd(scale2, _mm256_mul_pd(scale2, tmp));
  const __m256d scaled = _mm256_mul_pd(y2, tiny);
  // One unsigned comparison tests both ends: top = 969 gives 0 and 1031 gives 62, both inside,
  // while 1032 gives 63 and 968 wraps to a huge number, both outside.
  const __m256i in_main = AtMost4(_mm256_sub_epi64(top, I4(kTopLow)), I4(kTopSpan));
  // With no mask-producing bit test in AVX2, bit 31 is isolated and compared with itself, which
  // fills the lane with ones when k is negative.
  const __m256i negative_k =
      _mm256_cmpeq_epi64(_mm256_and_si256(ki, I4(0x80000000)), I4(0x80000000));
  // The comparison is an ordered one, so a NaN in y2 counts as not covered.
  const __m256d in_scaled = _mm256_and_pd(
      _mm256_castsi256_pd(_mm256_and_si256(_mm256_cmpeq_epi64(top, I4(kTopScaled)), negative_k)),
      _mm256_cmp_pd(_mm256_and_pd(y2, magnitude), one, _CMP_GE_OQ));
  // blendv looks only at the top bit of each lane; the masks here are all ones or all zeros, so
  // either reading agrees.
  _mm256_storeu_pd(res, _mm256_blendv_pd(main, scaled, in_scaled));
  // Collects the top bit of each lane into bits 0 to 3, to match the lane numbers used by the
  // loop.
  const unsigned covered = static_cast<unsigned>(
      _mm256_movemask_pd(_mm256_or_pd(_mm256_castsi256_pd(in_main), in_scaled)));
  const unsigned rest = ~covered & ((1U << count) - 1U);
  for (unsigned m = rest; m != 0; m &= m - 1) {
    const int l = std::countr_zero(m);
    res[l] = LibmPow()(10.0, in[l]);
  }
}

// Needs AVX2 and fused multiply-add in the processor; as with the eight-lane version, the caller
// answers for that.
__attribute__((target("avx2,fma"))) void PowersOfTen256(const double* x, double* out, int n) {
  InGroups<4, PowGroup256>(x, out, n);
}

// glibc's common logarithm for x86-64: a normal positive x = m 2^k, with m
// in [1, 2) (or [0.5, 1) for a negative k, then k + 1), is
//   log10 x = (ln(m) log10(e) + k lo) + k hi,    hi + lo = log10 2,
// in operations without fused multiply-add, where ln m is glibc's natural
// logarithm of its build with it: near 1 (m within [1 - 2^-4, 1 + 0x1.09p-4))
// a polynomial in r = m - 1, elsewhere ln m = k' ln 2 + ln c + ln(z / c)
// for the table's c near z, a polynomial in r = z / c - 1. Both are repeated
// here in lanes, each operation rounded as there; lanes of a value that is
// not normal and positive go to the function itself.
constexpr uint64_t kLn2Hi = 0x3fe62e42fefa3800, kLn2Lo = 0x3d2ef35793c76730;
// Coefficients of r^2 to r^6 in that order, near -1/2, 1/3, -1/4, 1/5 and -1/6 of the series of
// ln(1 + r).
constexpr uint64_t kLogPoly[5] = {0xbfe0000000000001, 0x3fd555555551305b, 0xbfcfffffffeb4590,
                                  0x3fc999b324f10111, 0xbfc55575e506c89f};
// Coefficients of u^2 up to u^12 for u = m - 1. The longer series serves where ln m itself is
// small and the table's ln c would cancel against the rest.
constexpr uint64_t kLogPolyNear[11] = {0xbfe0000000000000, 0x3fd5555555555577, 0xbfcffffffffffdcb,
                                       0x3fc999999995dd0c, 0xbfc55555556745a7, 0x3fc24924a344de30,
                                       0xbfbfffffa4423d65, 0x3fbc7184282ad6ca, 0xbfb999eb43b068ff,
                                       0x3fb78182f7afd085, 0xbfb5521375d145cd};
constexpr uint64_t kIvLn10 = 0x3fdbcb7b1526e50e;  // log10(e)
// The high part ends in thirteen zero bits. k has at most ten, so k times the high part is exact
// and the error of the product is confined to the low part.
constexpr uint64_t kLog10Of2Hi = 0x3fd34413509f6000, kLog10Of2Lo = 0x3d59fef311f12b36;
// Splits a 53-bit number into two halves, of which the upper can be squared without rounding.
constexpr uint64_t kNearSplit = 0x41a0000000000000;  // 2^27
// Pattern of 0.6875. Values of m from 1.375 up are halved and those below 0.6875 doubled, so that
// the table has to cover only one factor of two.
constexpr uint64_t kLogOff = 0x3fe6000000000000;     // the table's intervals start here
// First pattern of the near range, that of 0.9375, and the distance to the last one inside it.
constexpr uint64_t kNearLow = 0x3fee000000000000, kNearSpan = 0x308ffffffffff;
// Smallest normal number and the distance from it to the largest finite one. Zero and subnormals
// wrap below the start, and infinity, NaN and negative numbers lie beyond the end, so one unsigned
// comparison sorts out all of them.
constexpr uint64_t kNormalLow = 0x0010000000000000, kNormalSpan = 0x7fdfffffffffffff;
// For the 128 intervals of [0x1.6p-1, 0x1.6p0): 1 / c and ln c.
alignas(64) constexpr uint64_t kLogTable[256] = {
    0x3ff734f0c3e0de9f, 0xbfd7cc7f79e69000, 0x3ff713786a2ce91f, 0xbfd76feec20d0000,
    0x3ff6f26008fab5a0, 0xbfd713e31351e000, 0x3ff6d1a61f138c7d, 0xbfd6b85b38287800,
    0x3ff6b1490bc5b4d1, 0xbfd65d5590807800, 0x3ff69147332f0cba, 0xbfd602d076180000,
    0x3ff6719f18224223, 0xbfd5a8ca86909000, 0x3ff6524f99a51ed9, 0xbfd54f4356035000,
    0x3ff63356aa8f24c4, 0xbfd4f637c36b4000, 0x3ff614b36b9ddc14, 0xbfd49da7fda85000,
    0x3ff5f66452c65c4c, 0xbfd445923989a800, 0x3ff5d867b5912c4f, 0xbfd3edf439b0b800,
    0x3ff5babccb5b90de, 0xbfd396ce448f7000, 0x3ff59d61f2d91a78, 0xbfd3401e17bda000,
    0x3ff5805612465687, 0xbfd2e9e2ef468000, 0x3ff56397cee76bd3, 0xbfd2941b3830e000,
    0x3ff54725e2a77f93, 0xbfd23ec58cda8800, 0x3ff52aff42064583, 0xbfd1e9e129279000,
    0x3ff50f22dbb2bddf, 0xbfd1956d2b48f800, 0x3ff4f38f4734ded7, 0xbfd141679ab9f800,
    0x3ff4d843cfde2840, 0xbfd0edd094ef9800, 0x3ff4bd3ec078a3c8, 0xbfd09aa518db1000,
    0x3ff4a27fc3e0258a, 0xbfd047e65263b800, 0x3ff4880524d48434, 0xbfcfeb224586f000,
    0x3ff46dce1b192d0b, 0xbfcf474a7517b000, 0x3ff453d9d3391854, 0xbfcea4443d103000,
    0x3ff43a2744b4845a, 0xbfce020d44e9b000, 0x3ff420b54115f8fb, 0xbfcd60a22977f000,
    0x3ff40782da3ef4b1, 0xbfccc00104959000, 0x3ff3ee8f5d57fe8f, 0xbfcc202956891000,
    0x3ff3d5d9a00b4ce9, 0xbfcb81178d811000, 0x3ff3bd60c010c12b, 0xbfcae2c9ccd3d000,
    0x3ff3a5242b75dab8, 0xbfca45402e129000, 0x3ff38d22cd9fd002, 0xbfc9a877681df000,
    0x3ff3755bc5847a1c, 0xbfc90c6d69483000, 0x3ff35dce49ad36e2, 0xbfc87120a645c000,
    0x3ff34679984dd440, 0xbfc7d68fb4143000, 0x3ff32f5cceffcb24, 0xbfc73cb83c627000,
    0x3ff3187775a10d49, 0xbfc6a39a9b376000, 0x3ff301c8373e3990, 0xbfc60b3154b7a000,
    0x3ff2eb4ebb95f841, 0xbfc5737d76243000, 0x3ff2d50a0219a9d1, 0xbfc4dc7b8fc23000,
    0x3ff2bef9a8b7fd2a, 0xbfc4462c51d20000, 0x3ff2a91c7a0c1bab, 0xbfc3b08abc830000,
    0x3ff293726014b530, 0xbfc31b996b490000, 0x3ff27dfa5757a1f5, 0xbfc2875490a44000,
    0x3ff268b39b1d3bbf, 0xbfc1f3b9f879a000, 0x3ff2539d838ff5bd, 0xbfc160c8252ca000,
    0x3ff23eb7aac9083b, 0xbfc0ce7f57f72000, 0x3ff22a012ba940b6, 0xbfc03cdc49fea000,
    0x3ff2157996cc4132, 0xbfbf57bdbc4b8000, 0x3ff201201dd2fc9b, 0xbfbe370896404000,
    0x3ff1ecf4494d480b, 0xbfbd17983ef94000, 0x3ff1d8f5528f6569, 0xbfbbf9674ed8a000,
    0x3ff1c52311577e7c, 0xbfbadc79202f6000, 0x3ff1b17c74cb26e9, 0xbfb9c0c3e7288000,
    0x3ff19e010c2c1ab6, 0xbfb8a646b372c000, 0x3ff18ab07bb670bd, 0xbfb78d01b3ac0000,
    0x3ff1778a25efbcb6, 0xbfb674f145380000, 0x3ff1648d354c31da, 0xbfb55e0e6d878000,
    0x3ff151b990275fdd, 0xbfb4485cdea1e000, 0x3ff13f0ea432d24c, 0xbfb333d94d6aa000,
    0x3ff12c8b7210f9da, 0xbfb22079f8c56000, 0x3ff11a3028ecb531, 0xbfb10e4698622000,
    0x3ff107fbda8434af, 0xbfaffa6c6ad20000, 0x3ff0f5ee0f4e6bb3, 0xbfadda8d4a774000,
    0x3ff0e4065d2a9fce, 0xbfabbcece4850000, 0x3ff0d244632ca521, 0xbfa9a1894012c000,
    0x3ff0c0a77ce2981a, 0xbfa788583302c000, 0x3ff0af2f83c636d1, 0xbfa5715e67d68000,
    0x3ff09ddb98a01339, 0xbfa35c8a49658000, 0x3ff08cabaf52e7df, 0xbfa149e364154000,
    0x3ff07b9f2f4e28fb, 0xbf9e72c082eb8000, 0x3ff06ab58c358f19, 0xbf9a55f152528000,
    0x3ff059eea5ecf92c, 0xbf963d62cf818000, 0x3ff04949cdd12c90, 0xbf9228fb8caa0000,
    0x3ff038c6c6f0ada9, 0xbf8c317b20f90000, 0x3ff02865137932a9, 0xbf8419355daa0000,
    0x3ff0182427ea7348, 0xbf781203c2ec0000, 0x3ff008040614b195, 0xbf60040979240000,
    0x3fefe01ff726fa1a, 0x3f6feff384900000, 0x3fefa11cc261ea74, 0x3f87dc41353d0000,
    0x3fef6310b081992e, 0x3f93cea3c4c28000, 0x3fef25f63ceeadcd, 0x3f9b9fc114890000,
    0x3feee9c8039113e7, 0x3fa1b0d8ce110000, 0x3feeae8078cbb1ab, 0x3fa58a5bd001c000,
    0x3fee741aa29d0c9b, 0x3fa95c8340d88000, 0x3fee3a91830a99b5, 0x3fad276aef578000,
    0x3fee01e009609a56, 0x3fb07598e598c000, 0x3fedca01e577bb98, 0x3fb253f5e30d2000,
    0x3fed92f20b7c9103, 0x3fb42edd8b380000, 0x3fed5cac66fb5cce, 0x3fb606598757c000,
    0x3fed272caa5ede9d, 0x3fb7da76356a0000, 0x3fecf26e3e6b2ccd, 0x3fb9ab434e1c6000,
    0x3fecbe6da2a77902, 0x3fbb78c7bb0d6000, 0x3fec8b266d37086d, 0x3fbd431332e72000,
    0x3fec5894bd5d5804, 0x3fbf0a3171de6000, 0x3fec26b533bb9f8c, 0x3fc067152b914000,
    0x3febf583eeece73f, 0x3fc147858292b000, 0x3febc4fd75db96c1, 0x3fc2266ecdca3000,
    0x3feb951e0c864a28, 0x3fc303d7a6c55000, 0x3feb65e2c5ef3e2c, 0x3fc3dfc33c331000,
    0x3feb374867c9888b, 0x3fc4ba366b7a8000, 0x3feb094b211d304a, 0x3fc5933928d1f000,
    0x3feadbe885f2ef7e, 0x3fc66acd2418f000, 0x3feaaf1d31603da2, 0x3fc740f8ec669000,
    0x3fea82e63fd358a7, 0x3fc815c0f51af000, 0x3fea5740ef09738b, 0x3fc8e92954f68000,
    0x3fea2c2a90ab4b27, 0x3fc9bb3602f84000, 0x3fea01a01393f2d1, 0x3fca8bed1c2c0000,
    0x3fe9d79f24db3c1b, 0x3fcb5b515c01d000, 0x3fe9ae2505c7b190, 0x3fcc2967ccbcc000,
    0x3fe9852ef297ce2f, 0x3fccf635d5486000, 0x3fe95cbaeea44b75, 0x3fcdc1bd3446c000,
    0x3fe934c69de74838, 0x3fce8c01b8cfe000, 0x3fe90d4f2f6752e6, 0x3fcf5509c0179000,
    0x3fe8e6528effd79d, 0x3fd00e6c121fb800, 0x3fe8bfce9fcc007c, 0x3fd071b80e93d000,
    0x3fe899c0dabec30e, 0x3fd0d46b9e867000, 0x3fe87427aa2317fb, 0x3fd13687334bd000,
    0x3fe84f00acb39a08, 0x3fd1980d67234800, 0x3fe82a49e8653e55, 0x3fd1f8ffe0cc8000,
    0x3fe8060195f40260, 0x3fd2595fd7636800, 0x3fe7e22563e0a329, 0x3fd2b9300914a800,
    0x3fe7beb377dcb5ad, 0x3fd3187210436000, 0x3fe79baa679725c2, 0x3fd377266dec1800,
    0x3fe77907f2170657, 0x3fd3d54ffbaf3000, 0x3fe756cadbd6130c, 0x3fd432eee32fe000,
};

#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// One group of eight lanes, the first `count` of them wanted.
__attribute__((target("avx512f"))) inline void LogGroup512(const double* in, double* res,
                                                           int count) {
  const __m512d x = _mm512_loadu_pd(in);
  const __m512i bits = _mm512_castpd_si512(x);
  // Only marks the lanes. The arithmetic below runs on every lane regardless, and the results of
  // those not marked are replaced at the end.
  const __mmask8 normal =
      _mm512_cmple_epu64_mask(_mm512_sub_epi64(bits, I8(kNormalLow)), I8(kNormalSpan));
  // x = m 2^k, m in [1, 2) for k >= 0 and in [0.5, 1) (with k + 1) below.
  const __m512i k = _mm512_sub_epi64(_mm512_srli_epi64(bits, 52), I8(1023));
  // 1 for negative k and 0 otherwise. It keeps numbers just under 1 from losing digits: 0.999 is
  // taken as 0.999 * 2^0, where 1.998 * 2^-1 would make two nearly equal terms cancel.
  const __m512i below = _mm512_srli_epi64(k, 63);
  const __m512i kk = _mm512_add_epi64(k, below);
  // Converts the integer to a double by adding it to the pattern of 1.5 2^52 and subtracting that
  // number again. AVX-512F alone has no conversion from 64-bit integers.
  const __m512d y =
      _mm512_sub_pd(_mm512_castsi512_pd(_mm512_add_epi64(kk, I8(kShift))), D8(kShift));
  // Keeps the fraction bits of x and replaces sign and exponent, by 0x3ff for m in [1, 2) or 0x3fe
  // for m in [0.5, 1).
  const __m512i ix = _mm512_or_si512(_mm512_slli_epi64(_mm512_sub_epi64(I8(0x3ff), below), 52),
                                     _mm512_and_si512(bits, I8(0xfffffffffffff)));
  const __m512d m = _mm512_castsi512_pd(ix);
  // ln m away from 1, from the table.
  const __m512i tmp = _mm512_sub_epi64(ix, I8(kLogOff));
  // The seven highest fraction bits of the offset pattern choose one of 128 intervals, doubled for
  // the pairs of the table. m = 1.5 gives 144, masked to 16: the interval that starts at 0.75.
  const __m512i idx = _mm512_slli_epi64(_mm512_and_si512(_mm512_srli_epi64(tmp, 45), I8(127)), 1);
  // k' of the splitting m = z 2^k', which is -1, 0 or 1. The shift must be the arithmetic one, or
  // -1 would come out as a large positive number.
  const __m512d kd = _mm512_sub_pd(
      _mm512_castsi512_pd(_mm512_add_epi64(_mm512_srai_epi64(tmp, 52), I8(kShift))), D8(kShift));
  // Takes k' back out of the exponent, leaving z in [0.6875, 1.375). For m = 1.5, k' = 1 and z =
  // 0.75, so ln 1.5 = ln 2 + ln 0.75.
  const __m512d z =
      _mm512_castsi512_pd(_mm512_sub_epi64(ix, _mm512_and_si512(tmp, I8(0xfff0000000000000))));
  const __m512d invc = _mm512_castsi512_pd(_mm512_i64gather_epi64(idx, kLogTable, 8));
  const __m512d logc = _mm512_castsi512_pd(_mm512_i64gather_epi64(idx, kLogTable + 1, 8));
  const __m512d w = _mm512_fmadd_pd(kd, D8(kLn2Hi), logc);
  // z / c - 1 with one rounding. A separate product would be rounded before the 1 cancels its
  // leading digits, and r would lose accuracy.
  const __m512d r = _mm512_fmadd_pd(z, invc, _mm512_set1_pd(-1.0));
  const __m512d p1 = _mm512_fmadd_pd(r, D8(kLogPoly[2]), D8(kLogPoly[1]));
  const __m512d hi = _mm512_add_pd(r, w);
  const __m512d r2 = _mm512_mul_pd(r, r);
  // (w - hi) + r is what rounding lost when hi was formed, and the tail of k' ln 2 joins it.
  const __m512d lo = _mm512_fmadd_pd(kd, D8(kLn2Lo), _mm512_add_pd(_mm512_sub_pd(w, hi), r));
  const __m512d rr2 = _mm512_mul_pd(r, r2);
  const __m512d p2 = _mm512_fmadd_pd(r, D8(kLogPoly[4]), D8(kLogPoly[3]));
  const __m512d lo2 = _mm512_fmadd_pd(r2, D8(kLogPoly[0]), lo);
  const __m512d p = _mm512_fmadd_pd(p2, r2, p1);
  // Small terms are gathered first and added to hi last, so the final addition makes the main
  // rounding error.
  const __m512d far = _mm512_add_pd(_mm512_fmadd_pd(rr2, p, lo2), hi);
  // ln m near 1.
  const __m512d u = _mm512_sub_pd(m, _mm512_set1_pd(1.0));
  const __m512d u2 = _mm512_mul_pd(u, u);
  const __m512d u3 = _mm512_mul_pd(u, u2);
  // The series is taken in threes, q1 + u^3 (q2 + u^3 q3), with the last coefficient put into q3
  // as well. The grouping fixes the rounding and must stay as it is.
  __m512d q1 = _mm512_fmadd_pd(u, D8(kLogPolyNear[2]), D8(kLogPolyNear[1]));
  __m512d q2 = _mm512_fmadd_pd(u, D8(kLogPolyNear[5]), D8(kLogPolyNear[4]));
  __m512d q3 = _mm512_fmadd_pd(u, D8(kLogPolyNear[8]), D8(kLogPolyNear[7]));
  q1 = _mm512_fmadd_pd(u2, D8(kLogPolyNear[3]), q1);
  q2 = _mm512_fmadd_pd(u2, D8(kLogPolyNear[6]), q2);
  q3 = _mm512_fmadd_pd(u2, D8(kLogPolyNear[9]), q3);
  q3 = _mm512_fmadd_pd(u3, D8(kLogPolyNear[10]), q3);
  __m512d q = _mm512_fmadd_pd(q3, u3, q2);
  q = _mm512_fmadd_pd(q, u3, q1);
  const __m512d split = D8(kNearSplit), b0 = D8(kLogPolyNear[0]);
  // t and the next line round u to its upper bits: uhi = (u + 2^27 u) - 2^27 u. Then uhi^2 is
  // exact and ulo carries the rest of u.
  const __m512d t = _mm512_fmadd_pd(u, split, u);
  const __m512d uhi = _mm512_fnmadd_pd(split, u, t);
  const __m512d uhi2 = _mm512_mul_pd(uhi, uhi);
  const __m512d ulo = _mm512_sub_pd(u, uhi);
  // Leading part u - uhi^2 / 2, since the first coefficient is -1/2.
  const __m512d nhi = _mm512_fmadd_pd(uhi2, b0, u);
  // Recovers the rounding error of nhi. The next line adds what uhi^2 left out of u^2, written as
  // (u - uhi)(u + uhi).
  __m512d nlo = _mm512_fmadd_pd(uhi2, b0, _mm512_sub_pd(u, nhi));
  nlo = _mm512_fmadd_pd(_mm512_mul_pd(b0, ulo), _mm512_add_pd(u, uhi), nlo);
  const __m512d near = _mm512_add_pd(nhi, _mm512_fmadd_pd(q, u3, nlo));
  // Both formulas have been computed for every lane; this mask decides which is kept. It tests m,
  // not x, so x = 8 with m = 1 also counts as near.
  const __mmask8 is_near =
      _mm512_cmple_epu64_mask(_mm512_sub_epi64(ix, I8(kNearLow)), I8(kNearSpan));
  // For m exactly 1 the logarithm is set to zero outright, and for x = 8 only 3 log10 2 remains.
  const __mmask8 is_one = _mm512_cmpeq_epi64_mask(ix, I8(0x3ff0000000000000));
  __m512d ln = _mm512_mask_blend_pd(is_near, far, near);
  ln = _mm512_mask_blend_pd(is_one, ln, _mm512_setzero_pd());
  // The two small products are added first and the large one last. They have to stay separate
  // multiplications and additions: contracted into fused ones they would round differently from
  // the function followed.
  const __m512d sum = _mm512_add_pd(
      _mm512_add_pd(_mm512_mul_pd(ln, D8(kIvLn10)), _mm512_mul_pd(y, D8(kLog10Of2Lo))),
      _mm512_mul_pd(y, D8(kLog10Of2Hi)));
  _mm512_storeu_pd(res, sum);
  // Wanted lanes whose x is not a positive normal number. std::log10 supplies their results, such
  // as minus infinity for zero and NaN for a negative number.
  const unsigned rest = ~static_cast<unsigned>(normal) & ((1U << count) - 1U);
  for (unsigned mk = rest; mk != 0; mk &= mk - 1) {
    const int l = std::countr_zero(mk);
    res[l] = std::log10(in[l]);
  }
}

// To be entered only on a processor with AVX-512F; CommonLogsTaken sees to that for calls through
// CommonLogs.
__attribute__((target("avx512f"))) void CommonLogs512(const double* x, double* out, int n) {
  InGroups<8, LogGroup512>(x, out, n);
}

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The same in four lanes.
__attribute__((target("avx2,fma"))) inline void LogGroup256(const double* in, double* res,
                                                            int count) {
  const __m256d x = _mm256_loadu_pd(in);
  const __m256i bits = _mm256_castpd_si256(x);
  // Holds all ones or all zeros in each lane, where the eight-lane version has a bit mask; it is
  // turned into bits before the final loop.
  const __m256i normal = AtMost4(_mm256_sub_epi64(bits, I4(kNormalLow)), I4(kNormalSpan));
  const __m256i k = _mm256_sub_epi64(_mm256_srli_epi64(bits, 52), I4(1023));
  const __m256i below = _mm256_srli_epi64(k, 63);
  const __m256i kk = _mm256_add_epi64(k, below);
  const __m256d y =
      _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(kk, I4(kShift))), D4(kShift));
  const __m256i ix = _mm256_or_si256(_mm256_slli_epi64(_mm256_sub_epi64(I4(0x3ff), below), 52),
                                     _mm256_and_si256(bits, I4(0xfffffffffffff)));
  const __m256d m = _mm256_castsi256_pd(ix);
  const __m256i tmp = _mm256_sub_epi64(ix, I4(kLogOff));
  // From here the arithmetic follows LogGroup512 operation by operation, and the two have to be
  // changed together.
  const __m256i idx = _mm256_slli_epi64(_mm256_and_si256(_mm256_srli_epi64(tmp, 45), I4(127)), 1);
  // tmp >> 52, arithmetic: the top twelve bits sign-extended.
  const __m256i top =
      _mm256_sub_epi64(_mm256_xor_si256(_mm256_srli_epi64(tmp, 52), I4(0x800)), I4(0x800));
  // For m in [0.5, 0.6875) the field in tmp is 0xfff; the xor makes it 0x7ff and the subtraction
  // -1. A field of 1 passes through as 1.
  const __m256d kd =
      _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(top, I4(kShift))), D4(kShift));
  const __m256d z =
      _mm256_castsi256_pd(_mm256_sub_epi64(ix, _mm256_and_si256(tmp, I4(0xfff0000000000000))));
  const auto* table = reinterpret_cast<const long long*>(kLogTable);
  const __m256d invc = _mm256_castsi256_pd(_mm256_i64gather_epi64(table, idx, 8));
  const __m256d logc = _mm256_castsi256_pd(_mm256_i64gather_epi64(table + 1, idx, 8));
  const __m256d w = _mm256_fmadd_pd(kd, D4(kLn2Hi), logc);
  const __m256d r = _mm256_fmadd_pd(z, invc, _mm256_set1_pd(-1.0));
  const __m256d p1 = _mm256_fmadd_pd(r, D4(kLogPoly[2]), D4(kLogPoly[1]));
  const __m256d hi = _mm256_add_pd(r, w);
  const __m256d r2 = _mm256_mul_pd(r, r);
  const __m256d lo = _mm256_fmadd_pd(kd, D4(kLn2Lo), _mm256_add_pd(_mm256_sub_pd(w, hi), r));
  const __m256d rr2 = _mm256_mul_pd(r, r2);
  const __m256d p2 = _mm256_fmadd_pd(r, D4(kLogPoly[4]), D4(kLogPoly[3]));
  const __m256d lo2 = _mm256_fmadd_pd(r2, D4(kLogPoly[0]), lo);
  const __m256d p = _mm256_fmadd_pd(p2, r2, p1);
  const __m256d far = _mm256_add_pd(_mm256_fmadd_pd(rr2, p, lo2), hi);
  const __m256d u = _mm256_sub_pd(m, _mm256_set1_pd(1.0));
  const __m256d u2 = _mm256_mul_pd(u, u);
  const __m256d u3 = _mm256_mul_pd(u, u2);
  __m256d q1 = _mm256_fmadd_pd(u, D4(kLogPolyNear[2]), D4(kLogPolyNear[1]));
  __m256d q2 = _mm256_fmadd_pd(u, D4(kLogPolyNear[5]), D4(kLogPolyNear[4]));
  __m256d q3 = _mm256_fmadd_pd(u, D4(kLogPolyNear[8]), D4(kLogPolyNear[7]));
  q1 = _mm256_fmadd_pd(u2, D4(kLogPolyNear[3]), q1);
  q2 = _mm256_fmadd_pd(u2, D4(kLogPolyNear[6]), q2);
  q3 = _mm256_fmadd_pd(u2, D4(kLogPolyNear[9]), q3);
  q3 = _mm256_fmadd_pd(u3, D4(kLogPolyNear[10]), q3);
  __m256d q = _mm256_fmadd_pd(q3, u3, q2);
  q = _mm256_fmadd_pd(q, u3, q1);
  const __m256d split = D4(kNearSplit), b0 = D4(kLogPolyNear[0]);
  const __m256d t = _mm256_fmadd_pd(u, split, u);
  const __m256d uhi = _mm256_fnmadd_pd(split, u, t);
  const __m256d uhi2 = _mm256_mul_pd(uhi, uhi);
  const __m256d ulo = _mm256_sub_pd(u, uhi);
  const __m256d nhi = _mm256_fmadd_pd(uhi2, b0, u);
  __m256d nlo = _mm256_fmadd_pd(uhi2, b0, _mm256_sub_pd(u, nhi));
  nlo = _mm256_fmadd_pd(_mm256_mul_pd(b0, ulo), _mm256_add_pd(u, uhi), nlo);
  const __m256d near = _mm256_add_pd(nhi, _mm256_fmadd_pd(q, u3, nlo));
  const __m256d is_near =
      _mm256_castsi256_pd(AtMost4(_mm256_sub_epi64(ix, I4(kNearLow)), I4(kNearSpan)));
  const __m256d is_one = _mm256_castsi256_pd(_mm256_cmpeq_epi64(ix, I4(0x3ff0000000000000)));
  __m256d ln = _mm256_blendv_pd(far, near, is_near);
  // Comes after the choice between near and far because m = 1 lies inside the near range and has
  // to override it.
  ln = _mm256_blendv_pd(ln, _mm256_setzero_pd(), is_one);
  const __m256d sum = _mm256_add_pd(
      _mm256_add_pd(_mm256_mul_pd(ln, D4(kIvLn10)), _mm256_mul_pd(y, D4(kLog10Of2Lo))),
      _mm256_mul_pd(y, D4(kLog10Of2Hi)));
  _mm256_storeu_pd(res, sum);
  const unsigned covered = static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(normal)));
  const unsigned rest = ~covered & ((1U << count) - 1U);
  for (unsigned mk = rest; mk != 0; mk &= mk - 1) {
    const int l = std::countr_zero(mk);
    res[l] = std::log10(in[l]);
  }
}

// Needs AVX2 and fused multiply-add; the choice of way has to ensure both.
__attribute__((target("avx2,fma"))) void CommonLogs256(const double* x, double* out, int n) {
  InGroups<4, LogGroup256>(x, out, n);
}

#endif  // QUON_POWERS_OF_TEN_WIDE

// The fallback for logarithms and the reference for LogsSameAsLibm. It calls std::log10 as the
// leftover lanes do, so those agree by construction.
void CommonLogsLibm(const double* x, double* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = std::log10(x[i]);
}

using ArrayFunction = void (*)(const double*, double*, int);

// Maps a way to its function without asking whether the processor can run it. A way that is not
// compiled in falls to the scalar loop.
ArrayFunction PowersWay(LibmWay way) {
  switch (way) {
#if defined(QUON_POWERS_OF_TEN_WIDE)
    case LibmWay::kAvx512:
      return PowersOfTen512;
    case LibmWay::kAvx2:
      return PowersOfTen256;
#endif
    default:
      return PowersOfTenLibm;
  }
}

// Counterpart of PowersWay for logarithms, with the same fallback and the same lack of a processor
// check.
ArrayFunction LogsWay(LibmWay way) {
  switch (way) {
#if defined(QUON_POWERS_OF_TEN_WIDE)
    case LibmWay::kAvx512:
      return CommonLogs512;
    case LibmWay::kAvx2:
      return CommonLogs256;
#endif
    default:
      return CommonLogsLibm;
  }
}

// A linear congruential step modulo 2^64. Dropping eleven bits leaves 53, which a double holds
// exactly, so callers multiply by 2^-53 to get a number in [0, 1). With fixed starting states the
// samples are the same in every run.
uint64_t NextSample(uint64_t& state) {
  state = state * 6364136223846793005ULL + 1442695040888963407ULL;
  return state >> 11;
}

// A way in lanes is taken only where the function it follows is the one in
// use: on a processor with AVX2 and fused multiply-add (where glibc takes
// that build of its functions), and when it gives the same bits as the
// function over a sample of its arguments (every kind of lane, at random
// and at whole numbers), which a C library with another function fails.
bool PowersSameAsLibm(LibmWay way) {
  // A multiple of both eight and four, so the comparison runs on full groups and does not go
  // through the padding of InGroups.
  constexpr int kSample = 384;
  double x[kSample];
  uint64_t state = 0x9e3779b97f4a7c15ULL;
  int n = 0;
  // 61 whole numbers from -310 to 230. With the 14 edge values this leaves 309 places for the
  // random arguments, which spread over -320 to 240.
  for (int e = -310; e <= 230 && n < kSample; e += 9) x[n++] = e;
  // Picked for the lane kinds: 1e-17 is under the main range, -307.6 and -307.7 lie on either side
  // of the smallest normal result, -323 gives a subnormal and 309 overflows.
  const double edges[] = {0.0,     -0.0,   1e-17,  -1e-17, 222.38, 222.42, -222.38,
                          -222.42, -300.0, -307.6, -307.7, -323.0, 308.0,  309.0};
  for (const double e : edges) x[n++] = e;
  while (n < kSample) x[n++] = -320.0 + 560.0 * static_cast<double>(NextSample(state)) * 0x1p-53;
  double got[kSample], want[kSample];
  // Calls the way directly. Going through PowersOfTen would enter again the static initialisation
  // that is waiting for this answer.
  PowersWay(way)(x, got, kSample);
  PowersOfTenLibm(x, want, kSample);
  // Compares bits, not values, so 0.0 and -0.0 would count as different and equal NaN patterns as
  // the same.
  return std::memcmp(got, want, sizeof got) == 0;
}

bool LogsSameAsLibm(LibmWay way) {
  constexpr int kSample = 384;
  double x[kSample];
  uint64_t state = 0x2545f4914f6cdd1dULL;
  int n = 0;
  // 0.9375 is the first m of the near range and 0.9374 falls just outside it. The list also has
  // the smallest normal and the largest finite number, while 0 and -1 test the lanes left to the
  // library.
  const double edges[] = {1.0,
                          0.5,
                          2.0,
                          0.9375,
                          1.0644,
                          1.0645,
                          0.9374,
                          10.0,
                          1e-300,
                          1e300,
                          2.2250738585072014e-308,
                          1.7976931348623157e308,
                          0.0,
                          -1.0};
  for (const double e : edges) x[n++] = e;
  // 41 powers of two. Those from 1 up have m = 1 and so exercise the branch for an exact one.
  for (int e = -60; e <= 60 && n < kSample; e += 3) x[n++] = std::ldexp(1.0, e);
  while (n < kSample / 2) x[n++] = 0.9 + 0.2 * static_cast<double>(NextSample(state)) * 0x1p-53;
  // Up to here half the sample is filled, its random part close to 1, where both the polynomial
  // and the table are met. The other half is spread evenly in the exponent, from 1e-300 to 1e300.
  while (n < kSample) {
    const double u = static_cast<double>(NextSample(state)) * 0x1p-53;
    // The exact value of this power does not matter, as both sides are given the same x.
    x[n++] = std::pow(10.0, -300.0 + 600.0 * u);
  }
  double got[kSample], want[kSample];
  LogsWay(way)(x, got, kSample);
  CommonLogsLibm(x, want, kSample);
  return std::memcmp(got, want, sizeof got) == 0;
}

// The processor is asked first because the comparison itself executes the wide instructions. On a
// build without the lane code the argument is not used and the answer is kLibm.
LibmWay Choose(bool (*same)(LibmWay)) {
#if defined(QUON_POWERS_OF_TEN_WIDE)
  const ProcessorFeatures& cpu = Processor();
  if (cpu.avx2 && cpu.fma) {
    // Only the widest available way is tried. If eight lanes fail the comparison the result is the
    // scalar loop, not four lanes.
    const LibmWay way = cpu.avx512f ? LibmWay::kAvx512 : LibmWay::kAvx2;
    if (same(way)) return way;
  }
#endif
  return LibmWay::kLibm;
}

}  // namespace

// The comparison runs once, at the first call, and its answer holds for the rest of the process.
LibmWay PowersOfTenTaken() {
  static const LibmWay way = Choose(PowersSameAsLibm);
  return way;
}

// x and out must each have n elements and must not overlap, since a lane version may be in use.
// The first call pays for the sample comparison; later ones go straight through the pointer.
void PowersOfTen(const double* x, double* out, int n) {
  static const ArrayFunction f = PowersWay(PowersOfTenTaken());
  f(x, out, n);
}

// Uses the given way without testing the processor or the agreement with the library, so the
// caller must name one that the processor can execute.
void PowersOfTenBy(LibmWay way, const double* x, double* out, int n) {
  PowersWay(way)(x, out, n);
}

// Decided apart from the powers: one may run in lanes while the other stays scalar.
LibmWay CommonLogsTaken() {
  static const LibmWay way = Choose(LogsSameAsLibm);
  return way;
}

// Same terms as PowersOfTen: n elements in each array, no overlap, and the choice of way made at
// the first call.
void CommonLogs(const double* x, double* out, int n) {
  static const ArrayFunction f = LogsWay(CommonLogsTaken());
  f(x, out, n);
}

// As PowersOfTenBy, leaves it to the caller that the processor supports the way asked for.
void CommonLogsBy(LibmWay way, const double* x, double* out, int n) {
  LogsWay(way)(x, out, n);
}

}  // namespace quon
