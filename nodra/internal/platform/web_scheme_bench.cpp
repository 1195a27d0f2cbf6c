// The application scheme's hot paths. Each resource request of a page maps
// its https address back and takes the path to serve (appWebSchemeAddress
// then webSchemeResourcePath of a 100-byte address), measured beside
// libcurl's URL parser parsing the same address alone. Framing an answer with
// 8 application headers and its header block counts its allocations
// ("allocs"): the inputs are moved in, as serve hands them over.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <map>
#include <string>
#include <vector>

#include "nodra/internal/platform/web.h"
#include "support/bench/benchalloc.h"

namespace nodra::platform {
namespace {

// 100 bytes.
const std::string kAddress =
    "https://mfzxgzluom.app.nodra.invalid/static/js/"
    "application.bundle.min.js?v=202406110&lang=en#content";

void BM_SchemeAddressAndPath(benchmark::State& state) {
  if (kAddress.size() != 100) state.SkipWithError("the address is not 100 bytes");
  for (auto _ : state) {
    std::string app = appWebSchemeAddress("app", kAddress);
    auto path = webSchemeResourcePath("app", kAddress);
    benchmark::DoNotOptimize(app);
    benchmark::DoNotOptimize(path);
  }
}
BENCHMARK(BM_SchemeAddressAndPath);

void BM_CurlParseAlone(benchmark::State& state) {
  CURLU* url = curl_url();
  for (auto _ : state) {
    CURLUcode rc = curl_url_set(url, CURLUPART_URL, kAddress.c_str(), 0);
    benchmark::DoNotOptimize(rc);
  }
  curl_url_cleanup(url);
}
BENCHMARK(BM_CurlParseAlone);

std::map<std::string, std::string> eightHeaders() {
  return {
      {"cache-control", "no-cache, must-revalidate"},
      {"ETag", "\"33a64df551425fcc55e4d42a148795d9f25f89d4\""},
      {"Content-Security-Policy", "default-src 'self'; img-src 'self' data:"},
      {"x-content-type-options", "nosniff"},
      {"Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT"},
      {"Referrer-Policy", "no-referrer"},
      {"X-Frame-Options", "DENY"},
      {"Accept-Ranges", "bytes"},
  };
}

void answer(benchmark::State& state, std::string_view origin) {
  const std::vector<uint8_t> body(4096, 'x');
  long allocs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::map<std::string, std::string> headers = eightHeaders();
    std::vector<uint8_t> data = body;
    std::string mime = "text/javascript; charset=utf-8";
    state.ResumeTiming();
    const long before = support::bench::allocations.load();
    WebAnswer a =
        AnswerWebResponse(200, std::move(mime), std::move(headers), std::move(data), true, origin);
    std::string block = a.HeaderBlock();
    allocs = support::bench::allocations.load() - before;
    benchmark::DoNotOptimize(block);
    state.PauseTiming();
    { WebAnswer gone = std::move(a); }
    state.ResumeTiming();
  }
  state.counters["allocs"] = static_cast<double>(allocs);
}

void BM_AnswerEightHeaders(benchmark::State& state) { answer(state, {}); }
BENCHMARK(BM_AnswerEightHeaders);

// With the default origin of a page on the scheme's virtual host: its
// header's long name and value are two more.
void BM_AnswerEightHeadersWithOrigin(benchmark::State& state) {
  answer(state, "https://mfzxgzluom.app.nodra.invalid");
}
BENCHMARK(BM_AnswerEightHeadersWithOrigin);

}  // namespace
}  // namespace nodra::platform
