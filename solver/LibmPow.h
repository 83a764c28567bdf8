// libm's power function without its wrapper.
#pragma once

namespace quon {

using PowFunction = double (*)(double, double);

// The power function that std::pow's wrapper in the C library calls, for
// the loops that call it for every species in every pass. The wrapper only
// adds the setting of errno on a range error, which quon never reads, so
// the results are the same bits. Where the C library has no such entry
// (another C library, or one that dropped it), std::pow itself.
PowFunction LibmPow();

}  // namespace quon
