/*
 * Looks up a built-in page file by URL path and turns it into an answer, falling back to the start
 * page for paths the table lacks. page_file() gives just the decoded body, while page_answer()
 * also negotiates the encoding, sets the caching headers and answers conditional requests. In
 * page_answer() the encoding is settled first, because the entity tag depends on it, and the tag
 * is compared before a body is produced. A 304 or a Brotli answer therefore never runs the
 * decoder.
 */
#include "platform/shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "platform/text/ascii.hpp"

namespace veltrane::shell {

// The binary search relies on the sorted keys and yields the first key not below the one sought,
// so equality is tested afterwards. The pointer refers to the caller's entries, which the table
// does not own.
const AssetEntry* AssetTable::find(std::string_view key) const {
  auto it =
      std::lower_bound(entries_.begin(), entries_.end(), key,
                       [](const AssetEntry& entry, std::string_view k) { return entry.key < k; });
  if (it == entries_.end() || it->key != key) return nullptr;
  return &*it;
}

std::optional<std::string> decode(const AssetEntry& entry) {
  std::string out(entry.size, '\0');
  std::size_t size = out.size();
  // The stored length bounds the output, so a stream that decodes to more is damaged too.
  auto result = BrotliDecoderDecompress(
      entry.compressed.size(), reinterpret_cast<const std::uint8_t*>(entry.compressed.data()),
      &size, reinterpret_cast<std::uint8_t*>(out.data()));
  // `size` goes in as the buffer's capacity and comes back as the decoded length. A stream that
  // ends early still succeeds, so the length is compared too.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != entry.size) return std::nullopt;
  return out;
}

std::optional<PageFile> page_file(const AssetTable& assets, std::string_view path,
                                  std::string_view start_page) {
  const AssetEntry* entry = path == "/" ? nullptr : assets.find(path);
  if (entry == nullptr) entry = assets.find(start_page);
  if (entry == nullptr) return std::nullopt;
  auto body = decode(*entry);
  if (!body) return std::nullopt;
  return PageFile{entry->mime, std::move(*body), entry->mime.starts_with("text/html")};
}

namespace {

constexpr std::string_view kHashedFolder = "/assets/";
constexpr std::string_view kForever = "public, max-age=31536000, immutable";
constexpr std::string_view kCheckEachTime = "no-cache";

// The q-value of one Accept-Encoding member, 1 when it names none; 0 when it is malformed.
double q_value(std::string_view parameters) {
  // The text starts at the member's first semicolon, so the first piece is empty and skipped:
  // ";q=0.5" gives "" and then "q=0.5".
  while (!parameters.empty()) {
    const std::size_t end = std::min(parameters.find(';'), parameters.size());
    std::string_view parameter = text::trim_ascii_whitespace(parameters.substr(0, end));
    // Without a further semicolon `end` is the whole size, and removing one more character would
    // be undefined.
    parameters.remove_prefix(std::min(end + 1, parameters.size()));
    if (parameter.size() < 2 || text::ascii_lower(parameter[0]) != 'q' || parameter[1] != '=') {
      continue;
    }
    parameter.remove_prefix(2);
    double q = 0;
    auto [at, error] = std::from_chars(parameter.data(), parameter.data() + parameter.size(), q);
    // The number must fill the parameter: "q=0.5x" gives 0, which refuses the coding.
    return error == std::errc() && at == parameter.data() + parameter.size() ? q : 0;
  }
  return 1;
}

// The same entity tag as the decoded one's, for the stored Brotli bytes: a strong tag names one
// sequence of bytes, and these are others.
std::string brotli_tag(std::string_view etag) {
  // Puts the suffix inside the closing quote, so "abc" in quotes becomes "abc-br" in quotes. An
  // empty tag stays empty, which page_answer() takes as having none.
  if (etag.size() < 2) return std::string(etag);
  std::string tag(etag.substr(0, etag.size() - 1));
  tag += "-br\"";
  return tag;
}

}  // namespace

bool accepts_brotli(std::string_view accept_encoding) {
  std::optional<double> named;
  std::optional<double> any;
  while (!accept_encoding.empty()) {
    const std::size_t end = std::min(accept_encoding.find(','), accept_encoding.size());
    std::string_view member = accept_encoding.substr(0, end);
    accept_encoding.remove_prefix(std::min(end + 1, accept_encoding.size()));
    const std::size_t semicolon = std::min(member.find(';'), member.size());
    const std::string_view coding = text::trim_ascii_whitespace(member.substr(0, semicolon));
    const double q = q_value(member.substr(semicolon));
    if (text::equals_ascii_ignoring_case(coding, "br")) named = q;
    if (coding == "*") any = q;
  }
  // A named br outweighs the wildcard in either order: "br;q=0, *" refuses it. With neither
  // present the value is 0, so an absent header gets the decoded bytes.
  return named.value_or(any.value_or(0)) > 0;
}

bool none_match_names(std::string_view if_none_match, std::string_view etag) {
  if (text::trim_ascii_whitespace(if_none_match) == "*") return true;
  std::size_t at = 0;
  while (at < if_none_match.size()) {
    const char c = if_none_match[at];
    if (c == ' ' || c == '\t' || c == ',') {
      ++at;
      continue;
    }
    if (if_none_match.substr(at).starts_with("W/")) at += 2;
    // A tag is quoted and may hold commas; anything else ends the list unmatched.
    if (at >= if_none_match.size() || if_none_match[at] != '"') return false;
    const std::size_t close = if_none_match.find('"', at + 1);
    if (close == std::string_view::npos) return false;
    if (if_none_match.substr(at, close + 1 - at) == etag) return true;
    at = close + 1;
  }
  return false;
}

std::optional<PageAnswer> page_answer(const AssetTable& assets, const PageRequest& request,
                                      std::string_view start_page) {
  const AssetEntry* entry = request.path == "/" ? nullptr : assets.find(request.path);
  // Settled before the fallback, so a missing path under the hashed folder gets the start page
  // with "no-cache" and not a year of caching under that URL.
  const bool hashed = entry != nullptr && entry->key.starts_with(kHashedFolder);
  if (entry == nullptr) entry = assets.find(start_page);
  if (entry == nullptr) return std::nullopt;

  PageAnswer answer;
  answer.mime = entry->mime;
  answer.html = entry->mime.starts_with("text/html");
  const bool brotli = !answer.html && accepts_brotli(request.accept_encoding);
  const std::string etag = brotli ? brotli_tag(entry->etag) : std::string(entry->etag);
  answer.headers = {{"Cache-Control", std::string(hashed ? kForever : kCheckEachTime)},
                    {"Vary", "Accept-Encoding"}};
  if (!etag.empty()) answer.headers.emplace_back("ETag", etag);
  // The headers are already in place, so a 304 carries the same caching rules and tag as the full
  // answer.
  if (!etag.empty() && none_match_names(request.if_none_match, etag)) {
    answer.status = 304;
    return answer;
  }
  if (brotli) {
    answer.headers.emplace_back("Content-Encoding", "br");
    answer.body = std::string(entry->compressed);
    return answer;
  }
  auto body = decode(*entry);
  if (!body) return std::nullopt;
  answer.body = std::move(*body);
  return answer;
}

}  // namespace veltrane::shell
