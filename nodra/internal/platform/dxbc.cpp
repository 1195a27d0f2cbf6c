/*
 * Packs operands and instructions into 32-bit shader tokens and lays out the byte chunks of a DXBC
 * container. Operands are plain values: the free functions build them, the selectors return
 * changed copies, and AppendTo writes them as tokens. Emit and the declaration calls collect an
 * operand body, and Append puts the opcode token in front of it. Append also remembers where the
 * first non-declaration begins, so declarations have to be called before code; Finish splits the
 * stream there to insert dcl_temps. TokenBytes turns the program into chunk data, and
 * BuildContainer hashes the assembled bytes as its last step.
 */
#include "nodra/internal/platform/dxbc.h"

#include <bit>
#include <cstring>

#include "support/errors.h"

namespace nodra::platform {
namespace {

// The result serves both as a bit number in a write mask and as a two-bit swizzle entry, so it has
// to stay in 0..3. Colour letters (r, g, b, a) are rejected.
uint32_t Component(char c) {
  switch (c) {
    case 'x':
      return 0;
    case 'y':
      return 1;
    case 'z':
      return 2;
    case 'w':
      return 3;
  }
  NODRA_CHECK(false, "dxbc: bad component letter {}", c);
  return 0;
}

// Whether an instruction's sources are read component by component into the
// components its destination writes (not dp2/dp3/dp4, sample or
// ld_structured, whose sources are read whole or at fixed components).
bool ComponentWise(Opcode op) {
  // An opcode that reads its sources whole has to be listed here, or Emit narrows its swizzles.
  // Without the dp2 case, a dp2 writing x from r1.xy would read r1.xxxx and yield 2 * x * x.
  switch (op) {
    case Opcode::kDp2:
    case Opcode::kDp3:
    case Opcode::kDp4:
    case Opcode::kSample:
    case Opcode::kLdStructured:
      return false;
    default:
      return true;
  }
}

// Operand token fields.
constexpr uint32_t kExtendedOperand = 1u << 31;
// This bit and kTestNonZero are positions in the opcode token, not in an operand token. Users
// shift them down by 11 because Append shifts its controls up by 11.
constexpr uint32_t kSaturateBit = 1u << 13;
constexpr uint32_t kTestNonZero = 1u << 18;

}  // namespace

// `components` is the token's code, not a count: 0 none, 1 one, 2 four. AppendTo writes `dims`
// indices, so an i1 passed with one dimension is not written.
Operand MakeOperand(OperandType type, int dims, uint32_t i0, uint32_t i1,
                    uint32_t components) {
  Operand op;
  op.type_ = type;
  op.dims_ = dims;
  op.indices_ = {i0, i1};
  op.components_ = components;
  if (components == 2) {
    // Full register: a destination masks xyzw, a source swizzles xyzw. Both
    // start as "mask xyzw"; Swz()/Sel() change the mode.
    op.selection_ = 0;
    op.select_bits_ = 0xF;
  }
  return op;
}

Operand R(uint32_t i) { return MakeOperand(OperandType::kTemp, 1, i, 0, 2); }
Operand V(uint32_t i) { return MakeOperand(OperandType::kInput, 1, i, 0, 2); }
Operand O(uint32_t i) { return MakeOperand(OperandType::kOutput, 1, i, 0, 2); }
Operand CB(uint32_t slot, uint32_t index) {
  return MakeOperand(OperandType::kConstantBuffer, 2, slot, index, 2);
}
// Carries a swizzle from the start, so AsSource returns it unchanged.
Operand T(uint32_t i) {
  return MakeOperand(OperandType::kResource, 1, i, 0, 2).Swz("xyzw");
}
Operand S(uint32_t i) { return MakeOperand(OperandType::kSampler, 1, i, 0, 0); }

Operand Imm(float x) { return ImmU(std::bit_cast<uint32_t>(x)); }
Operand Imm(float x, float y, float z, float w) {
  return ImmU(std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y),
              std::bit_cast<uint32_t>(z), std::bit_cast<uint32_t>(w));
}
Operand ImmU(uint32_t x) {
  Operand op = MakeOperand(OperandType::kImmediate32, 0, 0, 0, 1);
  op.immediate_ = {x, 0, 0, 0};
  return op;
}
Operand ImmU(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
  // The token gets component code 2 with zero selection bits, which looks like an empty mask;
  // AsSource therefore recognizes immediates by their type.
  Operand op = MakeOperand(OperandType::kImmediate32, 0, 0, 0, 2);
  op.selection_ = 0;
  op.select_bits_ = 0;
  op.immediate_ = {x, y, z, w};
  return op;
}
Operand Abs(Operand op) {
  op.modifier_ |= 2;
  return op;
}
Operand Neg(Operand op) {
  // Toggles, so negating twice cancels out. Neg(Abs(x)) gives modifier 3, which reads as -|x|.
  op.modifier_ ^= 1;
  return op;
}
Operand Sat(Operand op) {
  // AppendTo does not write this flag; Emit moves it into the opcode token's controls.
  op.saturate_ = true;
  return op;
}

Operand Operand::Mask(std::string_view components) const {
  Operand op = *this;
  op.selection_ = 0;
  op.select_bits_ = 0;
  // The order and repetition of letters do not matter: "zx" and "xzx" both give 0b0101. An empty
  // string gives an empty mask.
  for (char c : components) op.select_bits_ |= 1u << Component(c);
  return op;
}

Operand Operand::Swz(std::string_view components) const {
  NODRA_CHECK(!components.empty() && components.size() <= 4,
              "dxbc: swizzle of {} letters", components.size());
  Operand op = *this;
  op.selection_ = 1;
  op.select_bits_ = 0;
  for (size_t i = 0; i < 4; ++i) {
    // The clamp repeats the last letter and relies on the check above, since size() - 1 would wrap
    // for an empty string. "zw" packs as 2, 3, 3, 3 from the low bits up, which is 0xFE.
    char c = components[std::min(i, components.size() - 1)];
    op.select_bits_ |= Component(c) << (2 * i);
  }
  return op;
}

Operand Operand::Sel(char component) const {
  Operand op = *this;
  op.selection_ = 2;
  op.select_bits_ = Component(component);
  return op;
}

Operand Operand::AsSource() const {
  // Swizzles, single selections and operands without four components already have source form. A
  // four-value immediate has selection_ 0 as well, but its selection bits have to stay zero.
  if (components_ != 2 || selection_ != 0 ||
      type_ == OperandType::kImmediate32) {
    return *this;
  }
  // A masked register read as a source reads the masked components in their
  // own positions; the positions outside the mask repeat the first one.
  Operand op = *this;
  // The extra bit 4 bounds the search, so an empty mask gives 4 and then falls back to x. For mask
  // zw (0xC) first is 2, and the loop below packs z, z, z, w, which is 0xEA.
  uint32_t first =
      static_cast<uint32_t>(std::countr_zero(select_bits_ | 0x10u));
  if (first > 3) first = 0;
  op.selection_ = 1;
  op.select_bits_ = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t c = (select_bits_ >> i & 1) ? i : first;
    op.select_bits_ |= c << (2 * i);
  }
  return op;
}

Operand Operand::AsSourceFor(uint32_t write_mask) const {
  Operand op = AsSource();
  write_mask &= 0xF;
  // A full mask has no positions to fill, and an empty one has no first component to take the fill
  // from.
  if (op.components_ != 2 || op.selection_ != 1 || write_mask == 0 || write_mask == 0xF) {
    return op;
  }
  const int first = std::countr_zero(write_mask);
  // The fill is what the swizzle reads at the first written position, not that position's own
  // number. With .xyzw (0xE4) and mask zw, first is 2 and fill is 0xE4 >> 4 & 3 = 2, so the result
  // is .zzzw (0xEA).
  const uint32_t fill = op.select_bits_ >> (2 * first) & 3;
  for (uint32_t i = 0; i < 4; ++i) {
    if ((write_mask >> i & 1) == 0) {
      op.select_bits_ = (op.select_bits_ & ~(3u << (2 * i))) | fill << (2 * i);
    }
  }
  return op;
}

void Operand::AppendTo(std::vector<uint32_t>& out) const {
  // Bits 0..1 hold the component code, 2..3 the selection mode, 4..11 the mask or swizzle, 12..19
  // the type, and the index count starts at bit 20. R(1).Mask("xy") becomes 0x00100032 followed by
  // the index 1. The modifier token has to come directly after this one, before indices and
  // immediate values.
  uint32_t token = components_ | static_cast<uint32_t>(type_) << 12 |
                   static_cast<uint32_t>(dims_) << 20;
  if (components_ == 2) token |= selection_ << 2 | select_bits_ << 4;
  if (modifier_ != 0) token |= kExtendedOperand;
  out.push_back(token);
  // Extended operand token of type 1 (modifier) with the modifier in 6..13.
  if (modifier_ != 0) out.push_back(1u | modifier_ << 6);
  for (int i = 0; i < dims_; ++i) out.push_back(indices_[i]);
  if (type_ == OperandType::kImmediate32) {
    int n = components_ == 1 ? 1 : 4;
    for (int i = 0; i < n; ++i) out.push_back(immediate_[i]);
  }
}

// Pixel shader 5.0 gives 0x00050 and vertex shader 5.0 gives 0x10050.
ShaderBuilder::ShaderBuilder(ProgramType type, uint32_t major, uint32_t minor)
    : version_(static_cast<uint32_t>(type) << 16 | major << 4 | minor) {}

void ShaderBuilder::Append(Opcode op, uint32_t controls,
                           std::span<const uint32_t> body) {
  uint32_t length = static_cast<uint32_t>(body.size()) + 1;
  // The length counts the opcode token itself and has seven bits (24..30). A value of 128 would
  // spill into bit 31.
  NODRA_CHECK(length < 128, "dxbc: instruction of {} tokens", length);
  uint32_t code = static_cast<uint32_t>(op);
  // Declarations fill one opcode range, except dcl_resource_structured, whose number lies outside
  // it and has to be tested separately. A declaration missed here would end the declaration part
  // too early.
  bool is_decl = (code >= static_cast<uint32_t>(Opcode::kDclResource) &&
                  code <= static_cast<uint32_t>(Opcode::kDclGlobalFlags)) ||
                 code == static_cast<uint32_t>(Opcode::kDclResourceStructured);
  if (!is_decl && !decls_done_) {
    decls_done_ = true;
    // Set once, at the first instruction. A later declaration does not move it and stays among the
    // code.
    temps_at_ = tokens_.size();
  }
  tokens_.push_back(code | controls << 11 | length << 24);
  tokens_.insert(tokens_.end(), body.begin(), body.end());
}

void ShaderBuilder::NoteTemps(const Operand& op) {
  if (op.type() == OperandType::kTemp) {
    // Registers count from 0, so the highest index plus one is the count: naming just r5 declares
    // six temporaries.
    temps_used_ = std::max(temps_used_, op.index(0) + 1);
  }
}

void ShaderBuilder::Emit(Opcode op, std::span<const Operand> operands,
                         uint32_t controls) {
  std::vector<uint32_t> body;
  // For if and discard, operand 0 is a condition and has to be encoded as a source.
  bool has_dest = op != Opcode::kIf && op != Opcode::kDiscard;
  // 0xF makes AsSourceFor leave the swizzles as they are, which is what whole-reading instructions
  // need.
  const uint32_t write_mask =
      has_dest && !operands.empty() && ComponentWise(op) ? operands[0].write_mask() : 0xF;
  for (size_t i = 0; i < operands.size(); ++i) {
    const Operand& o = operands[i];
    if (o.saturate()) controls |= kSaturateBit >> 11;
    NoteTemps(o);
    if (i > 0 || !has_dest) {
      o.AsSourceFor(write_mask).AppendTo(body);
    } else {
      o.AppendTo(body);
    }
  }
  Append(op, controls, body);
}

void ShaderBuilder::E2(Opcode op, Operand d, Operand a) {
  Operand ops[] = {d, a};
  Emit(op, ops);
}
void ShaderBuilder::E3(Opcode op, Operand d, Operand a, Operand b) {
  Operand ops[] = {d, a, b};
  Emit(op, ops);
}
void ShaderBuilder::Mad(Operand d, Operand a, Operand b, Operand c) {
  Operand ops[] = {d, a, b, c};
  Emit(Opcode::kMad, ops);
}
// For each component written, d takes a where c has a nonzero bit and b elsewhere.
void ShaderBuilder::Movc(Operand d, Operand c, Operand a, Operand b) {
  Operand ops[] = {d, c, a, b};
  Emit(Opcode::kMovc, ops);
}
void ShaderBuilder::LdStructured(Operand d, Operand address, Operand offset,
                                 Operand res) {
  Operand ops[] = {d, address, offset, res};
  Emit(Opcode::kLdStructured, ops);
}
void ShaderBuilder::Sample(Operand d, Operand coord, Operand res,
                           Operand sampler) {
  Operand ops[] = {d, coord, res, sampler};
  Emit(Opcode::kSample, ops);
}
void ShaderBuilder::IfNz(Operand c) {
  Operand ops[] = {c};
  // With this bit the branch runs on a nonzero condition; IfZ leaves it clear to branch on zero.
  Emit(Opcode::kIf, ops, kTestNonZero >> 11);
}
void ShaderBuilder::IfZ(Operand c) {
  Operand ops[] = {c};
  Emit(Opcode::kIf, ops);
}
// The builder tracks no nesting, so the caller has to close each IfNz or IfZ with one EndIf.
void ShaderBuilder::Else() { Emit(Opcode::kElse, {}); }
void ShaderBuilder::EndIf() { Emit(Opcode::kEndIf, {}); }
void ShaderBuilder::Ret() { Emit(Opcode::kRet, {}); }

void ShaderBuilder::SmoothUnit(Operand d, Operand t, Operand tmp) {
  // tmp = 3 - 2t; d = t * t; d = d * tmp
  Mad(tmp, t, Imm(-2.0f), Imm(3.0f));
  // t is still read here, after tmp was written, so tmp must not share a component with t or d. d
  // may be t itself. For t = 0.25, tmp is 2.5 and d goes from 0.0625 to 0.15625.
  Mul(d, t, t);
  Mul(d, d, tmp);
}

void ShaderBuilder::Length2(Operand d, Operand a) {
  // d holds the squared length in between, and a is not read again, so both may name the same
  // register. For (3, 4) d becomes 25, then 5.
  Dp2(d, a, a);
  Sqrt(d, d);
}

void ShaderBuilder::DclGlobalFlags(uint32_t flags) {
  Append(Opcode::kDclGlobalFlags, flags, {});
}

void ShaderBuilder::DclConstantBuffer(uint32_t slot, uint32_t vectors,
                                      bool dynamic) {
  std::vector<uint32_t> body;
  // In a declaration the second index carries the buffer's size in vectors. The swizzle is set by
  // hand because declarations bypass Emit and its source conversion.
  CB(slot, vectors).Swz("xyzw").AppendTo(body);
  Append(Opcode::kDclConstantBuffer, dynamic ? 1 : 0, body);
}

void ShaderBuilder::DclResourceStructured(uint32_t slot, uint32_t stride) {
  std::vector<uint32_t> body;
  // Built without components, since T() would add a swizzle to the token.
  MakeOperand(OperandType::kResource, 1, slot, 0, 0).AppendTo(body);
  body.push_back(stride);
  Append(Opcode::kDclResourceStructured, 0, body);
}

void ShaderBuilder::DclResourceTexture2D(uint32_t slot) {
  std::vector<uint32_t> body;
  MakeOperand(OperandType::kResource, 1, slot, 0, 0).AppendTo(body);
  body.push_back(0x5555);  // float return type in every component
  Append(Opcode::kDclResource, 3, body);  // dimension texture2d
}

void ShaderBuilder::DclSampler(uint32_t slot) {
  std::vector<uint32_t> body;
  S(slot).AppendTo(body);
  Append(Opcode::kDclSampler, 0, body);
}

void ShaderBuilder::DeclareRegister(Opcode op, uint32_t controls, Operand reg,
                                    const SystemValue* name) {
  std::vector<uint32_t> body;
  // Written in mask form as passed in, so the caller's Mask() states which components are
  // declared.
  reg.AppendTo(body);
  if (name != nullptr) body.push_back(static_cast<uint32_t>(*name));
  Append(op, controls, body);
}

void ShaderBuilder::DclInput(Operand reg) {
  DeclareRegister(Opcode::kDclInput, 0, reg, nullptr);
}

void ShaderBuilder::DclInputSgv(Operand reg, SystemValue name) {
  DeclareRegister(Opcode::kDclInputSgv, 0, reg, &name);
}

void ShaderBuilder::DclInputPs(Interpolation mode, Operand reg) {
  DeclareRegister(Opcode::kDclInputPs, static_cast<uint32_t>(mode), reg,
                  nullptr);
}

void ShaderBuilder::DclInputPsSiv(Interpolation mode, Operand reg,
                                  SystemValue name) {
  DeclareRegister(Opcode::kDclInputPsSiv, static_cast<uint32_t>(mode), reg,
                  &name);
}

void ShaderBuilder::DclOutput(Operand reg) {
  DeclareRegister(Opcode::kDclOutput, 0, reg, nullptr);
}

void ShaderBuilder::DclOutputSiv(Operand reg, SystemValue name) {
  DeclareRegister(Opcode::kDclOutputSiv, 0, reg, &name);
}

void ShaderBuilder::DclTemps(uint32_t count) {
  // Appends no token. The value replaces the counted one even when it is smaller, and 0 leaves
  // dcl_temps out.
  explicit_temps_ = static_cast<int>(count);
}

std::vector<uint32_t> ShaderBuilder::Finish() const {
  // A program without instructions has no recorded split, so dcl_temps goes at the end.
  size_t split = decls_done_ ? temps_at_ : tokens_.size();
  uint32_t temps = explicit_temps_ >= 0 ? static_cast<uint32_t>(explicit_temps_)
                                        : temps_used_;
  std::vector<uint32_t> out;
  out.reserve(tokens_.size() + 4);
  out.push_back(version_);
  out.push_back(0);
  out.insert(out.end(), tokens_.begin(), tokens_.begin() + split);
  if (temps > 0) {
    out.push_back(static_cast<uint32_t>(Opcode::kDclTemps) | 2u << 24);
    out.push_back(temps);
  }
  out.insert(out.end(), tokens_.begin() + split, tokens_.end());
  // The length covers the whole program, including the version word and this one, so it is patched
  // after the last insertion.
  out[1] = static_cast<uint32_t>(out.size());
  return out;
}

std::vector<uint8_t> TokenBytes(std::span<const uint32_t> tokens) {
  std::vector<uint8_t> out;
  out.reserve(tokens.size() * 4);
  for (uint32_t t : tokens) {
    // Shifting the bytes out gives little-endian order on any host.
    for (int i = 0; i < 4; ++i)
      out.push_back(static_cast<uint8_t>(t >> (8 * i)));
  }
  return out;
}

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Overwrites four existing bytes, where Put32 grows the vector; the caller ensures that at + 4 is
// within the span.
void Set32(std::span<uint8_t> out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// One MD5 compression of a 64-byte block into the four state words.
void Md5Block(std::array<uint32_t, 4>& state, const uint8_t* block) {
  static constexpr uint32_t kK[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a,
      0xa8304613, 0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be,
      0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340,
      0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8,
      0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c,
      0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
      0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92,
      0xffeff47d, 0x85845dd1, 0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1,
      0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  static constexpr int kShift[64] = {
      7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
      5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
      4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
      6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  uint32_t m[16];
  for (int i = 0; i < 16; ++i) {
    m[i] = uint32_t{block[4 * i]} | uint32_t{block[4 * i + 1]} << 8 |
           uint32_t{block[4 * i + 2]} << 16 | uint32_t{block[4 * i + 3]} << 24;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // Each round of 16 steps uses every message word once in its own order; this one starts 1,
      // 6, 11, 0.
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    // The old d becomes a only after the sum below has used the old a. c and d likewise take their
    // values before b is overwritten.
    uint32_t next = d;
    d = c;
    c = b;
    b = b + std::rotl(a + f + kK[i] + m[g], kShift[i]);
    a = next;
  }
  // Adding to the incoming state chains the blocks, so they have to be processed in order.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

std::array<uint8_t, 16> DxbcChecksum(std::span<const uint8_t> blob) {
  NODRA_CHECK(blob.size() >= 20, "dxbc: checksum of {} bytes", blob.size());
  // Skips the magic and the checksum field, so the result does not depend on what that field
  // holds.
  std::span<const uint8_t> data = blob.subspan(20);
  std::array<uint32_t, 4> state = {0x67452301, 0xefcdab89, 0x98badcfe,
                                   0x10325476};
  size_t full = data.size() / 64 * 64;
  for (size_t at = 0; at < full; at += 64) Md5Block(state, data.data() + at);
  size_t rest = data.size() - full;
  uint32_t bits = static_cast<uint32_t>(data.size() * 8);
  // Equals twice the byte count plus one: 100 bytes give bits = 800 and bits2 = 201.
  uint32_t bits2 = (bits >> 2) | 1;
  uint8_t block[64] = {};
  std::span<uint8_t> b(block);
  // One block has to hold 4 length bytes, the rest, the 0x80 marker and 4 closing bytes, so at
  // most 55 bytes fit. Unlike plain MD5, the bit count comes first and bits2 last.
  if (rest < 56) {
    Set32(b, 0, bits);
    std::memcpy(block + 4, data.data() + full, rest);
    block[4 + rest] = 0x80;
    Set32(b, 60, bits2);
    Md5Block(state, block);
  } else {
    std::memcpy(block, data.data() + full, rest);
    block[rest] = 0x80;
    Md5Block(state, block);
    // The block still holds the data tail; the closing block must be zero apart from its two
    // length words.
    std::memset(block, 0, sizeof block);
    Set32(b, 0, bits);
    Set32(b, 60, bits2);
    Md5Block(state, block);
  }
  std::array<uint8_t, 16> out;
  for (int i = 0; i < 4; ++i) Set32(out, 4 * i, state[i]);
  return out;
}

std::vector<uint8_t> BuildSignature(
    std::span<const SignatureElement> elements) {
  std::vector<uint8_t> out;
  Put32(out, static_cast<uint32_t>(elements.size()));
  Put32(out, 8);
  // An 8-byte header and six words per element precede the names. Offsets count from the start of
  // the chunk data: with two elements both named "TEXCOORD", each stores 56 and the next free
  // offset is 65.
  size_t names_at = 8 + 24 * elements.size();
  // Names in first-use order; a name that repeats is stored once.
  std::vector<std::pair<std::string, uint32_t>> names;
  uint32_t next = static_cast<uint32_t>(names_at);
  std::vector<uint32_t> offsets;
  for (const SignatureElement& e : elements) {
    uint32_t at = 0;
    bool found = false;
    for (const auto& [name, offset] : names) {
      if (name == e.name) {
        at = offset;
        found = true;
        break;
      }
    }
    if (!found) {
      at = next;
      names.emplace_back(e.name, at);
      next += static_cast<uint32_t>(e.name.size() + 1);
    }
    offsets.push_back(at);
  }
  for (size_t i = 0; i < elements.size(); ++i) {
    const SignatureElement& e = elements[i];
    Put32(out, offsets[i]);
    Put32(out, e.semantic_index);
    Put32(out, static_cast<uint32_t>(e.system_value));
    Put32(out, e.component_type);
    Put32(out, e.reg);
    Put32(out, uint32_t{e.mask} | uint32_t{e.rw_mask} << 8);
  }
  // Written in the order in which the offsets were handed out, with the terminator that `next`
  // counted, so the stored offsets match.
  for (const auto& [name, offset] : names) {
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
  }
  while (out.size() % 4 != 0) out.push_back(0xAB);
  return out;
}

std::vector<uint8_t> BuildContainer(std::span<const Chunk> chunks) {
  std::vector<uint8_t> out = {'D', 'X', 'B', 'C'};
  out.resize(20, 0);  // checksum, filled last
  Put32(out, 1);
  size_t size_at = out.size();
  Put32(out, 0);
  Put32(out, static_cast<uint32_t>(chunks.size()));
  // The header takes 32 bytes and the table 4 per chunk. With two chunks the first starts at 40;
  // if it has 24 data bytes, the second starts at 40 + 8 + 24 = 72. No padding is added between
  // chunks, so alignment depends on the data sizes passed in.
  size_t offset = out.size() + 4 * chunks.size();
  for (const Chunk& c : chunks) {
    Put32(out, static_cast<uint32_t>(offset));
    offset += 8 + c.data.size();
  }
  for (const Chunk& c : chunks) {
    out.insert(out.end(), c.fourcc.begin(), c.fourcc.end());
    Put32(out, static_cast<uint32_t>(c.data.size()));
    out.insert(out.end(), c.data.begin(), c.data.end());
  }
  // The size lies inside the hashed range and has to be final before the checksum is computed.
  Set32(out, size_at, static_cast<uint32_t>(out.size()));
  std::array<uint8_t, 16> sum = DxbcChecksum(out);
  std::memcpy(out.data() + 4, sum.data(), sum.size());
  return out;
}

}  // namespace nodra::platform
