/*
 * Builds the provider and region table the account sheet offers, once per process, and turns a
 * provider's endpoint template and a region code into a concrete endpoint. The sheet reads its
 * dropdown text through provider_label and region_label, which pick the Chinese or English name by
 * the interface language. match_preset works the other way, from a stored endpoint and region back
 * to table indices, and falls back to custom labels when the pair was not built from the table.
 * Table order is dropdown order, so the indices match_preset returns are only meaningful against
 * the same table that was passed to it.
 */
#include "app/views/sheets/account_presets.h"

#include "app/l10n/l10n.h"
#include "core/storage/service_endpoint.h"
#include "core/storage/url.h"

namespace ostrel {

namespace {

// Each provider entry holds, in order, the Chinese name, the English name, the default account
// name, the endpoint template and the regions; each region holds its Chinese name, English name
// and code. The first provider's endpoint comes from kServiceEndpoint rather than a template
// written here. The same code can appear under two providers (for example "cn-east-1"), so a code
// alone never identifies a provider.
PresetTable build_presets() {
  return {
      {"Quelfin云 Ostrel",
       "Quelfin Ostrel",
       "Quelfin Ostrel",
       std::string(kServiceEndpoint),
       {{"华东", "East China", "cn-east-1"}}},
      {"阿里云 OSS",
       "Aliyun OSS",
       "阿里云 OSS",
       "https://{region}.aliyuncs.com",
       {
           {"华东1（杭州）", "China (Hangzhou)", "oss-cn-hangzhou"},
           {"华东2（上海）", "China (Shanghai)", "oss-cn-shanghai"},
           {"华南1（深圳）", "China (Shenzhen)", "oss-cn-shenzhen"},
           {"华南2（河源）", "China (Heyuan)", "oss-cn-heyuan"},
           {"华南3（广州）", "China (Guangzhou)", "oss-cn-guangzhou"},
           {"华北1（青岛）", "China (Qingdao)", "oss-cn-qingdao"},
           {"华北2（北京）", "China (Beijing)", "oss-cn-beijing"},
           {"华北3（张家口）", "China (Zhangjiakou)", "oss-cn-zhangjiakou"},
           {"华北5（呼和浩特）", "China (Hohhot)", "oss-cn-huhehaote"},
           {"华北6（乌兰察布）", "China (Ulanqab)", "oss-cn-wulanchabu"},
           {"西南1（成都）", "China (Chengdu)", "oss-cn-chengdu"},
           {"中国香港", "China (Hong Kong)", "oss-cn-hongkong"},
           {"亚太东南1（新加坡）", "Singapore", "oss-ap-southeast-1"},
           {"亚太东南2（悉尼）", "Australia (Sydney)", "oss-ap-southeast-2"},
           {"亚太东南3（吉隆坡）", "Malaysia (Kuala Lumpur)", "oss-ap-southeast-3"},
           {"亚太东南5（雅加达）", "Indonesia (Jakarta)", "oss-ap-southeast-5"},
           {"亚太东南6（马尼拉）", "Philippines (Manila)", "oss-ap-southeast-6"},
           {"亚太东南7（泰国）", "Thailand (Bangkok)", "oss-ap-southeast-7"},
           {"亚太南1（孟买）", "India (Mumbai)", "oss-ap-south-1"},
           {"亚太东北1（日本）", "Japan (Tokyo)", "oss-ap-northeast-1"},
           {"亚太东北2（韩国）", "South Korea (Seoul)", "oss-ap-northeast-2"},
           {"美国西部1（硅谷）", "US (Silicon Valley)", "oss-us-west-1"},
           {"美国东部1（弗吉尼亚）", "US (Virginia)", "oss-us-east-1"},
           {"欧洲中部1（法兰克福）", "Germany (Frankfurt)", "oss-eu-central-1"},
           {"欧洲西部1（伦敦）", "UK (London)", "oss-eu-west-1"},
           {"中东东部1（迪拜）", "UAE (Dubai)", "oss-me-east-1"},
       }},
      {"腾讯云 COS",
       "Tencent COS",
       "腾讯云 COS",
       "https://cos.{region}.myqcloud.com",
       {
           {"广州", "Guangzhou", "ap-guangzhou"},
           {"上海", "Shanghai", "ap-shanghai"},
           {"南京", "Nanjing", "ap-nanjing"},
           {"北京", "Beijing", "ap-beijing"},
           {"成都", "Chengdu", "ap-chengdu"},
           {"重庆", "Chongqing", "ap-chongqing"},
           {"中国香港", "Hong Kong", "ap-hongkong"},
           {"新加坡", "Singapore", "ap-singapore"},
           {"雅加达", "Jakarta", "ap-jakarta"},
           {"首尔", "Seoul", "ap-seoul"},
           {"曼谷", "Bangkok", "ap-bangkok"},
           {"东京", "Tokyo", "ap-tokyo"},
           {"孟买", "Mumbai", "ap-mumbai"},
           {"硅谷", "Silicon Valley", "na-siliconvalley"},
           {"弗吉尼亚", "Virginia", "na-ashburn"},
           {"多伦多", "Toronto", "na-toronto"},
           {"法兰克福", "Frankfurt", "eu-frankfurt"},
           {"圣保罗", "São Paulo", "sa-saopaulo"},
       }},
      {"七牛云（S3）",
       "Qiniu (S3)",
       "七牛云 Kodo",
       "https://s3.{region}.qiniucs.com",
       {
           {"华东-浙江", "East China (Zhejiang)", "cn-east-1"},
           {"华东-浙江2", "East China 2 (Zhejiang)", "cn-east-2"},
           {"华北-河北", "North China (Hebei)", "cn-north-1"},
           {"华南-广东", "South China (Guangdong)", "cn-south-1"},
           {"北美-洛杉矶", "North America (Los Angeles)", "us-north-1"},
           {"亚太-新加坡", "Asia Pacific (Singapore)", "ap-southeast-1"},
       }},
      {"AWS S3",
       "AWS S3",
       "AWS S3",
       "https://s3.{region}.amazonaws.com",
       {
           {"美国东部（弗吉尼亚北部）", "US East (N. Virginia)", "us-east-1"},
           {"美国东部（俄亥俄）", "US East (Ohio)", "us-east-2"},
           {"美国西部（加利福尼亚北部）", "US West (N. California)", "us-west-1"},
           {"美国西部（俄勒冈）", "US West (Oregon)", "us-west-2"},
           {"加拿大（中部）", "Canada (Central)", "ca-central-1"},
           {"欧洲（爱尔兰）", "Europe (Ireland)", "eu-west-1"},
           {"欧洲（伦敦）", "Europe (London)", "eu-west-2"},
           {"欧洲（巴黎）", "Europe (Paris)", "eu-west-3"},
           {"欧洲（法兰克福）", "Europe (Frankfurt)", "eu-central-1"},
           {"欧洲（斯德哥尔摩）", "Europe (Stockholm)", "eu-north-1"},
           {"亚太（香港）", "Asia Pacific (Hong Kong)", "ap-east-1"},
           {"亚太（孟买）", "Asia Pacific (Mumbai)", "ap-south-1"},
           {"亚太（东京）", "Asia Pacific (Tokyo)", "ap-northeast-1"},
           {"亚太（首尔）", "Asia Pacific (Seoul)", "ap-northeast-2"},
           {"亚太（新加坡）", "Asia Pacific (Singapore)", "ap-southeast-1"},
           {"亚太（悉尼）", "Asia Pacific (Sydney)", "ap-southeast-2"},
           {"南美洲（圣保罗）", "South America (São Paulo)", "sa-east-1"},
       }},
  };
}

}  // namespace

// The table is a function-local static, so the language builds it once on the first call. Every
// later call returns the same reference, which is why a reference to it can be kept for the
// program's life.
const PresetTable& provider_presets() {
  static const PresetTable table = build_presets();
  return table;
}

std::string fill_region_template(std::string_view endpoint_template, std::string_view code) {
  constexpr std::string_view kPlaceholder = "{region}";
  std::string filled;
  // This reserves enough for one placeholder, which removes 8 characters and adds the code. With
  // more placeholders and a long code, append simply grows the string.
  filled.reserve(endpoint_template.size() + code.size());
  std::size_t from = 0;
  // Only the template is searched, never the output, so a code that itself contains "{region}" is
  // not replaced again. Each search starts at `from`, just past the previous placeholder.
  for (std::size_t at = endpoint_template.find(kPlaceholder); at != std::string_view::npos;
       at = endpoint_template.find(kPlaceholder, from)) {
    filled.append(endpoint_template.substr(from, at - from));
    filled.append(code);
    from = at + kPlaceholder.size();
  }
  // This appends the text after the last placeholder, or the whole template when there was none
  // (`from` is still 0).
  filled.append(endpoint_template.substr(from));
  return filled;
}

std::string provider_label(const ProviderPreset& provider) {
  return is_chinese() ? provider.name_zh : provider.name_en;
}

std::string region_label(const RegionPreset& region) {
  const std::string& name = is_chinese() ? region.name_zh : region.name_en;
  // A region whose name equals its code is shown once ("r1"). Any other region shows the name, two
  // spaces, then the code, as in "Tokyo  ap-tokyo".
  if (name == region.code) return region.code;
  return name + "  " + region.code;
}

// This is a linear scan over every provider's regions. The code is compared first, so templates
// are filled only for regions that could match, and the filled endpoint then decides between
// providers that share a code. The comparison is exact, so an endpoint that differs only in letter
// case or by a trailing slash falls through to the custom result.
PresetMatch match_preset(const PresetTable& presets, const std::string& endpoint, const std::string& region) {
  for (std::size_t p = 0; p < presets.size(); ++p) {
    const ProviderPreset& provider = presets[p];
    for (std::size_t r = 0; r < provider.regions.size(); ++r) {
      const std::string& code = provider.regions[r].code;
      if (code == region && fill_region_template(provider.endpoint_template, code) == endpoint) return {p, r, {}};
    }
  }
  // With no match the indices are 0 and 0 (the first provider and its first region), and
  // custom_labels carries the text the dropdowns show instead. When url_host_and_port finds no
  // host, the whole endpoint text stands in for it.
  const HostAndPort parts = url_host_and_port(endpoint);
  std::string host = parts.host ? std::string(*parts.host) : endpoint;
  return {0, 0, std::make_pair(std::move(host), region)};
}

}  // namespace ostrel
