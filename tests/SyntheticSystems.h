// Synthetic gas-solid systems with a known equilibrium, for the stress tests
// of the robust mode. The equilibrium is chosen first (the fugacities of the
// components, the stable assemblage with positive amounts, the fractions of
// a solid solution) and the log K values are derived from it: each matrix
// mineral at log Q = log K (log Q - log x for a member), each other mineral
// undersaturated by a margin, each gas species at its mass action, and the
// component totals from the chosen amounts. The system is written as a
// database and a run input in their fixed-column layouts, through the
// layout engine.
//
// The files hold log K to eight significant digits (D14.7) and the totals to
// ten (D16.9), so the chosen state is corrected after the rounding: the
// component fugacities (and the member fractions) are moved by the least
// amount that satisfies the rounded log K of the matrix minerals and makes
// the fugacities add up to the pressure. The state then is the exact
// equilibrium of the files, up to the rounding of the totals (1e-10).
//
// An ideal gas with pure minerals and ideal solid solutions has a convex
// Gibbs energy, so a state that satisfies every mass balance and mass action,
// with every matrix phase saturated at a positive amount and every other
// phase undersaturated, is the one equilibrium of the system (the mineral
// amounts are unique because the matrix compositions are independent).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/FieldFormat.h"
#include "io/RunInput.h"
#include "solver/ChemicalSystem.h"
#include "thermo/LogK.h"

namespace quon::test {

// What a synthetic system is made of, and how its run starts.
struct SyntheticPlan {
  uint64_t seed = 1;
  int ncomp = 8;           // components (at most 42)
  bool inert = true;       // the last component is in no mineral and no species
  int nspecies = 20;       // derived gas species (components + species at most 649)
  int npure = 3;           // pure minerals in the equilibrium assemblage
  int nmembers = 0;        // members of one ideal solid solution in the assemblage
  int nouter = 20;         // pure minerals outside the assemblage
  int nouter_members = 0;  // members of a second solution, undersaturated
  double pfluid = 1.0;
  double gastot = 100.0;            // moles of gas at equilibrium
  double trial_decades = 0.3;       // trial values this many decades off (either way)
  bool list_matrix = true;          // the assemblage is given in the run input
  int list_outer = 0;               // outer pure minerals given in the run input too
  bool list_outer_members = false;  // the outer solution given in the run input too
  double gastot_trial = 0;          // GASTOT of the run input over the true one; 0: 1 + noise
  int limsol = 2;
  int looc = 3;                                // 3 a single equilibrium; 0 a path
  double temp = 1000.0;                        // the start of the run
  double sinc = 0, slim = 0;                   // the path (temperature), 0 none
  double design_temp = 1000.0;                 // the temperature of the known equilibrium
  double b_mineral = 0;                        // spread of log K's 1/T coefficient b, minerals
  double b_species = 0;                        // and species
  double margin_min = 0.05, margin_max = 1.5;  // undersaturation of outer phases
  int nloop = 200;
};

// A mineral of the known equilibrium.
struct KnownMineral {
  std::string name;
  double moles = 0;
  double uncertainty = 0;  // moles: how far the exact equilibrium may lie from `moles`
};

struct SyntheticSystem {
  std::string database;  // morvaxin.dat
  std::string runinput;  // quonrun.dat
  std::vector<KnownMineral> assemblage;
  std::vector<double> gas;              // moles of component i (0-based) at equilibrium
  std::vector<double> gas_uncertainty;  // relative: how far the exact moles may lie from `gas`
  double gastot = 0;                    // GASTOT at equilibrium
  double gastot_uncertainty = 0;        // relative, likewise
  std::vector<std::string> names;       // component names
};

namespace synthetic {

constexpr double kTkOffset = 273.149993896484375;

// Uniform deviates from the 64-bit Mersenne twister, whose sequence is fixed
// by the standard (the library's distributions are not).
class Rng {
 public:
  explicit Rng(uint64_t seed) : g_(seed) {}
  double Uniform(double lo, double hi) {
    return lo + (hi - lo) * static_cast<double>(g_() >> 11) * 0x1.0p-53;
  }
  int Int(int lo, int hi) {  // lo..hi inclusive
    return lo + static_cast<int>(g_() % static_cast<uint64_t>(hi - lo + 1));
  }
  bool Chance(double p) { return Uniform(0, 1) < p; }

 private:
  std::mt19937_64 g_;
};

struct Entry {
  int comp;  // 0-based component
  double coef;
};

struct Phase {
  std::string name;
  std::vector<Entry> formula;
  int ssidx = 0;
  double a = 0, b = 0;  // log K = a + b/T, as written
  double logk = 0;      // at the design temperature, as the program forms it
  double target = 0;    // member: log10 x chosen; outer: the margin
  double moles = 0;
};

// The value a field of the layout `code` holds for v, read back as the
// program reads it.
inline double AsWritten(double v, const char* code, int digits) {
  std::string rec;
  io::Format(io::Layout(code), {v}, rec);
  rec.resize(rec.size() - 2);  // CR LF
  double out = 0;
  if (!io::ConvertReal(rec, digits, out)) throw std::runtime_error("unreadable " + rec);
  return out;
}

inline std::string Pad(const std::string& s) {
  return (s + "        ").substr(0, 8);
}

// Solves the square system a x = r (row-major, n by n) by Gaussian
// elimination with partial pivoting.
inline std::vector<double> Solve(std::vector<double> a, std::vector<double> r, int n) {
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(a[i * n + k]) > std::fabs(a[p * n + k])) p = i;
    if (a[p * n + k] == 0.0) throw std::runtime_error("singular design system");
    for (int c = 0; c < n; ++c) std::swap(a[k * n + c], a[p * n + c]);
    std::swap(r[k], r[p]);
    for (int i = k + 1; i < n; ++i) {
      const double f = a[i * n + k] / a[k * n + k];
      for (int c = k; c < n; ++c) a[i * n + c] -= f * a[k * n + c];
      r[i] -= f * r[k];
    }
  }
  for (int k = n - 1; k >= 0; --k) {
    for (int c = k + 1; c < n; ++c) r[k] -= a[k * n + c] * r[c];
    r[k] /= a[k * n + k];
  }
  return r;
}

}  // namespace synthetic

// Builds the system of `plan`. Throws std::runtime_error when the draw
// cannot make a valid system (a total that is not positive).
inline SyntheticSystem MakeSynthetic(const SyntheticPlan& plan) {
  using namespace synthetic;
  Rng rng(plan.seed);
  const int nc = plan.ncomp;
  const int active = plan.inert ? nc - 1 : nc;  // components minerals may hold
  const double lp = std::log10(plan.pfluid);
  const double tk = plan.design_temp + kTkOffset;
  const double coefs[] = {0.5, 1.0, 1.0, 1.0, 1.5, 2.0, 3.0};
  auto coef = [&] { return coefs[rng.Int(0, 6)]; };

  // Log10 fugacities of the components: one major, the others minor.
  std::vector<double> y(nc);
  for (int c = 0; c < nc; ++c) y[c] = lp + rng.Uniform(-9.0, -2.0);
  if (plan.inert) y[0] = lp + std::log10(0.3);

  // The assemblage: rows triangular in a random order of the components,
  // so that the compositions are independent.
  std::vector<int> order(active);
  for (int c = 0; c < active; ++c) order[c] = c;
  for (int c = active - 1; c > 0; --c) std::swap(order[c], order[rng.Int(0, c)]);
  const int nmatrix = plan.npure + plan.nmembers;
  if (nmatrix > active) throw std::runtime_error("assemblage beyond the phase rule");
  std::vector<Phase> minerals;
  for (int k = 0; k < nmatrix; ++k) {
    Phase m;
    const bool member = k >= plan.npure;
    char buf[16];
    std::snprintf(buf, sizeof buf, member ? "SSA%02d" : "MX%03d", k + 1);
    m.name = buf;
    m.formula.push_back({order[k], rng.Chance(0.7) ? 1.0 : 2.0});
    const int extra = std::min(rng.Int(0, 3), active - 1 - k);
    for (int e = 0; e < extra; ++e) {
      const int c = order[rng.Int(k + 1, active - 1)];
      bool seen = false;
      for (const Entry& en : m.formula) seen |= en.comp == c;
      if (!seen) m.formula.push_back({c, coef()});
    }
    if (member) m.ssidx = 1;
    minerals.push_back(m);
  }
  // Member fractions (log10 of unnormalised weights) and amounts.
  std::vector<double> u(plan.nmembers);
  for (double& w : u) w = rng.Uniform(-1.0, 0.0);
  const double solution_moles = std::pow(10.0, rng.Uniform(-2.0, 0.0));
  for (int k = 0; k < plan.npure; ++k) minerals[k].moles = std::pow(10.0, rng.Uniform(-3.0, 0.0));

  // Outer phases: random formulas, undersaturated by a margin. A second
  // solution's members share one margin through their fractions.
  auto outer_formula = [&] {
    std::vector<Entry> f;
    const int n = rng.Int(1, std::min(4, active));
    while (static_cast<int>(f.size()) < n) {
      const int c = rng.Int(0, active - 1);
      bool seen = false;
      for (const Entry& en : f) seen |= en.comp == c;
      if (!seen) f.push_back({c, coef()});
    }
    return f;
  };
  for (int k = 0; k < plan.nouter; ++k) {
    Phase m;
    char buf[16];
    std::snprintf(buf, sizeof buf, "MO%03d", k + 1);
    m.name = buf;
    m.formula = outer_formula();
    m.target = rng.Uniform(plan.margin_min, plan.margin_max);
    minerals.push_back(m);
  }
  const double outer_margin = rng.Uniform(plan.margin_min, plan.margin_max);
  std::vector<double> outer_w(plan.nouter_members);
  double outer_sum = 0;
  for (double& w : outer_w) outer_sum += (w = rng.Uniform(0.2, 1.0));
  for (int k = 0; k < plan.nouter_members; ++k) {
    Phase m;
    char buf[16];
    std::snprintf(buf, sizeof buf, "SSB%02d", k + 1);
    m.name = buf;
    m.formula = outer_formula();
    m.ssidx = 2;
    // Equilibrium fractions adding up to 10^-margin.
    m.target = std::log10(outer_w[k] / outer_sum) - outer_margin;
    minerals.push_back(m);
  }

  // Gas species: one to three active components; the major component may
  // enter with a negative coefficient, as water or hydrogen do.
  std::vector<Phase> species;
  for (int s = 0; s < plan.nspecies; ++s) {
    Phase p;
    char buf[16];
    std::snprintf(buf, sizeof buf, "G%04d", s + 1);
    p.name = buf;
    const int n = rng.Int(1, std::min(3, active));
    while (static_cast<int>(p.formula.size()) < n) {
      const int c = rng.Int(0, active - 1);
      bool seen = false;
      for (const Entry& en : p.formula) seen |= en.comp == c;
      if (!seen) p.formula.push_back({c, coef()});
    }
    bool has_major = false;
    for (const Entry& en : p.formula) has_major |= en.comp == 0;
    if (rng.Chance(0.2) && !has_major) p.formula.push_back({0, -coef()});
    p.target = lp + rng.Uniform(-14.0, -3.0);  // log10 fugacity chosen
    species.push_back(p);
  }

  // The largest component (the inert one, or else the major) takes the
  // fugacity the others leave of PFLUID, so that the correction below only
  // has the rounding of log K to make up.
  {
    const int big = plan.inert ? nc - 1 : 0;
    double rest = 0;
    for (int c = 0; c < nc; ++c)
      if (c != big) rest += std::pow(10.0, y[c]);
    for (const Phase& p : species) rest += std::pow(10.0, p.target);
    if (rest > 0.5 * plan.pfluid) throw std::runtime_error("minor species too abundant");
    y[big] = std::log10(plan.pfluid - rest);
  }

  auto logq = [&](const std::vector<Entry>& f) {
    double q = 0;
    for (const Entry& e : f) q += e.coef * y[e.comp];
    return q;
  };
  auto fraction = [&](int h) {  // log10 x of matrix member h
    double sum = 0;
    for (double w : u) sum += std::pow(10.0, w);
    return u[h] - std::log10(sum);
  };
  // Log K as written: a + b/T with b drawn, a from the value at the design
  // temperature; `logk` is then what the program forms from the file.
  auto set_logk = [&](Phase& p, double value, double bspread) {
    p.b = bspread == 0 ? 0.0 : AsWritten(rng.Uniform(-bspread, bspread), "D14.7", 7);
    p.a = AsWritten(value - p.b / tk, "D14.7", 7);
    p.logk = EvalLogK(p.a, p.b, 0, 0, 0, tk);
  };
  for (int k = 0; k < static_cast<int>(minerals.size()); ++k) {
    Phase& m = minerals[k];
    double v = logq(m.formula);
    if (k >= plan.npure && k < nmatrix) v -= fraction(k - plan.npure);
    if (k >= nmatrix) v -= m.ssidx == 2 ? m.target : -m.target;
    set_logk(m, v, plan.b_mineral);
  }
  for (Phase& p : species) set_logk(p, logq(p.formula) - p.target, plan.b_species);

  // The correction after rounding: Gauss-Newton steps of least norm on the
  // log fugacities and the member weights, for the matrix minerals at their
  // rounded log K and the fugacities adding up to PFLUID.
  const int nvar = nc + plan.nmembers;
  const int ncon = nmatrix + 1;
  auto fug_sum = [&](std::vector<double>* grad) {
    double sum = 0;
    for (int c = 0; c < nc; ++c) {
      const double f = std::pow(10.0, y[c]);
      sum += f;
      if (grad) (*grad)[c] += f;
    }
    for (const Phase& p : species) {
      const double f = std::pow(10.0, logq(p.formula) - p.logk);
      sum += f;
      if (grad)
        for (const Entry& e : p.formula) (*grad)[e.comp] += e.coef * f;
    }
    return sum;
  };
  for (int it = 0; it < 50; ++it) {
    std::vector<double> g(ncon), jac(ncon * nvar, 0.0);
    double worst = 0;
    for (int k = 0; k < nmatrix; ++k) {
      const Phase& m = minerals[k];
      g[k] = logq(m.formula) - m.logk;
      for (const Entry& e : m.formula) jac[k * nvar + e.comp] += e.coef;
      if (k >= plan.npure) {
        const int h = k - plan.npure;
        g[k] -= fraction(h);
        double sum = 0;
        for (double w : u) sum += std::pow(10.0, w);
        for (int q = 0; q < plan.nmembers; ++q) {
          const double xq = std::pow(10.0, u[q]) / sum;
          jac[k * nvar + nc + q] -= (q == h ? 1.0 : 0.0) - xq;
        }
      }
      worst = std::max(worst, std::fabs(g[k]));
    }
    std::vector<double> grad(nc, 0.0);
    const double s = fug_sum(&grad);
    g[nmatrix] = std::log10(s) - lp;
    for (int c = 0; c < nc; ++c) jac[nmatrix * nvar + c] = grad[c] / s;
    worst = std::max(worst, std::fabs(g[nmatrix]));
    if (worst < 1e-14) break;
    if (it == 49) throw std::runtime_error("design correction did not converge");
    std::vector<double> jjt(ncon * ncon, 0.0), rhs(ncon);
    for (int i = 0; i < ncon; ++i) {
      rhs[i] = -g[i];
      for (int k = 0; k < ncon; ++k)
        for (int v = 0; v < nvar; ++v) jjt[i * ncon + k] += jac[i * nvar + v] * jac[k * nvar + v];
    }
    const std::vector<double> lambda = Solve(jjt, rhs, ncon);
    for (int v = 0; v < nvar; ++v) {
      double d = 0;
      for (int i = 0; i < ncon; ++i) d += jac[i * nvar + v] * lambda[i];
      if (v < nc)
        y[v] += d;
      else
        u[v - nc] += d;
    }
  }

  // Moles at equilibrium and the totals.
  SyntheticSystem sys;
  const double gpp = plan.gastot / plan.pfluid;  // moles per atm of fugacity
  std::vector<double> total(nc);
  sys.gas.resize(nc);
  for (int c = 0; c < nc; ++c) total[c] = sys.gas[c] = std::pow(10.0, y[c]) * gpp;
  for (const Phase& p : species) {
    const double m = std::pow(10.0, logq(p.formula) - p.logk) * gpp;
    for (const Entry& e : p.formula) total[e.comp] += e.coef * m;
  }
  for (int k = plan.npure; k < nmatrix; ++k)
    minerals[k].moles = solution_moles * std::pow(10.0, fraction(k - plan.npure));
  for (int k = 0; k < nmatrix; ++k)
    for (const Entry& e : minerals[k].formula) total[e.comp] += e.coef * minerals[k].moles;
  // The totals are written to ten digits. Mineral k is the first to hold
  // its pivot component order[k] (the rows are triangular), so its amount,
  // taken in that order, absorbs the rounding of that total; the other
  // totals only shift the gas, by 1e-10 relative.
  for (int k = 0; k < nmatrix; ++k) {
    const Entry pivot = minerals[k].formula[0];
    for (int pass = 0; pass < 4; ++pass) {
      const double t = total[pivot.comp];
      const double d = AsWritten(t, "D16.9", 9) - t;
      if (d == 0) break;
      minerals[k].moles += d / pivot.coef;
      for (const Entry& e : minerals[k].formula) total[e.comp] += e.coef * d / pivot.coef;
    }
  }
  for (int c = 0; c < nc; ++c)
    if (!(total[c] > 0)) throw std::runtime_error("a total that is not positive");

  // The equilibrium of the totals as written, with the known assemblage:
  // Newton steps from the chosen state on
  //   unknowns  ln m of each component, ln GASTOT, the matrix amounts;
  //   equations the mass balances against the written totals (relative),
  //             GASTOT as the sum of the moles (relative), each matrix
  //             mineral at its log K.
  // The chosen state is within 1e-9 of it; the steps take it to rounding.
  // The steps end at residuals below kKnownTo: the exact equilibrium lies
  // within J^-1 of them, which for ill-conditioned amounts (nearly
  // dependent minerals at the size limits) is more than 1e-6 of them. That
  // bound, the sum over the equations of |J^-1| kKnownTo, is kept as the
  // uncertainty of the known state.
  constexpr double kKnownTo = 1e-14;
  for (int c = 0; c < nc; ++c) total[c] = AsWritten(total[c], "D16.9", 9);
  const int nu = nc + 1 + nmatrix;
  const int ig = nc;  // ln GASTOT
  const double ln10 = std::log(10.0);
  std::vector<double> sol(nu);
  for (int c = 0; c < nc; ++c) sol[c] = std::log(sys.gas[c]);
  sol[ig] = std::log(plan.gastot);
  for (int k = 0; k < nmatrix; ++k) sol[nc + 1 + k] = minerals[k].moles;
  double worst = 1;
  std::vector<double> last_jac;
  for (int it = 0;; ++it) {
    std::vector<double> r(nu, 0.0), jac(nu * nu, 0.0);
    auto at = [&](int i, int q) -> double& { return jac[i * nu + q]; };
    const double gas = std::exp(sol[ig]);
    const double lpg = std::log10(plan.pfluid) - sol[ig] / ln10;
    double sum = 0;
    for (int c = 0; c < nc; ++c) {
      const double m = std::exp(sol[c]);
      r[c] += m;
      at(c, c) += m;
      sum += m;
      at(ig, c) += m;
    }
    for (const Phase& p : species) {
      double l = -p.logk - lpg, dnu = -1;
      for (const Entry& e : p.formula) {
        l += e.coef * (sol[e.comp] / ln10 + lpg);
        dnu += e.coef;
      }
      const double m = std::pow(10.0, l);
      sum += m;
      at(ig, ig) -= dnu * m;
      for (const Entry& e : p.formula) {
        r[e.comp] += e.coef * m;
        at(ig, e.comp) += e.coef * m;
        at(e.comp, ig) -= e.coef * dnu * m;
        for (const Entry& f : p.formula) at(e.comp, f.comp) += e.coef * f.coef * m;
      }
    }
    double members = 0;
    for (int k = plan.npure; k < nmatrix; ++k) members += sol[nc + 1 + k];
    for (int k = 0; k < nmatrix; ++k) {
      const int row = nc + 1 + k;
      const double n = sol[row];
      double l = -minerals[k].logk;
      for (const Entry& e : minerals[k].formula) {
        r[e.comp] += e.coef * n;
        at(e.comp, row) += e.coef;
        l += e.coef * (sol[e.comp] / ln10 + lpg);
        at(row, e.comp) += e.coef / ln10;
        at(row, ig) -= e.coef / ln10;
      }
      if (k >= plan.npure) {
        l -= std::log10(n / members);
        for (int q = plan.npure; q < nmatrix; ++q)
          at(row, nc + 1 + q) -= ((q == k ? 1.0 / n : 0.0) - 1.0 / members) / ln10;
      }
      r[row] = l;
    }
    // Relative balances: rows c and GASTOT divided by their scale.
    for (int c = 0; c < nc; ++c) {
      r[c] = (r[c] - total[c]) / total[c];
      for (int q = 0; q < nu; ++q) at(c, q) /= total[c];
    }
    r[ig] = (sum - gas) / gas;
    for (int q = 0; q < nu; ++q) at(ig, q) /= gas;
    at(ig, ig) -= sum / gas;  // d/d ln G of sum/G - 1, the -sum/G term
    worst = 0;
    for (double x : r) worst = std::max(worst, std::fabs(x));
    last_jac = jac;
    if (worst < kKnownTo || it == 6) break;
    for (double& x : r) x = -x;
    const std::vector<double> d = Solve(jac, r, nu);
    for (int q = 0; q < nu; ++q) sol[q] += d[q];
  }
  if (worst > 1e-12) throw std::runtime_error("equilibrium of the written totals not reached");
  std::vector<double> uncertainty(nu, 0.0);
  for (int i = 0; i < nu; ++i) {
    std::vector<double> unit(nu, 0.0);
    unit[i] = 1.0;
    const std::vector<double> column = Solve(last_jac, unit, nu);
    for (int q = 0; q < nu; ++q) uncertainty[q] += std::fabs(column[q]) * std::max(worst, kKnownTo);
  }
  for (int c = 0; c < nc; ++c) {
    sys.gas[c] = std::exp(sol[c]);
    sys.gas_uncertainty.push_back(uncertainty[c]);  // of ln m: relative
  }
  sys.gastot = std::exp(sol[nc]);
  sys.gastot_uncertainty = uncertainty[nc];
  for (int k = 0; k < nmatrix; ++k) {
    minerals[k].moles = sol[nc + 1 + k];
    if (!(minerals[k].moles > 0)) throw std::runtime_error("a matrix amount not positive");
    sys.assemblage.push_back({minerals[k].name, minerals[k].moles, uncertainty[nc + 1 + k]});
  }

  // The database.
  const io::Layout component("A8,5X,F9.4");
  const io::Layout species_rec("A8,7X,A1,I1,7(F6.3,I2),F5.3,I2");
  const io::Layout mineral_rec("A8,A1,1X,F7.2,I2,1X,7(F6.3,I2),F4.3,I2,F6.3,I2,F6.3");
  const io::Layout logk_rec("8X,5D14.7");
  const io::Layout text("A");
  std::string& db = sys.database;
  io::Format(text, {"SYNTHETIC DATABASE"}, db);
  io::Format(text, {"********"}, db);
  for (int c = 0; c < nc; ++c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "C%02d", c + 1);
    sys.names.push_back(Pad(buf));
    io::Format(component, {std::string_view(sys.names.back()), 10.0 + c}, db);
  }
  auto write_logk = [&](const Phase& p) {
    io::Format(text, {"  formula"}, db);
    io::Format(text, {"  constant"}, db);
    io::Format(logk_rec, {p.a, p.b, 0.0, 0.0, 0.0}, db);
  };
  for (const Phase& p : species) {
    const std::string name = Pad(p.name);
    std::vector<io::Value> v = {std::string_view(name), " ", static_cast<int>(p.formula.size()) + 1,
                                -1.0, 0};
    for (const Entry& e : p.formula) {
      v.emplace_back(e.coef);
      v.emplace_back(e.comp + 1);
    }
    io::Format(species_rec, v, db);
    write_logk(p);
  }
  io::Format(text, {""}, db);
  io::Format(text, {"MINERALS"}, db);
  for (const Phase& m : minerals) {
    const std::string name = Pad(m.name);
    std::vector<io::Value> v = {std::string_view(name), " ", 100.0,
                                static_cast<int>(m.formula.size())};
    for (const Entry& e : m.formula) {
      v.emplace_back(e.coef);
      v.emplace_back(e.comp + 1);
    }
    v.emplace_back(1.0);
    v.emplace_back(m.ssidx);
    io::Format(mineral_rec, v, db);
    write_logk(m);
  }
  io::Format(text, {""}, db);

  // The run input, through the pickup writer of a state record of its own.
  auto held = std::make_unique<ChemicalSystem>();
  ChemicalSystem& cs = *held;
  Initialise(cs);
  cs.TITLE1 = Title("SYNTHETIC SYSTEM WITH A KNOWN EQUILIBRIUM");
  cs.TITLE2 = Title("SEED " + std::to_string(plan.seed));
  cs.ERPC = 1e-12;
  cs.PFLUID = plan.pfluid;
  cs.TEMP = plan.temp;
  cs.SINC = plan.sinc;
  cs.SLIM = plan.slim;
  const double gtrial =
      plan.gastot_trial != 0 ? plan.gastot_trial : std::pow(10.0, rng.Uniform(-0.1, 0.1));
  cs.GASTOT = AsWritten(plan.gastot * gtrial, "F10.5", 5);
  cs.SUPRNT = 1e-10;
  cs.bsto = nc;
  cs.NLOOP = plan.nloop;
  cs.LIMSOL = plan.limsol;
  cs.LOOC = plan.looc;
  cs.NCOMP = nc;
  auto off = [&] {
    const double d = plan.trial_decades * rng.Uniform(0.5, 1.0);
    return std::pow(10.0, rng.Chance(0.5) ? d : -d);
  };
  for (int c = 1; c <= nc; ++c) {
    cs.SAQ(c) = c;
    cs.NAME(c) = Name(sys.names[c - 1]);
    cs.MTOT(c) = total[c - 1];
    cs.MTRY(c) = sys.gas[c - 1] * off();
    cs.GAMMA(c) = 1.0;
  }
  auto list = [&](const Phase& m) {
    ++cs.NMIN;
    cs.MINLST(cs.NMIN) = cs.NMIN;
    cs.MINNAM(cs.NMIN) = Name(Pad(m.name));
    cs.MINTRY(cs.NMIN) = (m.moles > 0 ? m.moles : 0.01) * off();
  };
  if (plan.list_matrix)
    for (int k = 0; k < nmatrix; ++k) list(minerals[k]);
  for (int k = 0; k < plan.list_outer && k < plan.nouter; ++k) list(minerals[nmatrix + k]);
  if (plan.list_outer_members)
    for (int k = 0; k < plan.nouter_members; ++k) list(minerals[nmatrix + plan.nouter + k]);
  if (!FormatRunInput(cs, sys.runinput)) throw std::runtime_error("a run-input value does not fit");
  return sys;
}

}  // namespace quon::test
