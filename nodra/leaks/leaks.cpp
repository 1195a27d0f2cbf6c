#include "nodra/leaks/leaks.h"

#include <mutex>

namespace nodra::leaks {
namespace {

struct List {
  std::mutex mu;
  std::vector<Counter*> counters;
};

List& list() {
  static auto* l = new List;  // lives as long as the process, like its counters
  return *l;
}

}  // namespace

Counter* New(std::string name) {
  auto* c = new Counter(std::move(name));
  List& l = list();
  std::scoped_lock lock(l.mu);
  l.counters.push_back(c);
  return c;
}

std::vector<Counter*> All() {
  List& l = list();
  std::scoped_lock lock(l.mu);
  return l.counters;
}

}  // namespace nodra::leaks
