// libFuzzer target of the change-record parser (make fuzz): any bytes are
// parsed without a read outside them, and what the queue then holds keeps
// its rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "nodra/internal/filewatch/watch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int wakes = 0;
  nodra::filewatch::Watch w([&] { wakes++; }, false, nullptr);
  nodra::filewatch::parseNotifications(w, std::span<const uint8_t>(data, size));
  nodra::filewatch::Changes c = w.Drain();
  if (wakes > 1) std::abort();
  if (c.Resync && !c.Names.empty()) std::abort();
  if (c.Names.size() > nodra::filewatch::kMaxNames) std::abort();
  if ((c.Resync || !c.Names.empty()) != (wakes == 1)) std::abort();
  for (const std::string& n : c.Names) {
    if (n.empty() || n.find('\\') != std::string::npos) std::abort();
  }
  return 0;
}
