#include "nodra/internal/platform/dxbc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "nodra/internal/platform/dxbc_testutil.h"

namespace nodra::platform {
namespace {

std::vector<uint8_t> Fixture(const std::string& name) {
  const char* root = std::getenv("KAVRI_SOURCE_DIR");
  std::filesystem::path dir =
      root ? std::filesystem::path(root) / "nodra/internal/platform/testdata"
           : "nodra/internal/platform/testdata";
  std::ifstream in(dir / name, std::ios::binary);
  EXPECT_TRUE(in) << "missing fixture " << name;
  return {std::istreambuf_iterator<char>(in), {}};
}

// Blobs compiled once by Wine's D3DCompile (vkd3d-shader 1.6) from the HLSL
// beside them in testdata/. Their sizes put the hashed tail on both sides of
// the 56-byte split of the checksum's last block.
TEST(DxbcChecksum, MatchesTheCompilersBlobs) {
  const char* names[] = {"scale.ps.dxbc", "quad.vs.dxbc", "tint.ps.dxbc"};
  bool short_tail = false, long_tail = false;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> blob = Fixture(name);
    ASSERT_GT(blob.size(), 20u);
    size_t tail = (blob.size() - 20) % 64;
    (tail < 56 ? short_tail : long_tail) = true;
    std::array<uint8_t, 16> sum = DxbcChecksum(blob);
    EXPECT_EQ(0, std::memcmp(sum.data(), blob.data() + 4, 16));
  }
  EXPECT_TRUE(short_tail && long_tail);
}

TEST(DxbcChecksum, ChangesWithEveryHashedByte) {
  std::vector<uint8_t> blob = Fixture("scale.ps.dxbc");
  std::array<uint8_t, 16> base = DxbcChecksum(blob);
  for (size_t at : {size_t{20}, blob.size() / 2, blob.size() - 1}) {
    std::vector<uint8_t> changed = blob;
    changed[at] ^= 1;
    EXPECT_NE(DxbcChecksum(changed), base) << "byte " << at;
  }
  // The checksum field itself is not hashed.
  std::vector<uint8_t> other = blob;
  other[4] ^= 0xFF;
  EXPECT_EQ(DxbcChecksum(other), base);
}

// scale.ps.hlsl rebuilt from its decoded instructions:
//   dcl_input_ps_siv linear v0.xyzw, position
//   dcl_output o0.xyzw
//   dcl_temps 2
//   mov r0.xyzw, v0.xyzw
//   mov r1.xyzw, l(0.5, 0.5, 0.5, 0.5)
//   mul r0.xyzw, r0.xyzw, r1.xyzw
//   mov o0.xyzw, r0.xyzw
//   ret
// The compiler's resource chunk (RDEF) is carried over as it is.
TEST(DxbcEmitter, RebuildsACompiledBlobByteForByte) {
  std::vector<uint8_t> blob = Fixture("scale.ps.dxbc");
  std::vector<ParsedChunk> parsed = ParseContainer(blob);
  ASSERT_EQ(parsed.size(), 4u);

  ShaderBuilder b(ProgramType::kPixel, 5, 0);
  b.DclInputPsSiv(Interpolation::kLinear, V(0), SystemValue::kPosition);
  b.DclOutput(O(0));
  b.Mov(R(0), V(0));
  b.Mov(R(1), Imm(0.5f, 0.5f, 0.5f, 0.5f));
  b.Mul(R(0), R(0), R(1));
  b.Mov(O(0), R(0));
  b.Ret();

  SignatureElement in[] = {
      {"SV_Position", 0, SystemValue::kPosition, 3, 0, 0xF, 0xF}};
  SignatureElement out[] = {{"SV_Target", 0, SystemValue::kNone, 3, 0, 0xF, 0}};
  Chunk chunks[] = {
      {{'I', 'S', 'G', 'N'}, BuildSignature(in)},
      {{'O', 'S', 'G', 'N'}, BuildSignature(out)},
      {{'R', 'D', 'E', 'F'}, parsed[2].data},
      {{'S', 'H', 'D', 'R'}, TokenBytes(b.Finish())},
  };
  EXPECT_EQ(parsed[2].fourcc, "RDEF");
  EXPECT_EQ(BuildContainer(chunks), blob);
}

TEST(DxbcEmitter, EncodesOperandForms) {
  struct Case {
    const char* what;
    Operand op;
    bool as_source;
    std::vector<uint32_t> tokens;
  };
  const Case cases[] = {
      {"destination mask", R(3).Mask("xz"), false, {0x00100052, 3}},
      {"whole register read", R(1), true, {0x00100E46, 1}},
      {"masked register read in place",
       R(2).Mask("zw"),
       true,
       {0x00100EA6, 2}},  // .zzzw
      {"short swizzle repeats its last letter",
       V(4).Swz("zw"),
       true,
       {0x00101FE6, 4}},  // .zwww
      {"select-1", R(0).Sel('y'), true, {0x0010001A, 0}},
      {"negated", Neg(R(5).Swz("x")), true, {0x80100006, 0x41, 5}},
      {"absolute", Abs(R(5).Swz("x")), true, {0x80100006, 0x81, 5}},
      {"absolute and negated",
       Neg(Abs(R(5).Swz("x"))),
       true,
       {0x80100006, 0xC1, 5}},
      {"constant buffer", CB(0, 4).Swz("x"), true, {0x00208006, 0, 4}},
      {"scalar immediate", Imm(1.0f), true, {0x00004001, 0x3F800000}},
      {"vector immediate", ImmU(1, 2, 3, 4), true, {0x00004002, 1, 2, 3, 4}},
      {"sampler", S(0), true, {0x00106000, 0}},
      {"resource", T(1), true, {0x00107E46, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> tokens;
    (c.as_source ? c.op.AsSource() : c.op).AppendTo(tokens);
    EXPECT_EQ(tokens, c.tokens);
  }
}

// A component-wise instruction's sources name, outside the write mask, the
// component of the first one written, as the reference compiler writes them:
// a translator may copy a whole register for `mov o2.zw, r1.xyzw` (vkd3d-shader
// does), overwriting o2.xy. Instructions that read fixed components keep their
// swizzles.
TEST(DxbcEmitter, SourcesRepeatTheFirstWrittenComponentOutsideTheMask) {
  struct Case {
    const char* what;
    std::function<void(ShaderBuilder&)> emit;
    std::vector<uint32_t> source;  // the first source's tokens
  };
  const Case cases[] = {
      {"mov of a whole register into .zw",
       [](ShaderBuilder& b) { b.Mov(O(2).Mask("zw"), R(1)); },
       {0x00100EA6, 1}},  // r1.zzzw
      {"short swizzle into .xy",
       [](ShaderBuilder& b) { b.Add(R(0).Mask("xy"), V(4).Swz("zw"), R(1)); },
       {0x00101AE6, 4}},  // v4.zwzz
      {"swizzle into .yw",
       [](ShaderBuilder& b) { b.Movc(R(0).Mask("yw"), R(3).Swz("wzyx"), R(1), R(2)); },
       {0x001002A6, 3}},  // r3.zzzx
      {"one component",
       [](ShaderBuilder& b) { b.Mul(R(0).Mask("z"), R(1), Imm(2.0f)); },
       {0x00100AA6, 1}},  // r1.zzzz
      {"whole destination keeps the swizzle",
       [](ShaderBuilder& b) { b.Mov(O(0), R(2).Swz("wzyx")); },
       {0x001001B6, 2}},  // r2.wzyx
      {"dp2 reads x and y whatever it writes",
       [](ShaderBuilder& b) { b.Dp2(R(0).Mask("w"), R(1).Swz("xy"), R(1).Swz("xy")); },
       {0x00100546, 1}},  // r1.xyyy
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShaderBuilder b(ProgramType::kPixel, 5, 0);
    c.emit(b);
    const std::vector<uint32_t> t = b.Finish();
    // version, length, dcl_temps (2 tokens), then the instruction: its opcode
    // token, the destination (2 tokens), the first source.
    ASSERT_GE(t.size(), 7 + c.source.size());
    EXPECT_EQ(std::vector<uint32_t>(t.begin() + 7, t.begin() + 7 + long(c.source.size())),
              c.source);
  }
}

TEST(DxbcEmitter, CountsTempsAndPlacesTheirDeclarationAfterTheOthers) {
  ShaderBuilder b(ProgramType::kVertex, 5, 0);
  b.DclGlobalFlags(1);
  b.DclOutput(O(0));
  b.Mov(R(6).Mask("x"), Imm(0.0f));
  b.Add(Sat(O(0)), R(2), Neg(R(6).Swz("x")));
  b.Ret();
  std::vector<uint32_t> t = b.Finish();
  std::vector<uint32_t> want = {
      0x00010050, 0,                             // vs_5_0, length
      0x0100086A,                                // dcl_globalFlags
      0x03000065, 0x001020F2, 0,                 // dcl_output o0
      0x02000068, 7,                             // dcl_temps 7
      0x05000036, 0x00100012, 6, 0x00004001, 0,  // mov r6.x, l(0)
      0x08002000, 0x001020F2, 0, 0x00100E46, 2,  // add_sat o0,
      0x80100006, 0x41,       6,                 //   r2, -r6.x
      0x0100003E};                               // ret
  want[1] = static_cast<uint32_t>(want.size());
  EXPECT_EQ(t, want);
}

TEST(DxbcSignature, StoresASharedNameOnceAndPadsWithAB) {
  SignatureElement out[] = {
      {"SV_Target", 0, SystemValue::kNone, 3, 0, 0xF, 0},
      {"SV_Target", 1, SystemValue::kNone, 3, 1, 0xF, 0},
      {"UV", 0, SystemValue::kNone, 3, 2, 0x3, 0},
  };
  std::vector<uint8_t> data = BuildSignature(out);
  // 8 header bytes, three 24-byte entries, "SV_Target\0UV\0" padded to 4.
  ASSERT_EQ(data.size(), 8u + 72 + 16);
  auto u32 = [&](size_t at) {
    return uint32_t{data[at]} | uint32_t{data[at + 1]} << 8 |
           uint32_t{data[at + 2]} << 16 | uint32_t{data[at + 3]} << 24;
  };
  EXPECT_EQ(u32(0), 3u);
  EXPECT_EQ(u32(4), 8u);
  EXPECT_EQ(u32(8), 80u);          // first name offset
  EXPECT_EQ(u32(8 + 24), 80u);     // shared
  EXPECT_EQ(u32(8 + 48), 90u);     // "UV"
  EXPECT_EQ(u32(8 + 24 + 4), 1u);  // semantic index
  EXPECT_EQ(u32(8 + 48 + 20), 0x3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&data[80])), "SV_Target");
  EXPECT_EQ(data[93], 0xAB);
  EXPECT_EQ(data[95], 0xAB);
}

}  // namespace
}  // namespace nodra::platform
