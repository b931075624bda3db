// Program entry. The application, its window and its commands come up in later layers; for now
// the binary reports its identity so the build and packaging can be checked end to end.

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::puts("Veltrane 1.0.12");
      return 0;
    }
  }
  std::puts("Veltrane 1.0.12: A hydrometric data workstation for Canada");
  return 0;
}
