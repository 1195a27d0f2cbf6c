// DXBC: a small emitter of Direct3D shader-model 5 bytecode.
//
// The renderer's shaders are written here instruction by instruction instead
// of being compiled from HLSL: no HLSL compiler that runs on the build machine
// understands them, and compiling at run time on Windows would ship shaders
// that no test here ever ran. The emitter has three layers:
//
//   - Operand: one typed operand (r#, v#, o#, immediate, cb#[i], t#, s#) with
//     its write mask, swizzle or single-component selection and its abs/neg
//     modifiers. Destinations use masks, sources swizzles.
//   - ShaderBuilder: one call per instruction or declaration, appending tokens.
//     It counts the temporary registers the code names and writes the exact
//     dcl_temps, as the reference compiler does. Finish() returns the program
//     chunk (version token, length, declarations, code).
//   - BuildSignature / BuildContainer / DxbcChecksum: the input and output
//     signature chunks, the "DXBC" container with its chunk table and the
//     MD5-derived checksum that the Windows runtime checks.
//
// Everything here is plain data and pure functions: no globals, no locks, any
// thread. Byte spans returned by Bytes()/Finish() are owned by the caller.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nodra::platform {

// Register types of an operand token (bits 12..19).
enum class OperandType : uint32_t {
  kTemp = 0,
  kInput = 1,
  kOutput = 2,
  kImmediate32 = 4,
  kSampler = 6,
  kResource = 7,
  kConstantBuffer = 8,
};

// Instruction and declaration opcodes used by the emitter (bits 0..10).
enum class Opcode : uint32_t {
  kAdd = 0,
  kAnd = 1,
  kDiscard = 13,
  kDiv = 14,
  kDp2 = 15,
  kDp3 = 16,
  kDp4 = 17,
  kElse = 18,
  kEndIf = 21,
  kEq = 24,
  kFtoI = 27,
  kFtoU = 28,
  kGe = 29,
  kIAdd = 30,
  kIf = 31,
  kIEq = 32,
  kIGe = 33,
  kILt = 34,
  kIMad = 35,
  kIMax = 36,
  kIMin = 37,
  kINe = 39,
  kINeg = 40,
  kIShl = 41,
  kIShr = 42,
  kItoF = 43,
  kLt = 49,
  kMad = 50,
  kMin = 51,
  kMax = 52,
  kMov = 54,
  kMovc = 55,
  kMul = 56,
  kNe = 57,
  kNot = 59,
  kOr = 60,
  kRet = 62,
  kRoundNe = 64,
  kRoundNi = 65,
  kRsq = 68,
  kSample = 69,
  kSqrt = 75,
  kULt = 79,
  kUGe = 80,
  kUMax = 83,
  kUMin = 84,
  kUShr = 85,
  kUtoF = 86,
  kXor = 87,
  kDclResource = 88,
  kDclConstantBuffer = 89,
  kDclSampler = 90,
  kDclInput = 95,
  kDclInputSgv = 96,
  kDclInputSiv = 97,
  kDclInputPs = 98,
  kDclInputPsSgv = 99,
  kDclInputPsSiv = 100,
  kDclOutput = 101,
  kDclOutputSgv = 102,
  kDclOutputSiv = 103,
  kDclTemps = 104,
  kDclGlobalFlags = 106,
  kDerivRtxCoarse = 122,
  kDerivRtyCoarse = 124,
  kRcp = 129,
  kDclResourceStructured = 162,
  kLdStructured = 167,
};

// System-value names of declarations and signature entries.
enum class SystemValue : uint32_t {
  kNone = 0,
  kPosition = 1,
  kVertexId = 6,
  kInstanceId = 8,
};

// Interpolation modes of dcl_input_ps (control bits 11..14).
enum class Interpolation : uint32_t {
  kConstant = 1,
  kLinear = 2,
  kLinearCentroid = 3,
  kLinearNoPerspective = 4,
};

// One operand. Build with the free functions below and refine with the
// selectors: R(0).Mask("xy") as a destination, R(1).Swz("zw") or R(1).Sel('x')
// as a source, Abs(...), Neg(...) for source modifiers, Sat(...) on the
// destination to saturate the instruction's result.
class Operand {
 public:
  // A write mask of "xyzw" letters.
  Operand Mask(std::string_view components) const;
  // A swizzle of one to four letters; a shorter one repeats its last letter
  // (".xy" reads x, y, y, y). An instruction that works component by
  // component rewrites the positions outside its write mask (AsSourceFor).
  Operand Swz(std::string_view components) const;
  // One selected component (if/discard conditions, structured addresses).
  Operand Sel(char component) const;

  // This operand read as a source: a masked (or whole) register becomes the
  // swizzle that reads each masked component in its own position. Emit()
  // applies it to every source, so R(1) and R(1).Mask("zw") read as written.
  Operand AsSource() const;
  // AsSource() for an instruction that works component by component and
  // writes `write_mask` (x = 1 ... w = 8): the swizzle positions outside the
  // mask repeat the one of its first component, as the reference compiler
  // writes them (`mov o2.zw, r1.zzzw`, never `r1.xyzw`). Emit() applies it to
  // such instructions' sources. A translator may take a whole-register swizzle
  // for a copy of the whole register: vkd3d-shader turns `mov o2.zw, r1.xyzw`
  // into a copy of all of r1, which overwrites o2.xy.
  Operand AsSourceFor(uint32_t write_mask) const;

  // The components a destination writes (x = 1 ... w = 8); 0xF for one
  // written whole or not in mask form.
  uint32_t write_mask() const {
    return components_ == 2 && selection_ == 0 ? select_bits_ : 0xF;
  }

  // Appends this operand's tokens.
  void AppendTo(std::vector<uint32_t>& out) const;

  OperandType type() const { return type_; }
  uint32_t index(int i) const { return indices_[i]; }
  bool saturate() const { return saturate_; }

 private:
  friend Operand MakeOperand(OperandType type, int dims, uint32_t i0,
                             uint32_t i1, uint32_t components);
  friend Operand Imm(float x);
  friend Operand Imm(float x, float y, float z, float w);
  friend Operand ImmU(uint32_t x);
  friend Operand ImmU(uint32_t x, uint32_t y, uint32_t z, uint32_t w);
  friend Operand Abs(Operand op);
  friend Operand Neg(Operand op);
  friend Operand Sat(Operand op);

  OperandType type_ = OperandType::kTemp;
  uint32_t components_ = 2;  // 0: none, 1: one, 2: four
  uint32_t selection_ = 0;   // 0: mask, 1: swizzle, 2: select-1
  uint32_t select_bits_ = 0xF;
  int dims_ = 1;
  std::array<uint32_t, 2> indices_{};
  std::array<uint32_t, 4> immediate_{};
  uint32_t modifier_ = 0;  // 1 neg, 2 abs, 3 abs and neg
  bool saturate_ = false;
};

// r#, v#, o#: full four-component registers (mask xyzw / swizzle xyzw).
Operand R(uint32_t i);
Operand V(uint32_t i);
Operand O(uint32_t i);
// cb<slot>[<index>], t#, s#.
Operand CB(uint32_t slot, uint32_t index);
Operand T(uint32_t i);
Operand S(uint32_t i);
// Immediates: l(x) and l(x, y, z, w), as floats or raw 32-bit integers.
Operand Imm(float x);
Operand Imm(float x, float y, float z, float w);
Operand ImmU(uint32_t x);
Operand ImmU(uint32_t x, uint32_t y, uint32_t z, uint32_t w);
// Source modifiers and the destination's saturate flag.
Operand Abs(Operand op);
Operand Neg(Operand op);
Operand Sat(Operand op);

enum class ProgramType : uint32_t { kPixel = 0, kVertex = 1 };

// Appends one program's tokens. Declarations and code go to one stream in the
// order they are called, except dcl_temps, which Finish() puts after the last
// declaration with the count of temporaries the code used.
class ShaderBuilder {
 public:
  ShaderBuilder(ProgramType type, uint32_t major, uint32_t minor);

  // Any instruction: opcode, destination/sources, extra control bits (bits
  // 11..23 of the opcode token). A saturated destination sets bit 13.
  void Emit(Opcode op, std::span<const Operand> operands,
            uint32_t controls = 0);

  // Declarations.
  void DclGlobalFlags(uint32_t flags);  // 1: refactoring allowed
  void DclConstantBuffer(uint32_t slot, uint32_t vectors, bool dynamic = false);
  void DclResourceStructured(uint32_t slot, uint32_t stride);
  void DclResourceTexture2D(uint32_t slot);  // float4 return type
  void DclSampler(uint32_t slot);            // default mode
  void DclInput(Operand reg);
  void DclInputSgv(Operand reg, SystemValue name);
  void DclInputPs(Interpolation mode, Operand reg);
  void DclInputPsSiv(Interpolation mode, Operand reg, SystemValue name);
  void DclOutput(Operand reg);
  void DclOutputSiv(Operand reg, SystemValue name);
  // Sets dcl_temps explicitly (a rebuild of a foreign program); without it
  // Finish() counts the temporaries the code named.
  void DclTemps(uint32_t count);

  // Arithmetic, one call per instruction.
  void Add(Operand d, Operand a, Operand b) { E3(Opcode::kAdd, d, a, b); }
  void Mul(Operand d, Operand a, Operand b) { E3(Opcode::kMul, d, a, b); }
  void Div(Operand d, Operand a, Operand b) { E3(Opcode::kDiv, d, a, b); }
  void Mad(Operand d, Operand a, Operand b, Operand c);
  void Min(Operand d, Operand a, Operand b) { E3(Opcode::kMin, d, a, b); }
  void Max(Operand d, Operand a, Operand b) { E3(Opcode::kMax, d, a, b); }
  void Mov(Operand d, Operand a) { E2(Opcode::kMov, d, a); }
  void Movc(Operand d, Operand c, Operand a, Operand b);
  void Dp2(Operand d, Operand a, Operand b) { E3(Opcode::kDp2, d, a, b); }
  void Sqrt(Operand d, Operand a) { E2(Opcode::kSqrt, d, a); }
  void RoundNe(Operand d, Operand a) { E2(Opcode::kRoundNe, d, a); }
  void Lt(Operand d, Operand a, Operand b) { E3(Opcode::kLt, d, a, b); }
  void Ge(Operand d, Operand a, Operand b) { E3(Opcode::kGe, d, a, b); }
  void Eq(Operand d, Operand a, Operand b) { E3(Opcode::kEq, d, a, b); }
  void Ne(Operand d, Operand a, Operand b) { E3(Opcode::kNe, d, a, b); }
  void And(Operand d, Operand a, Operand b) { E3(Opcode::kAnd, d, a, b); }
  void Or(Operand d, Operand a, Operand b) { E3(Opcode::kOr, d, a, b); }
  void IAdd(Operand d, Operand a, Operand b) { E3(Opcode::kIAdd, d, a, b); }
  void INe(Operand d, Operand a, Operand b) { E3(Opcode::kINe, d, a, b); }
  void IEq(Operand d, Operand a, Operand b) { E3(Opcode::kIEq, d, a, b); }
  void UGe(Operand d, Operand a, Operand b) { E3(Opcode::kUGe, d, a, b); }
  void UShr(Operand d, Operand a, Operand b) { E3(Opcode::kUShr, d, a, b); }
  void FtoU(Operand d, Operand a) { E2(Opcode::kFtoU, d, a); }
  void UtoF(Operand d, Operand a) { E2(Opcode::kUtoF, d, a); }
  void DerivRtxCoarse(Operand d, Operand a) {
    E2(Opcode::kDerivRtxCoarse, d, a);
  }
  void DerivRtyCoarse(Operand d, Operand a) {
    E2(Opcode::kDerivRtyCoarse, d, a);
  }
  // ld_structured d, address, byte offset, resource.
  void LdStructured(Operand d, Operand address, Operand offset, Operand res);
  // sample d, coordinates, resource, sampler.
  void Sample(Operand d, Operand coord, Operand res, Operand sampler);

  // Flow control; the condition is a select-1 source.
  void IfNz(Operand c);
  void IfZ(Operand c);
  void Else();
  void EndIf();
  void Ret();

  // Helpers that expand to several instructions.
  // d.x = smoothstep(0, 1, t) of an already saturated t.x: t * t * (3 - 2t).
  // `tmp` is a scratch component (a one-letter selection of a temporary).
  void SmoothUnit(Operand d, Operand t, Operand tmp);
  // d.x = length of the two-component vector a.xy.
  void Length2(Operand d, Operand a);

  // The program chunk: version token, length token, declarations, code.
  std::vector<uint32_t> Finish() const;

 private:
  void E2(Opcode op, Operand d, Operand a);
  void E3(Opcode op, Operand d, Operand a, Operand b);
  void NoteTemps(const Operand& op);
  // A declaration of one register, with its system-value name when given.
  void DeclareRegister(Opcode op, uint32_t controls, Operand reg,
                       const SystemValue* name);
  void Append(Opcode op, uint32_t controls, std::span<const uint32_t> body);

  uint32_t version_;
  std::vector<uint32_t> tokens_;
  size_t temps_at_ = 0;  // where dcl_temps goes (after the declarations)
  bool decls_done_ = false;
  uint32_t temps_used_ = 0;
  int explicit_temps_ = -1;
};

// One entry of an input or output signature.
struct SignatureElement {
  std::string name;
  uint32_t semantic_index = 0;
  SystemValue system_value = SystemValue::kNone;
  uint32_t component_type = 3;  // 1 uint, 2 sint, 3 float
  uint32_t reg = 0;
  uint8_t mask = 0xF;
  // Inputs: the components the program reads. Outputs: the components it
  // never writes (0 for a fully written output).
  uint8_t rw_mask = 0;
};

// The data of an ISGN or OSGN chunk (without the chunk header).
std::vector<uint8_t> BuildSignature(std::span<const SignatureElement> elements);

struct Chunk {
  std::array<char, 4> fourcc;
  std::vector<uint8_t> data;
};

// The whole container, checksum included.
std::vector<uint8_t> BuildContainer(std::span<const Chunk> chunks);

// The container checksum: MD5 over bytes [20, end) with the container's own
// final block layout. `blob` is a whole container of at least 20 bytes.
std::array<uint8_t, 16> DxbcChecksum(std::span<const uint8_t> blob);

// Token words as little-endian bytes (the program chunk's data).
std::vector<uint8_t> TokenBytes(std::span<const uint32_t> tokens);

}  // namespace nodra::platform
