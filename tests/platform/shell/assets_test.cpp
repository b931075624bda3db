// The asset table built from tests/platform/shell/page: lookup, decoding, types, the start-page
// fallback and the policy.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "fake_application.hpp"
#include "platform/shell/assets.hpp"
#include "platform/shell/config.hpp"
#include "shell_test_page.hpp"

namespace veltrane::shell {
namespace {

std::string source_file(const std::string& key) {
  std::ifstream in(std::string(SHELL_TEST_PAGE_DIR) + key, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(AssetTable, HoldsEveryFileInKeyOrderAndDecodesItExactly) {
  AssetTable table = embedded::shell_test_page();
  ASSERT_EQ(table.entries().size(), 8u);
  for (std::size_t i = 1; i < table.entries().size(); ++i) {
    EXPECT_LT(table.entries()[i - 1].key, table.entries()[i].key);
  }
  for (const AssetEntry& entry : table.entries()) {
    SCOPED_TRACE(std::string(entry.key));
    ASSERT_EQ(table.find(entry.key), &entry);
    auto bytes = decode(entry);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, source_file(std::string(entry.key)));
  }
}

TEST(AssetTable, FindsOnlyExactKeys) {
  AssetTable table = embedded::shell_test_page();
  for (const char* key : {"", "/", "index.html", "/index.htm", "/index.html/", "/INDEX.HTML",
                          "/assets", "/zzz", "/assets/app.js?x=1"}) {
    EXPECT_EQ(table.find(key), nullptr) << key;
  }
  EXPECT_EQ(AssetTable().find("/index.html"), nullptr);
}

TEST(AssetTable, GivesEachFileItsType) {
  struct Case {
    const char* key;
    const char* mime;
  };
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/app.js", "text/javascript"},
      {"/assets/worker.js", "text/javascript"},
      {"/assets/style.css", "text/css"},
      {"/icon.png", "image/png"},
      {"/logo.svg", "image/svg+xml"},
      {"/assets/font.woff2", "font/woff2"},
      {"/data.json", "application/json"},
  };
  AssetTable table = embedded::shell_test_page();
  for (const Case& c : cases) {
    const AssetEntry* entry = table.find(c.key);
    ASSERT_NE(entry, nullptr) << c.key;
    EXPECT_EQ(entry->mime, c.mime) << c.key;
  }
}

TEST(AssetTable, RefusesDamagedStreams) {
  AssetTable table = embedded::shell_test_page();
  const AssetEntry& good = *table.find("/assets/app.js");
  const std::string truncated(good.compressed.substr(0, good.compressed.size() / 2));
  const AssetEntry cases[] = {
      {"/a", "text/plain", "not brotli at all", 17},
      {"/b", "text/plain", truncated, good.size},
      {"/c", "text/plain", good.compressed, good.size - 1},  // decodes to more than stored
      {"/d", "text/plain", good.compressed, good.size + 1},  // decodes to less
  };
  for (const AssetEntry& entry : cases)
    EXPECT_FALSE(decode(entry).has_value()) << entry.key;
}

TEST(PageFile, ServesKnownPathsAndTheStartPageForEveryOther) {
  AssetTable table = embedded::shell_test_page();
  const std::string index = source_file("/index.html");
  struct Case {
    const char* path;
    bool start_page;
  };
  const Case cases[] = {{"/", true},
                        {"/index.html", true},
                        {"/station/05BB001", true},
                        {"/assets/missing.js", true},
                        {"/assets/app.js", false},
                        {"/icon.png", false}};
  for (const Case& c : cases) {
    auto file = page_file(table, c.path, "/index.html");
    ASSERT_TRUE(file.has_value()) << c.path;
    EXPECT_EQ(file->html, c.start_page) << c.path;
    if (c.start_page) {
      EXPECT_EQ(file->body, index) << c.path;
    }
  }
  EXPECT_FALSE(page_file(table, "/nothing", "/missing.html").has_value());
  EXPECT_FALSE(page_file(AssetTable(), "/", "/index.html").has_value());
}

TEST(PagePolicy, AddsTheShellsScriptSourcesAndFramingRulesLast) {
  ShellConfig config;
  config.content_security_policy = "default-src 'self'; style-src 'self' 'unsafe-inline'";
  EXPECT_EQ(page_policy(config),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; "
            "frame-ancestors 'none'; base-uri 'none'");
  config.content_security_policy.clear();
  EXPECT_EQ(page_policy(config), "script-src 'self'; frame-ancestors 'none'; base-uri 'none'");
}

}  // namespace
}  // namespace veltrane::shell
