// The application context: the policy text, the window and the identity handed to the shell.

#include <gtest/gtest.h>

#include <array>

#include "app/app_context.hpp"
#include "version.hpp"

namespace veltrane::app {
namespace {

// The policy is compared as one string, so the order of directives and hosts, the "; " between
// them and the missing semicolon at the end all count. A tile host stands under both connect-src
// and img-src, and adding it to one does not allow it in the other.
TEST(ContentSecurityPolicy, ListsTheSevenDirectivesWithTheServicesHosts) {
  EXPECT_EQ(content_security_policy(),
            "default-src 'self'; "
            "connect-src 'self' https://api.weather.gc.ca https://collaboration.cmc.ec.gc.ca "
            "https://tile.openstreetmap.org https://tiles.openfreemap.org "
            "https://maps.geogratis.gc.ca https://demotiles.maplibre.org; "
            "img-src 'self' data: blob: https://tile.openstreetmap.org "
            "https://tiles.openfreemap.org https://maps.geogratis.gc.ca; "
            "font-src 'self' data: https://tiles.openfreemap.org; "
            "style-src 'self' 'unsafe-inline'; "
            "worker-src 'self' blob:; "
            "child-src 'self' blob:");
}

// A browser keeps the first of two directives with the same name, so a script-src here would
// override the one that shell::page_policy appends. The searches match substrings anywhere, host
// names included.
TEST(ContentSecurityPolicy, NamesNoScriptSourcesAndNoWaterOffice) {
  std::string policy = content_security_policy();
  EXPECT_EQ(policy.find("script-src"), std::string::npos);
  EXPECT_EQ(policy.find("wateroffice"), std::string::npos);
  EXPECT_EQ(policy.find("ipc"), std::string::npos);
  EXPECT_EQ(policy.find("asset"), std::string::npos);
}

TEST(CreateAppContext, DescribesTheProductAndItsOneWindow) {
  static constexpr std::array<shell::AssetEntry, 1> kEntries = {
      {{"/index.html", "text/html; charset=utf-8", "", 0, ""}}};
  ApplicationContext context = create_app_context(shell::AssetTable(kEntries));
  EXPECT_EQ(context.name, "Veltrane");
  EXPECT_EQ(context.version, veltrane::kVersion);
  EXPECT_EQ(context.identifier, "ca.veltrane.app");
  EXPECT_EQ(context.description, "A hydrometric data workstation for Canada");

  const shell::ShellConfig& shell = context.shell;
  EXPECT_EQ(shell.window.label, "main");
  EXPECT_EQ(shell.window.title, "Veltrane");
  EXPECT_EQ(shell.window.width, 1480);
  EXPECT_EQ(shell.window.height, 900);
  EXPECT_EQ(shell.window.min_width, 1100);
  EXPECT_EQ(shell.window.min_height, 700);
  EXPECT_TRUE(shell.window.centered);
  EXPECT_FALSE(shell.window.decorations);
  EXPECT_EQ(shell.window.language, "en-CA");
  EXPECT_EQ(shell.content_security_policy, content_security_policy());
  EXPECT_EQ(shell.start_page, "/index.html");
  // Compares addresses, not contents: the lookup must give the element of kEntries itself, so a
  // table that copied its entries would fail here.
  EXPECT_EQ(shell.assets.find("/index.html"), &kEntries[0]);
  // The added directives follow a "; ", which is why the base text ends without one.
  // frame-ancestors and base-uri do not fall back to default-src, so without them neither would be
  // restricted.
  EXPECT_EQ(
      shell::page_policy(shell),
      content_security_policy() + "; script-src 'self'; frame-ancestors 'none'; base-uri 'none'");
}

}  // namespace
}  // namespace veltrane::app
