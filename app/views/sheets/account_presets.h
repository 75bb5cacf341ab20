#pragma once
// The providers the account sheet offers, each with its regions: together a
// provider and a region give an account's endpoint and signing region.
//
// The program only ever uses `provider_presets()`. The account sheet takes
// the table through ViewFactory, so a test may hand it a copy (for example
// one whose first endpoint is a loopback server); nothing in the program
// (no variable, no configuration field) can change the table itself.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel {

struct RegionPreset {
  std::string name_zh;
  std::string name_en;
  std::string code;  // the signing region, also the "{region}" of the endpoint
  bool operator==(const RegionPreset&) const = default;
};

struct ProviderPreset {
  std::string name_zh;
  std::string name_en;
  // The name of a new account whose name field is left empty, whatever the
  // interface language.
  std::string default_name;
  // An https URL (scheme and host); "{region}" stands for the region code.
  std::string endpoint_template;
  std::vector<RegionPreset> regions;  // at least one
  bool operator==(const ProviderPreset&) const = default;
};

using PresetTable = std::vector<ProviderPreset>;

// The five providers, in the order of the provider dropdown.
const PresetTable& provider_presets();

// The template with every "{region}" replaced by `code`.
std::string fill_region_template(std::string_view endpoint_template, std::string_view code);

// The name in the interface language.
std::string provider_label(const ProviderPreset& provider);
// The region's name and its code, two spaces apart; the code alone when the
// name is the code.
std::string region_label(const RegionPreset& region);

// An edited account's place in the table.
struct PresetMatch {
  std::size_t provider = 0;
  std::size_t region = 0;
  // Set when nothing matched: the endpoint's host (or the whole endpoint
  // when it has none) and the region, shown in place of preset labels.
  std::optional<std::pair<std::string, std::string>> custom_labels;
  bool operator==(const PresetMatch&) const = default;
};

// The first provider and region, in table order, whose code is `region` and
// whose filled template is exactly `endpoint` (case-sensitive, whole text).
PresetMatch match_preset(const PresetTable& presets, const std::string& endpoint, const std::string& region);

}  // namespace ostrel
