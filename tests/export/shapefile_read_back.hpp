#pragma once

// What an independent reader (python's zipfile and pyshp) finds in a zipped shapefile export.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace veltrane::exports::test_files {

// The reader's lines for an archive.
inline std::vector<std::string> read_back(const std::filesystem::path& archive) {
  const std::string command = std::string(VELTRANE_PYTHON) + " " + VELTRANE_SHAPEFILE_READER +
                              " '" + archive.string() + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::vector<std::string> lines;
  std::string line;
  for (int c; (c = std::fgetc(pipe.get())) != EOF;) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  return lines;
}

}  // namespace veltrane::exports::test_files
