// The provider table and the matching of a stored account back to it.

#include <gtest/gtest.h>

#include "app/views/sheets/account_presets.h"
#include "core/storage/service_endpoint.h"
#include "core/storage/url.h"
#include "tests/unit/l10n/language_guard.h"

namespace ostrel::testing {
namespace {

// The table holds five providers in a fixed order, and the counts give each provider's number of
// regions in that order. The spot checks pin the last region of providers 1, 2 and 4, so adding or
// reordering a region in any of them fails here. Provider 0 takes kServiceEndpoint as its
// template.
TEST(AccountPresets, TheTableHasEveryProviderAndRegion) {
  const PresetTable& table = provider_presets();
  ASSERT_EQ(table.size(), 5u);
  const std::size_t counts[] = {1, 26, 18, 6, 17};
  // The streamed index names the provider whose region count is off.
  for (std::size_t p = 0; p < table.size(); ++p) EXPECT_EQ(table[p].regions.size(), counts[p]) << p;
  EXPECT_EQ(table[0].endpoint_template, kServiceEndpoint);
  EXPECT_EQ(table[1].regions[25].code, "oss-me-east-1");
  EXPECT_EQ(table[2].regions[17].name_en, "São Paulo");
  EXPECT_EQ(table[3].default_name, "七牛云 Kodo");
  EXPECT_EQ(table[4].regions[16].code, "sa-east-1");
}

// Each region of each provider is filled into its provider's template and then looked up again.
// The result must be that same provider and region, with no fallback pair.
TEST(AccountPresets, EveryFilledTemplateMatchesBackAndSurvivesNormalising) {
  const PresetTable& table = provider_presets();
  for (std::size_t p = 0; p < table.size(); ++p) {
    for (std::size_t r = 0; r < table[p].regions.size(); ++r) {
      const std::string& code = table[p].regions[r].code;
      const std::string endpoint = fill_region_template(table[p].endpoint_template, code);
      // Accounts are stored normalised: a changed text would never match again.
      EXPECT_EQ(normalize_endpoint_url(endpoint), endpoint);
      const PresetMatch match = match_preset(table, endpoint, code);
      // Qiniu's cn-east-1 and AWS's ap-southeast-1 are codes of two
      // providers, but the endpoints differ, so each finds its own.
      EXPECT_EQ(match, (PresetMatch{p, r, std::nullopt})) << endpoint;
    }
  }
}

TEST(AccountPresets, MatchingIsExact) {
  const PresetTable& table = provider_presets();
  struct Case {
    std::string endpoint;
    std::string region;
    PresetMatch expected;
  };
  const Case cases[] = {
      {"https://s3.cn-east-1.qiniucs.com", "cn-east-1", {3, 0, std::nullopt}},
      {std::string(kServiceEndpoint), "cn-east-1", {0, 0, std::nullopt}},
      {"https://s3.cn-east-1.qiniucs.com/", "cn-east-1", {0, 0, std::pair{"s3.cn-east-1.qiniucs.com", "cn-east-1"}}},
      {"https://S3.us-east-1.amazonaws.com", "us-east-1", {0, 0, std::pair{"S3.us-east-1.amazonaws.com", "us-east-1"}}},
      {"https://s3.us-east-1.amazonaws.com", "us-east-2", {0, 0, std::pair{"s3.us-east-1.amazonaws.com", "us-east-2"}}},
      {"http://127.0.0.1:7480", "cn-east-1", {0, 0, std::pair{"127.0.0.1", "cn-east-1"}}},
      {"no host here", "r", {0, 0, std::pair{"no host here", "r"}}},
  };
  // The streamed endpoint names the failing case.
  for (const Case& c : cases) EXPECT_EQ(match_preset(table, c.endpoint, c.region), c.expected) << c.endpoint;
}

TEST(AccountPresets, TemplatesAndLabels) {
  // Every "{region}" is replaced, so "{region}.x/{region}" gives r1 twice. A template with none
  // comes back unchanged.
  EXPECT_EQ(fill_region_template("https://{region}.x/{region}", "r1"), "https://r1.x/r1");
  EXPECT_EQ(fill_region_template("https://s3.fixed", "r1"), "https://s3.fixed");
  LanguageGuard english(Language::English);
  const PresetTable& table = provider_presets();
  EXPECT_EQ(provider_label(table[1]), "Aliyun OSS");
  // An English region label is the English name, two spaces, then the code.
  EXPECT_EQ(region_label(table[1].regions[0]), "China (Hangzhou)  oss-cn-hangzhou");
  // When the names equal the code, the label is the code alone rather than "same  same".
  EXPECT_EQ(region_label(RegionPreset{"same", "same", "same"}), "same");
  // After the switch, both the provider label and the region label use the Chinese names.
  set_language(Language::Chinese);
  EXPECT_EQ(provider_label(table[1]), "阿里云 OSS");
  EXPECT_EQ(region_label(table[0].regions[0]), "华东  cn-east-1");
}

}  // namespace
}  // namespace ostrel::testing
