// The fit of log K = a + b/T + c T + d/T^2 + e log10 T to values of log K at
// a set of temperatures: least squares, reweighted towards the smallest
// largest deviation where the plain fit deviates by more than
// kMinimaxAbove, and with each coefficient then fixed at the value its
// D14.7 field holds, so that the deviation reported is that of the numbers
// in the database.
#pragma once

#include <array>
#include <span>

namespace quon {

// A plain fit deviating by more than this (log units) is reweighted.
constexpr double kMinimaxAbove = 0.02;

struct LogKFit {
  std::array<double, 5> coef{};  // a..e as their D14.7 fields hold them
  double maxdev = 0;             // largest |log K of coef - value| over the temperatures
  double plain = 0;              // that of the plain least-squares fit, before rounding
  bool minimax = false;          // the fit was reweighted
};

// Fits the values y at the temperatures T, kelvin (at least five distinct
// temperatures). Returns false when the five terms are dependent on them.
bool FitLogK(std::span<const double> T, std::span<const double> y, LogKFit& fit);

// The largest |log K(coef, T) - y| over the temperatures, log K evaluated as
// the program evaluates it.
double LargestDeviation(const std::array<double, 5>& coef, std::span<const double> T,
                        std::span<const double> y);

// The value a D14.7 field holds for v.
double HeldByD14(double v);

}  // namespace quon
