/*
 * Inserts the bridge script's tag into a page by scanning for the first opening head tag, in any
 * letter case and with or without attributes, and copying the text around that point unchanged.
 */
#include "platform/shell/bridge.hpp"

#include <cctype>

#include "platform/text/ascii.hpp"

namespace veltrane::shell {

namespace {

// Where the content of the head element starts, or npos.
std::size_t after_head_tag(std::string_view html) {
  constexpr std::string_view kTag = "<head";
  // The strict bound guarantees a character after the tag name, which the body reads to tell
  // "<head>" from a longer name.
  for (std::size_t i = 0; i + kTag.size() < html.size(); ++i) {
    if (!text::starts_with_ascii_ignoring_case(html.substr(i), kTag)) continue;
    char next = html[i + kTag.size()];
    // "<header" is not the head tag.
    if (next != '>' && !std::isspace(static_cast<unsigned char>(next))) continue;
    std::size_t end = html.find('>', i);
    return end == std::string_view::npos ? end : end + 1;
  }
  return std::string_view::npos;
}

}  // namespace

std::string with_bridge_tag(std::string_view html) {
  const std::string tag = "<script src=\"" + std::string(kBridgePath) + "\"></script>";
  std::size_t at = after_head_tag(html);
  if (at == std::string_view::npos) at = 0;
  std::string out;
  out.reserve(html.size() + tag.size());
  out.append(html.substr(0, at));
  out.append(tag);
  out.append(html.substr(at));
  return out;
}

}  // namespace veltrane::shell
