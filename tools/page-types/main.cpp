// Writes the page's files of back-end records and commands under a repository root:
// page_types <root>.

#include <filesystem>
#include <iostream>

#include "generated_file.hpp"
#include "page-types/page_types.hpp"

// Exits with 2 on wrong usage and 1 at the first file that fails; files written before that stay
// in place.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: page_types <repository root>\n";
    return 2;
  }
  const std::filesystem::path root = argv[1];
  for (const veltrane::tools::GeneratedFile& file : veltrane::tools::generated_files()) {
    auto text = file.text();
    if (!text) {
      std::cerr << "page_types: " << file.path << ": " << text.error().message() << '\n';
      return 1;
    }
    const std::filesystem::path path = root / file.path;
    // The error can be dropped because a folder that is still absent makes the write below fail,
    // and that failure is reported with its path.
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    if (!veltrane::tools::write_generated_file(path, *text)) {
      std::cerr << "page_types: cannot write " << path.string() << '\n';
      return 1;
    }
  }
  return 0;
}
