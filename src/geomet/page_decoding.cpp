#include "geomet/page_decoding.hpp"

namespace veltrane::geomet {
namespace {

// The members of the page object; false where the decoders would refuse the page or the pass
// cannot tell.
bool outline_members(std::string_view body, json::Reader& reader, PageOutline& outline) {
  using LinksCodec = json::DefaultCodec<std::vector<Link>>::type;
  bool first = true, features = false, links = false;
  while (true) {
    auto key = reader.next_key(first);
    if (!key) return false;
    if (!*key) return features;
    const bool is_features = **key == "features";
    const bool is_links = **key == "links";
    const bool is_matched = **key == "numberMatched";
    if (!reader.colon()) return false;
    if (is_matched && json::starts_number(reader.peek())) {
      // The decoders skip this member, so a count of another kind only goes untold.
      auto number = reader.number();
      if (!number) return false;
      if (number->kind == json::Number::Kind::unsigned_integer)
        outline.number_matched = number->unsigned_value;
    } else if (is_links) {
      if (links) return false;
      links = true;
      auto decoded = LinksCodec::from_text(reader);
      if (!decoded) return false;
      outline.links = std::move(*decoded);
    } else if (is_features) {
      if (features || reader.peek() != '[') return false;
      features = true;
      reader.advance();
      bool first_element = true;
      while (true) {
        auto more = reader.has_element(first_element);
        if (!more) return false;
        if (!*more) break;
        // Each feature's text is checked whole when it is decoded.
        const std::size_t start = reader.index();
        if (reader.peek() != '{' || !reader.pass_by_brackets()) return false;
        outline.features.push_back(body.substr(start, reader.index() - start));
      }
      if (!reader.end_array()) return false;
    } else if (!reader.skip_value()) {
      return false;
    }
  }
}

}  // namespace

std::optional<PageOutline> outline_page(std::string_view body) {
  json::Reader reader(body);
  // The page object is open while the links are read, as it is in the decoders.
  if (reader.peek() != '{' || !reader.enter()) return std::nullopt;
  reader.advance();
  PageOutline outline;
  if (!outline_members(body, reader, outline)) return std::nullopt;
  reader.leave();
  if (!reader.end_object() || !reader.finish()) return std::nullopt;
  return outline;
}

}  // namespace veltrane::geomet
