#pragma once

// Decoding one items page in parts, so that its features can be read on several threads while
// the next page downloads. A quick pass over the page finds its links and where each feature's
// text lies without decoding the features; the features are then decoded in pieces. Whenever
// this road cannot decide (a page of another shape, a piece that does not decode), the page's
// own decoder reads the whole page, so the outcome is always the one that decoder gives.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "geomet/features.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/record.hpp"

namespace veltrane::geomet {

// A page's links, decoded, the text of each element of its "features", in order, and its
// "numberMatched" when that is a non-negative integer.
struct PageOutline {
  std::vector<Link> links;
  std::vector<std::string_view> features;
  std::optional<std::uint64_t> number_matched;
};

// The outline of a page that is one object with a "features" array and at most one "links", as
// the collection decoders read it; none for anything else, which is left to them to judge. When
// the page decodes, the links are the ones its decoder gives.
std::optional<PageOutline> outline_page(std::string_view body);

// Features a piece holds at most: a page of 10,000 is read on five threads.
inline constexpr std::size_t kFeaturesPerPiece = 2000;

// The collections this road reads: "features" then "links", as the outline takes them.
template <class Collection>
constexpr bool outlined_collection = [] {
  const auto& fields = json::RecordTraits<Collection>::fields;
  return fields.size() == 2 && fields[0].key == "features" && fields[0].alias.empty() &&
         fields[0].presence == json::Presence::required && fields[1].key == "links" &&
         fields[1].alias.empty() && fields[1].presence == json::Presence::defaulted;
}();

// Decodes each text as the collection decoder reads an element of "features": inside two open
// containers, which count against the nesting budget. False when one does not decode.
template <class Features>
bool decode_feature_texts(std::span<const std::string_view> texts,
                          std::span<typename Features::value_type> out) {
  using Element = typename json::DefaultCodec<typename Features::value_type>::type;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    json::Reader reader(texts[i]);
    if (!reader.enter() || !reader.enter()) return false;
    auto feature = Element::from_text(reader);
    if (!feature || !reader.finish()) return false;
    out[i] = std::move(*feature);
  }
  return true;
}

// A page's features decoded in pieces by whichever threads share the work, each taking the next
// piece no one has taken.
template <class Features>
class FeaturePieces {
 public:
  explicit FeaturePieces(std::vector<std::string_view> texts)
      : texts_(std::move(texts)),
        features_(texts_.size()),
        decoded_((texts_.size() + kFeaturesPerPiece - 1) / kFeaturesPerPiece, 0) {}

  std::size_t count() const { return decoded_.size(); }

  // Decodes pieces until none is left untaken; any number of threads may call it at once.
  void decode_untaken() {
    for (std::size_t piece; (piece = next_.fetch_add(1)) < decoded_.size();) {
      const std::size_t first = piece * kFeaturesPerPiece;
      const std::size_t size = std::min(kFeaturesPerPiece, texts_.size() - first);
      decoded_[piece] = decode_feature_texts<Features>(std::span(texts_).subspan(first, size),
                                                       std::span(features_).subspan(first, size));
    }
  }

  // Once every call above has ended: the features in order, or none when one did not decode.
  std::optional<Features> take() {
    decode_untaken();
    if (std::find(decoded_.begin(), decoded_.end(), 0) != decoded_.end()) return std::nullopt;
    return std::move(features_);
  }

 private:
  std::vector<std::string_view> texts_;
  Features features_;
  std::vector<char> decoded_;  // a byte a piece, so that each is written by its own thread only
  std::atomic<std::size_t> next_ = 0;
};

}  // namespace veltrane::geomet
