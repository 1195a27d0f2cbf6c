/*
 * Draws rectangles, shadows, triangles and labels into a byte target on the CPU. For each instance
 * the vertex stage turns six vertex numbers into Varyings, Rasterize walks the pixel centres of
 * the two resulting triangles and interpolates those Varyings, and the fragment stage turns them
 * into a premultiplied colour that Blend writes. The kinds of rectangle share one record and one
 * Varyings layout, so several fields change meaning with trimask and trib[1]; the vertex and
 * fragment branches must agree on that reading. Nothing is kept between calls except the pixels in
 * the target, so draw order decides what covers what.
 */
#include "nodra/internal/shaderref/shaderref.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nodra::shaderref {
namespace {

struct V2 {
  float x = 0, y = 0;
};
V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
V2 operator*(V2 a, float s) { return {a.x * s, a.y * s}; }
// With y pointing down, this is positive when b lies clockwise of a on screen: (1,0) and (0,1)
// give 1.
float Cross(V2 a, V2 b) { return a.x * b.y - a.y * b.x; }
float Dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
float Length(V2 a) { return std::sqrt(Dot(a, a)); }

// saturate(): NaN becomes 0, as on the GPU.
float Saturate(float v) {
  // The negated test is what catches NaN; written as v <= 0 it would let NaN fall through to the
  // next line and come out as 1.
  if (!(v > 0)) return 0;
  return v < 1 ? v : 1;
}

// False for both infinities and for NaN, because a comparison with NaN fails.
bool Finite(float v) {
  return std::fabs(v) < std::numeric_limits<float>::infinity();
}

// Corner of vertex number v: (0,0) (1,0) (0,1) (0,1) (1,0) (1,1).
void Corner(uint32_t v, bool& x, bool& y) {
  x = v == 1 || v == 4 || v == 5;
  y = v == 2 || v == 3 || v == 5;
}

// Logical y grows downwards and clip y upwards, hence the flip: y = 0 maps to 1 and y = Height to
// -1. Rasterize undoes exactly this mapping.
void ClipPosition(const FrameConstants& f, V2 p, float out[4]) {
  out[0] = 2 * p.x / f.Width - 1;
  out[1] = 1 - 2 * p.y / f.Height;
  out[2] = 0;
  out[3] = 1;
}

// The rounded-box distance of p from a box of size s with corner radius r.
float RoundedBox(V2 p, V2 s, float r) {
  // Measures from the box centre, folded into one quadrant; negative means inside. For a 10 x 10
  // box with r = 2, the point (5, 0) gives q = (-3, 2), so 2 + 0 - 2 = 0, on the edge, and the
  // centre gives -5.
  V2 h = s * 0.5f;
  V2 q = {std::fabs(p.x - h.x) - h.x + r, std::fabs(p.y - h.y) - h.y + r};
  float inner = std::min(std::max(q.x, q.y), 0.0f);
  V2 outer = {std::max(q.x, 0.0f), std::max(q.y, 0.0f)};
  return Length(outer) + inner - r;
}

void Set2(float out[2], V2 v) {
  out[0] = v.x;
  out[1] = v.y;
}
V2 Get2(const float in[2]) { return {in[0], in[1]}; }

}  // namespace

FrameConstants FrameFor(int width, int height, float scale) {
  FrameConstants f;
  f.Width = width / scale;
  f.Height = height / scale;
  f.PixelSize = 1 / scale;
  return f;
}

Varyings RectangleVertex(const FrameConstants& f, const RectangleInstance& r,
                         uint32_t vertex) {
  Varyings o;
  bool cx, cy;
  Corner(vertex, cx, cy);
  V2 pos;
  // Style.W holds the edge mask plus one, so a triangle with mask 0 still differs from a
  // rectangle's 0. This test must come before the one on Style.Z, because a triangle keeps C's y
  // there and would otherwise be drawn as a shadow.
  if (r.Style.W > 0.5f) {
    V2 a = {r.Bounds.X, r.Bounds.Y}, b = {r.Bounds.Z, r.Bounds.W},
       c = {r.Style.X, r.Style.Z};
    uint32_t m = static_cast<uint32_t>(std::nearbyint(r.Style.W));
    uint32_t bits = m - 1;
    // Bit 16 marks a flat-coloured triangle whose soft edges come from a second triangle, packed
    // into Shade1 and Shade2 in place of corner colours.
    bool coverage = (bits & 16) != 0;
    float area = Cross(b - a, c - a);
    float longest =
        std::max({Dot(b - a, b - a), Dot(c - a, c - a), Dot(c - b, c - b)});
    bool valid = Finite(a.x) && Finite(a.y) && Finite(b.x) && Finite(b.y) &&
                 Finite(c.x) && Finite(c.y) && Finite(area) &&
                 Finite(longest) && std::fabs(area) >= 1e-8f;
    // Box mode draws the bounding box and leaves the shape to the pixel stage. It is needed for
    // hard edges and for thin triangles, whose pushed corners would run far out. As area is twice
    // the triangle's area, the last test asks whether the height over the longest side is under an
    // eighth of that side: (10,10) (60,10) (30,12) has area 100 against 2500 / 8 = 312.5, so it is
    // thin.
    bool box = coverage || (bits & 7) != 7 || std::fabs(area) < longest / 8;
    float h = 0.5f * f.PixelSize;
    if (box) {
      V2 lo = {std::min({a.x, b.x, c.x}) - h, std::min({a.y, b.y, c.y}) - h};
      V2 hi = {std::max({a.x, b.x, c.x}) + h, std::max({a.y, b.y, c.y}) + h};
      pos = {cx ? hi.x : lo.x, cy ? hi.y : lo.y};
      // The added 256 is the box flag; the low byte still holds m, which must therefore stay below
      // 256.
      o.trimask = m + 256;
    } else {
      // Each vertex moves to where its two edges, shifted outwards by half a
      // device pixel, meet. Vertices 3 to 5 repeat A: an empty triangle.
      V2 tri[3] = {a, b, c};
      uint32_t k = vertex < 3 ? vertex : 0;
      V2 v = tri[k], prev = tri[(k + 2) % 3], next = tri[(k + 1) % 3];
      V2 d1 = v - prev, d2 = next - v;
      // Unit lengths make the normals below unit vectors, so h is a true distance. Three equal
      // corners give NaN here, which the valid test below replaces.
      d1 = d1 * (1 / Length(d1));
      d2 = d2 * (1 / Length(d2));
      float s = area > 0 ? 1.0f : -1.0f;
      // Outward normals.
      V2 n1 = {s * d1.y, -(s * d1.x)}, n2 = {s * d2.y, -(s * d2.x)};
      float det = Cross(n1, n2);
      pos = v;
      if (!(std::fabs(det) < 1e-6f)) {
        // Solve n1 . (X - v) = h, n2 . (X - v) = h.
        float k2 = h / det;
        // For the corner A of (10,10) (20,10) (10,20) at scale 1, n1 = (-1, 0), n2 = (0, -1) and
        // det = 1, so A moves by (-0.5, -0.5) to (9.5, 9.5).
        pos = v + V2{(n2.y - n1.y) * k2, (n1.x - n2.x) * k2};
      }
      o.trimask = m;
    }
    // Putting all six vertices on one point gives zero area, so Rasterize draws nothing and the
    // divisions by area below never reach a pixel.
    if (!valid) pos = {0, 0};
    // The pixel stage measures against the unpushed corners, so each vertex carries the same
    // three.
    Set2(o.tria, a);
    Set2(o.trib, b);
    Set2(o.tric, c);
    if (coverage) {
      o.color[0] = r.Color.X, o.color[1] = r.Color.Y;
      o.color[2] = r.Color.Z, o.color[3] = r.Color.W;
      // local, size and coverc carry the second triangle's corners and radius its mask;
      // TriangleCoverage unpacks them in the same order.
      Set2(o.local, {r.Shade1.X, r.Shade1.Y});
      Set2(o.size, {r.Shade1.Z, r.Shade1.W});
      Set2(o.coverc, {r.Shade2.X, r.Shade2.Y});
      o.radius = r.Shade2.Z;
    } else {
      // Barycentric colour at the output position.
      V2 p = pos - a;
      // The output position lies outside the triangle, so weights can be negative or above 1. At
      // the pushed corner (9.5, 9.5) of the triangle above, wb = wc = -0.05 and wa = 1.1.
      // Interpolating these extrapolated colours still gives the right colour inside.
      float wb = Cross(p, c - a) / area, wc = Cross(b - a, p) / area;
      float wa = 1 - wb - wc;
      const Float4 &ca = r.Color, &cb = r.Shade1, &cc = r.Shade2;
      o.color[0] = wa * ca.X + wb * cb.X + wc * cc.X;
      o.color[1] = wa * ca.Y + wb * cb.Y + wc * cc.Y;
      o.color[2] = wa * ca.Z + wb * cb.Z + wc * cc.Z;
      o.color[3] = wa * ca.W + wb * cb.W + wc * cc.W;
    }
  } else if (r.Style.Z > 0) {
    V2 off = {r.Shade1.X, r.Shade1.Y};
    float spread = r.Shade1.Z, blur = r.Style.Z;
    // Grows the quad enough to hold the whole shadow, which fades to 0 at a distance of blur from
    // its spread box. Spread 2, blur 4 and offset (0, 3) give 9 on each side. A negative spread
    // adds nothing.
    float g = std::max(spread, 0.0f) + blur +
              std::max(std::fabs(off.x), std::fabs(off.y));
    V2 lo = {r.Bounds.X - g, r.Bounds.Y - g};
    V2 hi = {r.Bounds.X + r.Bounds.Z + g, r.Bounds.Y + r.Bounds.W + g};
    pos = {cx ? hi.x : lo.x, cy ? hi.y : lo.y};
    Set2(o.local, pos - V2{r.Bounds.X, r.Bounds.Y});
    Set2(o.size, {r.Bounds.Z, r.Bounds.W});
    o.radius = r.Style.X;
    o.color[0] = r.Color.X, o.color[1] = r.Color.Y;
    o.color[2] = r.Color.Z, o.color[3] = r.Color.W;
    // tria and trib are reused for the offset, spread and blur. A positive trib[1] with trimask 0
    // is how RectangleFragment recognises a shadow.
    Set2(o.tria, off);
    Set2(o.trib, {spread, blur});
  } else {
    pos = {cx ? r.Bounds.X + r.Bounds.Z : r.Bounds.X,
           cy ? r.Bounds.Y + r.Bounds.W : r.Bounds.Y};
    Set2(o.local, {cx ? r.Bounds.Z : 0.0f, cy ? r.Bounds.W : 0.0f});
    Set2(o.size, {r.Bounds.Z, r.Bounds.W});
    o.radius = r.Style.X;
    o.color[0] = r.Color.X, o.color[1] = r.Color.Y;
    o.color[2] = r.Color.Z, o.color[3] = r.Color.W;
  }
  ClipPosition(f, pos, o.position);
  return o;
}

// The quad covers f.Bounds and shows the whole texture, while the rounded clip takes its size and
// radius from TextShape, measured from the same top-left corner.
Varyings TextVertex(const FrameConstants& f, uint32_t vertex) {
  Varyings o;
  bool cx, cy;
  Corner(vertex, cx, cy);
  const Float4& b = f.Bounds;
  V2 pos = {cx ? b.X + b.Z : b.X, cy ? b.Y + b.W : b.Y};
  Set2(o.local, {cx ? b.Z : 0.0f, cy ? b.W : 0.0f});
  Set2(o.size, {f.TextShape.X, f.TextShape.Y});
  o.radius = f.TextShape.Z;
  Set2(o.texcoord, {cx ? 1.0f : 0.0f, cy ? 1.0f : 0.0f});
  ClipPosition(f, pos, o.position);
  return o;
}

namespace {

// Scales alpha by the coverage first, so colour and alpha shrink together: (1, 0.5, 0, 0.5) at k =
// 0.5 becomes (0.25, 0.125, 0, 0.25).
Float4 Premultiplied(const float c[4], float k) {
  float a = c[3] * k;
  return {c[0] * a, c[1] * a, c[2] * a, a};
}

// The coverage of a triangle's pixel (0 when it is dropped).
float TriangleCoverage(const FrameConstants& f, const Varyings& in,
                       const float centre[2]) {
  float ps = f.PixelSize, h = 0.5f * ps;
  V2 p = {centre[0] * ps, centre[1] * ps};
  V2 a = Get2(in.tria), b = Get2(in.trib), c = Get2(in.tric);
  // A pushed vertex can lie more than half a pixel beyond the bounds, so the pixels out there are
  // cut here.
  if (p.x < std::min({a.x, b.x, c.x}) - h ||
      p.x > std::max({a.x, b.x, c.x}) + h ||
      p.y < std::min({a.y, b.y, c.y}) - h ||
      p.y > std::max({a.y, b.y, c.y}) + h) {
    return 0;
  }
  bool box = in.trimask >= 256;
  // Undoes both encodings: 256 + 6 leaves 6, then mask 5, where edges 0 and 2 are soft and edge 1
  // is hard.
  uint32_t bits = (in.trimask & 255) - 1;
  float orient = Cross(b - a, c - a) > 0 ? 1.0f : -1.0f;
  V2 abc[3] = {a, b, c};
  if (box) {
    // Hard edges: the pixel centre against each edge's line in device pixels,
    // evaluated from the endpoint with the smaller (x, y) so that neighbours
    // sharing the edge compute the same value.
    V2 pc = {centre[0], centre[1]};
    for (int i = 0; i < 3; ++i) {
      if (bits & (1u << i)) continue;
      V2 s = {abc[i].x / ps, abc[i].y / ps};
      V2 e = {abc[(i + 1) % 3].x / ps, abc[(i + 1) % 3].y / ps};
      float sign = orient;
      if (e.x < s.x || (e.x == s.x && e.y < s.y)) {
        std::swap(s, e);
        sign = -sign;
      }
      V2 n = (e - s) * sign;
      float cr = Cross(n, pc - s);
      // A centre exactly on the line counts for left and top edges. The neighbour across the edge
      // runs it the other way, so one of the two takes the pixel, not both.
      bool pass = cr > 0 || (cr == 0 && (n.y < 0 || (n.y == 0 && n.x > 0)));
      if (!pass) return 0;
    }
  }
  bool coverage = (bits & 16) != 0;
  V2 t[3] = {a, b, c};
  uint32_t mask = bits;
  if (coverage) {
    t[0] = Get2(in.local);
    t[1] = Get2(in.size);
    t[2] = Get2(in.coverc);
    // This mask is stored as it is, without the plus one of Style.W.
    mask = static_cast<uint32_t>(in.radius);
  }
  if ((mask & 7) == 0) return 1;
  // Makes line distances positive inside for either winding.
  float torient = Cross(t[1] - t[0], t[2] - t[0]) > 0 ? 1.0f : -1.0f;
  auto line_distance = [&](V2 s, V2 e) {
    V2 d = e - s;
    return Cross(d, p - s) / Length(d) * torient;
  };
  float d = std::numeric_limits<float>::infinity();
  for (int i = 0; i < 3; ++i) {
    if (mask & (1u << i)) d = std::min(d, line_distance(t[i], t[(i + 1) % 3]));
  }
  // The extra line: through the vertex opposite the first edge (the third
  // edge when the first is hard), parallel to it, inside facing the edge.
  bool first = (mask & 1) != 0;
  V2 es = first ? t[0] : t[2], ee = first ? t[1] : t[0];
  V2 ev = first ? t[2] : t[1];
  // The line through ev runs the same way as the chosen edge, so its distance is negated to be
  // positive on the edge's side.
  if (mask & 8) d = std::min(d, -line_distance(ev, ev + (ee - es)));
  if (d < 0) {
    // Outside: minus the distance to the nearest anti-aliased segment, so
    // that corners are rounded off.
    auto segment = [&](V2 s, V2 dir) {
      V2 q = p - s;
      // Keeps the nearest point on the segment. A zero-length segment gives 0 / 0, which Saturate
      // turns into 0, so the distance is taken to s.
      float u = Saturate(Dot(q, dir) / Dot(dir, dir));
      return Length(q - dir * u);
    };
    float best = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 3; ++i) {
      if (bits & (1u << i)) {
        best = std::min(best, segment(abc[i], abc[(i + 1) % 3] - abc[i]));
      }
    }
    if (!coverage && (bits & 8)) best = std::min(best, segment(ev, ee - es));
    // When the drawn triangle has no soft segment, best stays infinite and d keeps its line
    // distance.
    if (best < std::numeric_limits<float>::infinity()) d = -best;
  }
  // One device pixel of ramp centred on the edge: 0.5 on it, 0.75 a quarter pixel inside, 0 from
  // half a pixel outside.
  return Saturate(d / ps + 0.5f);
}

}  // namespace

Float4 RectangleFragment(const FrameConstants& f, const Varyings& in,
                         const float centre[2], float local_dx,
                         float local_dy) {
  // The size of a device pixel in local units, 0.5 at scale 2; the floor keeps the divisions below
  // away from zero.
  float w = std::max(std::fabs(local_dx) + std::fabs(local_dy), 0.0001f);
  V2 local = Get2(in.local), size = Get2(in.size);
  if (in.trimask != 0) {
    float k = TriangleCoverage(f, in, centre);
    float c[4];
    // Extrapolated vertex colours can leave 0..1 in the margin around the triangle.
    for (int i = 0; i < 4; ++i) c[i] = Saturate(in.color[i]);
    return Premultiplied(c, k);
  }
  float r = std::min(std::min(size.x, size.y) / 2, in.radius);
  if (in.trib[1] > 0) {
    V2 off = Get2(in.tria);
    float spread = in.trib[0], blur = in.trib[1];
    V2 h = {std::max(size.x / 2 + spread, 0.0f),
            std::max(size.y / 2 + spread, 0.0f)};
    // A square-cornered box keeps a square shadow; otherwise the radius follows the spread, so 4
    // with spread 2 gives 6 and with spread -5 gives 0.
    float rs = in.radius > 0 ? std::min(std::min(h.x, h.y),
                                        std::max(in.radius + spread, 0.0f))
                             : 0.0f;
    V2 cc = local - size * 0.5f - off;
    V2 q = {std::fabs(cc.x) - h.x + rs, std::fabs(cc.y) - h.y + rs};
    float d = Length({std::max(q.x, 0.0f), std::max(q.y, 0.0f)}) +
              std::min(std::max(q.x, q.y), 0.0f) - rs;
    // Runs from 1 at blur inside the shadow's edge through 0.5 on it to 0 at blur outside; the
    // next line smooths both ends.
    float t = Saturate(0.5f - d / (2 * blur));
    float intensity = t * t * (3 - 2 * t);
    // Removes the shadow under the box itself, so it does not show through a translucent fill.
    float cut = 1 - Saturate(0.5f - RoundedBox(local, size, r) / w);
    float alpha = intensity * cut * in.color[3];
    return {in.color[0] * alpha, in.color[1] * alpha, in.color[2] * alpha,
            alpha};
  }
  // Without rounding, the quad's own edges decide coverage. The ramp would dim border pixels: a
  // centre 0.2 pixels inside would get 0.7 instead of 1.
  float k = r == 0 ? 1.0f : Saturate(0.5f - RoundedBox(local, size, r) / w);
  return Premultiplied(in.color, k);
}

namespace {

float Texel(const Texture& t, int x, int y, int channel) {
  // The texture must be at least 1 x 1, since std::clamp needs an upper bound not below the lower
  // one.
  x = std::clamp(x, 0, t.width - 1);
  y = std::clamp(y, 0, t.height - 1);
  // Shader channels r, g, b, a from B8G8R8A8 bytes.
  static constexpr int kByte[4] = {2, 1, 0, 3};
  return t.bgra[(size_t(y) * t.width + x) * 4 + kByte[channel]] / 255.0f;
}

// Bilinear sample with clamped addressing at normalised coordinates.
Float4 Sample(const Texture& t, float u, float v) {
  // Texel centres sit at halves, hence the 0.5: u = 0.5 over 4 texels gives x = 1.5, an equal mix
  // of texels 1 and 2. At u = 0, floor gives -1, which Texel clamps to 0.
  float x = u * t.width - 0.5f, y = v * t.height - 0.5f;
  float x0 = std::floor(x), y0 = std::floor(y);
  float fx = x - x0, fy = y - y0;
  int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
  float out[4];
  for (int c = 0; c < 4; ++c) {
    float top = Texel(t, ix, iy, c) * (1 - fx) + Texel(t, ix + 1, iy, c) * fx;
    float bottom =
        Texel(t, ix, iy + 1, c) * (1 - fx) + Texel(t, ix + 1, iy + 1, c) * fx;
    out[c] = top * (1 - fy) + bottom * fy;
  }
  return {out[0], out[1], out[2], out[3]};
}

}  // namespace

void TextFragment(const FrameConstants& f, const Varyings& in,
                  const Texture& texture, Float4& out0, Float4& out1) {
  V2 local = Get2(in.local), size = Get2(in.size);
  float r = std::min(std::min(size.x, size.y) / 2, in.radius);
  float a =
      r == 0 ? 1.0f : Saturate(0.5f - RoundedBox(local, size, r) / f.PixelSize);
  // TextShape.W takes away opacity: 0.25 leaves three quarters.
  float k = a * Saturate(1 - f.TextShape.W);
  Float4 s = Sample(texture, in.texcoord[0], in.texcoord[1]);
  // In mode 1 the texture's channels act as separate coverages for TextColor, so out1 differs per
  // channel; with ka = 1, a red sample of 0.25 keeps three quarters of the target's red. Otherwise
  // the texture brings its own premultiplied colour, and its alpha fades all channels alike.
  if (f.TextMode == 1) {
    float ka = k * f.TextColor.W;
    Float4 c = {ka * s.X, ka * s.Y, ka * s.Z, ka * s.W};
    out0 = {f.TextColor.X * c.X, f.TextColor.Y * c.Y, f.TextColor.Z * c.Z, c.W};
    out1 = c;
  } else {
    out0 = {k * s.X, k * s.Y, k * s.Z, k * s.W};
    float sa = k * s.W;
    out1 = {sa, sa, sa, sa};
  }
}

namespace {

uint8_t Unorm8(float v) {
  return static_cast<uint8_t>(std::lround(Saturate(v) * 255.0f));
}

// One blend write at (x, y): dst = src0 + dst * (1 - src1) per channel; the
// rectangle state passes src1 = src0.aaaa.
void Blend(Target& t, int x, int y, const Float4& s0, const Float4& s1) {
  // x and y are not checked here; Rasterize keeps them inside the target.
  uint8_t* px = &t.bgra[(size_t(y) * t.width + x) * 4];
  float d[4] = {px[2] / 255.0f, px[1] / 255.0f, px[0] / 255.0f, px[3] / 255.0f};
  const float src[4] = {s0.X, s0.Y, s0.Z, s0.W};
  const float inv[4] = {s1.X, s1.Y, s1.Z, s1.W};
  float out[4];
  for (int c = 0; c < 4; ++c) out[c] = src[c] + d[c] * (1 - inv[c]);
  px[2] = Unorm8(out[0]);
  px[1] = Unorm8(out[1]);
  px[0] = Unorm8(out[2]);
  px[3] = Unorm8(out[3]);
}

float Snap(float v) { return std::nearbyint(v * 256.0f) / 256.0f; }

// Rasterises one triangle of three vertex outputs: every pixel whose centre
// lies inside by the top-left rule, with the attributes interpolated there.
template <class Shade>
void Rasterize(Target& t, Scissor sc, const Varyings* v, Shade&& shade) {
  V2 q[3];
  for (int i = 0; i < 3; ++i) {
    q[i] = {Snap((v[i].position[0] + 1) * 0.5f * t.width),
            Snap((1 - v[i].position[1]) * 0.5f * t.height)};
  }
  double area = double(q[1].x - q[0].x) * (q[2].y - q[0].y) -
                double(q[1].y - q[0].y) * (q[2].x - q[0].x);
  // Drops collapsed triangles, such as the second half of a pushed triangle, and keeps total from
  // being zero.
  if (area == 0) return;
  int order[3] = {0, 1, 2};
  // Both windings are drawn: the swap makes the edge values positive inside.
  if (area < 0) std::swap(order[1], order[2]);
  V2 p0 = q[order[0]], p1 = q[order[1]], p2 = q[order[2]];
  double total = std::fabs(area);
  // Clipping to scissor and target together keeps later writes within the buffer, even with a
  // scissor larger than the target.
  int x0 =
      std::max({sc.left, 0, int(std::floor(std::min({p0.x, p1.x, p2.x})))});
  int x1 = std::min(
      {sc.right, t.width, int(std::ceil(std::max({p0.x, p1.x, p2.x}))) + 1});
  int y0 = std::max({sc.top, 0, int(std::floor(std::min({p0.y, p1.y, p2.y})))});
  int y1 = std::min(
      {sc.bottom, t.height, int(std::ceil(std::max({p0.y, p1.y, p2.y}))) + 1});
  auto edge = [](V2 a, V2 b, double px, double py, bool& inside) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double e = dx * (py - a.y) - dy * (px - a.x);
    // The tie rule gives a centre on the quad's diagonal to one of its two triangles; blending it
    // twice would show as a line in translucent fills.
    inside = e > 0 || (e == 0 && (dy < 0 || (dy == 0 && dx > 0)));
    return e;
  };
  // Interpolation of attribute planes: value = sum of w_i * attr_i.
  const Varyings& a = v[order[0]];
  const Varyings& b = v[order[1]];
  const Varyings& c = v[order[2]];
  auto lerp = [](float fa, float fb, float fc, double wa, double wb,
                 double wc) { return float(wa * fa + wb * fb + wc * fc); };
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      double px = x + 0.5, py = y + 0.5;
      bool i0, i1, i2;
      // Each edge value is twice the area of the triangle between the pixel centre and that edge,
      // so divided by total it is the weight of the opposite vertex.
      double e0 = edge(p1, p2, px, py, i0);  // weight of p0
      double e1 = edge(p2, p0, px, py, i1);  // weight of p1
      double e2 = edge(p0, p1, px, py, i2);  // weight of p2
      if (!(i0 && i1 && i2)) continue;
      double wa = e0 / total, wb = e1 / total, wc = e2 / total;
      auto at = [&](double wa, double wb, double wc) {
        // Fields not interpolated below, such as position, keep the values of vertex a.
        Varyings o = a;
        for (int k = 0; k < 4; ++k) {
          o.color[k] = lerp(a.color[k], b.color[k], c.color[k], wa, wb, wc);
        }
        for (int k = 0; k < 2; ++k) {
          o.local[k] = lerp(a.local[k], b.local[k], c.local[k], wa, wb, wc);
          o.size[k] = lerp(a.size[k], b.size[k], c.size[k], wa, wb, wc);
          o.texcoord[k] =
              lerp(a.texcoord[k], b.texcoord[k], c.texcoord[k], wa, wb, wc);
          o.coverc[k] = lerp(a.coverc[k], b.coverc[k], c.coverc[k], wa, wb, wc);
          o.tria[k] = lerp(a.tria[k], b.tria[k], c.tria[k], wa, wb, wc);
          o.trib[k] = lerp(a.trib[k], b.trib[k], c.trib[k], wa, wb, wc);
          o.tric[k] = lerp(a.tric[k], b.tric[k], c.tric[k], wa, wb, wc);
        }
        o.radius = lerp(a.radius, b.radius, c.radius, wa, wb, wc);
        o.trimask = v[0].trimask;  // constant: the first vertex's value
        return o;
      };
      Varyings here = at(wa, wb, wc);
      // Screen derivatives of local.x from the attribute plane.
      double ddx[3], ddy[3];
      // The derivatives of the three weights by x and y. They are constant over the triangle,
      // since each edge value is linear in px and py.
      ddx[0] = -(p2.y - p1.y) / total, ddy[0] = (p2.x - p1.x) / total;
      ddx[1] = -(p0.y - p2.y) / total, ddy[1] = (p0.x - p2.x) / total;
      ddx[2] = -(p1.y - p0.y) / total, ddy[2] = (p1.x - p0.x) / total;
      float dlx = float(ddx[0] * a.local[0] + ddx[1] * b.local[0] +
                        ddx[2] * c.local[0]);
      float dly = float(ddy[0] * a.local[0] + ddy[1] * b.local[0] +
                        ddy[2] * c.local[0]);
      float centre[2] = {float(px), float(py)};
      shade(x, y, here, centre, dlx, dly);
    }
  }
}

}  // namespace

void DrawRectangles(Target& target, const FrameConstants& frame,
                    std::span<const RectangleInstance> instances,
                    uint32_t first, uint32_t count, Scissor scissor) {
  (void)first;  // SV_InstanceID counts from 0 whatever the start instance
  for (uint32_t i = 0; i < count; ++i) {
    // InstanceOffset + count must not exceed the size of instances; there is no check. Records are
    // drawn in order, so later ones blend over earlier ones.
    const RectangleInstance& r = instances[frame.InstanceOffset + i];
    Varyings v[6];
    for (uint32_t k = 0; k < 6; ++k) v[k] = RectangleVertex(frame, r, k);
    for (int tri = 0; tri < 2; ++tri) {
      Rasterize(target, scissor, &v[3 * tri],
                [&](int x, int y, const Varyings& in, const float centre[2],
                    float dx, float dy) {
                  Float4 s = RectangleFragment(frame, in, centre, dx, dy);
                  Blend(target, x, y, s, {s.W, s.W, s.W, s.W});
                });
    }
  }
}

void DrawLabel(Target& target, const FrameConstants& frame,
               const Texture& texture, Scissor scissor) {
  Varyings v[6];
  for (uint32_t k = 0; k < 6; ++k) v[k] = TextVertex(frame, k);
  for (int tri = 0; tri < 2; ++tri) {
    // The screen derivatives go unused here, because TextFragment takes its pixel size from the
    // frame constants.
    Rasterize(
        target, scissor, &v[3 * tri],
        [&](int x, int y, const Varyings& in, const float[2], float, float) {
          Float4 s0, s1;
          TextFragment(frame, in, texture, s0, s1);
          Blend(target, x, y, s0, s1);
        });
  }
}

}  // namespace nodra::shaderref
