#include "nodra/internal/platform/shaders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nodra/internal/platform/dxbc.h"
#include "nodra/internal/platform/dxbc_testutil.h"

namespace nodra::platform {
namespace {

struct Element {
  std::string name;
  uint32_t index, system_value, type, reg, mask, rw;
};

std::vector<Element> Signature(const ParsedChunk& chunk) {
  std::vector<Element> out;
  std::span<const uint8_t> d = chunk.data;
  uint32_t count = ReadU32(d, 0);
  for (uint32_t i = 0; i < count; ++i) {
    size_t at = 8 + 24 * i;
    uint32_t last = ReadU32(d, at + 20);
    out.push_back({reinterpret_cast<const char*>(&d[ReadU32(d, at)]),
                   ReadU32(d, at + 4), ReadU32(d, at + 8), ReadU32(d, at + 12),
                   ReadU32(d, at + 16), last & 0xFF, last >> 8 & 0xFF});
  }
  return out;
}

const ParsedChunk& Find(const std::vector<ParsedChunk>& chunks,
                        const char* fourcc) {
  for (const ParsedChunk& c : chunks) {
    if (c.fourcc == fourcc) return c;
  }
  static const ParsedChunk none;
  ADD_FAILURE() << "no " << fourcc << " chunk";
  return none;
}

TEST(RendererShaders, AreWholeContainersWithTheirChecksums) {
  const ShaderSet& s = RendererShaders();
  struct Case {
    const char* name;
    std::span<const uint8_t> blob;
    uint32_t version;  // type << 16 | major << 4 | minor
  };
  const Case cases[] = {{"rectangle vertex", s.RectangleVertex, 0x10050},
                        {"rectangle pixel", s.RectangleFragment, 0x00050},
                        {"text vertex", s.TextVertex, 0x10050},
                        {"text pixel", s.TextFragment, 0x00050}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.blob.size(), 32u);
    EXPECT_EQ(0, std::memcmp(c.blob.data(), "DXBC", 4));
    EXPECT_EQ(ReadU32(c.blob, 24), c.blob.size());
    std::array<uint8_t, 16> sum = DxbcChecksum(c.blob);
    EXPECT_EQ(0, std::memcmp(sum.data(), c.blob.data() + 4, 16));
    std::vector<ParsedChunk> chunks = ParseContainer(c.blob);
    const ParsedChunk& shex = Find(chunks, "SHEX");
    ASSERT_GE(shex.data.size(), 8u);
    EXPECT_EQ(ReadU32(shex.data, 0), c.version);
    EXPECT_EQ(ReadU32(shex.data, 4) * 4, shex.data.size());
  }
}

// Both vertex shaders write the same outputs, and each pixel shader's inputs
// are those outputs element by element (the linkage the runtime checks at draw
// time), reading only components that exist.
TEST(RendererShaders, PixelInputsMatchVertexOutputs) {
  const ShaderSet& s = RendererShaders();
  std::vector<Element> rect_out =
      Signature(Find(ParseContainer(s.RectangleVertex), "OSGN"));
  std::vector<Element> text_out =
      Signature(Find(ParseContainer(s.TextVertex), "OSGN"));
  ASSERT_EQ(rect_out.size(), 11u);
  ASSERT_EQ(text_out.size(), rect_out.size());
  for (size_t i = 0; i < rect_out.size(); ++i) {
    EXPECT_EQ(rect_out[i].name, text_out[i].name);
    EXPECT_EQ(rect_out[i].reg, text_out[i].reg);
    EXPECT_EQ(rect_out[i].mask, text_out[i].mask);
    EXPECT_EQ(rect_out[i].rw, 0u) << rect_out[i].name << " never written";
  }
  EXPECT_EQ(rect_out[0].name, "SV_Position");
  EXPECT_EQ(rect_out[0].system_value, 1u);
  EXPECT_EQ(rect_out.back().name, "TRIMASK");
  EXPECT_EQ(rect_out.back().type, 1u);  // uint

  for (auto blob : {s.RectangleFragment, s.TextFragment}) {
    std::vector<Element> in = Signature(Find(ParseContainer(blob), "ISGN"));
    ASSERT_EQ(in.size(), rect_out.size());
    for (size_t i = 0; i < in.size(); ++i) {
      SCOPED_TRACE(in[i].name);
      EXPECT_EQ(in[i].name, rect_out[i].name);
      EXPECT_EQ(in[i].reg, rect_out[i].reg);
      EXPECT_EQ(in[i].mask, rect_out[i].mask);
      EXPECT_EQ(in[i].type, rect_out[i].type);
      EXPECT_EQ(in[i].rw & ~in[i].mask, 0u);
    }
    // Elements sharing a register never overlap.
    for (size_t i = 0; i < in.size(); ++i) {
      for (size_t j = i + 1; j < in.size(); ++j) {
        if (in[i].reg == in[j].reg) {
          EXPECT_EQ(in[i].mask & in[j].mask, 0u);
        }
      }
    }
  }
  std::vector<Element> text_targets =
      Signature(Find(ParseContainer(s.TextFragment), "OSGN"));
  ASSERT_EQ(text_targets.size(), 2u);  // dual-source blending
  EXPECT_EQ(text_targets[1].name, "SV_Target");
  EXPECT_EQ(text_targets[1].index, 1u);
  EXPECT_EQ(Signature(Find(ParseContainer(s.RectangleFragment), "OSGN")).size(),
            1u);
}

TEST(RendererShaders, AreBuiltOnce) {
  EXPECT_EQ(RendererShaders().RectangleVertex.data(),
            RendererShaders().RectangleVertex.data());
}

}  // namespace
}  // namespace nodra::platform
