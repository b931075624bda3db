#pragma once

// Output of the build-time tools. A file whose content would not change is left as it is, so its
// time stays old and the build (ninja's restat) compiles and links nothing again.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace veltrane::tools {

inline bool write_generated_file(const std::filesystem::path& path, const std::string& content) {
  {
    std::ifstream in(path, std::ios::binary);
    if (in && std::string(std::istreambuf_iterator<char>(in), {}) == content) return true;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out.flush());
}

}  // namespace veltrane::tools
