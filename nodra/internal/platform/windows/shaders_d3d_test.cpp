// The renderer's shaders on Direct3D 11 (under Wine here): the runtime takes
// them, the system's disassembler reads them as their golden listings, and the
// system compiler's blobs carry the checksum our container computes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "nodra/internal/platform/dxbc.h"
#include "nodra/internal/platform/shaders.h"
#include "nodra/internal/platform/windows/d3dtest.h"

namespace nodra::windows {
namespace {

using namespace nodra::platform;  // the records and the emitter

// Without KAVRI_SOURCE_DIR the path is relative, so the test must then run from the root of the
// source tree.
std::filesystem::path TestData() {
  const char* root = std::getenv("KAVRI_SOURCE_DIR");
  std::filesystem::path rel = "nodra/internal/platform/windows/testdata";
  return root ? std::filesystem::path(root) / rel : rel;
}

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an empty
// string, which then differs from the non-empty listing it is compared with.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Golden listings are written instead of compared when
// KAVRI_UPDATE_GOLDEN=1 (then check each by eye against its HLSL).
bool UpdateGolden() {
  const char* v = std::getenv("KAVRI_UPDATE_GOLDEN");
  // Only the exact text "1" switches writing on; an empty value, "0" or "true" still compares.
  return v != nullptr && std::string(v) == "1";
}

TEST(RendererShaders, TheRuntimeCreatesAllFour) {
  Harness h;
  // Init answers with a message, and an empty one means success.
  ASSERT_EQ(h.Init(RendererShaders()), "");
}

TEST(RendererShaders, TheRuntimeRefusesABrokenProgram) {
  // The same programs with a corrupted token stream must fail to load, or the
  // test above would prove nothing about the bytecode.
  const ShaderSet& good = RendererShaders();
  std::vector<uint8_t> broken(good.RectangleFragment.begin(),
                              good.RectangleFragment.end());
  // Only the end of the copy goes; the container's header still describes the longer program.
  broken.resize(broken.size() - 8);  // cut the program short
  Harness h;
  // RendererShaders returns a reference to a set that other tests use too, so the replacement is
  // made in a copy.
  ShaderSet set = good;
  set.RectangleFragment = broken;
  EXPECT_NE(h.Init(set), "");
}

TEST(RendererShaders, DisassembleAsTheirGoldenListings) {
  std::optional<Compiler> compiler = LoadCompiler();
  // A compiler that cannot be loaded fails the test instead of skipping it, so the listings cannot
  // go unchecked unnoticed.
  ASSERT_TRUE(compiler.has_value());
  const ShaderSet& s = RendererShaders();
  struct Case {
    const char* name;
    std::span<const uint8_t> blob;
  };
  const Case cases[] = {{"rectangle.vs.asm", s.RectangleVertex},
                        {"rectangle.ps.asm", s.RectangleFragment},
                        {"text.vs.asm", s.TextVertex},
                        {"text.ps.asm", s.TextFragment}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = compiler->Disassemble(c.blob);
    ASSERT_NE(text, "");
    std::filesystem::path path = TestData() / c.name;
    if (UpdateGolden()) {
      std::ofstream(path, std::ios::binary) << text;
      // In update mode nothing is compared, so a passing run then says only that each blob could
      // be disassembled.
      continue;
    }
    EXPECT_EQ(text, ReadText(path));
  }
}

// Operand forms as an independent decoder reads them.
TEST(DxbcEmitter, TheSystemDisassemblerReadsOperandForms) {
  std::optional<Compiler> compiler = LoadCompiler();
  ASSERT_TRUE(compiler.has_value());
  // The calls below form one small pixel program that mixes write masks, swizzles, modifiers,
  // constants and a branch. It only has to disassemble, so the instructions need not compute
  // anything useful.
  ShaderBuilder b(ProgramType::kPixel, 5, 0);
  b.DclConstantBuffer(0, 5);
  b.DclInputPs(Interpolation::kConstant, V(1).Mask("x"));
  b.DclInputPs(Interpolation::kLinear, V(2));
  b.DclOutput(O(0));
  b.Mul(Sat(R(0).Mask("x")), Neg(R(1).Swz("y")), Abs(V(2).Swz("z")));
  // Register 4 is the last of the five declared for cb0. Neg around Abs must print as -|...|, with
  // the minus outside the bars.
  b.Add(R(0).Mask("zw"), Neg(Abs(CB(0, 4).Swz("xxxy"))), Imm(1, 2, 3, 4));
  b.IfNz(V(1).Sel('x'));
  b.Mov(O(0), R(0).Swz("wzyx"));
  b.Else();
  // The disassembler prints immediates as floats here: the integer bits 7 are seven times the
  // smallest denormal, about 1.4e-45, hence the expected 9.80908925e-45.
  b.Movc(O(0).Mask("xy"), R(0).Swz("x"), ImmU(7), Imm(0.5f));
  b.EndIf();
  b.Ret();
  // The registers, 1 and 2, and the masks must agree with the code above: 0x1 stands for x, the
  // part of v1 in use, and 0x4 for z, the only part of v2 that is read, although all four (0xF)
  // are declared.
  SignatureElement in[] = {
      {"FLAT", 0, SystemValue::kNone, 1, 1, 0x1, 0x1},
      {"TEXCOORD", 0, SystemValue::kNone, 3, 2, 0xF, 0x4},
  };
  SignatureElement out[] = {{"SV_Target", 0, SystemValue::kNone, 3, 0, 0xF, 0}};
  Chunk chunks[] = {{{'I', 'S', 'G', 'N'}, BuildSignature(in)},
                    {{'O', 'S', 'G', 'N'}, BuildSignature(out)},
                    {{'S', 'H', 'E', 'X'}, TokenBytes(b.Finish())}};
  std::string text = compiler->Disassemble(BuildContainer(chunks));
  ASSERT_NE(text, "");
  // Each line is searched as a substring, so order and indentation do not matter. "dcl_temps 2"
  // covers r0 and r1, which no call above declares, and "l(1" stops early to leave the printing of
  // the remaining digits open.
  for (const char* line : {
           "dcl_constantBuffer cb0[5], immediateIndexed",
           "dcl_input_ps constant v1.x",
           "dcl_temps 2",
           "mul_sat r0.x, -r1.y, |v2.z|",
           "add r0.zw, -|cb0[4].xxxy|, l(1",
           "if_nz v1.x",
           "mov o0.xyzw, r0.wzyx",
           "movc o0.xy, r0.x, l(9.80908925e-45), l(5.00000000e-01)",
       }) {
    EXPECT_NE(text.find(line), std::string::npos)
        << "missing \"" << line << "\" in\n"
        << text;
  }
}

// Small programs the system compiler accepts; their sizes put the checksum's
// last block on both sides of its 56-byte split.
TEST(DxbcChecksum, EqualsTheSystemCompilers) {
  std::optional<Compiler> compiler = LoadCompiler();
  ASSERT_TRUE(compiler.has_value());
  struct Case {
    const char* profile;
    const char* hlsl;
  };
  const Case cases[] = {
      {"ps_5_0",
       "float4 main(float4 p : SV_Position) : SV_Target { return p * 0.5; }"},
      {"ps_5_0",
       "float4 main(float4 p : SV_Position, float4 c : COLOR) : SV_Target "
       "{ return c + p; }"},
      {"ps_5_0",
       "cbuffer Frame : register(b0) { float4 tint; float4 bias; };\n"
       "float4 main(float4 p : SV_Position, float4 c : TINTEDCOLOR) : "
       "SV_Target { return c * tint + bias; }"},
      {"ps_5_0",
       "cbuffer Frame : register(b0) { float4 tint; float4 bias; };\n"
       "float4 main(float4 p : SV_Position, float4 c : COLOR) : SV_Target "
       "{ return c * c * tint + bias; }"},
      {"vs_5_0",
       "float4 main(float4 p : POSITION) : SV_Position { return p; }"},
      {"vs_5_0",
       "cbuffer Frame : register(b0) { float4 scale; };\n"
       "float4 main(float4 p : POSITION, out float4 c : COLOR, "
       "in float4 ci : COLOR) : SV_Position { c = ci; return p * scale; }"},
      {"vs_5_0",
       "float4 main(float4 p : POSITION, float2 uv : TEXCOORD0, "
       "out float2 o : TEXCOORD0) : SV_Position { o = uv * 2; return p; }"},
  };
  // The hashed part starts after the first 20 bytes. A blob of 500 bytes leaves 480 % 64 = 32, a
  // short tail; one of 528 leaves 508 % 64 = 60, a long one.
  bool short_tail = false, long_tail = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hlsl);
    std::vector<uint8_t> blob;
    std::string message;
    ASSERT_TRUE(compiler->Compile(c.hlsl, c.profile, blob, message)) << message;
    // Keeps the unsigned subtraction below from wrapping and makes sure that bytes 4 to 19 exist.
    ASSERT_GT(blob.size(), 20u);
    ((blob.size() - 20) % 64 < 56 ? short_tail : long_tail) = true;
    std::array<uint8_t, 16> sum = DxbcChecksum(blob);
    // The stored checksum follows the four-byte magic. DxbcChecksum receives the whole blob,
    // stored sum included, and must still arrive at the same 16 bytes.
    EXPECT_EQ(0, std::memcmp(sum.data(), blob.data() + 4, 16));
  }
  // If another compiler's sizes all fell on one side of the split, these would fail and the
  // programs would need changing.
  EXPECT_TRUE(short_tail);
  EXPECT_TRUE(long_tail);
}

}  // namespace
}  // namespace nodra::windows
