#include "platform/json/pieces.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace veltrane::json {

namespace {

// Containers this deep or less have their children's bounds kept; deeper ones are only skipped.
constexpr std::size_t kKeptDepth = 3;

struct Container {
  std::size_t open = 0;
  bool array = false;
  // Where each child ends: the ',' after it, or the closing bracket after the last.
  std::vector<std::size_t> ends;
  // The kept containers among the children, by their opening offset.
  std::vector<std::size_t> kids;
};

bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// The closing quote of the string whose opening quote is at `open`; npos when there is none.
std::size_t string_end(std::string_view text, std::size_t open) {
  for (std::size_t at = open + 1;; ++at) {
    at = text.find('"', at);
    if (at == std::string_view::npos) return at;
    // Escaped when an odd run of backslashes comes before it.
    std::size_t backslashes = 0;
    while (text[at - 1 - backslashes] == '\\')
      ++backslashes;
    if (backslashes % 2 == 0) return at;
  }
}

constexpr std::array<bool, 256> kStructural = [] {
  std::array<bool, 256> structural{};
  for (unsigned char c : std::string_view("\"[]{},"))
    structural[c] = true;
  return structural;
}();

// Every kept container, the top value first; nothing when the text is not well formed.
std::optional<std::vector<Container>> kept_containers(std::string_view text) {
  std::vector<Container> kept;
  std::vector<std::size_t> open;  // the kept index of each open container, or npos when deeper
  constexpr std::size_t kDeeper = static_cast<std::size_t>(-1);
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (!kStructural[static_cast<unsigned char>(text[at])]) continue;
    switch (text[at]) {
      case '"':
        at = string_end(text, at);
        if (at == std::string_view::npos) return std::nullopt;
        break;
      case '[':
      case '{':
        if (open.size() < kKeptDepth) {
          if (!open.empty() && open.back() != kDeeper)
            kept[open.back()].kids.push_back(kept.size());
          kept.push_back({at, text[at] == '[', {}, {}});
          open.push_back(kept.size() - 1);
        } else {
          open.push_back(kDeeper);
        }
        break;
      case ',':
        if (open.empty()) return std::nullopt;
        if (open.back() != kDeeper) kept[open.back()].ends.push_back(at);
        break;
      case ']':
      case '}':
        if (open.empty()) return std::nullopt;
        if (std::size_t index = open.back(); index != kDeeper) {
          Container& closing = kept[index];
          if ((text[at] == ']') != closing.array) return std::nullopt;
          const std::size_t from =
              closing.ends.empty() ? closing.open + 1 : closing.ends.back() + 1;
          if (!closing.ends.empty() || !blank(text.substr(from, at - from)))
            closing.ends.push_back(at);
        }
        open.pop_back();
        break;
      default:
        break;
    }
  }
  if (!open.empty()) return std::nullopt;
  return kept;
}

// Child `i`'s bytes: from just after the bracket or ',' before it to the one after it.
std::size_t child_size(const Container& container, std::size_t i) {
  const std::size_t from = i == 0 ? container.open + 1 : container.ends[i - 1] + 1;
  return container.ends[i] - from;
}

}  // namespace

std::vector<std::size_t> array_pieces(std::string_view text, std::size_t piece_bytes) {
  auto kept = kept_containers(text);
  if (!kept || kept->empty()) return {};
  const Container* at = &kept->front();
  for (;;) {
    const std::size_t count = at->ends.size();
    if (count == 0) return {};
    std::size_t largest = 0;
    for (std::size_t i = 1; i < count; ++i) {
      if (child_size(*at, i) > child_size(*at, largest)) largest = i;
    }
    if (at->array && count >= 2 && child_size(*at, largest) <= piece_bytes) break;
    // Into the largest child, when it is a container whose bounds were kept.
    const std::size_t from = largest == 0 ? at->open + 1 : at->ends[largest - 1] + 1;
    const std::size_t to = at->ends[largest];
    auto kid = std::find_if(at->kids.begin(), at->kids.end(), [&](std::size_t index) {
      return (*kept)[index].open >= from && (*kept)[index].open < to;
    });
    if (kid == at->kids.end()) return {};
    at = &(*kept)[*kid];
  }
  std::vector<std::size_t> cuts{at->open + 1};
  std::size_t piece_start = at->open + 1;
  for (std::size_t i = 0; i + 1 < at->ends.size(); ++i) {
    if (at->ends[i] - piece_start >= piece_bytes) {
      cuts.push_back(at->ends[i]);
      piece_start = at->ends[i] + 1;
    }
  }
  cuts.push_back(at->ends.back());
  return cuts;
}

}  // namespace veltrane::json
