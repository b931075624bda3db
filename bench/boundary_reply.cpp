// Prints the reply of a boundary load, as the page would receive it, for each path given: a
// line of JSON each, or "null" and the error on standard error (bench/boundary_vs_ogr.sh reads
// them).

#include <cstdio>
#include <string>

#include "boundary/loading.hpp"

namespace {

std::string reply_or_error(const char* path, bool& failed) {
  auto boundary = veltrane::boundary::load_boundary_file(path);
  if (!boundary) {
    failed = true;
    return boundary.error().message();
  }
  auto reply = veltrane::boundary::boundary_reply_text(*boundary);
  if (!reply) {
    failed = true;
    return reply.error().message();
  }
  return std::move(*reply);
}

}  // namespace

int main(int argc, char** argv) {
  int failures = 0;
  for (int i = 1; i < argc; ++i) {
    bool failed = false;
    const std::string text = reply_or_error(argv[i], failed);
    if (failed) {
      std::fprintf(stderr, "%s: %s\n", argv[i], text.c_str());
      std::puts("null");
      ++failures;
    } else {
      std::puts(text.c_str());
    }
  }
  return failures == 0 ? 0 : 1;
}
