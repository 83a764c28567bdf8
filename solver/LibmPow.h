// libm's power function without its wrapper, and powers of ten and common
// logarithms in lanes with libm's bits.
#pragma once

namespace quon {

using PowFunction = double (*)(double, double);

// The power function that std::pow's wrapper in the C library calls, for
// the loops that call it for every species in every pass. The wrapper only
// adds the setting of errno on a range error, which quon never reads, so
// the results are the same bits. Where the C library has no such entry
// (another C library, or one that dropped it), std::pow itself.
PowFunction LibmPow();

// The ways to form powers of ten or common logarithms: libm's function one
// at a time, or its own sequence of operations in four or eight lanes.
enum class LibmWay { kLibm, kAvx2, kAvx512 };

// out[i] = LibmPow()(10, x[i]) for i < n, bit for bit, in lanes where the
// processor and the C library allow (see PowersOfTenTaken). x and out may
// be the same array, not otherwise overlap.
void PowersOfTen(const double* x, double* out, int n);

// The way PowersOfTen takes in this process: a way in lanes when the
// processor has it and it gives the same bits as LibmPow() over a sample
// of exponents, checked once; kLibm otherwise.
LibmWay PowersOfTenTaken();

// PowersOfTen by the given way, which the processor must have (tests).
void PowersOfTenBy(LibmWay way, const double* x, double* out, int n);

// out[i] = std::log10(x[i]) for i < n, bit for bit, in lanes where the
// processor and the C library allow (as for PowersOfTen). x and out may be
// the same array, not otherwise overlap.
void CommonLogs(const double* x, double* out, int n);
LibmWay CommonLogsTaken();
void CommonLogsBy(LibmWay way, const double* x, double* out, int n);

}  // namespace quon
