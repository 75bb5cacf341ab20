// Parsing one ListObjectsV2 page of 1000 keys, as a listing reply arrives.

#include <benchmark/benchmark.h>

#include <string>

#include "core/storage/xml_reply.h"

namespace {

std::string thousand_key_page() {
  // This mimics one ListObjectsV2 reply: 1,000 Contents entries with Owner blocks, and ETags
  // quoted with &quot; entities as S3 sends them.
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">\n"
      "  <Name>bench-bucket</Name><Prefix>photos/2024/</Prefix><KeyCount>1000</KeyCount>\n"
      "  <MaxKeys>1000</MaxKeys><Delimiter>/</Delimiter><IsTruncated>true</IsTruncated>\n"
      "  <NextContinuationToken>1ueGcxLPRx1Tr/XYExHnhbYLgveDs2J/wm36Hy4vbOwM=</NextContinuationToken>\n";
  for (int i = 0; i < 1000; ++i) {
    xml += "  <Contents>\n    <Key>photos/2024/IMG_" + std::to_string(100000 + i) +
           ".jpg</Key>\n    <LastModified>2024-06-01T10:20:30.000Z</LastModified>\n"
           "    <ETag>&quot;9b2cf535f27731c974343645a3985328&quot;</ETag>\n    <Size>" +
           std::to_string(1048576 + i * 37) +
           "</Size>\n    <Owner><ID>owner</ID><DisplayName>owner</DisplayName></Owner>\n"
           "    <StorageClass>STANDARD</StorageClass>\n  </Contents>\n";
  }
  // Twenty CommonPrefixes follow the objects, so the parser reads them too. The check after
  // parsing counts only the objects.
  for (int i = 0; i < 20; ++i) xml += "  <CommonPrefixes><Prefix>photos/2024/d" + std::to_string(i) + "/</Prefix></CommonPrefixes>\n";
  return xml + "</ListBucketResult>\n";
}

void BM_ParseListObjectsV2_1000Keys(benchmark::State& state) {
  std::string page = thousand_key_page();
  // The span views the bytes of page without copying them, so page must outlive every parse in the
  // loop.
  std::span<const std::uint8_t> body(reinterpret_cast<const std::uint8_t*>(page.data()), page.size());
  for (auto _ : state) {
    auto parsed = ostrel::parse_list_objects_v2(body);
    // Every iteration is checked, so a parser that stops early fails the run instead of looking
    // fast. DoNotOptimize keeps the result from being discarded.
    if (!parsed || parsed->objects.size() != 1000) state.SkipWithError("unexpected parse result");
    benchmark::DoNotOptimize(parsed);
  }
  // Bytes processed is iterations × page size, so the report shows throughput in bytes per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
  state.SetLabel("one page, " + std::to_string(page.size()) + " bytes");
}
BENCHMARK(BM_ParseListObjectsV2_1000Keys)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
