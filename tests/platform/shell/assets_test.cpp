// The asset table built from tests/platform/shell/page: lookup, decoding, types, the start-page
// fallback and the policy.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "fake_application.hpp"
#include "platform/shell/assets.hpp"
#include "platform/shell/config.hpp"
#include "shell_test_page.hpp"

namespace veltrane::shell {
namespace {

// Keys begin with a slash, so they are appended to the directory as they are. Binary mode keeps
// line endings intact, and a file that cannot be opened reads as empty.
std::string source_file(const std::string& key) {
  std::ifstream in(std::string(SHELL_TEST_PAGE_DIR) + key, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(AssetTable, HoldsEveryFileInKeyOrderAndDecodesItExactly) {
  AssetTable table = embedded::shell_test_page();
  // The count is fixed by the files in the test page: adding or removing one means changing this
  // number, and the type table further down lists the same eight.
  ASSERT_EQ(table.entries().size(), 8u);
  for (std::size_t i = 1; i < table.entries().size(); ++i) {
    // Strictly less also rules out two entries with the same key.
    EXPECT_LT(table.entries()[i - 1].key, table.entries()[i].key);
  }
  for (const AssetEntry& entry : table.entries()) {
    SCOPED_TRACE(std::string(entry.key));
    // The lookup must return the address of the table's own entry, not that of a copy.
    ASSERT_EQ(table.find(entry.key), &entry);
    auto bytes = decode(entry);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, source_file(std::string(entry.key)));
  }
}

TEST(AssetTable, FindsOnlyExactKeys) {
  AssetTable table = embedded::shell_test_page();
  // These are near misses: no leading slash, a prefix of a key, a trailing slash, another case, a
  // bare directory, a key after the last one, and a query string. The lookup neither normalises
  // paths nor strips queries, so a caller has to do that.
  for (const char* key : {"", "/", "index.html", "/index.htm", "/index.html/", "/INDEX.HTML",
                          "/assets", "/zzz", "/assets/app.js?x=1"}) {
    EXPECT_EQ(table.find(key), nullptr) << key;
  }
  EXPECT_EQ(AssetTable().find("/index.html"), nullptr);
}

// Only the HTML type carries a charset; scripts, styles and JSON are expected without one.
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
  // The fourth field is the decoded length. In the first row 17 is just the length of the plain
  // words, which are not a Brotli stream. The last two rows hold an intact stream and a length
  // that is off by one, so decoding must check the size in both directions.
  const AssetEntry cases[] = {
      {"/a", "text/plain", "not brotli at all", 17, ""},
      {"/b", "text/plain", truncated, good.size, ""},
      {"/c", "text/plain", good.compressed, good.size - 1, ""},  // decodes to more than stored
      {"/d", "text/plain", good.compressed, good.size + 1, ""},  // decodes to less
  };
  for (const AssetEntry& entry : cases)
    EXPECT_FALSE(decode(entry).has_value()) << entry.key;
}

// An unknown path gets the start page even under /assets/, so routes such as /station/05BB001 open
// the application, and a missing script is answered with HTML too.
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
    // The html flag describes the file that was served, not the path asked for: /station/05BB001
    // has it set because index.html is the answer.
    EXPECT_EQ(file->html, c.start_page) << c.path;
    if (c.start_page) {
      EXPECT_EQ(file->body, index) << c.path;
    }
  }
  // The fallback is looked up in the same table; when it is missing as well, or the table is
  // empty, there is no answer at all.
  EXPECT_FALSE(page_file(table, "/nothing", "/missing.html").has_value());
  EXPECT_FALSE(page_file(AssetTable(), "/", "/index.html").has_value());
}

TEST(AssetTable, TagsEachFileByItsBytesAtBuildTime) {
  AssetTable table = embedded::shell_test_page();
  // The set holds views and not copies, so the table has to outlive it.
  std::set<std::string_view> tags;
  for (const AssetEntry& entry : table.entries()) {
    SCOPED_TRACE(std::string(entry.key));
    // The two quotes are part of the stored tag, which leaves 32 characters between them.
    ASSERT_EQ(entry.etag.size(), 34u);
    EXPECT_TRUE(entry.etag.starts_with('"') && entry.etag.ends_with('"'));
    tags.insert(entry.etag);
  }
  // A set drops duplicates, so equal sizes mean that no two files share a tag.
  EXPECT_EQ(tags.size(), table.entries().size());
}

TEST(AcceptsBrotli, ReadsCodingsQValuesAndTheWildcard) {
  struct Case {
    const char* header;
    bool br;
  };
  // An explicit br entry outranks the wildcard in either order: both "*, br;q=0" and "br;q=0, *"
  // refuse. A q of zero refuses however many decimals it has, an unreadable q refuses too, and
  // names match whole and without regard to case, so "brotli" is not br.
  const Case cases[] = {
      {"", false},
      {"gzip, deflate", false},
      {"gzip, deflate, br, zstd", true},
      {"BR", true},
      {"br;q=0", false},
      {"br; q=0.000", false},
      {"br;q=0.5, gzip", true},
      {"*", true},
      {"*;q=0", false},
      {"*, br;q=0", false},
      {"br;q=0, *", false},
      {"br;q=x", false},
      {"brotli", false},
      {" gzip ,br ", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(accepts_brotli(c.header), c.br) << c.header;
}

TEST(NoneMatchNames, ComparesTagsWeaklyAndKnowsTheWildcard) {
  struct Case {
    const char* header;
    bool names;
  };
  // Quotes belong to the tag, so bare abc does not match. A W/ prefix is ignored. Stray text
  // between tags ends the reading, which is why the matching tag after junk is not found.
  const Case cases[] = {
      {"", false},
      {"\"abc\"", true},
      {"W/\"abc\"", true},
      {"\"x\", \"abc\"", true},
      {"\"x,\"abc\"\"", false},  // a comma inside a tag does not split it
      {"\"ab\"", false},
      {"\"abcd\"", false},
      {"abc", false},
      {"\"abc", false},
      {"*", true},
      {" * ", true},
      {"\"x\" junk \"abc\"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(none_match_names(c.header, "\"abc\""), c.names) << c.header;
}

TEST(PageAnswer, SendsStoredBrotliCachesHashedFilesAndAnswersMatchingTagsWith304) {
  AssetTable table = embedded::shell_test_page();
  const AssetEntry& script = *table.find("/assets/app.js");
  const AssetEntry& index = *table.find("/index.html");
  const AssetEntry& icon = *table.find("/icon.png");
  // The closing quote is cut off and put back after the suffix, so a tag "H" becomes "H-br". The
  // stored and the decoded bytes thus have different tags and cannot be mistaken for each other in
  // a cache.
  const std::string script_br_tag =
      std::string(script.etag.substr(0, script.etag.size() - 1)) + "-br\"";
  // The age is 365 days in seconds, 365 * 24 * 3600.
  constexpr const char* kForever = "public, max-age=31536000, immutable";
  struct Case {
    const char* path;
    const char* accept_encoding;
    std::string if_none_match;
    int status;
    const char* encoding;  // "" for the decoded bytes
    const char* cache_control;
    // Left empty, the exact tag is not compared; the answer must still carry some tag.
    std::string etag;
    // Null marks an answer without a body, as the 304 rows expect.
    const AssetEntry* file;
  };
  // The cache rule follows the file served and not the path: /assets/app.js may be kept for good,
  // but /assets/missing.js yields the start page and gets no-cache. Otherwise a browser could hold
  // HTML under a script's address for a year.
  const Case cases[] = {
      {"/assets/app.js", "gzip, deflate, br", "", 200, "br", kForever, script_br_tag, &script},
      {"/assets/app.js", "gzip", "", 200, "", kForever, std::string(script.etag), &script},
      {"/assets/app.js", "", "", 200, "", kForever, std::string(script.etag), &script},
      {"/assets/app.js", "br", script_br_tag, 304, "", kForever, script_br_tag, nullptr},
      {"/assets/app.js", "br", "W/" + script_br_tag, 304, "", kForever, script_br_tag, nullptr},
      // The decoded bytes' tag does not stand for the stored ones.
      {"/assets/app.js", "br", std::string(script.etag), 200, "br", kForever, script_br_tag,
       &script},
      {"/assets/app.js", "", script_br_tag, 200, "", kForever, std::string(script.etag), &script},
      {"/icon.png", "br", "", 200, "br", "no-cache", "", &icon},
      // HTML is always decoded, since a transport may amend it; never kept without a check.
      {"/index.html", "br", "", 200, "", "no-cache", std::string(index.etag), &index},
      {"/", "br", std::string(index.etag), 304, "", "no-cache", std::string(index.etag), nullptr},
      {"/assets/missing.js", "br", "", 200, "", "no-cache", std::string(index.etag), &index},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " / " + c.accept_encoding + " / " + c.if_none_match);
    auto answer = page_answer(table, {c.path, c.accept_encoding, c.if_none_match}, "/index.html");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, c.status);
    // Copying into a map lets an absent header read as an empty string, so an expected "" for
    // Content-Encoding means that it was not sent or is empty.
    std::map<std::string, std::string> headers(answer->headers.begin(), answer->headers.end());
    EXPECT_EQ(headers["Content-Encoding"], c.encoding);
    EXPECT_EQ(headers["Cache-Control"], c.cache_control);
    // Vary is expected on each answer, also on plain and 304 ones, because a shared cache must not
    // hand Brotli bytes to a client that did not accept them.
    EXPECT_EQ(headers["Vary"], "Accept-Encoding");
    if (!c.etag.empty()) {
      EXPECT_EQ(headers["ETag"], c.etag);
    }
    EXPECT_NE(headers["ETag"], "");
    if (c.file == nullptr) {
      EXPECT_EQ(answer->body, "");
    } else if (std::string_view(c.encoding) == "br") {
      // The Brotli body is the stored stream byte for byte, with no recompression.
      EXPECT_EQ(answer->body, c.file->compressed);
    } else {
      EXPECT_EQ(answer->body, source_file(std::string(c.file->key)));
    }
  }
  EXPECT_FALSE(page_answer(AssetTable(), {"/", "br", ""}, "/index.html").has_value());
}

TEST(PagePolicy, AddsTheShellsScriptSourcesAndFramingRulesLast) {
  ShellConfig config;
  // The configured policy ends without a semicolon; the expected text shows the separator being
  // added before the shell's own directives.
  config.content_security_policy = "default-src 'self'; style-src 'self' 'unsafe-inline'";
  EXPECT_EQ(page_policy(config),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; "
            "frame-ancestors 'none'; base-uri 'none'");
  // With nothing configured, the result must not begin with a stray separator.
  config.content_security_policy.clear();
  EXPECT_EQ(page_policy(config), "script-src 'self'; frame-ancestors 'none'; base-uri 'none'");
}

}  // namespace
}  // namespace veltrane::shell
