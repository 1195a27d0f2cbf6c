// kavri.exe: the program takes no arguments.
#include "cmd/kavri/entry.h"

int main() {
  auto home = kavri::uiapp::homeDir();
  return kavri::entry::Entry({.Home = home ? *home : std::string()});
}
