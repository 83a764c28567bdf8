// Fuzz target: the settings of the command line. The input is the text of
// one --set option. It is either refused with a SettingError or accepted;
// an accepted setting reads the same from the text the echo shows, and
// applies to the records of a run input of the largest size without
// breaking their limits.
#include "fuzz/FuzzSupport.h"
#include "io/RunInput.h"
#include "io/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quon;
  const std::string text = fuzz::AsText(data, size);
  fuzz::RunCatching([&] {
    Setting s = ParseSetting(text);
    const Setting again = ParseSetting(s.text);
    if (again.kind != s.kind || again.text != s.text || again.field != s.field ||
        again.component != s.component || again.names != s.names || again.integer != s.integer ||
        !(again.real == s.real)) {
      std::abort();
    }
    RunRecords r;
    r.NCOMP = MAXC;
    r.NSUPNM = MAXSUP - 1;
    s.record = MAXC;
    const Setting list[] = {s, s};
    ApplyHeaderSettings(r, list);
    ApplyListSettings(r, list);
    if (r.NSUPNM < 0 || r.NSUPNM > MAXSUP) std::abort();
  });
  return 0;
}
