// SPDX-License-Identifier: MIT
#include "island/PandaKernel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>
#include <vector>

#include <immintrin.h>

namespace pelmora {

namespace {

using U = PandaUniforms;

struct V {
    float x = 0, y = 0, z = 0;
};
inline V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V operator-(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V operator-(V a) { return {-a.x, -a.y, -a.z}; }
inline V operator*(V a, V b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline V operator*(V a, float k) { return {a.x * k, a.y * k, a.z * k}; }
inline V operator*(float k, V a) { return a * k; }
inline V operator/(V a, V b) { return {a.x / b.x, a.y / b.y, a.z / b.z}; }
inline V operator/(V a, float k) { return {a.x / k, a.y / k, a.z / k}; }
inline float dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float length(V a) { return std::sqrt(dot(a, a)); }
inline V normalize(V a) { return a / length(a); }
inline V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline V vabs(V a) { return {std::abs(a.x), std::abs(a.y), std::abs(a.z)}; }
inline V vmax(V a, float k) { return {std::max(a.x, k), std::max(a.y, k), std::max(a.z, k)}; }
inline float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }
inline float mix(float a, float b, float t) { return a + (b - a) * t; }
inline V mix(V a, V b, float t) { return a + (b - a) * t; }
inline float smoothstep(float e0, float e1, float x) {
    const float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}
inline V reflect(V i, V n) { return i - n * (2 * dot(n, i)); }
inline float length2(float x, float y) { return std::sqrt(x * x + y * y); }

// Rows of a 3 × 3 matrix.
struct M {
    V r0{1, 0, 0}, r1{0, 1, 0}, r2{0, 0, 1};
};
inline V mul(const M& m, V v) { return {dot(m.r0, v), dot(m.r1, v), dot(m.r2, v)}; }
inline V mulT(const M& m, V v) { return m.r0 * v.x + m.r1 * v.y + m.r2 * v.z; }
M mul(const M& a, const M& b) {
    const V c0{b.r0.x, b.r1.x, b.r2.x}, c1{b.r0.y, b.r1.y, b.r2.y}, c2{b.r0.z, b.r1.z, b.r2.z};
    const auto row = [&](V r) { return V{dot(r, c0), dot(r, c1), dot(r, c2)}; };
    return {row(a.r0), row(a.r1), row(a.r2)};
}
M rotX(float a) {
    const float c = std::cos(a), s = std::sin(a);
    return {{1, 0, 0}, {0, c, -s}, {0, s, c}};
}
M rotY(float a) {
    const float c = std::cos(a), s = std::sin(a);
    return {{c, 0, s}, {0, 1, 0}, {-s, 0, c}};
}
M rotZ(float a) {
    const float c = std::cos(a), s = std::sin(a);
    return {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
}

// Radii are mostly constants, so their inverses fold away.
inline float ellipsoid(V p, V r) {
    const V inverse{1 / r.x, 1 / r.y, 1 / r.z};
    const V a = p * inverse;
    const float k0 = length(a);
    const float k1 = length(a * inverse);
    return k0 * (k0 - 1) / std::max(k1, 1e-6f);
}

inline float smin(float a, float b, float k) {
    const float h = std::max(k - std::abs(a - b), 0.0f) / k;
    return std::min(a, b) - h * h * k * 0.25f;
}

inline float roundBox(V p, V e, float r) {
    const V b = vabs(p) - e + V{r, r, r};
    return length(vmax(b, 0)) + std::min(std::max(b.x, std::max(b.y, b.z)), 0.0f) - r;
}

inline float sgn(float x) { return x > 0 ? 1.0f : x < 0 ? -1.0f : 0.0f; }

// A round cone from a (radius r1) to b (radius r2), set up once.
struct Cone {
    V a, ba;
    float r1 = 0, r2 = 0, l2 = 1, rr = 0, a2 = 0, il2 = 1;
    void set(V from, V to, float radius1, float radius2) {
        a = from;
        ba = to - from;
        r1 = radius1;
        r2 = radius2;
        l2 = std::max(dot(ba, ba), 1e-12f);
        rr = r1 - r2;
        a2 = l2 - rr * rr;
        il2 = 1 / l2;
    }
    float distance(V p) const {
        const V pa = p - a;
        const float y = dot(pa, ba);
        const float z = y - l2;
        const V t = pa * l2 - ba * y;
        const float x2 = dot(t, t);
        const float y2 = y * y * l2;
        const float z2 = z * z * l2;
        const float k = sgn(rr) * rr * rr * x2;
        if (sgn(z) * a2 * z2 > k)
            return std::sqrt(x2 + z2) * il2 - r2;
        if (sgn(y) * a2 * y2 < k)
            return std::sqrt(x2 + y2) * il2 - r1;
        return (std::sqrt(x2 * a2 * il2) + y * rr) * il2 - r1;
    }
};

// Four lanes of floats on SSE2, the x86-64 baseline. Every operation gives, lane by lane, the
// bits the scalar code gives (min and max keep std::min / std::max's order of operands), so a
// distance taken four at a time equals the one taken alone.
struct F4 {
    __m128 v;
    F4() : v(_mm_setzero_ps()) {}
    F4(__m128 x) : v(x) {}
    F4(float x) : v(_mm_set1_ps(x)) {}
    float operator[](int i) const {
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, v);
        return lanes[i];
    }
    static constexpr int full = 0xf;
    static F4 mask(int lanes);
    static F4 load(const float* p);
    void store(float* p) const;
};
inline F4 operator+(F4 a, F4 b) { return _mm_add_ps(a.v, b.v); }
inline F4 operator-(F4 a, F4 b) { return _mm_sub_ps(a.v, b.v); }
inline F4 operator*(F4 a, F4 b) { return _mm_mul_ps(a.v, b.v); }
inline F4 operator/(F4 a, F4 b) { return _mm_div_ps(a.v, b.v); }
inline F4 operator-(F4 a) { return _mm_xor_ps(a.v, _mm_set1_ps(-0.0f)); }
inline F4 operator<(F4 a, F4 b) { return _mm_cmplt_ps(a.v, b.v); }
inline F4 operator>(F4 a, F4 b) { return _mm_cmpgt_ps(a.v, b.v); }
inline F4 operator&(F4 a, F4 b) { return _mm_and_ps(a.v, b.v); }
inline F4 operator|(F4 a, F4 b) { return _mm_or_ps(a.v, b.v); }
inline F4 andNot(F4 mask, F4 a) { return _mm_andnot_ps(mask.v, a.v); }
// mask ? a : b, lane by lane.
inline F4 select(F4 mask, F4 a, F4 b) { return _mm_or_ps(_mm_and_ps(mask.v, a.v), _mm_andnot_ps(mask.v, b.v)); }
inline F4 min4(F4 a, F4 b) { return _mm_min_ps(b.v, a.v); } // (b < a) ? b : a
inline F4 max4(F4 a, F4 b) { return _mm_max_ps(b.v, a.v); } // (a < b) ? b : a
inline F4 abs4(F4 a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a.v); }
inline F4 sqrt4(F4 a) { return _mm_sqrt_ps(a.v); }
inline F4 clamp4(F4 a) { return min4(max4(a, 0.0f), 1.0f); }
inline F4 sgn4(F4 a) { return select(a > 0.0f, 1.0f, select(a < 0.0f, -1.0f, 0.0f)); }
inline int bits(F4 mask) { return _mm_movemask_ps(mask.v); }
// The mask of the lanes whose bits are set in `lanes`.
inline F4 laneMask(int lanes) {
    return _mm_castsi128_ps(_mm_setr_epi32(-(lanes & 1), -(lanes >> 1 & 1), -(lanes >> 2 & 1), -(lanes >> 3 & 1)));
}
inline F4 F4::mask(int lanes) { return laneMask(lanes); }
inline F4 F4::load(const float* p) { return _mm_load_ps(p); }
inline void F4::store(float* p) const { _mm_store_ps(p, v); }

struct V4;
struct F8;
struct V8;


// Distance to a bow: y = c.y + bend (1 − (dx / span)²) for |dx| ≤ span, as 10 segments. A
// point at least `reach` from the bow's box only learns that it is that far.
float bow(float mx, float my, float cx, float cy, float span, float bend, float reach) {
    const float outX = std::abs(mx - cx) - span;
    const float outY = std::max(std::min(cy, cy + bend) - my, my - std::max(cy, cy + bend));
    if (outX >= reach || outY >= reach)
        return reach;
    float best = 1e20f;
    float px = cx - span, py = cy;
    for (int i = 1; i <= 10; ++i) {
        const float dx = -span + 2 * span * float(i) / 10;
        const float qx = cx + dx, qy = cy + bend * (1 - (dx / span) * (dx / span));
        const float ex = qx - px, ey = qy - py;
        const float wx = mx - px, wy = my - py;
        const float h = std::clamp((wx * ex + wy * ey) / std::max(ex * ex + ey * ey, 1e-12f), 0.0f, 1.0f);
        const float ux = wx - ex * h, uy = wy - ey * h;
        best = std::min(best, ux * ux + uy * uy);
        px = qx;
        py = qy;
    }
    // The root of the least square is the least root.
    return std::min(std::sqrt(best), 1e10f);
}

float segment(float mx, float my, float ax, float ay, float bx, float by) {
    const float ex = bx - ax, ey = by - ay, wx = mx - ax, wy = my - ay;
    const float h = std::clamp((wx * ex + wy * ey) / (ex * ex + ey * ey), 0.0f, 1.0f);
    return length2(wx - ex * h, wy - ey * h);
}

const float kEyeCos = std::cos(0.2f);
const float kEyeSin = std::sin(0.2f);
const V kNeck{0, 1.6f, 0};
const V kHeadCentre{0, 2.14f, 0};
const V kLidUp{0, std::cos(0.2f), -std::sin(0.2f)};
const V kLidNormal{0, std::sin(0.2f), std::cos(0.2f)};
const V kLidHinge{0, 0.64f, 1.31f};
// How far the nose's and the eyes' centres lie from the head's centre, rounded up.
const float kNoseOffset = length(V{0, -0.25f, 0.945f}) + 1e-4f;
const float kEyeOffset = length(V{0.38f, -0.03f, 0.765f}) + 1e-4f;

// What shading needs to know of a point besides its distance.
struct Parts {
    float head = 0, ears = 0, body = 0, arms = 0, legs = 0, tail = 0, nose = 0, eyes = 1e10f;
    float laptop = 1e10f, unscaled = 0, total = 0;
    V pb, q;
    V earPoint[2];
    V eyePoint[2];
    bool lid = false;
    V laptopLocal;
};

} // namespace

// The soft shadow and occlusion at a surface point, shared by the sub-samples of one pixel
// that land close by on the same surface: both change slowly across a pixel, and they are
// most of the cost of shading.
struct Light {
    bool known = false;
    V p, n;
    float occlusion = 1, shadow = 1;
    // Set when the surface shows detail finer than a pixel (the glints on eyes and nose).
    bool fine = false;
};

struct Shading;

struct Ray {
    V dir;
    float depth = 0, exit = 0;
    bool hit = false;
};

struct PandaKernel::Rig {
    U::Values u{};
    float W = 0, H = 0;
    // No sub-sample ray's direction is further than this from its pixel centre's.
    float spread = 0;
    bool useClear = false;
    // Likewise for the rays through a block of 4 × 2 pixels, from its centre.
    float blockSpread = 0;
    bool useBlocks = false;
    // Beyond this depth no ray meets anything.
    float far = 0;
    int k = 1;
    // Model.
    M body, head, ear[2], leg[2];
    V bodyPos;
    float sx = 1, sy = 1, scale = 1, pop = 1;
    V unstretch; // 1 / (pop sx), 1 / (pop sy), 1 / (pop sx)
    Cone arm[2], legCone[2];
    V footCentre[2];
    float open = 1;
    bool eyesShown = true;
    bool laptop = false;
    float runX = 0;
    // Camera and lights.
    V eye, F, R, Up;
    V key, fill, rimL, rimR, catchA, catchB;
    V tint;

    V headBound; // in the body frame: every part of the head lies within 1.5 of it

    // Bounds that let map4 skip far parts: the head's parts at their distance from the head's
    // centre (cheeks, muzzle, ears), the ears' centres in the head frame, spheres around the
    // arms and legs in the body frame and around the laptop's base and lid.
    struct HeadPart {
        float offset, rmax, rmin;
    };
    HeadPart headParts[5];
    V earCentre[2];
    float eyeMax = 0.2f, eyeMin = 0.125f;
    V armMid[2], legMid[2];
    float armReach[2] = {}, legReach[2] = {};
    V lapBase, lapLid;
    float lapBaseReach = 0, lapLidReach = 0;
    // Spheres in the world that hold every surface; rays march only through them.
    V boundCentre[4];
    float boundRadius[4] = {};
    int bounds = 0;

    template <bool Full> float map(V p, Parts* parts) const;
    float laptopDistance(V p, bool* onLid = nullptr, V* local = nullptr) const;
    // The distance at four or eight points at once (eight: AVX2 only).
    F4 map4(const V4& p) const;
    F4 laptopDistance4(const V4& p) const;
    F8 map8(const V8& p) const;
    F8 laptopDistance8(const V8& p) const;
    // Eight lanes where the processor has AVX2, else four: the most rays, points or
    // directions the calls below take at once.
    bool wide = false;
    int lanes = 4;
    V normal(V p) const;
    // Occlusion at up to `lanes` points with their normals.
    void occlusions(const V* points, const V* normals, int count, float* out) const;
    void occlusions4(const V* points, const V* normals, int count, float* out) const;
    void occlusions8(const V* points, const V* normals, int count, float* out) const;
    // A hit's surface and normal, then its colour in the given light.
    // A given normal (one blended from neighbours) spares finding it.
    void surface(V p, V r, float aa, Shading* out, const V* normal = nullptr) const;
    V lit(const Shading& at, float occ, float sh) const;
    // Soft shadows toward the key light from up to `lanes` points at once.
    void shadows(const V* origins, int count, float* out) const;
    void shadows4(const V* origins, int count, float* out) const;
    void shadows8(const V* origins, int count, float* out) const;
    // A ray through the image point (px, py), from where it enters the spheres that hold the
    // parts to where it leaves them; false when it misses them all.
    bool aim(float px, float py, Ray* ray) const;
    V direction(float px, float py) const;
    // How deep every ray within `spread` of each of up to `lanes` directions is clear, marching
    // from depths already known clear (none: from the eye).
    void cone(const V* dirs, int count, float spread, const float* start, float* clear) const;
    void cone4(const V* dirs, int count, float spread, const float* start, float* clear) const;
    void cone8(const V* dirs, int count, float spread, const float* start, float* clear) const;
    // The same from the far end back toward the eye, down to `stop` at most: beyond the
    // depth it gives, every such ray is clear.
    void coneBack(const V* dirs, int count, float spread, const float* stop, float* clear) const;
    void coneBack4(const V* dirs, int count, float spread, const float* stop, float* clear) const;
    void coneBack8(const V* dirs, int count, float spread, const float* stop, float* clear) const;
    // Marches up to `lanes` aimed rays at once (null: no ray in that lane) to their hits. With
    // `clear`, also says per ray how deep rays within `spread` of it surely meet nothing.
    void march(Ray* const* rays, int count, float* clear = nullptr) const;
    void march4(Ray* const* rays, int count, float* clear) const;
    void march8(Ray* const* rays, int count, float* clear) const;
    // The surface where a ray hit, and its tone-mapped colour in the given light.
    void surfaceOf(const Ray& ray, Shading* out, const V* normal = nullptr) const;
    V colourOf(const Shading& at, float occ, float sh) const;
};

template <bool Full> float PandaKernel::Rig::map(V p, Parts* out) const {
    // Body frame.
    V pb = mulT(body, p - bodyPos) / pop;
    pb.x /= sx;
    pb.z /= sx;
    pb.y /= sy;
    const float bodyD = smin(ellipsoid(pb - V{0, 0.92f, 0}, {0.78f, 0.66f, 0.64f}),
                             ellipsoid(pb - V{0, 1.28f, -0.03f}, {0.64f, 0.52f, 0.56f}), 0.32f);
    const float tail = ellipsoid(pb - V{0, 0.66f, -0.63f}, {0.15f, 0.14f, 0.12f});

    const float arms = std::min(arm[0].distance(pb), arm[1].distance(pb));

    float legs = 1e10f;
    for (int i = 0; i < 2; ++i) {
        const float l = legCone[i].distance(pb);
        const float f = ellipsoid(mulT(leg[i], pb - footCentre[i]), {0.25f, 0.19f, 0.3f});
        legs = std::min(legs, smin(l, f, 0.1f));
    }

    const V q = mulT(head, pb - kNeck) + kNeck - kHeadCentre;

    float headD = ellipsoid(q, {1.0f, 0.86f, 0.9f});
    for (float s : {-1.0f, 1.0f})
        headD = smin(headD, ellipsoid(q - V{0.5f * s, -0.25f, 0.33f}, {0.47f, 0.4f, 0.45f}), 0.3f);
    headD = smin(headD, ellipsoid(q - V{0, -0.37f, 0.71f}, {0.34f, 0.25f, 0.25f}), 0.14f);

    float ears = 1e10f;
    for (int i = 0; i < 2; ++i) {
        const float s = i == 0 ? -1.0f : 1.0f;
        const V base{0.58f * s, 0.5f, -0.1f};
        const V e = mulT(ear[i], q - base) + base - V{0.62f * s, 0.86f, -0.1f};
        ears = std::min(ears, ellipsoid(e, {0.33f, 0.32f, 0.19f}));
        if constexpr (Full)
            out->earPoint[i] = e;
    }

    float eyes = 1e10f;
    if (eyesShown) {
        for (int i = 0; i < 2; ++i) {
            const float s = i == 0 ? -1.0f : 1.0f;
            const V d = q - V{0.38f * s, -0.03f, 0.765f};
            // rotY(−0.2 s)
            const float c = kEyeCos, sn = -kEyeSin * s;
            const V e{d.x * c + d.z * sn, d.y, -d.x * sn + d.z * c};
            eyes = std::min(eyes, ellipsoid(e, {0.19f, 0.2f * open, 0.125f}));
            if constexpr (Full)
                out->eyePoint[i] = e;
        }
    }

    V n = q - V{0, -0.25f, 0.945f};
    n.x *= 1 + 0.7f * clamp01(-n.y / 0.09f);
    const float nose = 0.75f * ellipsoid(n, {0.135f, 0.088f, 0.085f});

    float d = smin(headD, ears, 0.08f);
    d = smin(d, bodyD, 0.36f);
    d = smin(d, arms, 0.07f);
    d = smin(d, legs, 0.08f);
    d = smin(d, tail, 0.05f);
    d = smin(d, nose, 0.03f);
    d = std::min(d, eyes);
    const float unscaled = d;
    d *= scale;

    float lap = 1e10f;
    bool onLid = false;
    V local;
    if (laptop) {
        lap = laptopDistance(p, &onLid, &local);
        d = std::min(d, lap);
    }

    if constexpr (Full) {
        out->head = headD;
        out->ears = ears;
        out->body = bodyD;
        out->arms = arms;
        out->legs = legs;
        out->tail = tail;
        out->nose = nose;
        out->eyes = eyes;
        out->laptop = lap;
        out->lid = onLid;
        out->laptopLocal = local;
        out->unscaled = unscaled;
        out->total = d;
        out->pb = pb;
        out->q = q;
    }
    return d;
}

float PandaKernel::Rig::laptopDistance(V p, bool* onLid, V* local) const {
    const V pl = p - V{runX, 0, 0};
    const V b = pl - V{0, 0.62f, 0.98f};
    const float baseD = roundBox(b, {0.6f, 0.026f, 0.34f}, 0.022f);
    const V c = pl - (kLidHinge + kLidUp * 0.31f);
    const V l{c.x, dot(c, kLidUp), dot(c, kLidNormal)};
    const float lidD = roundBox(l, {0.6f, 0.31f, 0.016f}, 0.014f);
    if (onLid)
        *onLid = lidD < baseD;
    if (local)
        *local = lidD < baseD ? l : b;
    return std::min(baseD, lidD);
}

// How much a march stretches its steps while it safely can.
constexpr float kOmega = 1.5f;

#define LANE_CAT2(a, b) a##b
#define LANE_CAT(a, b) LANE_CAT2(a, b)
#define LANE_FN(name) LANE_CAT(name, LANES)
#define FL F4
#define VL V4
#define LANES 4
#include "island/PandaLanes.inc"
#undef FL
#undef VL
#undef LANES

// Eight lanes on AVX2, for processors that have it; only the functions below are built for it,
// the rest of the program keeps the x86-64 baseline. No FMA: every lane gives the bits the
// four-lane and scalar code give.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {

struct F8 {
    __m256 v;
    F8() : v(_mm256_setzero_ps()) {}
    F8(__m256 x) : v(x) {}
    F8(float x) : v(_mm256_set1_ps(x)) {}
    static constexpr int full = 0xff;
    static F8 mask(int lanes) {
        return _mm256_castsi256_ps(_mm256_setr_epi32(-(lanes & 1), -(lanes >> 1 & 1), -(lanes >> 2 & 1),
                                                     -(lanes >> 3 & 1), -(lanes >> 4 & 1), -(lanes >> 5 & 1),
                                                     -(lanes >> 6 & 1), -(lanes >> 7 & 1)));
    }
    static F8 load(const float* p) { return _mm256_load_ps(p); }
    void store(float* p) const { _mm256_store_ps(p, v); }
};
inline F8 operator+(F8 a, F8 b) { return _mm256_add_ps(a.v, b.v); }
inline F8 operator-(F8 a, F8 b) { return _mm256_sub_ps(a.v, b.v); }
inline F8 operator*(F8 a, F8 b) { return _mm256_mul_ps(a.v, b.v); }
inline F8 operator/(F8 a, F8 b) { return _mm256_div_ps(a.v, b.v); }
inline F8 operator-(F8 a) { return _mm256_xor_ps(a.v, _mm256_set1_ps(-0.0f)); }
inline F8 operator<(F8 a, F8 b) { return _mm256_cmp_ps(a.v, b.v, _CMP_LT_OS); }
inline F8 operator>(F8 a, F8 b) { return _mm256_cmp_ps(a.v, b.v, _CMP_GT_OS); }
inline F8 operator&(F8 a, F8 b) { return _mm256_and_ps(a.v, b.v); }
inline F8 operator|(F8 a, F8 b) { return _mm256_or_ps(a.v, b.v); }
inline F8 andNot(F8 mask, F8 a) { return _mm256_andnot_ps(mask.v, a.v); }
inline F8 select(F8 mask, F8 a, F8 b) { return _mm256_blendv_ps(b.v, a.v, mask.v); }
inline F8 min4(F8 a, F8 b) { return _mm256_min_ps(b.v, a.v); } // (b < a) ? b : a, as min4 on F4
inline F8 max4(F8 a, F8 b) { return _mm256_max_ps(b.v, a.v); } // (a < b) ? b : a
inline F8 abs4(F8 a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a.v); }
inline F8 sqrt4(F8 a) { return _mm256_sqrt_ps(a.v); }
inline F8 clamp4(F8 a) { return min4(max4(a, 0.0f), 1.0f); }
inline F8 sgn4(F8 a) { return select(a > 0.0f, 1.0f, select(a < 0.0f, -1.0f, 0.0f)); }
inline int bits(F8 mask) { return _mm256_movemask_ps(mask.v); }

} // namespace

#define FL F8
#define VL V8
#define LANES 8
#include "island/PandaLanes.inc"
#undef FL
#undef VL
#undef LANES

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// A call takes at most `lanes` rays or points.
void PandaKernel::Rig::march(Ray* const* rays, int count, float* clear) const {
    wide ? march8(rays, count, clear) : march4(rays, count, clear);
}
void PandaKernel::Rig::shadows(const V* origins, int count, float* out) const {
    wide ? shadows8(origins, count, out) : shadows4(origins, count, out);
}
void PandaKernel::Rig::occlusions(const V* points, const V* normals, int count, float* out) const {
    wide ? occlusions8(points, normals, count, out) : occlusions4(points, normals, count, out);
}
void PandaKernel::Rig::cone(const V* dirs, int count, float spread, const float* start, float* clear) const {
    wide ? cone8(dirs, count, spread, start, clear) : cone4(dirs, count, spread, start, clear);
}
void PandaKernel::Rig::coneBack(const V* dirs, int count, float spread, const float* stop, float* clear) const {
    wide ? coneBack8(dirs, count, spread, stop, clear) : coneBack4(dirs, count, spread, stop, clear);
}

V PandaKernel::Rig::normal(V p) const {
    constexpr float e = 0.0012f;
    const V a{1, -1, -1}, b{-1, -1, 1}, c{-1, 1, -1}, d{1, 1, 1};
    const V pa = p + a * e, pb = p + b * e, pc = p + c * e, pd = p + d * e;
    const F4 m = map4({_mm_setr_ps(pa.x, pb.x, pc.x, pd.x), _mm_setr_ps(pa.y, pb.y, pc.y, pd.y),
                       _mm_setr_ps(pa.z, pb.z, pc.z, pd.z)});
    const V sum = a * m[0] + b * m[1] + c * m[2] + d * m[3];
    return normalize(sum);
}


namespace {

struct Surface {
    V albedo;
    float roughness = 0.5f, sheen = 0, wrap = 0, clear = 0, metal = 0;
    V glow;
};

} // namespace

// A hit waiting for its light.
struct Shading {
    V p, r, n;
    Surface s;
};

namespace {


const V kWhite{0.86f, 0.83f, 0.78f};
const V kDark{0.030f, 0.027f, 0.026f};
const V kSoftDark{0.062f, 0.054f, 0.050f};
const V kBlush{1.0f, 0.30f, 0.37f};
const V kMouthInside{0.16f, 0.018f, 0.026f};
const V kTongue{0.93f, 0.25f, 0.30f};

// The GGX highlight term D·G / (4 nv + 0.001).
float ggx(V n, V v, V l, float roughness) {
    const V hv = normalize(l + v);
    const float nh = clamp01(dot(n, hv));
    const float nl = clamp01(dot(n, l));
    const float nv = std::max(dot(n, v), 0.001f);
    const float a = roughness * roughness;
    const float a2 = a * a;
    const float den = nh * nh * (a2 - 1) + 1;
    const float D = a2 / (3.14159265f * den * den);
    const float k = (roughness + 1) * (roughness + 1) / 8;
    const float G = (nl / (nl * (1 - k) + k)) * (nv / (nv * (1 - k) + k));
    return D * G / (4 * nv + 0.001f);
}

} // namespace

void PandaKernel::Rig::surface(V p, V r, float aa, Shading* out, const V* given) const {
    Parts parts;
    map<true>(p, &parts);
    const V& q = parts.q;
    const V& pb = parts.pb;
    const float work = u[U::work];
    Surface s;

    if (work > 0.5f && parts.laptop < 0.003f) {
        s.albedo = {0.42f, 0.43f, 0.46f};
        s.roughness = 0.3f;
        s.metal = 1;
        const V& l = parts.laptopLocal;
        if (parts.lid) {
            float screen = 0, mark = 0;
            if (l.z <= -0.008f)
                screen = smoothstep(0.0f, -0.012f, std::max(std::abs(l.x) - 0.55f, std::abs(l.y) - 0.27f));
            if (l.z >= 0.008f)
                mark = smoothstep(0.075f + aa, 0.075f - aa, length2(l.x, l.y - 0.02f));
            s.glow = tint * (1.6f * screen + 2.2f * mark);
            s.albedo = s.albedo * (1 - std::max(screen, mark));
        } else if (l.y >= 0.02f && std::abs(l.x) <= 0.5f && std::abs(l.z + 0.06f) <= 0.2f) {
            const float cx = l.x / 0.085f, cz = l.z / 0.085f;
            const float fx = cx - std::floor(cx) - 0.5f, fz = cz - std::floor(cz) - 0.5f;
            const float keyCap = (std::abs(fx) <= 0.38f && std::abs(fz) <= 0.38f) ? 1.0f : 0.0f;
            if (keyCap > 0)
                s.albedo = {0.03f, 0.03f, 0.035f};
            s.metal = 1 - keyCap;
        }
    } else if (parts.eyes < parts.unscaled + 0.002f) {
        const int i = length(parts.eyePoint[0] / V{0.19f, 0.2f, 0.125f}) <=
                              length(parts.eyePoint[1] / V{0.19f, 0.2f, 0.125f})
                          ? 0
                          : 1;
        const float side = i == 0 ? -1.0f : 1.0f;
        const V e = normalize(parts.eyePoint[i] / V{0.19f, 0.2f, 0.125f});
        const V gaze = normalize(V{0.5f * u[U::lookX] + 0.12f * side, 0.5f * u[U::lookY] - 0.04f, 1});
        const float c = dot(e, gaze);
        const float pupil = smoothstep(0.7f - 5 * aa, 0.7f + 5 * aa, c);
        const float ring = smoothstep(0.7f, 0.77f, c) * (1 - smoothstep(0.85f, 0.93f, c));
        V iris = mix(V{0.008f, 0.006f, 0.006f}, V{0.13f, 0.06f, 0.03f}, 0.85f * ring);
        iris = mix(iris, V{0.3f, 0.13f, 0.05f}, ring * 0.9f * smoothstep(0, -0.5f, dot(e - gaze, V{0.15f, 1, 0})));
        s.albedo = mix(V{0.82f, 0.81f, 0.79f}, iris, pupil);
        if (u[U::tired] > 0)
            s.albedo = mix(s.albedo, kDark, smoothstep(0.05f - 6 * aa, 0.05f + 6 * aa, e.y) * u[U::tired]);
        s.roughness = 0.08f;
        s.clear = 1;
    } else if (parts.nose < parts.unscaled + 0.004f) {
        s.albedo = {0.018f, 0.016f, 0.016f};
        s.roughness = 0.22f;
        s.clear = 0.6f;
    } else {
        const float onHead = smoothstep(-aa, aa, std::min(parts.body, parts.arms) - parts.head);
        const float ear = smoothstep(-aa, aa, parts.head - parts.ears);
        const float armW = smoothstep(-aa, aa, std::min(parts.body, parts.head) - parts.arms);
        const float legW = smoothstep(-aa, aa, std::min(parts.body, parts.arms) - parts.legs);
        float patch = 0;
        if (q.z > 0.25f) {
            for (float side : {-1.0f, 1.0f}) {
                const float dx = q.x - 0.41f * side, dy = q.y + 0.05f;
                const float a = 0.6f * side, c = std::cos(a), sn = std::sin(a);
                const float lx = c * dx + sn * dy, ly = -sn * dx + c * dy;
                const float rx = 0.27f + 0.045f * std::clamp(ly / 0.36f, -1.0f, 1.0f);
                const float k = length2(lx / rx, ly / 0.355f) - 1;
                patch = std::max(patch, smoothstep(3 * aa, -3 * aa, 0.3f * k));
            }
            patch *= onHead * (1 - ear);
        }
        const float band = 0; // the shoulder band is never raised
        const float darkness = std::max(std::max(ear, armW), std::max(std::max(legW, patch), band * u[U::band]));

        V white = kWhite;
        if (pb.z >= 0) {
            const float belly = smoothstep(0.5f, 0, length2((pb.x) / 0.55f, (pb.y - 0.85f) / 0.45f));
            white = white * (1 + 0.07f * belly * (1 - onHead));
        }
        if (q.z >= 0.5f) {
            const float muzzle = smoothstep(0.32f, 0.05f, length2(q.x, (q.y + 0.37f) / 0.75f));
            white = white * (1 + 0.06f * muzzle * onHead);
        }
        if (q.z > 0.3f) {
            float blush = 0;
            for (float side : {-1.0f, 1.0f})
                blush = std::max(blush, smoothstep(0.22f, 0, length2(q.x - 0.62f * side, (q.y + 0.37f) / 0.72f)));
            blush *= u[U::blush] * onHead;
            white = mix(white, white * kBlush * 1.05f, 0.7f * blush);
        }
        float inner = 0;
        for (const V& e : parts.earPoint)
            inner = std::max(inner, smoothstep(0.17f + aa, 0.15f - aa, length2(e.x, 1.05f * e.y)) *
                                        smoothstep(0, 0.08f, e.z));
        const V darkColour = mix(kDark, kSoftDark, inner * ear);
        s.albedo = mix(white, darkColour, darkness);
        s.roughness = mix(0.62f, 0.42f, darkness);
        s.sheen = mix(0.35f, 0.55f, darkness);
        s.wrap = mix(0.45f, 0.25f, darkness);

        if (q.z > 0.6f && onHead > 0.5f) {
            const float mouth = u[U::mouth];
            if (mouth > 0.02f) {
                const float rx = 0.095f * (0.6f + 0.4f * mouth), ry = 0.075f * (0.6f + 0.4f * mouth);
                const float cy = -0.455f;
                const float inside = smoothstep(4 * aa, -4 * aa, 0.08f * (length2(q.x / rx, (q.y - cy) / ry) - 1));
                const float ty = cy - 0.45f * ry;
                const float tongue =
                    smoothstep(4 * aa, -4 * aa, 0.05f * (length2(q.x / (rx * 0.68f), (q.y - ty) / (ry * 0.5f)) - 1));
                s.albedo = mix(s.albedo, mix(kMouthInside, kTongue, tongue), inside);
                s.roughness = mix(s.roughness, 0.3f, inside);
                s.sheen *= 1 - inside;
            } else {
                // Beyond the line's outer edge the distance makes no difference.
                const float ink = 0.017f + aa;
                float d;
                if (u[U::sad] > 0.5f) {
                    d = bow(q.x, q.y, 0, -0.45f, 0.12f, 0.05f, ink);
                } else {
                    d = segment(q.x, q.y, 0, -0.335f, 0, -0.395f);
                    d = std::min(d, bow(q.x, q.y, -0.065f, -0.395f, 0.065f, -0.045f, ink));
                    d = std::min(d, bow(q.x, q.y, 0.065f, -0.395f, 0.065f, -0.045f, ink));
                }
                s.albedo = mix(s.albedo, V{0.02f, 0.018f, 0.018f}, smoothstep(0.017f + aa, 0.017f - aa, d));
            }
        }
        const float shut =
            std::max(std::max(u[U::happy], u[U::sleepy]), 1 - smoothstep(0.04f, 0.3f, u[U::eyeOpen]));
        if (shut > 0.01f && q.z > 0.4f && onHead > 0.5f) {
            const float bend = u[U::happy] > u[U::sleepy] ? 0.095f : -0.06f;
            // Beyond the stroke's outer edge the distance makes no difference.
            const float edge = 0.022f + aa;
            const float d = std::min(bow(q.x, q.y, -0.375f, -0.03f, 0.125f, bend, edge),
                                     bow(q.x, q.y, 0.375f, -0.03f, 0.125f, bend, edge));
            const float stroke = smoothstep(edge, 0.022f - aa, d) * shut;
            s.albedo = mix(s.albedo, V{0.92f, 0.9f, 0.86f}, stroke);
            s.roughness = mix(s.roughness, 0.35f, stroke);
        }
    }

    out->p = p;
    out->r = r;
    out->s = s;
    out->n = given ? *given : normal(p);
}

V PandaKernel::Rig::lit(const Shading& at, float occ, float sh) const {
    const V p = at.p, r = at.r, n = at.n;
    const Surface& s = at.s;
    const float work = u[U::work];
    const V v = -r;
    const float nv = clamp01(dot(n, v));
    const float f = std::pow(1 - nv, 5.0f);

    const float kl = dot(n, key);
    const float wrapped = clamp01((kl + s.wrap) / (1 + s.wrap));
    const V keyColour = V{1, 0.95f, 0.88f} * 2.6f;
    const V diffuse = keyColour * wrapped * mix(0.25f, 1, sh);
    const V warm = V{1, 0.62f, 0.48f} * s.wrap * clamp01(1 - 2.2f * std::abs(kl)) * 0.35f;
    const V fillLight = V{0.78f, 0.84f, 1.0f} * 0.55f * clamp01((dot(n, fill) + 0.3f) / 1.3f);
    const V sky = mix(V{0.16f, 0.13f, 0.11f}, V{0.42f, 0.44f, 0.5f}, 0.5f * n.y + 0.5f) * occ;
    V colour = s.albedo * (diffuse + warm * occ + fillLight * occ + sky) * (1 - 0.75f * s.metal) + s.glow;
    const V refl = reflect(r, n);

    if (work > 0.5f) {
        const V toScreen = V{runX, 0.95f, 1.22f} - p;
        const float dl = length(toScreen);
        const V L = toScreen / dl;
        const float facing = clamp01(-dot(L, V{0, -0.2f, -0.98f}));
        const float lit = clamp01(dot(n, L)) * facing / (1 + 2.2f * dl * dl);
        colour = colour + s.albedo * tint * (lit * 8 * (1 - s.metal)) + tint * (lit * s.sheen * 0.8f);
        if (s.clear > 0) {
            const float along = dot(refl, kLidNormal);
            if (along > 0.05f) {
                const V centre = V{runX, 0.64f, 1.31f} + kLidUp * 0.31f;
                const float tHit = dot(centre - p, kLidNormal) / along;
                const V hit = p + refl * tHit - centre;
                const float inside =
                    smoothstep(0.02f, 0, std::max(std::abs(hit.x) - 0.55f, std::abs(dot(hit, kLidUp)) - 0.27f));
                colour = colour + tint * (inside * 1.4f * s.clear);
            }
        }
    }

    const float rimAmount = (clamp01(dot(n, rimL)) + clamp01(dot(n, rimR))) * std::pow(1 - nv, 2.2f) *
                            mix(0.9f, 1.6f, s.sheen) * mix(occ, 1, 0.5f);
    colour = colour + V{1, 0.84f, 0.6f} * rimAmount;
    colour = colour + V{0.9f, 0.85f, 0.8f} * (s.sheen * f * 0.6f * occ);

    const float rough = std::max(s.roughness, 0.05f);
    const V spec = keyColour * (ggx(n, v, key, rough) * sh * clamp01(kl)) +
                   V{0.8f, 0.85f, 1.0f} * (ggx(n, v, fill, rough) * 0.35f * clamp01(dot(n, fill)));
    colour = colour + spec * (mix(mix(0.04f, 0.06f, s.clear), 1, f) * mix(0.6f, 1, s.clear) * 2 * (1 - s.metal));
    colour = colour + spec * mix(s.albedo * 1.6f, V{1, 1, 1}, f) * (s.metal * 1.2f);
    colour = colour + mix(V{0.10f, 0.10f, 0.11f}, V{0.5f, 0.52f, 0.56f}, clamp01(0.5f * refl.y + 0.5f)) * s.albedo *
                          s.metal;

    if (s.clear > 0) {
        const float big = smoothstep(0.9935f, 0.9955f, dot(refl, catchA));
        const float small = smoothstep(0.9982f, 0.9989f, dot(refl, catchB));
        colour = colour + V{1, 0.99f, 0.97f} * ((3.2f * big + 2 * small) * s.clear) +
                 V{0.6f, 0.62f, 0.7f} * (f * 0.25f * s.clear);
    }
    return colour;
}

PandaKernel::PandaKernel(const PandaUniforms::Values& values) {
    auto rig = std::make_unique<Rig>();
    Rig& g = *rig;
    const auto& u = values;
    g.u = values;
    g.W = u[U::w];
    g.H = u[U::h];
    g.k = std::clamp(int(u[U::aa]), 1, 8);
    // A sub-sample lies at most (k − 1) / 2k of a pixel from the centre along each axis, a
    // pixel being 2 / H on an image plane at least `focal` from the eye.
    g.spread = 1.01f * std::sqrt(2.0f) * float(g.k - 1) / float(g.k) / g.H / std::max(u[U::focal], 1e-3f);
    // Beyond that (tiny frames, odd uniforms) the bound is worth nothing; sub-samples then
    // march from where they enter the scene.
    g.wide = wideLanes();
    g.lanes = g.wide ? 8 : 4;
    g.useClear = g.spread >= 0 && g.spread < 0.25f;
    g.blockSpread = 1.01f * std::sqrt(5.0f) * 2 / g.H / std::max(u[U::focal], 1e-3f);
    g.useBlocks = g.blockSpread >= 0 && g.blockSpread < 0.25f;

    g.body = mul(rotY(u[U::bodyYaw]), rotZ(u[U::roll]));
    g.bodyPos = {u[U::runX], u[U::lift], 0};
    g.sx = 1 + 0.5f * u[U::squash];
    g.sy = 1 - u[U::squash];
    g.pop = std::max(u[U::pop], 0.05f);
    g.scale = std::min(g.sx, g.sy) * g.pop;
    g.unstretch = {1 / (g.pop * g.sx), 1 / (g.pop * g.sy), 1 / (g.pop * g.sx)};
    g.head = mul(mul(rotY(u[U::headYaw]), rotZ(u[U::headRoll])), rotX(u[U::headPitch]));
    g.headBound = kNeck + mul(g.head, kHeadCentre - kNeck);
    const float armLength = u[U::armLen] > 0 ? u[U::armLen] : 0.56f;
    for (int i = 0; i < 2; ++i) {
        const float s = i == 0 ? -1.0f : 1.0f;
        const float flop = i == 0 ? u[U::earL] : u[U::earR];
        g.ear[i] = mul(rotZ(-s * (0.30f + flop)), rotX(-0.12f));
        const float raise = i == 0 ? u[U::armL] : u[U::armR];
        const float up = smoothstep(1.2f, 1.9f, raise);
        const float forward = (i == 0 ? u[U::armFL] : u[U::armFR]) + 0.5f * up;
        const float reach = armLength + 0.13f * up;
        const V dir = mul(mul(rotX(-forward), rotZ(s * raise)), normalize(V{0.3f * s, -1, 0.3f}));
        const V shoulder{0.58f * s, 1.3f, 0.08f};
        g.arm[i].set(shoulder, shoulder + dir * reach, 0.19f, 0.215f);
        const float swing = i == 0 ? u[U::legL] : u[U::legR];
        g.leg[i] = rotX(-swing);
        const V legDir = mul(g.leg[i], V{0, -1, 0});
        const V hip{0.33f * s, 0.64f, 0.05f};
        const V ankle = hip + legDir * 0.4f;
        g.legCone[i].set(hip, ankle, 0.24f, 0.235f);
        g.footCentre[i] = ankle + mul(g.leg[i], V{0, -0.07f, 0.09f});
        g.armMid[i] = g.arm[i].a + g.arm[i].ba * 0.5f;
        g.armReach[i] = length(g.arm[i].ba) * 0.5f + 0.215f + 1e-4f;
        g.legMid[i] = hip + (ankle - hip) * 0.5f;
        g.legReach[i] = length(ankle - hip) * 0.5f + 0.24f + 1e-4f;
        const V earBase{0.58f * s, 0.5f, -0.1f};
        g.earCentre[i] = earBase + mul(g.ear[i], V{0.62f * s, 0.86f, -0.1f} - earBase);
        g.headParts[i] = {length(V{0.5f, -0.25f, 0.33f}) + 1e-4f, 0.47f, 0.4f};
        g.headParts[2 + i] = {length(g.earCentre[i]) + 1e-4f, 0.33f, 0.19f};
    }
    const float shut = std::max(u[U::happy], u[U::sleepy]);
    g.open = clamp01(u[U::eyeOpen] * (1 - shut));
    g.eyesShown = g.open > 0.04f;
    g.laptop = u[U::work] > 0.5f;
    g.runX = u[U::runX];
    g.headParts[4] = {length(V{0, -0.37f, 0.71f}) + 1e-4f, 0.34f, 0.25f};
    g.eyeMax = std::max(0.19f, 0.2f * g.open);
    g.eyeMin = std::min(0.125f, 0.2f * g.open);
    g.lapBase = V{g.runX, 0.62f, 0.98f};
    g.lapBaseReach = length(V{0.6f, 0.026f, 0.34f}) + 1e-4f;
    g.lapLid = V{g.runX, 0, 0} + kLidHinge + kLidUp * 0.31f;
    g.lapLidReach = length(V{0.6f, 0.31f, 0.016f}) + 1e-4f;

    const V target{u[U::targetX], u[U::targetY], 0};
    const float yaw = u[U::yaw], pitch = u[U::pitch];
    g.eye = target + V{std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)} * u[U::dist];
    g.F = normalize(target - g.eye);
    g.R = normalize(cross(g.F, V{0, 1, 0}));
    g.Up = cross(g.R, g.F);

    // Spheres that hold every surface: the head's and the rest's, made in the body frame and
    // carried to the world, and the laptop's two slabs. A chain of smooth minima can move the
    // surface out by at most the sum of their widths over four (0.36), hits count a little
    // before the surface (0.01).
    {
        const auto toWorld = [&](V c) { return mul(g.body, V{c.x * g.sx, c.y * g.sy, c.z * g.sx} * g.pop) + g.bodyPos; };
        const float stretch = g.pop * std::max(g.sx, g.sy);
        constexpr float kBlend = 0.36f + 0.01f;
        float head = 1.0f;
        for (const Rig::HeadPart& part : g.headParts)
            head = std::max(head, part.offset + part.rmax);
        head = std::max({head, kEyeOffset + g.eyeMax, kNoseOffset + 0.135f});
        const V centre{0, 0.9f, 0};
        const auto reach = [&](V at, float radius) { return length(at - centre) + radius; };
        float rest = std::max({reach({0, 0.92f, 0}, 0.78f), reach({0, 1.28f, -0.03f}, 0.64f),
                               reach({0, 0.66f, -0.63f}, 0.15f)});
        for (int i = 0; i < 2; ++i) {
            rest = std::max({rest, reach(g.arm[i].a, 0.215f), reach(g.arm[i].a + g.arm[i].ba, 0.215f),
                             reach(g.legCone[i].a, 0.24f), reach(g.legCone[i].a + g.legCone[i].ba, 0.24f),
                             reach(g.footCentre[i], 0.3f)});
        }
        g.boundCentre[0] = toWorld(g.headBound);
        g.boundRadius[0] = (head + kBlend) * stretch * 1.001f;
        g.boundCentre[1] = toWorld(centre);
        g.boundRadius[1] = (rest + kBlend) * stretch * 1.001f;
        g.bounds = 2;
        if (g.laptop) {
            g.boundCentre[2] = g.lapBase;
            g.boundRadius[2] = g.lapBaseReach + 0.01f;
            g.boundCentre[3] = g.lapLid;
            g.boundRadius[3] = g.lapLidReach + 0.01f;
            g.bounds = 4;
        }
        for (int i = 0; i < g.bounds; ++i)
            g.far = std::max(g.far, length(g.eye - g.boundCentre[i]) + g.boundRadius[i]);
    }
    const auto cam = [&](float r, float v, float f) { return normalize(g.R * r + g.Up * v + g.F * f); };
    g.key = cam(-0.62f, 0.72f, -0.55f);
    g.fill = cam(0.85f, 0.15f, -0.5f);
    g.rimL = cam(-0.8f, 0.35f, 0.75f);
    g.rimR = cam(0.8f, 0.45f, 0.75f);
    g.catchA = cam(0.32f, 0.42f, -0.85f);
    g.catchB = cam(-0.28f, -0.2f, -0.9f);
    g.tint = {u[U::tintR], u[U::tintG], u[U::tintB]};
    m_rig = std::move(rig);
}

PandaKernel::~PandaKernel() = default;

namespace {
std::atomic<bool> wideAllowed{true};
} // namespace

void PandaKernel::setWideLanes(bool allowed) { wideAllowed = allowed; }

bool PandaKernel::wideLanes() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && wideAllowed;
}

V PandaKernel::Rig::direction(float px, float py) const {
    const float sx = (px * 2 - W) / H;
    const float sy = -(py * 2 - H) / H;
    return normalize(R * sx + Up * sy + F * u[U::focal]);
}

bool PandaKernel::Rig::aim(float px, float py, Ray* ray) const {
    ray->dir = direction(px, py);
    ray->hit = false;
    // From the first sphere around a part it enters to the last it leaves.
    bool any = false;
    for (int i = 0; i < bounds; ++i) {
        const V oc = eye - boundCentre[i];
        const float b = dot(oc, ray->dir);
        const float c = dot(oc, oc) - boundRadius[i] * boundRadius[i];
        float disc = b * b - c;
        if (disc < 0)
            continue;
        disc = std::sqrt(disc);
        const float exit = -b + disc;
        if (exit < 0)
            continue;
        const float entry = std::max(-b - disc, 0.0f);
        ray->depth = any ? std::min(ray->depth, entry) : entry;
        ray->exit = any ? std::max(ray->exit, exit) : exit;
        any = true;
    }
    return any;
}

// How much a march stretches its steps while it safely can.

void PandaKernel::Rig::surfaceOf(const Ray& ray, Shading* out, const V* normal) const {
    const float aa = (2 / H) * ray.depth / u[U::focal];
    surface(eye + ray.dir * ray.depth, ray.dir, aa, out, normal);
}

V PandaKernel::Rig::colourOf(const Shading& at, float occ, float sh) const {
    const V shaded = lit(at, occ, sh) * 0.9f;
    const auto aces = [](float v) { return clamp01(v * (2.51f * v + 0.03f) / (v * (2.43f * v + 0.59f) + 0.14f)); };
    return {aces(shaded.x), aces(shaded.y), aces(shaded.z)};
}

// A ray through a pixel's centre.
struct PandaKernel::Centre {
    bool hit = false;
    bool fine = false;
    // How deep every sub-sample ray of the pixel is known to meet nothing.
    float clear = 0;
    V colour; // tone-mapped
    V shown;  // as it would be stored, 0…1
    Light light;
};

namespace {

inline float gammaOf(float v) { return std::pow(std::max(v, 0.0f), 1 / 2.2f); }

// Neighbouring centres this close in stored colour (about 20 of 255) mean the surface is
// smooth there: the centre stands for all the pixel's sub-samples.
constexpr float kSmooth = 0.08f;

inline bool drawnAt(const PandaKernel::Rig& g, int x, int y) {
    const float px = float(x) + g.u[U::ox], py = float(y) + g.u[U::oy];
    return !(px >= g.W || py >= g.H || px < 0 || py < 0);
}

inline std::uint8_t byteOf(float v) { return std::uint8_t(std::lround((std::isfinite(v) ? clamp01(v) : 0.0f) * 255.0f)); }

} // namespace

void PandaKernel::traceCentres(Centre* grid, int width, int top, int from, int to) const {
    const Rig& g = *m_rig;
    std::vector<float> blockClear(std::size_t(width + 3) / 4);
    // One row's hits, waiting for their light.
    const auto columns = std::size_t(width);
    std::vector<Shading> rowAt(columns);
    std::vector<char> rowHit(columns);
    std::vector<float> rowFootprint(columns), rowShadow(columns), rowOcclusion(columns);
    std::vector<int> own;
    for (int y = from; y < to; ++y) {
        // Blocks of 4 × 2 pixels first: one cone each says how deep all their rays are clear.
        // Blocks pair rows 2m and 2m + 1 whatever rows this call covers, so that frames do not
        // depend on how rows are shared out.
        if (y % 2 == 0 || y == from) {
            std::fill(blockClear.begin(), blockClear.end(), 0.0f);
            const float by = float(y - y % 2) + g.u[U::oy] + 1;
            for (int b0 = 0; g.useBlocks && b0 < int(blockClear.size()); b0 += g.lanes) {
                V dirs[8];
                const int blocks = std::min(g.lanes, int(blockClear.size()) - b0);
                for (int b = 0; b < blocks; ++b)
                    dirs[b] = g.direction(float((b0 + b) * 4 + 2) + g.u[U::ox], by);
                g.cone(dirs, blocks, g.blockSpread, nullptr, &blockClear[std::size_t(b0)]);
            }
        }
        // Neighbouring centres march together, a lane each.
        for (int x0 = 0; x0 < width; x0 += g.lanes) {
            const int count = std::min(g.lanes, width - x0);
            Ray rays[8];
            Ray* lanes[8] = {};
            for (int i = 0; i < count; ++i) {
                const int x = x0 + i;
                grid[std::size_t(y - top) * std::size_t(width) + std::size_t(x)] = Centre();
                if (drawnAt(g, x, y) && g.aim(float(x) + g.u[U::ox] + 0.5f, float(y) + g.u[U::oy] + 0.5f, &rays[i])) {
                    rays[i].depth = std::max(rays[i].depth, blockClear[std::size_t((x0 + i) / 4)]);
                    if (rays[i].depth <= rays[i].exit)
                        lanes[i] = &rays[i];
                }
            }
            float clear[8];
            g.march(lanes, count, g.useClear ? clear : nullptr);
            if (!g.useClear)
                std::fill(clear, clear + 8, 0.0f);
            for (int i = 0; i < count; ++i)
                grid[std::size_t(y - top) * std::size_t(width) + std::size_t(x0 + i)].clear =
                    std::max(clear[i], g.useClear ? blockClear[std::size_t((x0 + i) / 4)] : 0.0f);
            for (int i = 0; i < count; ++i) {
                const std::size_t x = std::size_t(x0 + i);
                rowHit[x] = lanes[i] && rays[i].hit;
                if (rowHit[x]) {
                    g.surfaceOf(rays[i], &rowAt[x]);
                    rowFootprint[x] = (2 / g.H) * rays[i].depth / g.u[U::focal];
                }
            }
        }
        // Every other centre casts its own soft shadow and finds its occlusion, a lane each;
        // a centre between two that did, on the same smooth surface and in much the same
        // light, takes their mean.
        const auto light = [&](const std::vector<int>& xs) {
            const auto step = std::size_t(g.lanes);
            for (std::size_t l0 = 0; l0 < xs.size(); l0 += step) {
                const int n = int(std::min(step, xs.size() - l0));
                V origins[8];
                float shadow[8];
                for (int l = 0; l < n; ++l) {
                    const Shading& at = rowAt[std::size_t(xs[l0 + std::size_t(l)])];
                    origins[l] = at.p + at.n * 0.004f;
                }
                g.shadows(origins, n, shadow);
                V points[8], normals[8];
                float occlusion[8];
                for (int l = 0; l < n; ++l) {
                    const Shading& at = rowAt[std::size_t(xs[l0 + std::size_t(l)])];
                    points[l] = at.p;
                    normals[l] = at.n;
                }
                g.occlusions(points, normals, n, occlusion);
                for (int l = 0; l < n; ++l) {
                    const std::size_t x = std::size_t(xs[l0 + std::size_t(l)]);
                    rowShadow[x] = shadow[l];
                    rowOcclusion[x] = occlusion[l];
                }
            }
        };
        own.clear();
        for (int x = 0; x < width; x += 2) {
            if (rowHit[std::size_t(x)])
                own.push_back(x);
        }
        light(own);
        own.clear();
        for (int x = 1; x < width; x += 2) {
            const std::size_t at = std::size_t(x);
            if (!rowHit[at])
                continue;
            const bool between = x + 1 < width && rowHit[at - 1] && rowHit[at + 1];
            const auto near = [&](std::size_t other) {
                return length(rowAt[at].p - rowAt[other].p) <= 3 * rowFootprint[at] &&
                       dot(rowAt[at].n, rowAt[other].n) >= 0.9f;
            };
            // Only where the light changes little between them: a shadow's edge is cast anew.
            if (between && near(at - 1) && near(at + 1) && std::abs(rowShadow[at - 1] - rowShadow[at + 1]) < 0.1f &&
                std::abs(rowOcclusion[at - 1] - rowOcclusion[at + 1]) < 0.1f) {
                rowShadow[at] = 0.5f * (rowShadow[at - 1] + rowShadow[at + 1]);
                rowOcclusion[at] = 0.5f * (rowOcclusion[at - 1] + rowOcclusion[at + 1]);
            } else {
                own.push_back(x);
            }
        }
        light(own);
        for (int x = 0; x < width; ++x) {
            const std::size_t at = std::size_t(x);
            if (!rowHit[at])
                continue;
            Centre& c = grid[std::size_t(y - top) * std::size_t(width) + at];
            c.hit = true;
            c.light = {true, rowAt[at].p, rowAt[at].n, rowOcclusion[at], rowShadow[at], rowAt[at].s.clear > 0};
            c.fine = c.light.fine;
            c.colour = g.colourOf(rowAt[at], c.light.occlusion, c.light.shadow);
            c.shown = {gammaOf(c.colour.x), gammaOf(c.colour.y), gammaOf(c.colour.z)};
        }
    }
}

// Only where the centres around a pixel disagree (a silhouette, an eye's glint, a stroke) or
// some miss are all its sub-samples traced; elsewhere the pixel is its centre, or empty.
void PandaKernel::shadePixels(const Centre* grid, int top, int rows, std::uint8_t* rgba, int stride, int width,
                              int from, int to) const {
    const Rig& g = *m_rig;
    const int k = g.k;
    const float ox = g.u[U::ox], oy = g.u[U::oy];
    const float samples = float(k * k);
    const auto centre = [&](int x, int y) -> const Centre* {
        if (x < 0 || x >= width || y < top || y >= top + rows)
            return nullptr;
        return &grid[std::size_t(y - top) * std::size_t(width) + std::size_t(x)];
    };
    // The light at a sub-sample (offX, offY) of pixel (x, y) from the centres around it, when
    // those that hit lie within `reach` of it on a surface facing the same way.
    const auto blend = [&](int x, int y, float offX, float offY, const Shading& at, float reach, float* occlusion,
                           float* shadow) {
        const int sx = offX < 0 ? -1 : 1, sy = offY < 0 ? -1 : 1;
        const Centre* around[4] = {centre(x, y), centre(x + sx, y), centre(x, y + sy), centre(x + sx, y + sy)};
        const float wx = std::abs(offX), wy = std::abs(offY);
        const float weight[4] = {(1 - wx) * (1 - wy), wx * (1 - wy), (1 - wx) * wy, wx * wy};
        // At the outline some centres miss: the ones that hit, if they weigh enough, stand
        // for them.
        float o = 0, s = 0, total = 0;
        for (int i = 0; i < 4; ++i) {
            if (weight[i] == 0 || !around[i] || !around[i]->hit)
                continue;
            const Light& l = around[i]->light;
            if (length(at.p - l.p) > reach || dot(at.n, l.n) < 0.9f)
                return false;
            o += weight[i] * l.occlusion;
            s += weight[i] * l.shadow;
            total += weight[i];
        }
        if (total < 0.3f)
            return false;
        *occlusion = o / total;
        *shadow = s / total;
        return true;
    };
    // The normal at a sub-sample hit `p` blended from the centres around it, when all that
    // count hit within `reach` of it on a smooth matt surface: the four normals agree, and
    // none shows glints, whose highlights want the exact normal.
    const auto smoothNormal = [&](int x, int y, float offX, float offY, V p, float reach, V* normal) {
        const int sx = offX < 0 ? -1 : 1, sy = offY < 0 ? -1 : 1;
        const Centre* around[4] = {centre(x, y), centre(x + sx, y), centre(x, y + sy), centre(x + sx, y + sy)};
        const float wx = std::abs(offX), wy = std::abs(offY);
        const float weight[4] = {(1 - wx) * (1 - wy), wx * (1 - wy), (1 - wx) * wy, wx * wy};
        V sum;
        const Centre* first = nullptr;
        for (int i = 0; i < 4; ++i) {
            if (weight[i] == 0)
                continue;
            const Centre* c = around[i];
            if (!c || !c->hit || c->fine || length(p - c->light.p) > reach)
                return false;
            if (!first)
                first = c;
            else if (dot(c->light.n, first->light.n) < 0.98f)
                return false;
            sum = sum + c->light.n * weight[i];
        }
        if (!first)
            return false;
        *normal = normalize(sum);
        return true;
    };
    std::vector<int> edges;
    std::vector<bool> edgeMisses;
    for (int y = from; y < to; ++y) {
        std::uint8_t* row = rgba + std::ptrdiff_t(y) * stride;
        edges.clear();
        edgeMisses.clear();
        for (int x = 0; x < width; ++x) {
            if (!drawnAt(g, x, y))
                continue;
            std::uint8_t* out = row + std::ptrdiff_t(x) * 4;
            const Centre& mine = *centre(x, y);
            // The pixel and the four beside it: an edge between two centres runs through both.
            int hits = 0, misses = 0;
            bool smooth = true;
            for (const auto& [dx, dy] : {std::pair{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
                const Centre* n = centre(x + dx, y + dy);
                if (!n || !n->hit) {
                    ++misses;
                    continue;
                }
                ++hits;
                if (n->fine || (mine.hit && (std::abs(n->shown.x - mine.shown.x) > kSmooth ||
                                             std::abs(n->shown.y - mine.shown.y) > kSmooth ||
                                             std::abs(n->shown.z - mine.shown.z) > kSmooth)))
                    smooth = false;
            }
            if (hits == 0) {
                out[0] = out[1] = out[2] = out[3] = 0;
                continue;
            }
            if (misses == 0 && smooth) {
                out[0] = byteOf(mine.shown.x);
                out[1] = byteOf(mine.shown.y);
                out[2] = byteOf(mine.shown.z);
                out[3] = 255;
                continue;
            }
            edges.push_back(x);
            edgeMisses.push_back(misses > 0);
        }
        // The pixels left need sub-samples. A cone around each centre ray, a lane each,
        // says how deep all of the pixel's sub-sample rays are clear.
        std::vector<float> edgeClear(edges.size(), 0.0f);
        const auto step = std::size_t(g.lanes);
        for (std::size_t e0 = 0; g.useClear && e0 < edges.size(); e0 += step) {
            const int n = int(std::min(step, edges.size() - e0));
            V dirs[8];
            float start[8];
            for (int e = 0; e < n; ++e) {
                const int x = edges[e0 + std::size_t(e)];
                dirs[e] = g.direction(float(x) + ox + 0.5f, float(y) + oy + 0.5f);
                start[e] = centre(x, y)->clear;
            }
            g.cone(dirs, n, g.spread, start, &edgeClear[e0]);
        }
        // Where a centre around misses, some sub-samples pass the mascot by: a cone from the
        // far end back toward the eye says from which depth on they meet nothing more.
        std::vector<float> edgeEnd(edges.size(), g.far);
        std::vector<std::size_t> passing;
        for (std::size_t e = 0; g.useClear && e < edges.size(); ++e) {
            if (edgeMisses[e])
                passing.push_back(e);
        }
        for (std::size_t p0 = 0; p0 < passing.size(); p0 += step) {
            const int n = int(std::min(step, passing.size() - p0));
            V dirs[8];
            float start[8], end[8];
            for (int e = 0; e < n; ++e) {
                const std::size_t at = passing[p0 + std::size_t(e)];
                dirs[e] = g.direction(float(edges[at]) + ox + 0.5f, float(y) + oy + 0.5f);
                start[e] = std::max(centre(edges[at], y)->clear, edgeClear[at]);
            }
            g.coneBack(dirs, n, g.spread, start, end);
            for (int e = 0; e < n; ++e)
                edgeEnd[passing[p0 + std::size_t(e)]] = end[e];
        }
        for (std::size_t e = 0; e < edges.size(); ++e) {
            const int x = edges[e];
            std::uint8_t* out = row + std::ptrdiff_t(x) * 4;
            const Centre& mine = *centre(x, y);
            const float clear = std::max(mine.clear, edgeClear[e]);
            // Every sub-sample's ray is marched first, a lane each; shading then goes in
            // order, so that the light is shared as it would be one by one.
            Ray rays[64];
            Ray* lanes[64] = {};
            int count = 0;
            for (int j = 0; j < k; ++j) {
                for (int i = 0; i < k; ++i, ++count) {
                    const float offX = (float(i) + 0.5f) / float(k) - 0.5f;
                    const float offY = (float(j) + 0.5f) / float(k) - 0.5f;
                    if (offX == 0 && offY == 0)
                        continue;
                    Ray& ray = rays[count];
                    if (g.aim(float(x) + ox + 0.5f + offX, float(y) + oy + 0.5f + offY, &ray)) {
                        ray.depth = std::max(ray.depth, clear);
                        ray.exit = std::min(ray.exit, edgeEnd[e]);
                        if (ray.depth <= ray.exit)
                            lanes[count] = &ray;
                    }
                }
            }
            // Packets of live rays, a lane each.
            Ray* packet[8];
            int inPacket = 0;
            for (int i = 0; i <= count; ++i) {
                if (i < count && lanes[i])
                    packet[inPacket++] = lanes[i];
                if (inPacket == g.lanes || (i == count && inPacket > 0)) {
                    g.march(packet, inPacket);
                    inPacket = 0;
                }
            }
            // A sub-sample on the same smooth surface as the four centres around it takes their
            // light, weighed by how near it lies to each. Others near the last lit hit (at
            // first the centre's) share its light: which they are depends only on where they
            // hit, so the lights they need are found first, in order, and then taken a lane
            // each.
            Shading at[64];
            int lightOf[64];
            float blendedOcclusion[64], blendedShadow[64];
            Light lights[65];
            lights[0] = mine.light;
            int known = 1;
            for (int index = 0; index < count; ++index) {
                if (!lanes[index] || !rays[index].hit)
                    continue;
                const float offX = (float(index % k) + 0.5f) / float(k) - 0.5f;
                const float offY = (float(index / k) + 0.5f) / float(k) - 0.5f;
                // Neighbouring centres lie about a footprint apart on a surface facing the eye.
                const float footprint = (2 / g.H) * rays[index].depth / g.u[U::focal];
                V smooth;
                const bool blended = smoothNormal(x, y, offX, offY, g.eye + rays[index].dir * rays[index].depth,
                                                  3 * footprint, &smooth);
                g.surfaceOf(rays[index], &at[index], blended ? &smooth : nullptr);
                if (blend(x, y, offX, offY, at[index], 3 * footprint, &blendedOcclusion[index],
                          &blendedShadow[index])) {
                    lightOf[index] = -1;
                    continue;
                }
                const Light& last = lights[known - 1];
                if (!last.known || length(at[index].p - last.p) > 0.02f || dot(at[index].n, last.n) < 0.96f) {
                    Light& fresh = lights[known++];
                    fresh.known = true;
                    fresh.p = at[index].p;
                    fresh.n = at[index].n;
                }
                lightOf[index] = known - 1;
            }
            for (int first = 1; first < known; first += g.lanes) {
                const int n = std::min(g.lanes, known - first);
                V origins[8], points[8], normals[8];
                float shadow[8], occlusion[8];
                for (int l = 0; l < n; ++l) {
                    const Light& fresh = lights[first + l];
                    points[l] = fresh.p;
                    normals[l] = fresh.n;
                    origins[l] = fresh.p + fresh.n * 0.004f;
                }
                g.shadows(origins, n, shadow);
                g.occlusions(points, normals, n, occlusion);
                for (int l = 0; l < n; ++l) {
                    lights[first + l].shadow = shadow[l];
                    lights[first + l].occlusion = occlusion[l];
                }
            }
            V sum;
            int covered = 0;
            for (int index = 0; index < count; ++index) {
                const int i = index % k, j = index / k;
                const float offX = (float(i) + 0.5f) / float(k) - 0.5f;
                const float offY = (float(j) + 0.5f) / float(k) - 0.5f;
                V colour;
                bool hit;
                if (offX == 0 && offY == 0) {
                    hit = mine.hit;
                    colour = mine.colour;
                } else {
                    hit = lanes[index] && rays[index].hit;
                    if (hit && lightOf[index] < 0) {
                        colour = g.colourOf(at[index], blendedOcclusion[index], blendedShadow[index]);
                    } else if (hit) {
                        const Light& light = lights[lightOf[index]];
                        colour = g.colourOf(at[index], light.occlusion, light.shadow);
                    }
                }
                if (hit) {
                    sum = sum + colour;
                    ++covered;
                }
            }
            const std::uint8_t a = byteOf(float(covered) / samples);
            // Colour stays within coverage, as premultiplied pixels must.
            const auto channel = [&](float v) { return std::min(byteOf(gammaOf(v / samples)), a); };
            out[0] = channel(sum.x);
            out[1] = channel(sum.y);
            out[2] = channel(sum.z);
            out[3] = a;
        }
    }
}

void PandaKernel::render(std::uint8_t* rgba, int stride, int width, int from, int to) const {
    if (width <= 0 || from >= to)
        return;
    // The centres of these rows and of one more on each side.
    const int top = std::max(from - 1, 0);
    const int rows = to + 1 - top;
    std::vector<Centre> grid(std::size_t(rows) * std::size_t(width));
    traceCentres(grid.data(), width, top, top, top + rows);
    shadePixels(grid.data(), top, rows, rgba, stride, width, from, to);
}

void PandaKernel::begin(int width, int height) {
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
    m_grid = std::make_unique<Centre[]>(std::size_t(m_width) * std::size_t(m_height));
}

void PandaKernel::centres(int from, int to) const {
    traceCentres(m_grid.get(), m_width, 0, std::max(from, 0), std::min(to, m_height));
}

void PandaKernel::pixels(std::uint8_t* rgba, int stride, int from, int to) const {
    shadePixels(m_grid.get(), 0, m_height, rgba, stride, m_width, std::max(from, 0), std::min(to, m_height));
}

} // namespace pelmora
