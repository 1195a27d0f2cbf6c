// The process text engine on DirectWrite: widths, carets, selection boxes
// and hit offsets of single lines of text, monospace cell metrics, and the
// font generation, for every canvas of the process (the contract of
// nodra/gfx/textengine.h). Each distinct (text, size, weight, slant) is
// shaped once while it stays in a 512-line cache (one per slant); the caret
// and box tables of a line are built on the first caret, selection or offset
// request and kept with it.
//
// Units: text offsets are UTF-8 byte offsets (UTF-16 positions only towards
// DirectWrite); lengths and x positions are in the unit of the size given,
// every x from the line's left edge. Weights are relative (0 regular).
//
// Threading: any thread. One mutex serialises every operation that shapes,
// measures or draws (drawStyle holds it across the caller's drawing, which
// must not call the engine again); FontGeneration reads an atomic without it.
// The engine is made once per process by theTextEngine and never goes away.
//
// Where the system's layout cannot hit-test (its hit tests answer
// E_NOTIMPL, as under Wine), the process switches once to a stand-in that
// places the layout's own clusters and lines (platform/textengine.h).
#pragma once

#include <windows.h>
// DirectWrite's headers need windows.h first.
#include <dwrite.h>
#include <dwrite_2.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nodra/gfx/textengine.h"
#include "nodra/internal/bidi/bidi.h"
#include "nodra/internal/platform/textengine.h"
#include "nodra/internal/platform/windows/textservices.h"
#include "nodra/internal/textcache/textcache.h"
#include "support/errors.h"

namespace nodra::windows {

// The caret and box tables of one line of n bytes: every list has n + 1
// entries indexed by byte offset, kept in one allocation.
struct lineTables {
  explicit lineTables(int n);
  int32_t* cluster;  // where the cluster holding each offset begins; [n] = n
  int32_t* next;     // at a cluster start: the next cluster start
  float* caret;      // the leading edge of the cluster holding each offset; [n]: the end caret
  float* boxLeft;    // at a cluster start: its selection box
  float* boxWidth;
  bool bidi = false;
  // The carets never fall from one cluster to the next (through [n]): the
  // nearest stop is a binary search, and a selection without bidi is one span.
  bool ascending = false;

 private:
  std::unique_ptr<std::byte[]> storage_;
};

struct shapedLine {
  ComPtr<IDWriteTextLayout> layout;
  float left = 0;    // left edge of the laid-out text; every x is from here
  float width = 0;   // advance including trailing white space
  float height = 0;  // of the first line
  float ascent = 0;  // the first line's baseline
  int length = 0;    // bytes of the text
  std::unique_ptr<lineTables> tables;
  void close() {
    tables.reset();
    layout.Reset();
  }
};

class textEngine final : public gfx::StyledTextEngine,
                         public gfx::MonoCellEngine,
                         public gfx::FontFamilyAware {
 public:
  textEngine();
  ~textEngine() override;

  // Run once by theTextEngine.
  support::Status initialize();

  float Width(std::string_view text, float size, float weight) override;
  float Caret(std::string_view text, float size, float weight, int64_t index) override;
  int64_t OffsetAt(std::string_view text, float size, float weight, float x) override;
  std::vector<gfx::TextSpan>& Selection(std::vector<gfx::TextSpan>& spans, std::string_view text,
                                        float size, float weight, int64_t from,
                                        int64_t to) override;
  float WidthStyle(std::string_view text, float size, float weight, bool italic) override;
  float CaretStyle(std::string_view text, float size, float weight, bool italic,
                   int64_t index) override;
  int64_t OffsetAtStyle(std::string_view text, float size, float weight, bool italic,
                        float x) override;
  std::vector<gfx::TextSpan>& SelectionStyle(std::vector<gfx::TextSpan>& spans,
                                             std::string_view text, float size, float weight,
                                             bool italic, int64_t from, int64_t to) override;
  gfx::MonoCellMetrics MonoCell(float size, gfx::MonoFace face) override;
  uint32_t FontGeneration() override;
  // Sets the interface family (empty: "Segoe UI") and forgets every line.
  void SetFontFamily(std::string_view name) override;
  // Replacement DirectWrite weights for regular and bold text (0: none);
  // both forget every line.
  void SetFontWeights(uint32_t main, uint32_t bold);
  void SetMonoWeights(uint32_t main, uint32_t bold);
  // Adds a font file to the registry's private collection (its families
  // then shadow the system's) and raises the registry's generation.
  support::Status RegisterFont(std::string_view path);
  // The caret stop of every byte offset of a monospace run (n + 1 entries,
  // into carets) snapped to its grid of cell_width.
  std::vector<float>& FittedMonoCarets(std::vector<float>& carets, std::string_view text,
                                       float size, float weight, float cell_width);
  // Draws one line white on transparent into 8-bit coverage (height rows
  // stride bytes apart), through a private label rasterizer.
  support::Status RasterizeText(std::string_view text, float size, float weight,
                                std::span<uint8_t> coverage, int width, int height, int stride);

  // Shapes (or finds) the line and calls draw under the lock.
  support::Status drawStyle(std::string_view text, bool italic, float size, float weight,
                            const std::function<support::Status(const shapedLine&)>& draw);
  // Closes every cached line and raises the font generation.
  void forget();

  // The system font fallback, or null.
  IDWriteFontFallback* fontFallback() const { return fallback_.Get(); }
  // The DirectWrite factory of the engine's services.
  IDWriteFactory* writeFactory() const { return services_.write.Get(); }
  // The engine's text services, for the grid road's formats and weights.
  textServices& services() { return services_; }
  // How many lines were shaped (for tests and benchmarks).
  uint64_t shapings() const { return shapings_.load(std::memory_order_relaxed); }

 private:
  using lineCache = textcache::Cache<std::unique_ptr<shapedLine>>;

  support::Result<shapedLine*> lineStyle(std::string_view text, bool italic, float size,
                                         float weight);
  support::Result<std::unique_ptr<shapedLine>> shapeStyle(std::string_view text, bool italic,
                                                          float size, float weight);
  support::Status ensureTables(shapedLine& line, std::string_view text);
  shapedLine* tablesOfStyle(std::string_view text, bool italic, float size, float weight);
  void forgetLocked();

  // Hit tests through one seam: the layout's own, or the stand-in.
  HRESULT hitPosition(IDWriteTextLayout* layout, std::string_view text, uint32_t position,
                      bool trailing, float& x);
  HRESULT hitRange(IDWriteTextLayout* layout, std::string_view text, uint32_t position,
                   uint32_t length, uint32_t& count);
  // Lays the stand-in out for the layout (standInFor: unless it is already).
  HRESULT layStandIn(IDWriteTextLayout* layout, std::string_view text);
  HRESULT standInFor(IDWriteTextLayout* layout, std::string_view text);

  std::mutex mu_;
  textServices services_;
  ComPtr<IDWriteFontFallback> fallback_;
  std::unique_ptr<lineCache> cache_;
  std::unique_ptr<lineCache> italicCache_;
  DWRITE_HIT_TEST_METRICS hit_{};
  DWRITE_HIT_TEST_METRICS ranges_[4]{};
  std::string family_;
  std::atomic<uint32_t> generation_{0};
  std::atomic<uint64_t> shapings_{0};

  // Scratch of ensureTables and the stand-in, kept between lines.
  std::vector<int32_t> unitOfByte_;  // UTF-16 position of each rune start
  std::vector<int32_t> byteOfUnit_;  // byte offset of each rune's first unit, else -1
  std::vector<DWRITE_CLUSTER_METRICS> clusterMetrics_;
  std::vector<DWRITE_LINE_METRICS> lineMetrics_;
  std::vector<platform::HitCluster> standInClusters_;
  std::vector<platform::HitLine> standInLines_;
  std::vector<uint8_t> standInLevels_;
  std::vector<platform::HitBox> standInBoxes_;
  platform::HitStandIn standIn_;
  IDWriteTextLayout* standInLayout_ = nullptr;  // the layout standIn_ was laid for
  bidi::Resolver resolver_;
};

// The process engine: made on the first call, from whichever thread comes
// first; a failed start is kept and answered to every later call.
support::Result<textEngine*> theTextEngine();
// The engine for canvases; null when it could not start.
std::shared_ptr<gfx::TextEngine> TextEngine();

// The engine as the runtime's text-engine provider wants it: the engine, or
// the error its start failed with.
support::Result<std::shared_ptr<gfx::TextEngine>> textEngineProvider();

// Tests only: forgets the engine (or its failure) so that the next
// theTextEngine starts again. Nothing else may use the engine meanwhile.
void resetTextEngineForTesting();
// Tests only: whether the hit tests run through the stand-in.
bool hitStandInActive();

}  // namespace nodra::windows
