// Program entry: reads the shell's options and runs the application.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.hpp"
#include "app/run.hpp"
#include "version.hpp"

// Options that fail to parse end the program with status 2 and the usage text on standard error.
// Help and version go to standard output with status 0, and help wins when both are asked for.
int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto options = veltrane::app::parse_options(args);
  if (!options) {
    std::fprintf(stderr, "veltrane: %s\n%s", options.error().c_str(),
                 veltrane::app::usage_text().c_str());
    return 2;
  }
  if (options->show_help) {
    std::fputs(veltrane::app::usage_text().c_str(), stdout);
    return 0;
  }
  if (options->show_version) {
    std::puts(("Veltrane " + std::string(veltrane::kVersion)).c_str());
    return 0;
  }
  return veltrane::app::run(*options);
}
