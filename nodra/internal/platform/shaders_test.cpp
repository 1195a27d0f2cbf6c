#include "nodra/internal/platform/shaders.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "nodra/internal/platform/dxbc.h"
#include "nodra/internal/platform/dxbc_testutil.h"
#include "support/testutil/tempdir.h"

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
    out.push_back({reinterpret_cast<const char*>(&d[ReadU32(d, at)]), ReadU32(d, at + 4),
                   ReadU32(d, at + 8), ReadU32(d, at + 12), ReadU32(d, at + 16), last & 0xFF,
                   last >> 8 & 0xFF});
  }
  return out;
}

const ParsedChunk& Find(const std::vector<ParsedChunk>& chunks, const char* fourcc) {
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
  std::vector<Element> rect_out = Signature(Find(ParseContainer(s.RectangleVertex), "OSGN"));
  std::vector<Element> text_out = Signature(Find(ParseContainer(s.TextVertex), "OSGN"));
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
  std::vector<Element> text_targets = Signature(Find(ParseContainer(s.TextFragment), "OSGN"));
  ASSERT_EQ(text_targets.size(), 2u);  // dual-source blending
  EXPECT_EQ(text_targets[1].name, "SV_Target");
  EXPECT_EQ(text_targets[1].index, 1u);
  EXPECT_EQ(Signature(Find(ParseContainer(s.RectangleFragment), "OSGN")).size(), 1u);
}

// The four programs by name.
struct Program {
  const char* name;
  const char* file;
  std::span<const uint8_t> blob;
};
std::vector<Program> Programs() {
  const ShaderSet& s = RendererShaders();
  return {{"rectangle vertex", "rectangle-vertex", s.RectangleVertex},
          {"rectangle pixel", "rectangle-pixel", s.RectangleFragment},
          {"text vertex", "text-vertex", s.TextVertex},
          {"text pixel", "text-pixel", s.TextFragment}};
}

// One operand of a SHEX instruction as read from its tokens.
struct DecodedOperand {
  uint32_t type = 0;        // 0 temp, 1 input, 2 output, 4 immediate, ...
  uint32_t components = 0;  // the token's field: 0 none, 1 one, 2 four
  uint32_t selection = 0;   // four components: 0 mask, 1 swizzle, 2 select-1
  uint32_t bits = 0;        // the mask, the swizzle (2 bits a position), or one
  uint32_t index = 0;       // the first index (registers)
  size_t next = 0;          // the word after the operand
};

// The operand at word `at` of `d` (immediate indices only, as the emitter
// writes them).
DecodedOperand DecodeOperand(std::span<const uint8_t> d, size_t at) {
  uint32_t token = ReadU32(d, 4 * at++);
  DecodedOperand op;
  op.components = token & 3;
  op.selection = token >> 2 & 3;
  op.bits = token >> 4 & 0xFF;
  op.type = token >> 12 & 0xFF;
  const uint32_t dims = token >> 20 & 3;
  while (token >> 31) token = ReadU32(d, 4 * at++);  // extended operand tokens
  if (dims > 0) op.index = ReadU32(d, 4 * at);
  at += dims;
  if (op.type == 4) at += op.components == 1 ? 1 : 4;
  op.next = at;
  return op;
}

// The instructions of a program's SHEX chunk: opcode, first word, length.
struct Instruction {
  uint32_t opcode;
  size_t at, length;
};

std::vector<Instruction> Instructions(const ParsedChunk& shex) {
  std::vector<Instruction> out;
  std::span<const uint8_t> d = shex.data;
  const size_t words = ReadU32(d, 4);
  for (size_t at = 2; at < words;) {
    const uint32_t token = ReadU32(d, 4 * at);
    const uint32_t opcode = token & 0x7FF;
    uint32_t length = token >> 24 & 0x7F;
    if (opcode == 0x35 && ((token >> 11) & 0x1F) != 0) {  // custom data
      length = ReadU32(d, 4 * (at + 1));
    }
    if (length == 0) {
      ADD_FAILURE() << "instruction of length 0 at word " << at;
      break;
    }
    out.push_back({opcode, at, length});
    at += length;
  }
  return out;
}

// The input and output declarations of a program's SHEX chunk: register,
// component mask and whether it declares an input (else an output).
struct Declaration {
  bool input;
  uint32_t reg, mask;
};

std::vector<Declaration> Declarations(const ParsedChunk& shex) {
  std::vector<Declaration> out;
  for (const Instruction& i : Instructions(shex)) {
    // dcl_input ... dcl_output_siv (95 to 103) on an input (1) or output (2)
    // register with a one-dimensional immediate index.
    if (i.opcode < 95 || i.opcode > 103) continue;
    const DecodedOperand op = DecodeOperand(shex.data, i.at + 1);
    if ((op.type == 1 || op.type == 2) && op.next == i.at + 3) {
      out.push_back({op.type == 1, op.index, op.selection == 0 ? op.bits & 0xF : 0xF});
    }
  }
  return out;
}

// Every input and output declaration lies inside one element of the
// matching signature, and every element is declared: every output, and
// every input the program reads. A translator that pairs each declaration
// with one element (as vkd3d-shader does) then finds all of them.
TEST(RendererShaders, DeclarationsFollowTheSignatureElements) {
  for (const Program& program : Programs()) {
    SCOPED_TRACE(program.name);
    const std::vector<ParsedChunk> chunks = ParseContainer(program.blob);
    const std::vector<Declaration> decls = Declarations(Find(chunks, "SHEX"));
    for (const bool input : {true, false}) {
      SCOPED_TRACE(input ? "inputs" : "outputs");
      const std::vector<Element> elements = Signature(Find(chunks, input ? "ISGN" : "OSGN"));
      std::vector<uint32_t> declared(elements.size(), 0);
      for (const Declaration& d : decls) {
        if (d.input != input) continue;
        int inside = -1;
        for (size_t e = 0; e < elements.size(); ++e) {
          if (elements[e].reg == d.reg && (d.mask & ~elements[e].mask) == 0) inside = int(e);
        }
        if (inside < 0) {
          ADD_FAILURE() << "declaration of register " << d.reg << " mask " << d.mask
                        << " spans more than one element";
          continue;
        }
        declared[size_t(inside)] |= d.mask;
      }
      for (size_t e = 0; e < elements.size(); ++e) {
        // Outputs are written whole; inputs need only what is read.
        const uint32_t need = input ? elements[e].rw : elements[e].mask;
        EXPECT_EQ(declared[e] & need, need) << elements[e].name << " is not declared";
      }
    }
  }
}

// Sources of the instructions that work component by component name,
// outside a partial write mask, the component of the first one written
// (`mov o2.zw, r1.zzzw`), as the reference compiler writes them. vkd3d-shader
// (Wine's Vulkan renderer) copies the whole register for a mov whose source
// reads .xyzw, whatever the write mask: `mov o2.zw, r1.xyzw` overwrote LOCAL
// with the rectangle's position, and rounded rectangles and shadows drew
// nothing there.
TEST(RendererShaders, SourcesNameOnlyTheWrittenComponents) {
  // Instructions that read fixed components (dp2, dp3, dp4, sample,
  // ld_structured), control flow and declarations are left out.
  const std::set<uint32_t> fixed = {15, 16, 17, 69, 167, 13, 18, 21, 31, 62};
  for (const Program& program : Programs()) {
    SCOPED_TRACE(program.name);
    const std::vector<ParsedChunk> chunks = ParseContainer(program.blob);
    const ParsedChunk& shex = Find(chunks, "SHEX");
    int partial = 0;
    for (const Instruction& i : Instructions(shex)) {
      if (fixed.contains(i.opcode) || (i.opcode >= 88 && i.opcode <= 106) || i.opcode >= 160) {
        continue;
      }
      const DecodedOperand dst = DecodeOperand(shex.data, i.at + 1);
      const uint32_t mask = dst.bits & 0xF;
      if (dst.components != 2 || dst.selection != 0 || mask == 0xF) continue;
      ++partial;
      const int first = std::countr_zero(mask);
      for (size_t at = dst.next; at < i.at + i.length;) {
        const DecodedOperand src = DecodeOperand(shex.data, at);
        at = src.next;
        if (src.components != 2 || src.selection != 1) continue;
        const uint32_t fill = src.bits >> (2 * first) & 3;
        for (int c = 0; c < 4; ++c) {
          if ((mask >> c & 1) == 0) {
            EXPECT_EQ(src.bits >> (2 * c) & 3, fill)
                << "instruction " << i.opcode << " at word " << i.at << ", source at word " << at
                << ", position " << c;
          }
        }
      }
    }
    EXPECT_GT(partial, 0) << "no instruction writes part of a register";
  }
}

#if !defined(_WIN32)
// A second translator reads the programs: vkd3d-shader (the translator of
// Wine's Vulkan renderer), through its command-line front end where Debian's
// vkd3d-compiler is installed. It must ignore no declaration, and the SPIR-V
// must locate every varying register (and each pixel shader target).
// The Windows build checks the same blobs against the system's disassembler.
TEST(RendererShaders, VkdShaderTranslatesEveryVarying) {
  if (std::system("command -v vkd3d-compiler >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "vkd3d-compiler is not installed (Debian package vkd3d-compiler)";
  }
  support::testutil::TempDir dir;
  const auto read_file = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (const Program& program : Programs()) {
    SCOPED_TRACE(program.name);
    const std::string in = dir.File(std::string(program.file) + ".dxbc");
    const std::string out = dir.File(std::string(program.file) + ".spv");
    const std::string err = dir.File(std::string(program.file) + ".log");
    {
      std::ofstream f(in, std::ios::binary);
      f.write(reinterpret_cast<const char*>(program.blob.data()),
              std::streamsize(program.blob.size()));
    }
    const std::string command =
        "VKD3D_SHADER_DEBUG=warn vkd3d-compiler -x dxbc-tpf -b spirv-binary -o '" + out + "' '" +
        in + "' 2>'" + err + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << read_file(err);
    const std::string log = read_file(err);
    EXPECT_EQ(log.find("ignoring"), std::string::npos) << log;
    // One location per varying register the program writes or reads, and one
    // per pixel shader target.
    const std::vector<ParsedChunk> chunks = ParseContainer(program.blob);
    const bool pixel = ReadU32(Find(chunks, "SHEX").data, 0) >> 16 == 0;
    std::set<uint32_t> regs;
    for (const Element& e : Signature(Find(chunks, pixel ? "ISGN" : "OSGN"))) {
      if (e.system_value == 0 && (!pixel || e.rw != 0)) regs.insert(e.reg);
    }
    size_t want = regs.size();
    if (pixel) want += Signature(Find(chunks, "OSGN")).size();
    // SPIR-V words: a header of five, then instructions whose first word
    // holds the word count (high half) and the opcode; OpDecorate (71) with
    // decoration Location (30) places one variable.
    const std::string spirv = read_file(out);
    const std::span<const uint8_t> words(reinterpret_cast<const uint8_t*>(spirv.data()),
                                         spirv.size());
    ASSERT_GE(words.size(), 20u);
    ASSERT_EQ(ReadU32(words, 0), 0x07230203u);  // the SPIR-V magic number
    size_t locations = 0;
    for (size_t at = 5; at < words.size() / 4;) {
      const uint32_t first = ReadU32(words, 4 * at);
      const uint32_t count = first >> 16;
      if (count == 0 || at + count > words.size() / 4) {
        ADD_FAILURE() << "malformed SPIR-V at word " << at;
        break;
      }
      if ((first & 0xFFFF) == 71 && count >= 3 && ReadU32(words, 4 * (at + 2)) == 30) locations++;
      at += count;
    }
    EXPECT_EQ(locations, want);
  }
}
#endif

TEST(RendererShaders, AreBuiltOnce) {
  EXPECT_EQ(RendererShaders().RectangleVertex.data(), RendererShaders().RectangleVertex.data());
}

}  // namespace
}  // namespace nodra::platform
