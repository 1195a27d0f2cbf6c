#include "nodra/internal/platform/shaders.h"

#include <bit>
#include <limits>
#include <string>
#include <vector>

#include "nodra/internal/platform/dxbc.h"

namespace nodra::platform {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr uint32_t kTrue = 0xFFFFFFFFu;

// Frame constants as the shaders read them (cb0).
Operand Viewport() { return CB(0, 0).Swz("xy"); }
Operand InstanceOffset() { return CB(0, 0).Swz("z"); }
Operand TextMode() { return CB(0, 0).Swz("w"); }
Operand TextBounds() { return CB(0, 1); }
Operand TextColor() { return CB(0, 2); }
Operand TextShape() { return CB(0, 3); }
Operand FramePixelSize() { return CB(0, 4).Swz("x"); }
constexpr uint32_t kFrameVectors = 5;

// The vertex outputs / pixel inputs shared by both pairs (see shaders.h).
struct Varying {
  const char* name;
  uint32_t reg;
  uint8_t mask;
  SystemValue sv;
  uint32_t type;
};
constexpr Varying kVaryings[] = {
    {"SV_Position", 0, 0xF, SystemValue::kPosition, 3},
    {"COLOR", 1, 0xF, SystemValue::kNone, 3},
    {"LOCAL", 2, 0x3, SystemValue::kNone, 3},
    {"SIZE", 2, 0xC, SystemValue::kNone, 3},
    {"TEXCOORD", 3, 0x3, SystemValue::kNone, 3},
    {"COVERC", 3, 0xC, SystemValue::kNone, 3},
    {"TRIA", 4, 0x3, SystemValue::kNone, 3},
    {"TRIB", 4, 0xC, SystemValue::kNone, 3},
    {"TRIC", 5, 0x3, SystemValue::kNone, 3},
    {"RADIUS", 5, 0x4, SystemValue::kNone, 3},
    {"TRIMASK", 6, 0x1, SystemValue::kNone, 1},
};

// The vertex shaders' output signature: every element fully written.
std::vector<SignatureElement> VertexOutputs() {
  std::vector<SignatureElement> out;
  for (const Varying& v : kVaryings) {
    out.push_back({v.name, 0, v.sv, v.type, v.reg, v.mask, 0});
  }
  return out;
}

// A pixel shader's input signature; `read` gives, per register, the
// components the program reads.
std::vector<SignatureElement> PixelInputs(const uint8_t (&read)[7]) {
  std::vector<SignatureElement> out;
  for (const Varying& v : kVaryings) {
    out.push_back(
        {v.name, 0, v.sv, v.type, v.reg, v.mask, static_cast<uint8_t>(read[v.reg] & v.mask)});
  }
  return out;
}

std::vector<uint8_t> Container(std::span<const SignatureElement> in,
                               std::span<const SignatureElement> out, const ShaderBuilder& b) {
  Chunk chunks[] = {
      {{'I', 'S', 'G', 'N'}, BuildSignature(in)},
      {{'O', 'S', 'G', 'N'}, BuildSignature(out)},
      {{'S', 'H', 'E', 'X'}, TokenBytes(b.Finish())},
  };
  return BuildContainer(chunks);
}

// d = rounded-box distance of point p (.xy) from a box of size s (.xy) with
// corner radius r (one component): q = |p - s/2| - s/2 + r,
// d = length(max(q, 0)) + min(max(q.x, q.y), 0) - r. Uses t and u (xy).
void RoundedBoxDistance(ShaderBuilder& b, Operand d, Operand p, Operand s, Operand r, uint32_t t,
                        uint32_t u) {
  b.Mul(R(t).Mask("xy"), s, Imm(0.5f));
  b.Add(R(u).Mask("xy"), p, Neg(R(t).Swz("xy")));
  b.Add(R(u).Mask("xy"), Abs(R(u).Swz("xy")), Neg(R(t).Swz("xy")));
  b.Add(R(u).Mask("xy"), R(u).Swz("xy"), r);
  b.Max(R(t).Mask("x"), R(u).Swz("x"), R(u).Swz("y"));
  b.Min(R(t).Mask("x"), R(t).Swz("x"), Imm(0.0f));
  b.Max(R(u).Mask("xy"), R(u).Swz("xy"), Imm(0.0f));
  b.Length2(R(t).Mask("y"), R(u).Swz("xy"));
  b.Add(R(t).Mask("x"), R(t).Swz("x"), R(t).Swz("y"));
  b.Add(d, R(t).Swz("x"), Neg(r));
}

// The quad corner of vertex number v0.x: x from the bits of 0x32 (vertices 1,
// 4, 5), y from 0x2c (2, 3, 5). Leaves the 0/1 bits in r<bits>.xy (movc
// conditions) and the float corner in r<corner>.xy.
void QuadCorner(ShaderBuilder& b, uint32_t bits, uint32_t corner) {
  b.UShr(R(bits).Mask("xy"), ImmU(0x32, 0x2c, 0, 0), V(0).Swz("x"));
  b.And(R(bits).Mask("xy"), R(bits).Swz("xy"), ImmU(1, 1, 0, 0));
  b.UtoF(R(corner).Mask("xy"), R(bits).Swz("xy"));
}

// o0 from the logical position r<p>.xy: x' = 2x / viewport.x - 1,
// y' = 1 - 2y / viewport.y, z = 0, w = 1.
void ClipPosition(ShaderBuilder& b, uint32_t p) {
  b.Mul(R(p).Mask("xy"), R(p).Swz("xy"), Imm(2.0f, -2.0f, 0, 0));
  b.Div(R(p).Mask("xy"), R(p).Swz("xy"), Viewport());
  b.Add(O(0).Mask("xy"), R(p).Swz("xy"), Imm(-1.0f, 1.0f, 0, 0));
  b.Mov(O(0).Mask("zw"), Imm(0, 0, 0, 1.0f));
}

void ZeroVaryings(ShaderBuilder& b) {
  for (uint32_t i = 1; i <= 4; ++i) b.Mov(O(i), Imm(0, 0, 0, 0));
  b.Mov(O(5).Mask("xyz"), Imm(0, 0, 0, 0));
  b.Mov(O(6).Mask("x"), ImmU(0));
}

// The "xyzw" letters of a component mask.
std::string MaskLetters(uint8_t mask) {
  std::string out;
  for (int c = 0; c < 4; ++c) {
    if (mask & (1 << c)) out += "xyzw"[c];
  }
  return out;
}

// One declaration per signature element, as compilers write them: a
// translator may pair each declaration with exactly one element, so a
// declaration that spans two elements packed into one register (o2.xyzw for
// LOCAL and SIZE) would lose the second.
void DeclareVaryingOutputs(ShaderBuilder& b) {
  b.DclOutputSiv(O(0), SystemValue::kPosition);
  for (const Varying& v : kVaryings) {
    if (v.sv == SystemValue::kNone) b.DclOutput(O(v.reg).Mask(MaskLetters(v.mask)));
  }
}

// The pixel inputs a program reads (`read` as for PixelInputs), one
// declaration per element; TRIMASK is not interpolated. The position is
// declared apart, by the programs that read it.
void DeclareVaryingInputs(ShaderBuilder& b, const uint8_t (&read)[7]) {
  for (const Varying& v : kVaryings) {
    const uint8_t used = read[v.reg] & v.mask;
    if (v.sv != SystemValue::kNone || used == 0) continue;
    b.DclInputPs(v.type == 1 ? Interpolation::kConstant : Interpolation::kLinear,
                 V(v.reg).Mask(MaskLetters(used)));
  }
}

// Rectangle vertex shader. Equivalent HLSL (for reading; never compiled):
//
//   struct Instance { float4 bounds, color, style, shade1, shade2; };
//   StructuredBuffer<Instance> rectangles : register(t0);
//   cbuffer Frame : register(b0) { float2 viewport; uint instanceOffset;
//     uint textMode; float4 textBounds, textColor, textShape;
//     float pixelSize; float3 framePadding; };
//   struct Varyings { float4 pos : SV_Position; float4 color : COLOR;
//     float2 local : LOCAL; float2 size : SIZE; float2 texcoord : TEXCOORD;
//     float2 coverc : COVERC; float2 tria : TRIA; float2 trib : TRIB;
//     float2 tric : TRIC; float radius : RADIUS;
//     nointerpolation uint trimask : TRIMASK; };
//   #define INF asfloat(0x7f800000)
//   float cross2(float2 a, float2 b) { return a.x * b.y - a.y * b.x; }
//
//   Varyings main(uint vid : SV_VertexID, uint iid : SV_InstanceID) {
//     Instance r = rectangles[instanceOffset + iid];
//     uint2 bit = (uint2(0x32, 0x2c) >> vid) & 1;  float2 k = bit;
//     Varyings o = (Varyings)0;  float2 pos;
//     if (r.style.w > 0.5) {                                // triangle
//       float2 A = r.bounds.xy, B = r.bounds.zw, C = r.style.xz;
//       uint m = (uint)round(r.style.w), bits = m - 1;
//       float2 e1 = B - A, e2 = C - A;
//       float area = e1.x * e2.y - e1.y * e2.x;
//       float longest = max(max(dot(e1, e1), dot(e2, e2)), dot(C - B, C - B));
//       bool valid = all(abs(float4(A, B)) < INF) && all(abs(C) < INF) &&
//                    abs(area) < INF && longest < INF && abs(area) >= 1e-8;
//       bool box = (bits & 16) || (bits & 7) != 7 || abs(area) < longest / 8;
//       float h = 0.5 * pixelSize, s = area > 0 ? 1 : -1;
//       if (box) {
//         float2 lo = min(min(A, B), C) - h, hi = max(max(A, B), C) + h;
//         pos = bit ? hi : lo;  o.trimask = m + 256;
//       } else {
//         uint v = vid < 3 ? vid : 0;   // vertices 3..5: an empty triangle
//         float2 V = v == 0 ? A : v == 1 ? B : C;   // previous P, next N
//         float2 d1 = normalize(V - P), d2 = normalize(N - V);
//         float2 n1 = s * float2(d1.y, -d1.x), n2 = s * float2(d2.y, -d2.x);
//         float det = n1.x * n2.y - n1.y * n2.x;
//         float2 push = h / det * float2(n2.y - n1.y, n1.x - n2.x);
//         pos = V + (abs(det) < 1e-6 ? 0 : push);  o.trimask = m;
//       }
//       if (!valid) pos = 0;
//       o.tria = A; o.trib = B; o.tric = C;
//       if (bits & 16) { o.color = r.color; o.local = r.shade1.xy;
//         o.size = r.shade1.zw; o.coverc = r.shade2.xy; o.radius = r.shade2.z;
//       } else {       // barycentric colour at the output position
//         float lb = cross(pos - A, e2) / area, lc = cross(e1, pos - A) / area;
//         o.color = (1 - lb - lc) * r.color + lb * r.shade1 + lc * r.shade2;
//       }
//     } else if (r.style.z > 0) {                           // shadow
//       float g = max(r.shade1.z, 0) + r.style.z +
//                 max(abs(r.shade1.x), abs(r.shade1.y));
//       pos = bit ? r.bounds.xy + r.bounds.zw + g : r.bounds.xy - g;
//       o.local = pos - r.bounds.xy; o.size = r.bounds.zw;
//       o.radius = r.style.x; o.color = r.color;
//       o.tria = r.shade1.xy; o.trib = float2(r.shade1.z, r.style.z);
//     } else {                                              // rectangle
//       pos = bit ? r.bounds.xy + r.bounds.zw : r.bounds.xy;
//       o.local = k * r.bounds.zw; o.size = r.bounds.zw;
//       o.radius = r.style.x; o.color = r.color;
//     }
//     o.pos = float4(2 * pos.x / viewport.x - 1, 1 - 2 * pos.y / viewport.y,
//                    0, 1);
//     return o;
//   }
std::vector<uint8_t> BuildRectangleVertex() {
  ShaderBuilder b(ProgramType::kVertex, 5, 0);
  b.DclGlobalFlags(1);
  b.DclConstantBuffer(0, kFrameVectors);
  b.DclResourceStructured(0, 80);
  b.DclInputSgv(V(0).Mask("x"), SystemValue::kVertexId);
  b.DclInputSgv(V(1).Mask("x"), SystemValue::kInstanceId);
  DeclareVaryingOutputs(b);

  // r1 bounds, r2 color, r3 style, r4 shade1, r5 shade2.
  b.IAdd(R(0).Mask("x"), V(1).Swz("x"), InstanceOffset());
  for (uint32_t i = 0; i < 5; ++i) {
    b.LdStructured(R(1 + i), R(0).Sel('x'), ImmU(16 * i), T(0));
  }
  QuadCorner(b, 0, 6);  // r0.xy bits, r6.xy corner
  ZeroVaryings(b);
  const Operand A = R(1).Swz("xy"), B = R(1).Swz("zw"), C = R(3).Swz("xz");

  b.Lt(R(7).Mask("z"), Imm(0.5f), R(3).Swz("w"));
  b.IfNz(R(7).Sel('z'));
  {
    // r8: x m, y bits, z edge mask, w coverage flag.
    b.RoundNe(R(8).Mask("x"), R(3).Swz("w"));
    b.FtoU(R(8).Mask("x"), R(8).Swz("x"));
    b.IAdd(R(8).Mask("y"), R(8).Swz("x"), ImmU(kTrue));
    b.And(R(8).Mask("z"), R(8).Swz("y"), ImmU(7));
    b.And(R(8).Mask("w"), R(8).Swz("y"), ImmU(16));
    // r9.xy e1 = B - A, r9.zw e2 = C - A; r10.x doubled area, r10.y longest.
    b.Add(R(9).Mask("xy"), B, Neg(A));
    b.Add(R(9).Mask("zw"), R(3).Swz("xxxz"), Neg(R(1).Swz("xxxy")));
    b.Mul(R(10).Mask("x"), R(9).Swz("x"), R(9).Swz("w"));
    b.Mul(R(10).Mask("y"), R(9).Swz("y"), R(9).Swz("z"));
    b.Add(R(10).Mask("x"), R(10).Swz("x"), Neg(R(10).Swz("y")));
    b.Dp2(R(10).Mask("y"), R(9).Swz("xy"), R(9).Swz("xy"));
    b.Dp2(R(10).Mask("z"), R(9).Swz("zw"), R(9).Swz("zw"));
    b.Add(R(11).Mask("xy"), C, Neg(B));
    b.Dp2(R(10).Mask("w"), R(11).Swz("xy"), R(11).Swz("xy"));
    b.Max(R(10).Mask("y"), R(10).Swz("y"), R(10).Swz("z"));
    b.Max(R(10).Mask("y"), R(10).Swz("y"), R(10).Swz("w"));
    // r12.x valid.
    b.Lt(R(12), Abs(R(1)), Imm(kInf, kInf, kInf, kInf));
    b.And(R(12).Mask("x"), R(12).Swz("x"), R(12).Swz("y"));
    b.And(R(12).Mask("x"), R(12).Swz("x"), R(12).Swz("z"));
    b.And(R(12).Mask("x"), R(12).Swz("x"), R(12).Swz("w"));
    b.Lt(R(12).Mask("yz"), Abs(R(3).Swz("xxzz")), Imm(kInf, kInf, kInf, kInf));
    b.Lt(R(12).Mask("w"), Abs(R(10).Swz("x")), Imm(kInf));
    b.And(R(12).Mask("x"), R(12).Swz("x"), R(12).Swz("y"));
    b.And(R(12).Mask("x"), R(12).Swz("x"), R(12).Swz("z"));
    b.And(R(12).Mask("x"), R(12).Swz("x"), R(12).Swz("w"));
    b.Lt(R(12).Mask("y"), R(10).Swz("y"), Imm(kInf));
    b.Ge(R(12).Mask("z"), Abs(R(10).Swz("x")), Imm(1e-8f));
    b.And(R(12).Mask("x"), R(12).Swz("x"), R(12).Swz("y"));
    b.And(R(12).Mask("x"), R(12).Swz("x"), R(12).Swz("z"));
    // r13.x box mode.
    b.INe(R(13).Mask("x"), R(8).Swz("z"), ImmU(7));
    b.Or(R(13).Mask("x"), R(13).Swz("x"), R(8).Swz("w"));
    b.Mul(R(13).Mask("y"), R(10).Swz("y"), Imm(0.125f));
    b.Lt(R(13).Mask("y"), Abs(R(10).Swz("x")), R(13).Swz("y"));
    b.Or(R(13).Mask("x"), R(13).Swz("x"), R(13).Swz("y"));
    // r14.x half a device pixel, r14.y orientation.
    b.Mul(R(14).Mask("x"), FramePixelSize(), Imm(0.5f));
    b.Lt(R(14).Mask("y"), Imm(0.0f), R(10).Swz("x"));
    b.Movc(R(14).Mask("y"), R(14).Swz("y"), Imm(1.0f), Imm(-1.0f));

    b.IfNz(R(13).Sel('x'));
    {
      b.Min(R(15).Mask("xy"), A, B);
      b.Min(R(15).Mask("xy"), R(15).Swz("xy"), C);
      b.Max(R(15).Mask("zw"), R(1).Swz("xxxy"), R(1).Swz("xxzw"));
      b.Max(R(15).Mask("zw"), R(15), R(3).Swz("xxxz"));
      b.Add(R(15).Mask("xy"), R(15).Swz("xy"), Neg(R(14).Swz("x")));
      b.Add(R(15).Mask("zw"), R(15), R(14).Swz("x"));
      b.Movc(R(7).Mask("xy"), R(0).Swz("xy"), R(15).Swz("zw"), R(15).Swz("xy"));
      b.IAdd(O(6).Mask("x"), R(8).Swz("x"), ImmU(256));
    }
    b.Else();
    {
      // r16.x vertex 0..2, r16.y it is B, r16.z it is C.
      b.Emit(Opcode::kULt, std::vector<Operand>{R(16).Mask("x"), V(0).Swz("x"), ImmU(3)});
      b.Movc(R(16).Mask("x"), R(16).Swz("x"), V(0).Swz("x"), ImmU(0));
      b.IEq(R(16).Mask("y"), R(16).Swz("x"), ImmU(1));
      b.IEq(R(16).Mask("z"), R(16).Swz("x"), ImmU(2));
      // r17.xy V, r17.zw previous P, r18.xy next N.
      b.Movc(R(17).Mask("xy"), R(16).Swz("y"), B, A);
      b.Movc(R(17).Mask("xy"), R(16).Swz("z"), C, R(17).Swz("xy"));
      b.Movc(R(17).Mask("zw"), R(16).Swz("y"), R(1).Swz("xxxy"), R(3).Swz("xxxz"));
      b.Movc(R(17).Mask("zw"), R(16).Swz("z"), R(1).Swz("xxzw"), R(17));
      b.Movc(R(18).Mask("xy"), R(16).Swz("y"), C, B);
      b.Movc(R(18).Mask("xy"), R(16).Swz("z"), A, R(18).Swz("xy"));
      // r19.xy d1 = V - P, r19.zw d2 = N - V, both normalised.
      b.Add(R(19).Mask("xy"), R(17).Swz("xy"), Neg(R(17).Swz("zw")));
      b.Add(R(19).Mask("zw"), R(18).Swz("xxxy"), Neg(R(17).Swz("xxxy")));
      b.Length2(R(20).Mask("x"), R(19).Swz("xy"));
      b.Div(R(19).Mask("xy"), R(19).Swz("xy"), R(20).Swz("x"));
      b.Length2(R(20).Mask("y"), R(19).Swz("zw"));
      b.Div(R(19).Mask("zw"), R(19), R(20).Swz("y"));
      // r21.xy n1, r21.zw n2: outward normals.
      b.Mul(R(21).Mask("xy"), R(19).Swz("yx"), R(14).Swz("y"));
      b.Mov(R(21).Mask("y"), Neg(R(21).Swz("y")));
      b.Mul(R(21).Mask("zw"), R(19).Swz("xxwz"), R(14).Swz("y"));
      b.Mov(R(21).Mask("w"), Neg(R(21).Swz("w")));
      // r20.x det, r20.zw push.
      b.Mul(R(20).Mask("x"), R(21).Swz("x"), R(21).Swz("w"));
      b.Mul(R(20).Mask("y"), R(21).Swz("y"), R(21).Swz("z"));
      b.Add(R(20).Mask("x"), R(20).Swz("x"), Neg(R(20).Swz("y")));
      b.Add(R(20).Mask("z"), R(21).Swz("w"), Neg(R(21).Swz("y")));
      b.Add(R(20).Mask("w"), R(21).Swz("x"), Neg(R(21).Swz("z")));
      b.Div(R(20).Mask("y"), R(14).Swz("x"), R(20).Swz("x"));
      b.Mul(R(20).Mask("zw"), R(20), R(20).Swz("y"));
      b.Lt(R(20).Mask("x"), Abs(R(20).Swz("x")), Imm(1e-6f));
      b.Movc(R(20).Mask("zw"), R(20).Swz("x"), Imm(0, 0, 0, 0), R(20));
      b.Add(R(7).Mask("xy"), R(17).Swz("xy"), R(20).Swz("zw"));
      b.Mov(O(6).Mask("x"), R(8).Swz("x"));
    }
    b.EndIf();
    b.Movc(R(7).Mask("xy"), R(12).Swz("x"), R(7).Swz("xy"), Imm(0, 0, 0, 0));
    b.Mov(O(4), R(1));
    b.Mov(O(5).Mask("xy"), C);

    b.IfNz(R(8).Sel('w'));
    {
      b.Mov(O(1), R(2));
      b.Mov(O(2), R(4));
      b.Mov(O(3).Mask("zw"), R(5).Swz("xxxy"));
      b.Mov(O(5).Mask("z"), R(5).Swz("z"));
    }
    b.Else();
    {
      // r22.xy pos - A, r22.z weight of B, r23.x weight of C, r23.y of A.
      b.Add(R(22).Mask("xy"), R(7).Swz("xy"), Neg(A));
      b.Mul(R(22).Mask("z"), R(22).Swz("x"), R(9).Swz("w"));
      b.Mul(R(22).Mask("w"), R(22).Swz("y"), R(9).Swz("z"));
      b.Add(R(22).Mask("z"), R(22).Swz("z"), Neg(R(22).Swz("w")));
      b.Div(R(22).Mask("z"), R(22).Swz("z"), R(10).Swz("x"));
      b.Mul(R(23).Mask("x"), R(9).Swz("x"), R(22).Swz("y"));
      b.Mul(R(23).Mask("y"), R(9).Swz("y"), R(22).Swz("x"));
      b.Add(R(23).Mask("x"), R(23).Swz("x"), Neg(R(23).Swz("y")));
      b.Div(R(23).Mask("x"), R(23).Swz("x"), R(10).Swz("x"));
      b.Add(R(23).Mask("y"), Imm(1.0f), Neg(R(22).Swz("z")));
      b.Add(R(23).Mask("y"), R(23).Swz("y"), Neg(R(23).Swz("x")));
      b.Mul(R(24), R(2), R(23).Swz("y"));
      b.Mad(R(24), R(4), R(22).Swz("z"), R(24));
      b.Mad(O(1), R(5), R(23).Swz("x"), R(24));
    }
    b.EndIf();
  }
  b.Else();
  {
    b.Lt(R(8).Mask("x"), Imm(0.0f), R(3).Swz("z"));
    b.IfNz(R(8).Sel('x'));
    {
      // r8.y growth on every side.
      b.Max(R(8).Mask("y"), R(4).Swz("z"), Imm(0.0f));
      b.Add(R(8).Mask("y"), R(8).Swz("y"), R(3).Swz("z"));
      b.Max(R(8).Mask("z"), Abs(R(4).Swz("x")), Abs(R(4).Swz("y")));
      b.Add(R(8).Mask("y"), R(8).Swz("y"), R(8).Swz("z"));
      b.Add(R(9).Mask("xy"), A, Neg(R(8).Swz("y")));
      b.Add(R(9).Mask("zw"), R(1).Swz("xxxy"), R(1));
      b.Add(R(9).Mask("zw"), R(9), R(8).Swz("y"));
      b.Movc(R(7).Mask("xy"), R(0).Swz("xy"), R(9).Swz("zw"), R(9).Swz("xy"));
      b.Add(O(2).Mask("xy"), R(7).Swz("xy"), Neg(A));
      b.Mov(O(2).Mask("zw"), R(1));
      b.Mov(O(5).Mask("z"), R(3).Swz("x"));
      b.Mov(O(1), R(2));
      b.Mov(O(4).Mask("xyz"), R(4).Swz("xyzz"));
      b.Mov(O(4).Mask("w"), R(3).Swz("z"));
    }
    b.Else();
    {
      b.Add(R(9).Mask("xy"), A, B);
      b.Movc(R(7).Mask("xy"), R(0).Swz("xy"), R(9).Swz("xy"), A);
      b.Mul(O(2).Mask("xy"), R(6).Swz("xy"), B);
      b.Mov(O(2).Mask("zw"), R(1));
      b.Mov(O(5).Mask("z"), R(3).Swz("x"));
      b.Mov(O(1), R(2));
    }
    b.EndIf();
  }
  b.EndIf();
  ClipPosition(b, 7);
  b.Ret();

  SignatureElement in[] = {
      {"SV_VertexID", 0, SystemValue::kVertexId, 1, 0, 0x1, 0x1},
      {"SV_InstanceID", 0, SystemValue::kInstanceId, 1, 1, 0x1, 0x1},
  };
  return Container(in, VertexOutputs(), b);
}

// dst = signed distance of p from the line through s along e - s, positive
// on the inside (`orient` is +1 or -1, the sign of the triangle's doubled
// area). s, e, p are .xy-aligned sources; uses r<t>, r<u>.
void EdgeDistance(ShaderBuilder& b, Operand dst, Operand s, Operand e, Operand p, Operand orient,
                  uint32_t t, uint32_t u) {
  b.Add(R(t).Mask("xy"), e, Neg(s));
  b.Add(R(u).Mask("xy"), p, Neg(s));
  b.Mul(R(u).Mask("z"), R(t).Swz("x"), R(u).Swz("y"));
  b.Mul(R(u).Mask("w"), R(t).Swz("y"), R(u).Swz("x"));
  b.Add(R(u).Mask("z"), R(u).Swz("z"), Neg(R(u).Swz("w")));
  b.Length2(R(u).Mask("w"), R(t).Swz("xy"));
  b.Div(R(u).Mask("z"), R(u).Swz("z"), R(u).Swz("w"));
  b.Mul(dst, R(u).Swz("z"), orient);
}

// dst = distance of p from the segment from s along d (clamped projection).
// s, d, p are .xy-aligned sources; uses r<u>.
void SegmentDistance(ShaderBuilder& b, Operand dst, Operand s, Operand d, Operand p, uint32_t u) {
  b.Add(R(u).Mask("xy"), p, Neg(s));
  b.Dp2(R(u).Mask("z"), R(u).Swz("xy"), d);
  b.Dp2(R(u).Mask("w"), d, d);
  b.Div(Sat(R(u).Mask("z")), R(u).Swz("z"), R(u).Swz("w"));
  b.Mad(R(u).Mask("xy"), Neg(d), R(u).Swz("z"), R(u).Swz("xy"));
  b.Length2(R(u).Mask("z"), R(u).Swz("xy"));
  b.Mov(dst, R(u).Swz("z"));
}

// r<dst>.x = premultiplied output of colour `c` (a whole-register source)
// with coverage r<k>.x: o0 = (c.rgb * c.a * k, c.a * k).
void PremultipliedOut(ShaderBuilder& b, Operand c, Operand k, uint32_t t) {
  b.Mul(R(t).Mask("x"), c.Swz("w"), k);
  b.Mul(O(0).Mask("xyz"), c, R(t).Swz("x"));
  b.Mov(O(0).Mask("w"), R(t).Swz("x"));
}

// Rectangle pixel shader. Equivalent HLSL (for reading; never compiled):
//
//   float rbox(float2 p, float2 s, float r) {
//     float2 q = abs(p - s / 2) - s / 2 + r;
//     return length(max(q, 0)) + min(max(q.x, q.y), 0) - r;
//   }
//   float4 main(Varyings i) : SV_Target {
//     float w = max(abs(ddx_coarse(i.local.x)) + abs(ddy_coarse(i.local.x)),
//                   0.0001);
//     if (i.trimask != 0) return triangle(i);    // below
//     float r = min(min(i.size.x, i.size.y) / 2, i.radius);
//     if (i.trib.y > 0) {                        // shadow
//       float s = i.trib.x, b = i.trib.y;
//       float2 h = max(i.size / 2 + s, 0);
//       float rs = i.radius > 0 ? min(min(h.x, h.y), max(i.radius + s, 0)) : 0;
//       float2 q = abs(i.local - i.size / 2 - i.tria) - h + rs;
//       float d = length(max(q, 0)) + min(max(q.x, q.y), 0) - rs;
//       float t = saturate(0.5 - d / (2 * b));
//       float a = t * t * (3 - 2 * t) *
//                 (1 - saturate(0.5 - rbox(i.local, i.size, r) / w)) *
//                 i.color.a;
//       return float4(i.color.rgb * a, a);
//     }
//     float k = r == 0 ? 1 : saturate(0.5 - rbox(i.local, i.size, r) / w);
//     return float4(i.color.rgb * i.color.a * k, i.color.a * k);
//   }
//
//   float lineDistance(float2 p, float2 s, float2 e, float orient) {
//     float2 d = e - s;  return cross2(d, p - s) / length(d) * orient;
//   }
//   float segmentDistance(float2 p, float2 s, float2 d) {
//     float u = saturate(dot(p - s, d) / dot(d, d));
//     return length(p - s - d * u);
//   }
//   float4 triangle(Varyings i) {
//     float2 p = i.pos.xy * pixelSize;  float h = 0.5 * pixelSize;
//     float2 A = i.tria, B = i.trib, C = i.tric;
//     bool keep = all(p >= min(min(A, B), C) - h) &&
//                 all(p <= max(max(A, B), C) + h);
//     uint bits = (i.trimask & 255) - 1;
//     float orient = cross2(B - A, C - A) > 0 ? 1 : -1;
//     float2 ends[4] = {A, B, C, A};
//     if (i.trimask >= 256)                      // box mode: hard edges
//       for (int k = 0; k < 3; k++) {
//         float2 s = ends[k] / pixelSize, e = ends[k + 1] / pixelSize;
//         bool swap = e.x < s.x || e.x == s.x && e.y < s.y;
//         float2 p0 = swap ? e : s, n = ((swap ? s : e) - p0) *
//                                       (swap ? -orient : orient);
//         float c = cross2(n, i.pos.xy - p0);
//         bool pass = c > 0 || c == 0 && (n.y < 0 || n.y == 0 && n.x > 0);
//         keep = keep && ((bits & (1 << k)) || pass);
//       }
//     bool cov = bits & 16;
//     float2 T[4] = cov ? {i.local, i.size, i.coverc, i.local} : ends;
//     uint mask = cov ? (uint)i.radius : bits;
//     float to = cross2(T[1] - T[0], T[2] - T[0]) > 0 ? 1 : -1;
//     float d = INF;
//     for (int k = 0; k < 3; k++)
//       if (mask & (1 << k)) d = min(d, lineDistance(p, T[k], T[k + 1], to));
//     float2 es = mask & 1 ? T[0] : T[2], ee = mask & 1 ? T[1] : T[0];
//     float2 ev = mask & 1 ? T[2] : T[1];        // the extra line (bit 3)
//     if (mask & 8) d = min(d, -lineDistance(p, ev, ev + ee - es, to));
//     float best = INF;                          // outside: round corners
//     for (int k = 0; k < 3; k++)
//       if (bits & (1 << k))
//         best = min(best, segmentDistance(p, ends[k], ends[k + 1] - ends[k]));
//     if (!cov && (bits & 8))
//       best = min(best, segmentDistance(p, ev, ee - es));
//     if (d < 0 && best < INF) d = -best;
//     float k = (mask & 7) ? saturate(d / pixelSize + 0.5) : 1;
//     k = keep ? k : 0;
//     float4 c = saturate(i.color);
//     return float4(c.rgb * c.a * k, c.a * k);
//   }
// The components each pixel shader reads, per input register.
constexpr uint8_t kRectangleFragmentReads[7] = {0x3, 0xF, 0xF, 0xC, 0xF, 0x7, 0x1};
constexpr uint8_t kTextFragmentReads[7] = {0, 0, 0xF, 0x3, 0, 0x4, 0};

std::vector<uint8_t> BuildRectangleFragment() {
  ShaderBuilder b(ProgramType::kPixel, 5, 0);
  b.DclGlobalFlags(1);
  b.DclConstantBuffer(0, kFrameVectors);
  b.DclInputPsSiv(Interpolation::kLinearNoPerspective, V(0).Mask("xy"), SystemValue::kPosition);
  DeclareVaryingInputs(b, kRectangleFragmentReads);
  b.DclOutput(O(0));

  const Operand local = V(2).Swz("xy"), size = V(2).Swz("zw");
  const Operand radius = V(5).Swz("z");
  // r0.x: the width of a device pixel in local units (coarse derivatives,
  // taken before any branch).
  b.DerivRtxCoarse(R(0).Mask("x"), V(2).Swz("x"));
  b.DerivRtyCoarse(R(0).Mask("y"), V(2).Swz("x"));
  b.Add(R(0).Mask("x"), Abs(R(0).Swz("x")), Abs(R(0).Swz("y")));
  b.Max(R(0).Mask("x"), R(0).Swz("x"), Imm(0.0001f));

  b.IfNz(V(6).Sel('x'));
  {
    const Operand A = V(4).Swz("xy"), B = V(4).Swz("zw"), C = V(5).Swz("xy");
    const Operand p = R(1).Swz("xy");
    b.Mul(R(1).Mask("xy"), V(0).Swz("xy"), FramePixelSize());
    b.Mul(R(1).Mask("z"), FramePixelSize(), Imm(0.5f));
    // r3.x inside the grown bounding box.
    b.Min(R(2).Mask("xy"), A, B);
    b.Min(R(2).Mask("xy"), R(2).Swz("xy"), C);
    b.Max(R(2).Mask("zw"), V(4).Swz("xxxy"), V(4));
    b.Max(R(2).Mask("zw"), R(2), V(5).Swz("xxxy"));
    b.Add(R(2).Mask("xy"), R(2).Swz("xy"), Neg(R(1).Swz("z")));
    b.Add(R(2).Mask("zw"), R(2), R(1).Swz("z"));
    b.Ge(R(3).Mask("xy"), p, R(2).Swz("xy"));
    b.Ge(R(3).Mask("zw"), R(2), R(1).Swz("xxxy"));
    b.And(R(3).Mask("x"), R(3).Swz("x"), R(3).Swz("y"));
    b.And(R(3).Mask("x"), R(3).Swz("x"), R(3).Swz("z"));
    b.And(R(3).Mask("x"), R(3).Swz("x"), R(3).Swz("w"));
    // r3.y box mode, r3.z bits, r3.w coverage flag.
    b.UGe(R(3).Mask("y"), V(6).Swz("x"), ImmU(256));
    b.And(R(3).Mask("z"), V(6).Swz("x"), ImmU(255));
    b.IAdd(R(3).Mask("z"), R(3).Swz("z"), ImmU(kTrue));
    b.And(R(3).Mask("w"), R(3).Swz("z"), ImmU(16));
    // r5.x orientation of A, B, C.
    b.Add(R(4).Mask("xy"), B, Neg(A));
    b.Add(R(4).Mask("zw"), V(5).Swz("xxxy"), Neg(V(4).Swz("xxxy")));
    b.Mul(R(5).Mask("x"), R(4).Swz("x"), R(4).Swz("w"));
    b.Mul(R(5).Mask("y"), R(4).Swz("y"), R(4).Swz("z"));
    b.Add(R(5).Mask("x"), R(5).Swz("x"), Neg(R(5).Swz("y")));
    b.Lt(R(5).Mask("x"), Imm(0.0f), R(5).Swz("x"));
    b.Movc(R(5).Mask("x"), R(5).Swz("x"), Imm(1.0f), Imm(-1.0f));

    b.IfNz(R(3).Sel('y'));
    {
      const Operand ends[3][2] = {{A, B}, {B, C}, {C, A}};
      for (uint32_t i = 0; i < 3; ++i) {
        // r7.xy start, r7.zw end in device pixels.
        b.Div(R(7).Mask("xy"), ends[i][0], FramePixelSize());
        b.Div(R(7).Mask("zw"),
              i == 0   ? V(4)
              : i == 1 ? V(5).Swz("xxxy")
                       : V(4).Swz("xxxy"),
              FramePixelSize());
        // r6.y swap when the end has the smaller (x, y).
        b.Lt(R(6).Mask("y"), R(7).Swz("z"), R(7).Swz("x"));
        b.Eq(R(6).Mask("z"), R(7).Swz("z"), R(7).Swz("x"));
        b.Lt(R(6).Mask("w"), R(7).Swz("w"), R(7).Swz("y"));
        b.And(R(6).Mask("z"), R(6).Swz("z"), R(6).Swz("w"));
        b.Or(R(6).Mask("y"), R(6).Swz("y"), R(6).Swz("z"));
        // r8.xy start P0, r8.zw n, turned towards the inside.
        b.Movc(R(8).Mask("xy"), R(6).Swz("y"), R(7).Swz("zw"), R(7).Swz("xy"));
        b.Movc(R(8).Mask("zw"), R(6).Swz("y"), R(7).Swz("xxxy"), R(7));
        b.Add(R(8).Mask("zw"), R(8), Neg(R(8).Swz("xxxy")));
        b.Movc(R(6).Mask("z"), R(6).Swz("y"), Neg(R(5).Swz("x")), R(5).Swz("x"));
        b.Mul(R(8).Mask("zw"), R(8), R(6).Swz("z"));
        // r9.z c = cross(n, centre - P0).
        b.Add(R(9).Mask("xy"), V(0).Swz("xy"), Neg(R(8).Swz("xy")));
        b.Mul(R(9).Mask("z"), R(8).Swz("z"), R(9).Swz("y"));
        b.Mul(R(9).Mask("w"), R(8).Swz("w"), R(9).Swz("x"));
        b.Add(R(9).Mask("z"), R(9).Swz("z"), Neg(R(9).Swz("w")));
        // r10.x pass.
        b.Lt(R(10).Mask("x"), Imm(0.0f), R(9).Swz("z"));
        b.Eq(R(10).Mask("y"), R(9).Swz("z"), Imm(0.0f));
        b.Lt(R(10).Mask("z"), R(8).Swz("w"), Imm(0.0f));
        b.Eq(R(10).Mask("w"), R(8).Swz("w"), Imm(0.0f));
        b.Lt(R(11).Mask("x"), Imm(0.0f), R(8).Swz("z"));
        b.And(R(10).Mask("w"), R(10).Swz("w"), R(11).Swz("x"));
        b.Or(R(10).Mask("z"), R(10).Swz("z"), R(10).Swz("w"));
        b.And(R(10).Mask("y"), R(10).Swz("y"), R(10).Swz("z"));
        b.Or(R(10).Mask("x"), R(10).Swz("x"), R(10).Swz("y"));
        // Anti-aliased edges always pass this test.
        b.And(R(6).Mask("x"), R(3).Swz("z"), ImmU(1u << i));
        b.Movc(R(10).Mask("x"), R(6).Swz("x"), ImmU(kTrue), R(10).Swz("x"));
        b.And(R(3).Mask("x"), R(3).Swz("x"), R(10).Swz("x"));
      }
    }
    b.EndIf();

    // r12.xy T0, r12.zw T1, r13.xy T2, r13.z mask, r13.w orientation of T.
    b.Movc(R(12), R(3).Swz("w"), V(2), V(4));
    b.Movc(R(13).Mask("xy"), R(3).Swz("w"), V(3).Swz("zw"), C);
    b.FtoU(R(13).Mask("z"), V(5).Swz("z"));
    b.Movc(R(13).Mask("z"), R(3).Swz("w"), R(13).Swz("z"), R(3).Swz("z"));
    b.Add(R(14).Mask("xy"), R(12).Swz("zw"), Neg(R(12).Swz("xy")));
    b.Add(R(14).Mask("zw"), R(13).Swz("xxxy"), Neg(R(12).Swz("xxxy")));
    b.Mul(R(13).Mask("w"), R(14).Swz("x"), R(14).Swz("w"));
    b.Mul(R(14).Mask("x"), R(14).Swz("y"), R(14).Swz("z"));
    b.Add(R(13).Mask("w"), R(13).Swz("w"), Neg(R(14).Swz("x")));
    b.Lt(R(13).Mask("w"), Imm(0.0f), R(13).Swz("w"));
    b.Movc(R(13).Mask("w"), R(13).Swz("w"), Imm(1.0f), Imm(-1.0f));
    const Operand t[3] = {R(12).Swz("xy"), R(12).Swz("zw"), R(13).Swz("xy")};
    const Operand orient = R(13).Swz("w");

    // r15.x d: the smallest inside distance.
    b.Mov(R(15).Mask("x"), Imm(kInf));
    for (uint32_t i = 0; i < 3; ++i) {
      EdgeDistance(b, R(15).Mask("y"), t[i], t[(i + 1) % 3], p, orient, 7, 8);
      b.Min(R(15).Mask("y"), R(15).Swz("x"), R(15).Swz("y"));
      b.And(R(6).Mask("x"), R(13).Swz("z"), ImmU(1u << i));
      b.Movc(R(15).Mask("x"), R(6).Swz("x"), R(15).Swz("y"), R(15).Swz("x"));
    }
    // The extra line (bit 3): r16.xy its edge's start, r16.zw its end,
    // r17.xy the opposite vertex it runs through.
    b.And(R(6).Mask("y"), R(13).Swz("z"), ImmU(1));
    b.Movc(R(16).Mask("xy"), R(6).Swz("y"), t[0], t[2]);
    b.Movc(R(16).Mask("zw"), R(6).Swz("y"), R(12), R(12).Swz("xxxy"));
    b.Movc(R(17).Mask("xy"), R(6).Swz("y"), t[2], t[1]);
    // Its inside faces the edge: the negated distance from the line through
    // the vertex along the edge's direction.
    b.Add(R(7).Mask("xy"), R(16).Swz("zw"), Neg(R(16).Swz("xy")));
    b.Add(R(17).Mask("zw"), R(17).Swz("xxxy"), R(7).Swz("xxxy"));
    EdgeDistance(b, R(15).Mask("y"), R(17).Swz("xy"), R(17).Swz("zw"), p, orient, 7, 8);
    b.Mov(R(15).Mask("y"), Neg(R(15).Swz("y")));
    b.Min(R(15).Mask("y"), R(15).Swz("x"), R(15).Swz("y"));
    b.And(R(6).Mask("x"), R(13).Swz("z"), ImmU(8));
    b.Movc(R(15).Mask("x"), R(6).Swz("x"), R(15).Swz("y"), R(15).Swz("x"));

    // Outside: the distance to the nearest anti-aliased segment of A, B, C.
    const Operand abc[3] = {A, B, C};
    b.Mov(R(18).Mask("x"), Imm(kInf));
    for (uint32_t i = 0; i < 3; ++i) {
      b.Add(R(7).Mask("xy"), abc[(i + 1) % 3], Neg(abc[i]));
      SegmentDistance(b, R(18).Mask("y"), abc[i], R(7).Swz("xy"), p, 8);
      b.Min(R(18).Mask("y"), R(18).Swz("x"), R(18).Swz("y"));
      b.And(R(6).Mask("x"), R(3).Swz("z"), ImmU(1u << i));
      b.Movc(R(18).Mask("x"), R(6).Swz("x"), R(18).Swz("y"), R(18).Swz("x"));
    }
    // Without coverage, the extra line's segment from its vertex (bit 3).
    b.Add(R(7).Mask("xy"), R(16).Swz("zw"), Neg(R(16).Swz("xy")));
    SegmentDistance(b, R(18).Mask("y"), R(17).Swz("xy"), R(7).Swz("xy"), p, 8);
    b.Min(R(18).Mask("y"), R(18).Swz("x"), R(18).Swz("y"));
    b.And(R(6).Mask("x"), R(3).Swz("z"), ImmU(8));
    b.Movc(R(6).Mask("x"), R(3).Swz("w"), ImmU(0), R(6).Swz("x"));
    b.Movc(R(18).Mask("x"), R(6).Swz("x"), R(18).Swz("y"), R(18).Swz("x"));
    // d < 0 and some segment counted: d = -distance.
    b.Lt(R(6).Mask("x"), R(15).Swz("x"), Imm(0.0f));
    b.Lt(R(6).Mask("y"), R(18).Swz("x"), Imm(kInf));
    b.And(R(6).Mask("x"), R(6).Swz("x"), R(6).Swz("y"));
    b.Movc(R(15).Mask("x"), R(6).Swz("x"), Neg(R(18).Swz("x")), R(15).Swz("x"));

    // r15.y coverage.
    b.Div(R(15).Mask("y"), R(15).Swz("x"), FramePixelSize());
    b.Add(Sat(R(15).Mask("y")), R(15).Swz("y"), Imm(0.5f));
    b.And(R(6).Mask("x"), R(13).Swz("z"), ImmU(7));
    b.Movc(R(15).Mask("y"), R(6).Swz("x"), R(15).Swz("y"), Imm(1.0f));
    b.Movc(R(15).Mask("y"), R(3).Swz("x"), R(15).Swz("y"), Imm(0.0f));
    b.Mov(Sat(R(19)), V(1));
    PremultipliedOut(b, R(19), R(15).Swz("y"), 15);
  }
  b.Else();
  {
    // r0.z radius of the box.
    b.Min(R(0).Mask("z"), V(2).Swz("z"), V(2).Swz("w"));
    b.Mul(R(0).Mask("z"), R(0).Swz("z"), Imm(0.5f));
    b.Min(R(0).Mask("z"), R(0).Swz("z"), radius);
    b.Lt(R(0).Mask("y"), Imm(0.0f), V(4).Swz("w"));
    b.IfNz(R(0).Sel('y'));
    {
      // r1.xy half extents h, r1.z shadow radius.
      b.Mad(R(1).Mask("xy"), size, Imm(0.5f), V(4).Swz("z"));
      b.Max(R(1).Mask("xy"), R(1).Swz("xy"), Imm(0.0f));
      b.Add(R(1).Mask("z"), radius, V(4).Swz("z"));
      b.Max(R(1).Mask("z"), R(1).Swz("z"), Imm(0.0f));
      b.Min(R(1).Mask("w"), R(1).Swz("x"), R(1).Swz("y"));
      b.Min(R(1).Mask("z"), R(1).Swz("w"), R(1).Swz("z"));
      b.Lt(R(1).Mask("w"), Imm(0.0f), radius);
      b.And(R(1).Mask("z"), R(1).Swz("z"), R(1).Swz("w"));
      // r2.x distance d of the shadow shape.
      b.Mad(R(2).Mask("xy"), size, Imm(-0.5f), local);
      b.Add(R(2).Mask("xy"), R(2).Swz("xy"), Neg(V(4).Swz("xy")));
      b.Add(R(2).Mask("xy"), Abs(R(2).Swz("xy")), Neg(R(1).Swz("xy")));
      b.Add(R(2).Mask("xy"), R(2).Swz("xy"), R(1).Swz("z"));
      b.Max(R(2).Mask("z"), R(2).Swz("x"), R(2).Swz("y"));
      b.Min(R(2).Mask("z"), R(2).Swz("z"), Imm(0.0f));
      b.Max(R(2).Mask("xy"), R(2).Swz("xy"), Imm(0.0f));
      b.Length2(R(2).Mask("x"), R(2).Swz("xy"));
      b.Add(R(2).Mask("x"), R(2).Swz("x"), R(2).Swz("z"));
      b.Add(R(2).Mask("x"), R(2).Swz("x"), Neg(R(1).Swz("z")));
      // r2.y intensity.
      b.Add(R(2).Mask("y"), V(4).Swz("w"), V(4).Swz("w"));
      b.Div(R(2).Mask("x"), R(2).Swz("x"), R(2).Swz("y"));
      b.Add(Sat(R(2).Mask("x")), Neg(R(2).Swz("x")), Imm(0.5f));
      b.SmoothUnit(R(2).Mask("y"), R(2).Swz("x"), R(2).Mask("z"));
      // r3.x the cut under the box.
      RoundedBoxDistance(b, R(3).Mask("x"), local, size, R(0).Swz("z"), 4, 5);
      b.Div(R(3).Mask("x"), R(3).Swz("x"), R(0).Swz("x"));
      b.Add(Sat(R(3).Mask("x")), Neg(R(3).Swz("x")), Imm(0.5f));
      b.Add(R(3).Mask("x"), Neg(R(3).Swz("x")), Imm(1.0f));
      b.Mul(R(2).Mask("y"), R(2).Swz("y"), R(3).Swz("x"));
      b.Mul(R(2).Mask("y"), R(2).Swz("y"), V(1).Swz("w"));
      b.Mul(O(0).Mask("xyz"), V(1), R(2).Swz("y"));
      b.Mov(O(0).Mask("w"), R(2).Swz("y"));
    }
    b.Else();
    {
      RoundedBoxDistance(b, R(1).Mask("x"), local, size, R(0).Swz("z"), 2, 3);
      b.Div(R(1).Mask("x"), R(1).Swz("x"), R(0).Swz("x"));
      b.Add(Sat(R(1).Mask("x")), Neg(R(1).Swz("x")), Imm(0.5f));
      b.Eq(R(1).Mask("y"), R(0).Swz("z"), Imm(0.0f));
      b.Movc(R(1).Mask("x"), R(1).Swz("y"), Imm(1.0f), R(1).Swz("x"));
      PremultipliedOut(b, V(1), R(1).Swz("x"), 1);
    }
    b.EndIf();
  }
  b.EndIf();
  b.Ret();

  SignatureElement out[] = {{"SV_Target", 0, SystemValue::kNone, 3, 0, 0xF, 0}};
  return Container(PixelInputs(kRectangleFragmentReads), out, b);
}

// Text vertex shader. Equivalent HLSL (for reading; never compiled):
//
//   Varyings main(uint vid : SV_VertexID) {
//     uint2 bit = (uint2(0x32, 0x2c) >> vid) & 1;  float2 k = bit;
//     Varyings o = (Varyings)0;
//     float2 pos = bit ? textBounds.xy + textBounds.zw : textBounds.xy;
//     o.local = k * textBounds.zw; o.size = textShape.xy;
//     o.radius = textShape.z; o.texcoord = k;
//     o.pos = float4(2 * pos.x / viewport.x - 1, 1 - 2 * pos.y / viewport.y,
//                    0, 1);
//     return o;
//   }
std::vector<uint8_t> BuildTextVertex() {
  ShaderBuilder b(ProgramType::kVertex, 5, 0);
  b.DclGlobalFlags(1);
  b.DclConstantBuffer(0, 4);
  b.DclInputSgv(V(0).Mask("x"), SystemValue::kVertexId);
  DeclareVaryingOutputs(b);
  QuadCorner(b, 0, 1);
  ZeroVaryings(b);
  b.Add(R(2).Mask("xy"), TextBounds().Swz("xy"), TextBounds().Swz("zw"));
  b.Movc(R(2).Mask("xy"), R(0).Swz("xy"), R(2).Swz("xy"), TextBounds().Swz("xy"));
  b.Mul(O(2).Mask("xy"), R(1).Swz("xy"), TextBounds().Swz("zw"));
  b.Mov(O(2).Mask("zw"), TextShape().Swz("xxxy"));
  b.Mov(O(5).Mask("z"), TextShape().Swz("z"));
  b.Mov(O(3).Mask("xy"), R(1).Swz("xy"));
  ClipPosition(b, 2);
  b.Ret();
  SignatureElement in[] = {{"SV_VertexID", 0, SystemValue::kVertexId, 1, 0, 0x1, 0x1}};
  return Container(in, VertexOutputs(), b);
}

// Text pixel shader. Equivalent HLSL (for reading; never compiled):
//
//   Texture2D labelTexture : register(t1);
//   SamplerState labelSampler : register(s0);
//   void main(Varyings i, out float4 c0 : SV_Target0,
//             out float4 c1 : SV_Target1) {
//     float r = min(min(i.size.x, i.size.y) / 2, i.radius);
//     float a = r == 0 ? 1 : saturate(0.5 - rbox(i.local, i.size, r) /
//     pixelSize); float k = a * saturate(1 - textShape.w); float4 s =
//     labelTexture.Sample(labelSampler, i.texcoord); if (textMode != 0) {
//       float4 c = k * textColor.a * s;
//       c0 = float4(textColor.rgb * c.rgb, c.a);  c1 = c;
//     } else {
//       c0 = k * s;  c1 = k * s.a;
//     }
//   }
std::vector<uint8_t> BuildTextFragment() {
  ShaderBuilder b(ProgramType::kPixel, 5, 0);
  b.DclGlobalFlags(1);
  b.DclConstantBuffer(0, kFrameVectors);
  b.DclSampler(0);
  b.DclResourceTexture2D(1);
  DeclareVaryingInputs(b, kTextFragmentReads);
  b.DclOutput(O(0));
  b.DclOutput(O(1));
  // r0.x radius, r0.y corner coverage, then k.
  b.Min(R(0).Mask("x"), V(2).Swz("z"), V(2).Swz("w"));
  b.Mul(R(0).Mask("x"), R(0).Swz("x"), Imm(0.5f));
  b.Min(R(0).Mask("x"), R(0).Swz("x"), V(5).Swz("z"));
  RoundedBoxDistance(b, R(0).Mask("y"), V(2).Swz("xy"), V(2).Swz("zw"), R(0).Swz("x"), 1, 2);
  b.Div(R(0).Mask("y"), R(0).Swz("y"), FramePixelSize());
  b.Add(Sat(R(0).Mask("y")), Neg(R(0).Swz("y")), Imm(0.5f));
  b.Eq(R(0).Mask("z"), R(0).Swz("x"), Imm(0.0f));
  b.Movc(R(0).Mask("y"), R(0).Swz("z"), Imm(1.0f), R(0).Swz("y"));
  b.Add(Sat(R(0).Mask("z")), Neg(TextShape().Swz("w")), Imm(1.0f));
  b.Mul(R(0).Mask("y"), R(0).Swz("y"), R(0).Swz("z"));
  b.Sample(R(1), V(3).Swz("xy"), T(1), S(0));
  b.INe(R(0).Mask("z"), TextMode(), ImmU(0));
  b.IfNz(R(0).Sel('z'));
  {
    b.Mul(R(0).Mask("y"), R(0).Swz("y"), TextColor().Swz("w"));
    b.Mul(R(1), R(1), R(0).Swz("y"));
    b.Mul(O(0).Mask("xyz"), TextColor(), R(1));
    b.Mov(O(0).Mask("w"), R(1).Swz("w"));
    b.Mov(O(1), R(1));
  }
  b.Else();
  {
    b.Mul(O(0), R(1), R(0).Swz("y"));
    b.Mul(O(1), R(1).Swz("w"), R(0).Swz("y"));
  }
  b.EndIf();
  b.Ret();
  SignatureElement out[] = {
      {"SV_Target", 0, SystemValue::kNone, 3, 0, 0xF, 0},
      {"SV_Target", 1, SystemValue::kNone, 3, 1, 0xF, 0},
  };
  return Container(PixelInputs(kTextFragmentReads), out, b);
}

struct Programs {
  std::vector<uint8_t> rectangle_vertex = BuildRectangleVertex();
  std::vector<uint8_t> rectangle_fragment = BuildRectangleFragment();
  std::vector<uint8_t> text_vertex = BuildTextVertex();
  std::vector<uint8_t> text_fragment = BuildTextFragment();
  ShaderSet set{rectangle_vertex, rectangle_fragment, text_vertex, text_fragment};
};

}  // namespace

const ShaderSet& RendererShaders() {
  static const Programs programs;
  return programs.set;
}

}  // namespace nodra::platform
