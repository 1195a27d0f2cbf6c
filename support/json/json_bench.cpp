// Write and read speed of a transfer-archive-sized document: 100,000 history
// entries, about 64 MiB of JSON. Read means a full decode into structs.
//
// Peak memory is reported from getrusage: `peak_rss_MiB` is the process's
// high-water mark after the benchmark and `peak_growth_MiB` how much the
// benchmark raised it. The mark never falls, so run one benchmark per process
// (--benchmark_filter) for a clean growth figure.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/json/json.h"

namespace {

namespace json = support::json;

// Every field starts from a defined value because a key missing from the document leaves its field
// untouched. A reader that reuses a filled entry would keep the old values for such keys.
struct BenchEntry {
  int64_t id = 0;
  std::string content;
  std::string content_type;
  int64_t created_at = 0;
  int64_t updated_at = 0;
  bool pinned = false;
  std::vector<std::string> tags;
  std::string note;
  std::string source_app;
};

// Found by argument-dependent lookup when the vector overload of Write reaches each element. The
// order of the calls is the order of the keys in the document.
void Write(json::Writer& w, const BenchEntry& e) {
  w.BeginObject();
  w.Member("id", e.id);
  w.Member("content", e.content);
  w.Member("content_type", e.content_type);
  w.Member("created_at", e.created_at);
  w.Member("updated_at", e.updated_at);
  w.Member("pinned", e.pinned);
  w.Member("tags", e.tags);
  w.Member("note", e.note);
  w.Member("source_app", e.source_app);
  w.EndObject();
}

// Keys are tried one after another, so "id" costs one comparison and "source_app" nine. KeyIs
// compares whole keys, so "content" cannot catch "content_type" and the order of the tests affects
// only speed.
support::Status Read(json::Value& v, BenchEntry& e) {
  return json::ReadObject(v, [&](std::string_view key, json::Value& value) -> support::Status {
    if (json::KeyIs(key, "id")) return json::Read(value, e.id);
    if (json::KeyIs(key, "content")) return json::Read(value, e.content);
    if (json::KeyIs(key, "content_type")) return json::Read(value, e.content_type);
    if (json::KeyIs(key, "created_at")) return json::Read(value, e.created_at);
    if (json::KeyIs(key, "updated_at")) return json::Read(value, e.updated_at);
    if (json::KeyIs(key, "pinned")) return json::Read(value, e.pinned);
    if (json::KeyIs(key, "tags")) return json::Read(value, e.tags);
    if (json::KeyIs(key, "note")) return json::Read(value, e.note);
    if (json::KeyIs(key, "source_app")) return json::Read(value, e.source_app);
    // Returning Ok without touching value is enough for an unknown key: ReadObject then skips the
    // value, still checking that it is well-formed.
    return support::Ok();
  });
}

struct Archive {
  std::vector<BenchEntry> entries;
};

void Write(json::Writer& w, const Archive& a) {
  w.BeginObject();
  w.Member("entries", a.entries);
  // The reader below has no case for this key, so each full decode also passes through the
  // skipping of an unknown member.
  w.Member("excluded", 0);
  w.EndObject();
}

support::Status Read(json::Value& v, Archive& a) {
  return json::ReadObject(v, [&](std::string_view key, json::Value& value) -> support::Status {
    // The vector reader clears a.entries and appends element by element without knowing the count,
    // so the decode time includes the vector's regrowth.
    if (json::KeyIs(key, "entries")) return json::Read(value, a.entries);
    return support::Ok();
  });
}

// Also the divisor for avg_content_bytes, so it must stay equal to the number of entries
// MakeArchive produces.
constexpr int kEntries = 100'000;

// Text pieces: mostly ASCII prose and code, some CJK, accents, emoji, markup
// with < > &, quotes, backslashes and line breaks.
const char* const kPieces[] = {
    "The quick brown fox jumps over the lazy dog. ",
    "int main() { return a < b && b > c; }\n",
    "<div class=\"note\">Tom &amp; Jerry</div> ",
    "复制的文本内容，包含中文字符。",
    "Café déjà vu, naïve façade. ",
    "😀🎉 ",
    "C:\\Users\\name\\Documents\\report.docx\r\n",
    "https://example.com/path?q=1&r=2 ",
    "\tindented line with \"quotes\"\n",
    "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ",
};

Archive MakeArchive() {
  // The fixed seed gives the same archive on every run, which keeps timings comparable. All fields
  // draw from this one generator, so adding, removing or reordering a draw changes all the data
  // after it.
  std::mt19937_64 rng(42);
  Archive a;
  a.entries.reserve(kEntries);
  const char* const types[] = {"text", "code", "url", "rich_text"};
  const char* const apps[] = {"notepad.exe", "chrome.exe", "code.exe", ""};
  const char* const tag_words[] = {"work", "密码", "todo", "snippets"};
  for (int i = 0; i < kEntries; ++i) {
    BenchEntry e;
    e.id = i + 1;
    // About 400 bytes on average before escaping, between 40 and 760, so that
    // the whole document comes to about 64 MiB.
    const size_t target = 40 + rng() % 728;
    while (e.content.size() < target) e.content += kPieces[rng() % std::size(kPieces)];
    e.content_type = types[rng() % 4];
    e.created_at = 1'700'000'000'000 + static_cast<int64_t>(rng() % 100'000'000'000);
    // Adds 0 to 999,999, so updated_at is never before created_at.
    e.updated_at = e.created_at + static_cast<int64_t>(rng() % 1'000'000);
    e.pinned = rng() % 10 == 0;
    // The count is drawn once, in the loop's initializer, giving 0 to 3 tags. The words are drawn
    // independently, so an entry can carry the same tag twice.
    for (size_t t = rng() % 4; t > 0; --t) e.tags.push_back(tag_words[rng() % 4]);
    // About two thirds of the entries keep an empty note, which is still written as an empty
    // string.
    if (rng() % 3 == 0) e.note = "note " + std::to_string(i);
    e.source_app = apps[rng() % 4];
    a.entries.push_back(std::move(e));
  }
  return a;
}

const Archive& TheArchive() {
  // Built on the first call and shared from then on. The benchmarks call this before their timed
  // loops, so building it is not timed.
  static const Archive archive = MakeArchive();
  return archive;
}

const std::string& TheDocument() {
  // The result is dereferenced unchecked: writing fails only for NaN or an infinity, and these
  // records hold no doubles.
  static const std::string doc = *json::Marshal(TheArchive());
  return doc;
}

// Sets the high-water mark of resident memory to the current resident size.
void ResetPeakRss() {
  // If the file cannot be opened the mark stays where it was, and growth then shows only what
  // rises above the earlier peak.
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

double PeakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

struct PeakMemory {
  double growth = 0;
  double peak = 0;
};

// Runs fn once and measures the peak memory it needed.
template <class F>
PeakMemory MeasurePeak(F&& fn) {
  // The reset must come before the first reading. Memory that fn allocates and frees again still
  // counts, since the mark keeps the highest point reached in between.
  ResetPeakRss();
  const double before = PeakRssMiB();
  fn();
  const double after = PeakRssMiB();
  return {after - before, after};
}

void BM_WriteArchive(benchmark::State& state) {
  const Archive& archive = TheArchive();
  // The library may call this function several times while settling on an iteration count; the
  // static makes the measurement run once. The archive already exists here, so it is not part of
  // the growth.
  static const PeakMemory memory = MeasurePeak([&] {
    std::string doc = *json::Marshal(archive);
    benchmark::DoNotOptimize(doc.data());
  });
  size_t bytes = 0;
  for (auto _ : state) {
    json::Writer w;
    Write(w, archive);
    // The string is freed at the end of each iteration, so each one pays again for growing its
    // output.
    std::string doc = w.Take();
    bytes = doc.size();
    benchmark::DoNotOptimize(doc.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
  state.counters["doc_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  state.counters["peak_rss_MiB"] = memory.peak;
  state.counters["peak_growth_MiB"] = memory.growth;
}
BENCHMARK(BM_WriteArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same into a string whose memory is already there: the encoding work
// alone, without growing and first touching the output.
void BM_WriteArchiveWarmBuffer(benchmark::State& state) {
  const Archive& archive = TheArchive();
  std::string out;
  for (auto _ : state) {
    // Clearing keeps the capacity in practice, so only the first iteration of a run grows the
    // string.
    out.clear();
    json::Writer w(out);
    Write(w, archive);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(out.size()) * state.iterations());
}
BENCHMARK(BM_WriteArchiveWarmBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadArchive(benchmark::State& state) {
  const std::string& doc = TheDocument();
  // TheDocument has already built both archive and text, so the growth covers the decoded structs
  // and the parser's buffers, including its padded copy of the text.
  static const PeakMemory memory = MeasurePeak([&] {
    Archive a;
    (void)json::Unmarshal(doc, a);
    benchmark::DoNotOptimize(a.entries.data());
  });
  size_t entries = 0;
  for (auto _ : state) {
    Archive a;
    support::Status s = json::Unmarshal(doc, a);
    if (!s.has_value()) {
      state.SkipWithError(s.error().Message().c_str());
      return;
    }
    entries = a.entries.size();
    benchmark::DoNotOptimize(a.entries.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(doc.size()) * state.iterations());
  state.counters["entries"] = static_cast<double>(entries);
  size_t content = 0;
  // Counts content before escaping, so the average is smaller than the space the strings take in
  // the document.
  for (const BenchEntry& e : TheArchive().entries) content += e.content.size();
  state.counters["avg_content_bytes"] = static_cast<double>(content) / kEntries;
  state.counters["doc_MiB"] = static_cast<double>(doc.size()) / (1024.0 * 1024.0);
  state.counters["peak_rss_MiB"] = memory.peak;
  state.counters["peak_growth_MiB"] = memory.growth;
}
BENCHMARK(BM_ReadArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same read with one Parser kept across documents (its buffers are reused).
void BM_ReadArchiveReusedParser(benchmark::State& state) {
  const std::string& doc = TheDocument();
  // Lives outside the loop, so only the first document allocates the buffers.
  json::Parser parser;
  for (auto _ : state) {
    Archive a;
    support::Status s = parser.Decode(doc, [&](json::Value& root) { return Read(root, a); });
    if (!s.has_value()) {
      state.SkipWithError(s.error().Message().c_str());
      return;
    }
    benchmark::DoNotOptimize(a.entries.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(doc.size()) * state.iterations());
}
BENCHMARK(BM_ReadArchiveReusedParser)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading the caller's string where it lies, without the parser's copy.
void BM_ReadArchiveInPlace(benchmark::State& state) {
  static std::string doc = [] {
    std::string d = TheDocument();
    // Reserving the spare bytes here keeps the in-place decode from reallocating the whole text,
    // which would otherwise show up in the measured peak.
    d.reserve(d.size() + support::json::kPadding);
    return d;
  }();
  static const PeakMemory memory = MeasurePeak([&] {
    Archive a;
    (void)json::UnmarshalInPlace(doc, a);
    benchmark::DoNotOptimize(a.entries.data());
  });
  for (auto _ : state) {
    Archive a;
    support::Status s = json::UnmarshalInPlace(doc, a);
    if (!s.has_value()) {
      state.SkipWithError(s.error().Message().c_str());
      return;
    }
    benchmark::DoNotOptimize(a.entries.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(doc.size()) * state.iterations());
  state.counters["peak_rss_MiB"] = memory.peak;
  state.counters["peak_growth_MiB"] = memory.growth;
}
BENCHMARK(BM_ReadArchiveInPlace)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EscapeContent(benchmark::State& state) {
  const Archive& archive = TheArchive();
  std::string out;
  size_t bytes = 0;
  for (auto _ : state) {
    out.clear();
    bytes = 0;
    for (const BenchEntry& e : archive.entries) {
      json::AppendString(out, e.content);
      // Counts the unescaped input, so the reported rate is input bytes per second, whereas the
      // archive writers count output.
      bytes += e.content.size();
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_EscapeContent)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
