// Writes the page's file of back-end records: page_types <path to web/src/lib/types.ts>.

#include <iostream>

#include "generated_file.hpp"
#include "page-types/page_types.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: page_types <output file>\n";
    return 2;
  }
  auto text = veltrane::tools::page_types_text();
  if (!text) {
    std::cerr << "page_types: " << text.error().message() << '\n';
    return 1;
  }
  if (!veltrane::tools::write_generated_file(argv[1], *text)) {
    std::cerr << "page_types: cannot write " << argv[1] << '\n';
    return 1;
  }
  return 0;
}
