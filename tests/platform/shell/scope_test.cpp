// The opener's scope: its URL patterns and the granted paths.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/shell/scope.hpp"

namespace veltrane::shell {
namespace {

TEST(UrlAllowed, AdmitsOnlyTheFourPatterns) {
  struct Case {
    const char* url;
    bool allowed;
  };
  // Letter case in the scheme makes no difference, but the match starts at the very first
  // character: one leading space is enough to refuse an https address. "mailto" without its colon
  // is refused too.
  const Case cases[] = {
      {"https://wateroffice.ec.gc.ca/report", true},
      {"http://example.org", true},
      {"HTTPS://EXAMPLE.ORG", true},
      {"mailto:someone@example.org", true},
      {"tel:+1-613-555-0100", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,hi", false},
      {"ftp://example.org", false},
      {"http:example.org", false},  // the pattern is "http://*"
      {"https:/example.org", false},
      {" https://example.org", false},
      {"mailto", false},
      {"", false},
      {"/home/u/file.csv", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(url_allowed(c.url), c.allowed) << c.url;
}

TEST(PathGrants, AllowsExactlyTheGrantedAbsolutePaths) {
  PathGrants grants;
  grants.grant("/home/u/exports/a.csv");
  grants.grant("/home/u/exports/./b.csv");
  grants.grant("relative/c.csv");  // ignored: not absolute
  struct Case {
    const char* path;
    bool allowed;
  };
  // Both sides are compared in normal form: the grant written with "/./" is met by the plain path,
  // and "other/../exports" comes down to "exports". A grant covers one file and not its folder, so
  // "a.csv/..", which names the folder, is refused.
  const Case cases[] = {
      {"/home/u/exports/a.csv", true},
      {"/home/u/exports/b.csv", true},
      {"/home/u/./exports/a.csv", true},
      {"/home/u/other/../exports/a.csv", true},
      {"/home/u/exports/a.csv/..", false},
      {"/home/u/exports", false},
      {"/home/u/exports/", false},
      {"/home/u/exports/A.csv", false},
      {"relative/c.csv", false},
      {"home/u/exports/a.csv", false},
      {"/etc/passwd", false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(grants.allows(c.path), c.allowed) << c.path;
}

TEST(PathGrants, IsSafeFromManyThreads) {
  PathGrants grants;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&grants, t] {
      for (int i = 0; i < 200; ++i) {
        grants.grant("/data/" + std::to_string(t) + "/" + std::to_string(i));
        // The answer is not checked, because thread 0 may not have granted this path yet; the call
        // is there to read while the other threads write.
        grants.allows("/data/0/0");
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  // By now 8 times 200 distinct paths are granted, and this is the last one of the last thread.
  EXPECT_TRUE(grants.allows("/data/7/199"));
}

}  // namespace
}  // namespace veltrane::shell
