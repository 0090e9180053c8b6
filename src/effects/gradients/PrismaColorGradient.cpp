// The gradient model: keys, definitions, change notification, sampling and noise.
#include "PrismaColorGradient.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

// Computes a * b / c rounded half away from zero (3.5 gives 4, -3.5 gives -4) and saturated to 32
// bits. Floating point keeps a large product from overflowing; a zero divisor gives 0.
int32_t PrismaMulDiv(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return 0;
  const long double q = static_cast<long double>(a) * static_cast<long double>(b) / static_cast<long double>(c);
  const long double r = q < 0 ? -std::floor(-q + 0.5L) : std::floor(q + 0.5L);
  return static_cast<int32_t>(std::clamp<long double>(r, INT32_MIN, INT32_MAX));
}

std::string PrismaCutName(const std::string& Name, int32_t Max) {
  size_t i = 0;
  // Max counts UTF-8 characters, not bytes: each round takes a lead byte and then its continuation
  // bytes (10xxxxxx), so a character is never split. A Max of 0 or less gives an empty name.
  for (int32_t n = 0; i < Name.size() && n < Max; ++n) {
    ++i;
    while (i < Name.size() && (static_cast<uint8_t>(Name[i]) & 0xC0) == 0x80) ++i;
  }
  return Name.substr(0, i);
}

std::string PrismaFileTitle(const std::string& FileName) { return std::filesystem::path(FileName).stem().string(); }

namespace {

// Key colours may be system colours; the tables hold plain RGB.
uint32_t KeyRGB(TColor c) { return static_cast<uint32_t>(ColorToRGB(c)) & 0xFFFFFFu; }

// The cubic ease between two keys with flat ends, pulled back toward the straight line by
// (255 - Smoothness).
int64_t Smooth(int64_t y1, int64_t y2, int64_t s, int32_t Smoothness) {
  const int64_t a = 2 * (y1 - y2), b = 3 * (y2 - y1);
  int64_t r = y1 + ((((a * s / 256) + b) * s / 256) * s / 256);
  if (Smoothness < 255) r = r + (255 - Smoothness) * ((y1 + (y2 - y1) * s / 255) - r) / 255;
  return r;
}

// Hue, saturation, brightness of two keys with a grey taking its neighbour's hue, and the signed
// hue step from left to right (half a turn goes backwards).
struct THSBPair {
  int32_t h1, s1, b1, h2, s2, b2, d;
};
THSBPair HSBPair(uint32_t c1, uint32_t c2) {
  THSBPair p{};
  ColorToHSB(c1, p.h1, p.s1, p.b1);
  ColorToHSB(c2, p.h2, p.s2, p.b2);
  // A grey has no hue of its own, so borrowing the neighbour's keeps the blend from passing
  // through unrelated hues. With two greys both hues become equal and the step is 0.
  if (p.s1 == 0)
    p.h1 = p.h2;
  else if (p.s2 == 0)
    p.h2 = p.h1;
  // Hue is circular over 65536, and the shorter way round is taken: 60000 to 5000 steps +10536
  // across the wrap, 5000 to 60000 steps -10536. Callers must mask h1 plus the step back to 16
  // bits.
  p.d = (p.h2 - p.h1) & 65535;
  if (p.d > 32767) p.d = -((p.h1 - p.h2) & 65535);
  return p;
}

// Unsigned arithmetic wraps modulo 2^32, so the same input gives the same noise on each run;
// changing a constant changes the look of saved gradients that use noise.
uint32_t Hash(uint32_t x) { return x * (x * x * 15731u + 789221u) + 1376312589u; }

// Cubic through four samples, moving from y1 at t = 0 toward y2 at t = 256. It can overshoot:
// samples 0, 100, 100, 0 give 125 at t = 128, which is why Generate clamps its sums.
int64_t Interp4(int64_t y0, int64_t y1, int64_t y2, int64_t y3, int64_t t) {
  const int64_t P = (y3 - y2) - (y0 - y1), Q = (y0 - y1) - P, R = y2 - y0;
  return y1 + ((((P * t / 256) + Q) * t / 256 + R) * t / 256);
}

}  // namespace

// ------------------------------------------------------------------ noise

int32_t PrismaNoiseOctaves(int32_t Length, int32_t Frequency) {
  // Counts the octaves above the base one: Length 256 at Frequency 2 gives log2(128) = 7, less 2,
  // so 5. Short arrays get 0, leaving the base octave alone.
  if (Length <= 0 || Frequency <= 0) return 0;
  const double lg = std::log2(static_cast<double>(Length) / Frequency);
  // Octaves past 30 would shift the positions out of 64 bits; their cells are below one entry.
  return std::clamp(static_cast<int32_t>(std::nearbyint(lg)) - 2, 0, 30);
}

// Restores the defaults without calling Changed, so no one is notified.
void TPrismaColorGradientNoise::Clear() {
  FStrength = 0;
  FFrequency = 2;
  FRoughness = 128;
  FRandomKey = 0;
}

void TPrismaColorGradientNoise::Changed() {
  if (FOwner) FOwner->Update(pgcNoise);
}

// Asked of the gradient on each call, not stored, so a change of its flag holds for the next
// sampling. Noise without an owner counts as not seamless.
bool TPrismaColorGradientNoise::Seamless() const { return FOwner && FOwner->Owner() && FOwner->Owner()->Seamless(); }

// The value is brought into range before the comparison, so an out-of-range input that ends up at
// the current value raises no change.
#define PRISMA_SETTER(Cls, Name, Field, Expr)  \
  void Cls::Set##Name(int32_t Value) {         \
    const int32_t v = (Expr);                  \
    if (v == Field) return;                    \
    Field = v;                                 \
    Changed();                                 \
  }
// Strength, Frequency, Roughness and HueRange stop at their limits, while RandomKey and HueAvg
// wrap: a key of -1 becomes 999999 and a hue of 65536 becomes 0. HueRange may reach 65536, a whole
// turn.
PRISMA_SETTER(TPrismaColorGradientNoise, Strength, FStrength, std::clamp(Value, 0, 255))
PRISMA_SETTER(TPrismaColorGradientNoise, Frequency, FFrequency, std::clamp(Value, 1, 10))
PRISMA_SETTER(TPrismaColorGradientNoise, Roughness, FRoughness, std::clamp(Value, 0, 255))
PRISMA_SETTER(TPrismaColorGradientNoise, RandomKey, FRandomKey, ((Value % 1000000) + 1000000) % 1000000)
PRISMA_SETTER(TPrismaColorGradientColorNoise, HueAvg, FHueAvg, Value & 65535)
PRISMA_SETTER(TPrismaColorGradientColorNoise, HueRange, FHueRange, std::clamp(Value, 0, 65536))
#undef PRISMA_SETTER

void TPrismaColorGradientNoise::Generate(TPrismaNoiseArray& A, int32_t c, int32_t Iterations) const {
  // Fills A, whose size sets the entry count, with the noise of channel c in 0..65280. A base
  // octave is summed with finer, weaker ones around zero, then shifted up. Equal settings and key
  // give equal noise.
  const int64_t L = static_cast<int64_t>(A.size());
  if (L == 0) return;
  // With n at most 65536, F at most 10 and at most 30 extra octaves, the shifted positions below
  // stay within 64 bits.
  const int64_t n = std::clamp(Iterations, 1, 65536);
  // Values read from files bypass the setters: generate within the setters' ranges.
  const int64_t F = std::clamp(FFrequency, 1, 10);
  const int32_t roughness = std::clamp(FRoughness, 0, 255);
  const bool seamless = Seamless();
  // Pseudo-random height of cell k in octave o, from -32768 to 32767. The factor 17 sets the
  // channels' seeds apart, so red, green and blue don't move together.
  auto N = [&](int32_t o, int64_t k) {
    const uint32_t x = (static_cast<uint32_t>(FRandomKey) + 17u * static_cast<uint32_t>(c) + static_cast<uint32_t>(o)) * 11u +
                       static_cast<uint32_t>(k);
    return static_cast<int64_t>(Hash(x) & 65535u) - 32768;
  };
  // The remainder of a negative number is negative in C++; adding m mends that, so cell -1 of 2
  // becomes cell 1.
  auto wrapIdx = [](int64_t k, int64_t m) { return ((k % m) + m) % m; };
  // One octave: position u in 1/256 cells advancing by Adv (+ spread remainder), wrapping at Wrap.
  auto octave = [&](int64_t Adv, int64_t Rem, int64_t Wrap, const std::function<int64_t(int64_t)>& Sample) {
    int64_t u = 0, acc = 0;
    for (int64_t i = 0; i < L; ++i) {
      // The upper bits of u name the cell and the low 8 bits the place in it. Sampling reaches one
      // cell back and two ahead, so a seamless Sample must wrap its index.
      const int64_t v = u / 256;
      A[static_cast<size_t>(i)] += static_cast<int32_t>(
          Interp4(Sample(v - 1), Sample(v), Sample(v + 1), Sample(v + 2), u & 255));
      u += Adv;
      // Spreads the division remainder over the entries so that the total advance is exact. With a
      // base of 512 and 200 entries, Adv is 2 and Rem 112: 400 steps plus 112 extra ones make 512,
      // with no drift at the join.
      acc += Rem;
      if (acc >= L) {
        acc -= L;
        ++u;
      }
      while (u >= Wrap) u -= Wrap;
    }
  };
  std::fill(A.begin(), A.end(), 0);
  const int64_t base = n * F * 256;
  // Each iteration crosses F cells and then starts again at cell 0. Only when seamless do the
  // samples near the end come from the first cells, which closes the join smoothly.
  octave(base / L, base % L, F * 256, [&](int64_t k) { return N(0, seamless ? wrapIdx(k, F) : k); });
  if (roughness > 0) {
    const int32_t last = PrismaNoiseOctaves(static_cast<int32_t>(L), static_cast<int32_t>(F));
    for (int32_t o = 1; o <= last; ++o) {
      // The weight falls by roughness / 256 per octave while the cell count doubles: a roughness
      // of 128 weighs octave 1 with 128 of 256 and octave 2 with 64.
      const int64_t amp = static_cast<int64_t>(std::nearbyint(256.0 * std::pow(roughness / 256.0, o)));
      const int64_t adv = (n * F) << (o + 8);
      octave(adv / L, adv % L, (F * 256) << o, [&](int64_t k) {
        return seamless ? amp * N(0, wrapIdx(k, F << o)) / 256 : amp * N(o, k) / 256;
      });
    }
  }
  // Lifts the sum from around zero to around 32768. The top of 65280 is 255 * 256, so the high
  // byte tops out at 255.
  for (int32_t& v : A) v = std::clamp(v + 32768, 0, 65280);
}

void TPrismaColorGradientColorNoise::Clear() {
  TPrismaColorGradientNoise::Clear();
  FRedMin = FGreenMin = FBlueMin = 0;
  FRedMax = FGreenMax = FBlueMax = 255;
  FHueAvg = 0;
  FHueRange = 65536;
  FSaturationMin = FBrightnessMin = 0;
  FSaturationMax = FBrightnessMax = 65536;
}

// Copies the fields past the setters, so values outside the setters' ranges are carried over as
// they are. The owner stays as it was, and one change is raised at the end.
void TPrismaColorGradientColorNoise::Assign(const TPrismaColorGradientColorNoise& S) {
  FStrength = S.FStrength;
  FFrequency = S.FFrequency;
  FRoughness = S.FRoughness;
  FRandomKey = S.FRandomKey;
  FRedMin = S.FRedMin;
  FRedMax = S.FRedMax;
  FGreenMin = S.FGreenMin;
  FGreenMax = S.FGreenMax;
  FBlueMin = S.FBlueMin;
  FBlueMax = S.FBlueMax;
  FHueAvg = S.FHueAvg;
  FHueRange = S.FHueRange;
  FSaturationMin = S.FSaturationMin;
  FSaturationMax = S.FSaturationMax;
  FBrightnessMin = S.FBrightnessMin;
  FBrightnessMax = S.FBrightnessMax;
  Changed();
}

// Keeps Min <= Max by pushing the other bound along: with 0..100, a Min of 150 makes both 150. Hi
// is the top of the component's scale.
void TPrismaColorGradientColorNoise::SetMin(int32_t& Min, int32_t& Max, int32_t V, int32_t Hi) {
  V = std::clamp(V, 0, Hi);
  if (V == Min) return;
  Min = V;
  if (Max < Min) Max = Min;
  Changed();
}

// The counterpart of SetMin: with 100..200, a Max of 50 pulls both down to 50.
void TPrismaColorGradientColorNoise::SetMax(int32_t& Min, int32_t& Max, int32_t V, int32_t Hi) {
  V = std::clamp(V, 0, Hi);
  if (V == Max) return;
  Max = V;
  if (Min > Max) Min = Max;
  Changed();
}

void TPrismaColorGradientColorNoise::ApplyRGB(TPrismaColorArray& C, TPrismaColorGradientOptions Options,
                                              int32_t Iterations, bool Swap) const {
  const size_t L = C.size();
  if (L == 0) return;
  TPrismaNoiseArray n0(L), n1(L), n2(L);
  Generate(n0, 0, Iterations);
  Generate(n1, 1, Iterations);
  Generate(n2, 2, Iterations);
  // Swap tells the byte order of the entries in C: red in bits 16-23 when set, in the low byte
  // otherwise. Green is in the middle either way.
  const int32_t redShift = Swap ? 16 : 0, blueShift = Swap ? 0 : 16;
  // Moves one byte of e toward a target within mn..mx by FStrength / 255. For a byte of 100, noise
  // 32768 and limits 0..255 the target is 127; a strength of 51 then gives 105.
  auto move = [&](uint32_t& e, int32_t shift, int64_t noise, int64_t mn, int64_t mx) {
    const int64_t b = (e >> shift) & 255;
    const int64_t target = noise * (mx - mn) / 65536 + mn;
    const int64_t nb = b + (target - b) * FStrength / 255;
    e = (e & ~(255u << shift)) | ((static_cast<uint32_t>(nb) & 255u) << shift);
  };
  for (size_t i = 0; i < L; ++i) {
    // Interpolate mirrors the element order for pgoReverse, so the noise is mirrored too and stays
    // with the same colours.
    const size_t j = (Options & pgoReverse) ? L - 1 - i : i;
    move(C[i], redShift, n2[j], FRedMin, FRedMax);
    move(C[i], 8, n1[j], FGreenMin, FGreenMax);
    move(C[i], blueShift, n0[j], FBlueMin, FBlueMax);
  }
}

void TPrismaColorGradientColorNoise::ApplyHSB(TPrismaColorArray& C, TPrismaColorGradientOptions Options,
                                              int32_t Iterations, bool Swap) const {
  const size_t L = C.size();
  if (L == 0) return;
  TPrismaNoiseArray nh(L), ns(L), nb(L);
  Generate(nh, 0, Iterations);
  Generate(ns, 1, Iterations);
  Generate(nb, 2, Iterations);
  // Half ranges, because noise divided by 32768 runs from 0 to just under 2.
  const int64_t hr = FHueRange / 2, sr = (FSaturationMax - FSaturationMin) / 2, br = (FBrightnessMax - FBrightnessMin) / 2;
  for (size_t i = 0; i < L; ++i) {
    const size_t j = (Options & pgoReverse) ? L - 1 - i : i;
    // Noise of 32768 lands on FHueAvg, lower and higher noise up to half the range to either side.
    // The result may be negative; the mask in the conversion below wraps it, so -100 becomes
    // 65436.
    const int64_t hue = FHueAvg - hr + hr * nh[j] / 32768;
    const int64_t sat = FSaturationMin + sr * ns[j] / 32768;
    const int64_t bri = FBrightnessMin + br * nb[j] / 32768;
    uint32_t t = HSBToColor(static_cast<int32_t>(static_cast<uint64_t>(hue) & 65535u), static_cast<int32_t>(sat),
                            static_cast<int32_t>(bri));
    // The target is in bitmap order (red in bits 16-23); the entry keeps its own order.
    if (!Swap) t = SwapRedBlue(t);
    uint32_t& e = C[i];
    for (int32_t shift = 0; shift <= 16; shift += 8) {
      const int64_t b = (e >> shift) & 255, tb = (t >> shift) & 255;
      const int64_t v = b + (tb - b) * FStrength / 255;
      e = (e & ~(255u << shift)) | ((static_cast<uint32_t>(v) & 255u) << shift);
    }
  }
}

void TPrismaColorGradientOpacityNoise::Clear() {
  TPrismaColorGradientNoise::Clear();
  FOpacityMin = 0;
  FOpacityMax = 255;
}

void TPrismaColorGradientOpacityNoise::Assign(const TPrismaColorGradientOpacityNoise& S) {
  FStrength = S.FStrength;
  FFrequency = S.FFrequency;
  FRoughness = S.FRoughness;
  FRandomKey = S.FRandomKey;
  FOpacityMin = S.FOpacityMin;
  FOpacityMax = S.FOpacityMax;
  Changed();
}

// Raises FOpacityMax along with it when needed, so the two bounds don't cross; SetOpacityMax does
// the reverse.
void TPrismaColorGradientOpacityNoise::SetOpacityMin(int32_t V) {
  V = std::clamp(V, 0, 255);
  if (V == FOpacityMin) return;
  FOpacityMin = V;
  if (FOpacityMax < V) FOpacityMax = V;
  Changed();
}

void TPrismaColorGradientOpacityNoise::SetOpacityMax(int32_t V) {
  V = std::clamp(V, 0, 255);
  if (V == FOpacityMax) return;
  FOpacityMax = V;
  if (FOpacityMin > V) FOpacityMin = V;
  Changed();
}

// ------------------------------------------------------------------ keys

void TPrismaGradientKey::Changed(TPrismaColorGradientChanges C) {
  // A key taken out of its list has no owner and can be edited without notifying anyone.
  if (FOwner) FOwner->Update(C);
}

void TPrismaGradientKey::SetPosition(int32_t Value) {
  const int32_t v = std::clamp(Value, 0, 999);
  if (v == FPosition) return;
  FPosition = v;
  // The position flag makes the list sort again. Outside BeginUpdate/EndUpdate this happens before
  // the setter returns, so the key's index may have changed; its address has not.
  Changed(pgcKeyPosition);
}

void TPrismaGradientKey::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  Changed(pgcKeyAttribute);
}

void TPrismaColorKey::SetColor(TColor Value) {
  if (Value == FColor) return;
  FColor = Value;
  Changed(pgcKeyAttribute);
}

// Stores the value unclamped; GetOpacities limits its results to 0..Max instead.
void TPrismaOpacityKey::SetOpacity(int32_t Value) {
  if (Value == FOpacity) return;
  FOpacity = Value;
  Changed(pgcKeyAttribute);
}

std::unique_ptr<TPrismaGradientKey> TPrismaGradientKeyList::NewKey() {
  // FColorKeys fixes the concrete class of the keys made for this list, and the static_casts in
  // Merge, UnifyColorComponents and elsewhere depend on it.
  if (FColorKeys) return std::make_unique<TPrismaColorKey>(this);
  return std::make_unique<TPrismaOpacityKey>(this);
}

bool TPrismaGradientKeyList::Seamless() const { return FOwner && FOwner->Owner() && FOwner->Owner()->Seamless(); }
int32_t TPrismaGradientKeyList::Frequency() const { return FOwner ? FOwner->FFrequency : 1; }

TPrismaGradientKey* TPrismaGradientKeyList::GetKey(int32_t Index) const {
  return Index >= 0 && Index < Count() ? FKeys[static_cast<size_t>(Index)].get() : nullptr;
}

void TPrismaGradientKeyList::SetKey(int32_t Index, const TPrismaGradientKey& Value) {
  TPrismaGradientKey* k = GetKey(Index);
  if (!k) return;
  // Groups the three setters so that the list is sorted once, after all are done. The pointer k
  // stays good through the sort because the list moves only the owning pointers.
  BeginUpdate();
  k->SetPosition(Value.FPosition);
  k->SetEnabled(Value.FEnabled);
  k->SetValue(Value.Value());
  EndUpdate();
}

TPrismaGradientKey* TPrismaGradientKeyList::Add() {
  FKeys.push_back(NewKey());
  TPrismaGradientKey* k = FKeys.back().get();
  // A change of count alone doesn't sort: the new key stays last until a position changes. The
  // list keeps ownership of the returned key.
  Update(pgcKeyCount);
  return k;
}

int32_t TPrismaGradientKeyList::IndexOf(const TPrismaGradientKey* Key) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (FKeys[static_cast<size_t>(i)].get() == Key) return i;
  return -1;
}

std::unique_ptr<TPrismaGradientKey> TPrismaGradientKeyList::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count()) return nullptr;
  std::unique_ptr<TPrismaGradientKey> k = std::move(FKeys[static_cast<size_t>(Index)]);
  FKeys.erase(FKeys.begin() + Index);
  // Ownership passes to the caller, so the link is cut first; later edits of the key no longer
  // reach this list. Ignoring the result destroys the key.
  k->FOwner = nullptr;
  Update(pgcKeyCount);
  return k;
}

// For a key that isn't in the list IndexOf gives -1, and Delete answers that with null.
std::unique_ptr<TPrismaGradientKey> TPrismaGradientKeyList::Remove(TPrismaGradientKey* Key) { return Delete(IndexOf(Key)); }

void TPrismaGradientKeyList::Clear() {
  FKeys.clear();
  Update(pgcKeyCount);
}

void TPrismaGradientKeyList::Assign(const TPrismaGradientKeyList& Source) {
  // Clear would empty the source if it were this list.
  if (&Source == this) return;
  BeginUpdate();
  Clear();
  Merge(Source);
  EndUpdate();
}

void TPrismaGradientKeyList::Merge(const TPrismaGradientKeyList& Source) {
  // Appending to the vector being walked would invalidate the loop's iterators, so merging a list
  // into itself does nothing.
  if (&Source == this) return;
  BeginUpdate();
  for (const auto& s : Source.FKeys) {
    auto k = NewKey();
    k->FPosition = s->FPosition;
    k->FEnabled = s->FEnabled;
    // Between a colour list and an opacity list only position and enabled state carry over; the
    // new key keeps its initial value.
    if (FColorKeys == Source.FColorKeys) {
      if (FColorKeys)
        static_cast<TPrismaColorKey&>(*k).FColor = static_cast<const TPrismaColorKey&>(*s).FColor;
      else
        static_cast<TPrismaOpacityKey&>(*k).FOpacity = static_cast<const TPrismaOpacityKey&>(*s).FOpacity;
    }
    FKeys.push_back(std::move(k));
  }
  // The fields were set past the setters, so the position flag is raised here to sort the merged
  // keys into place.
  Update(pgcKeyCount | pgcKeyPosition);
  EndUpdate();
}

void TPrismaGradientKeyList::Define(const std::vector<int32_t>& Values, int32_t High) {
  BeginUpdate();
  Clear();
  // High is the last index to use, not a count. At -1 or beyond the vector the list is just left
  // empty.
  if (High >= 0 && static_cast<size_t>(High) < Values.size()) {
    for (int32_t i = 0; i <= High; ++i) {
      TPrismaGradientKey* k = Add();
      // Three values land at 0, 500 and 999: the last works out at 1000, and SetPosition cuts it.
      k->SetPosition(High > 0 ? i * 1000 / High : 0);
      k->SetValue(Values[static_cast<size_t>(i)]);
    }
  }
  EndUpdate();
}

void TPrismaGradientKeyList::DistributeEvenly() {
  // A single key goes to the middle. Five keys go to 0, 250, 500, 750 and 999. When seamless, keys
  // sit in the middle of equal slots, four at 125, 375, 625 and 875, so the gap across the join is
  // 250 like the others.
  const int32_t n = Count();
  if (n == 0) return;
  BeginUpdate();
  if (n == 1)
    FKeys[0]->SetPosition(500);
  else
    for (int32_t i = 0; i < n; ++i)
      FKeys[static_cast<size_t>(i)]->SetPosition(Seamless() ? (i * 2000 + 1000) / (2 * n) : i * 1000 / (n - 1));
  EndUpdate();
}

void TPrismaGradientKeyList::Flip() {
  // Defers sorting to EndUpdate, so under a gradient the keys keep their places while the loop
  // walks them. A position of 300 becomes 700, and 0 becomes 999 after the clamp.
  BeginUpdate();
  for (auto& k : FKeys)
    k->SetPosition(static_cast<int32_t>(std::clamp<int64_t>(1000 - static_cast<int64_t>(k->FPosition), 0, 999)));
  EndUpdate();
}

void TPrismaGradientKeyList::Blur(int32_t Intensity) {
  const int32_t n = Count();
  if (n < 2) return;
  // Neighbours are read from this copy, since in the list itself the previous key is already
  // blurred. The copy has no owner, so filling it notifies no one.
  TPrismaGradientKeyList copy(nullptr, FColorKeys);
  copy.Merge(*this);
  if (copy.Count() != n) throw EInvalidOperation(PrismaGradientBlurError);
  const bool seamless = Seamless();
  BeginUpdate();
  for (int32_t i = 0; i < n; ++i) {
    // An end key wraps to the other end when seamless; otherwise it stands in for its missing
    // neighbour.
    const TPrismaGradientKey& prev = *copy.FKeys[static_cast<size_t>(i > 0 ? i - 1 : seamless ? n - 1 : 0)];
    const TPrismaGradientKey& next = *copy.FKeys[static_cast<size_t>(i < n - 1 ? i + 1 : seamless ? 0 : n - 1)];
    TPrismaGradientKey& k = *FKeys[static_cast<size_t>(i)];
    if (FColorKeys) {
      const uint32_t mid = MixColors(static_cast<uint32_t>(prev.Value()), static_cast<uint32_t>(next.Value()), 128);
      k.SetValue(static_cast<int32_t>(MixColors(static_cast<uint32_t>(k.Value()), mid, Intensity)));
    } else {
      const int64_t o = k.Value();
      // Moves toward the neighbours' average by Intensity / 255: an opacity of 200 between two of
      // 100 becomes 180 at an Intensity of 51.
      k.SetValue(static_cast<int32_t>(o + Intensity * ((static_cast<int64_t>(prev.Value()) + next.Value()) / 2 - o) / 255));
    }
  }
  EndUpdate();
}

void TPrismaGradientKeyList::UnifyColorComponents(TColor Color, TPrismaColorComponent Component) {
  if (!FColorKeys) return;
  BeginUpdate();
  int32_t ch, cs, cb;
  ColorToHSB(Color, ch, cs, cb);
  for (auto& key : FKeys) {
    auto& k = static_cast<TPrismaColorKey&>(*key);
    uint32_t c = k.FColor;
    switch (Component) {
      case pccHue:
      case pccSaturation:
      case pccBrightness: {
        int32_t h, s, b;
        ColorToHSB(c, h, s, b);
        if (Component == pccHue) h = ch;
        if (Component == pccSaturation) s = cs;
        if (Component == pccBrightness) b = cb;
        c = HSBToColor(h, s, b);
        break;
      }
      // Key colours hold red in the low byte, then green, then blue, so each mask swaps one byte
      // and keeps the other two.
      case pccRed: c = (c & ~0xFFu) | (Color & 0xFFu); break;
      case pccGreen: c = (c & ~0xFF00u) | (Color & 0xFF00u); break;
      case pccBlue: c = (c & ~0xFF0000u) | (Color & 0xFF0000u); break;
    }
    k.SetColor(c);
  }
  EndUpdate();
}

void TPrismaGradientKeyList::Interpolate(int32_t Size, TPrismaColorGradientOptions Options, int32_t Iterations,
                                         int32_t RateMax, const TPrismaInterpolateEvent& OnInterpolate) const {
  const int32_t count = Count();
  // The callback isn't called for fewer than two keys; GetColors and GetOpacities handle none and
  // one themselves.
  if (Size <= 0 || count < 2) return;
  const int64_t it = std::max(Iterations, 1);
  // Positions are scaled by Size to avoid fractions: e / Size is the place on the 0..999 key
  // scale. Size 4 with one repeat steps e by 1000, giving places 0, 250, 500 and 750. Frequency
  // and Iterations multiply the number of repeats.
  const int64_t Period = static_cast<int64_t>(Size) * 1000, Step = static_cast<int64_t>(Frequency()) * 1000 * it;
  const bool seamless = Seamless();
  const TPrismaGradientKey *left = nullptr, *right = nullptr;
  int64_t lp = 0, rp = 0;
  int32_t li = 0;
  // Starting at a full period makes the first entry run the setup below, as each later repeat
  // does.
  int64_t e = Period;
  for (int32_t i = 0; i < Size; ++i) {
    if (e >= Period) {
      e -= Period;
      const TPrismaGradientKey& k0 = *FKeys[0];
      if (k0.FPosition <= 0) {
        left = &k0;
        lp = k0.FPosition;
        li = 0;
        right = FKeys[1].get();
        rp = right->FPosition;
      } else if (seamless) {
        // Ahead of the first key a seamless gradient blends from the last key, set one period
        // back: keys at 100 and 900 give a left end of -100, so place 0 is halfway between them.
        left = FKeys.back().get();
        lp = static_cast<int64_t>(left->FPosition) - 1000;
        li = -1;
        right = &k0;
        rp = k0.FPosition;
      } else {
        // Otherwise both ends are the first key, and the stretch before it is flat.
        left = &k0;
        lp = 0;
        li = -1;
        right = &k0;
        rp = k0.FPosition;
      }
    }
    const int64_t p = e / Size;
    // Moves on to the segment that holds p, passing several keys at once if they lie close
    // together. This relies on the keys being sorted; li of -1 means the stretch before the first
    // key.
    while (p >= rp && li < count - 1) {
      ++li;
      left = FKeys[static_cast<size_t>(li)].get();
      lp = left->FPosition;
      if (li + 1 < count) {
        right = FKeys[static_cast<size_t>(li + 1)].get();
        rp = right->FPosition;
      } else if (seamless) {
        // Past the last key the first one follows a period later when seamless; otherwise the last
        // key is held. The offset of 1001 lies past the 0..999 scale of p.
        right = FKeys[0].get();
        rp = static_cast<int64_t>(right->FPosition) + 1001;
      } else {
        right = FKeys.back().get();
        rp = 1001;
      }
    }
    const int32_t element = (Options & pgoReverse) ? Size - 1 - i : i;
    // How far p is from left to right, on a scale of 0..RateMax. A segment of no width counts as
    // fully crossed.
    const int32_t rate = rp == lp ? RateMax : std::clamp(PrismaMulDiv(p - lp, RateMax, rp - lp), 0, RateMax);
    OnInterpolate(element, *left, *right, rate);
    e += Step;
  }
}

void TPrismaGradientKeyList::InterpolateLinear(int32_t Size, TPrismaColorGradientOptions Options, int32_t Iterations,
                                               int32_t Max, const TPrismaInterpolateEvent& OnInterpolate) const {
  Interpolate(Size, Options, Iterations, Max, OnInterpolate);
}

void TPrismaGradientKeyList::InterpolateCubic(int32_t Size, TPrismaColorGradientOptions Options, int32_t Iterations,
                                              int32_t, const TPrismaInterpolateEvent& OnInterpolate) const {
  // The maximum passed in is ignored: Smooth takes its rate on a 0..255 scale, whatever range the
  // results have.
  Interpolate(Size, Options, Iterations, 255, OnInterpolate);
}

void TPrismaGradientKeyList::BeginUpdate() {
  if (FOwner)
    FOwner->BeginUpdate();
  else
    ++FUpdateLevel;
}

void TPrismaGradientKeyList::EndUpdate() {
  if (FOwner) {
    FOwner->EndUpdate();
  } else if (--FUpdateLevel <= 0) {
    // Keeps surplus EndUpdate calls from driving the level below zero.
    FUpdateLevel = 0;
    ApplyChanges();
  }
}

void TPrismaGradientKeyList::Update(TPrismaColorGradientChanges Changes) {
  // Recorded here as well as passed up, because ApplyChanges decides by the list's own flags, not
  // the gradient's.
  FUpdateChanges |= Changes;
  if (FOwner)
    FOwner->Update(Changes);
  else if (FUpdateLevel == 0)
    ApplyChanges();
}

void TPrismaGradientKeyList::ApplyChanges() {
  // Stable, so keys at the same position keep their order; that order decides which side of a hard
  // edge each colour is on.
  if (FUpdateChanges & pgcKeyPosition)
    std::stable_sort(FKeys.begin(), FKeys.end(), [](const auto& a, const auto& b) { return a->FPosition < b->FPosition; });
  FUpdateChanges = 0;
}

// ------------------------------------------------------------------ definitions

TPrismaColorGradientDefinition::TPrismaColorGradientDefinition(TPrismaCustomColorGradient* AOwner, bool AColor)
    : FOwner(AOwner), FKeys(std::make_unique<TPrismaGradientKeyList>(this, AColor)) {}

void TPrismaColorGradientDefinition::SetFrequency(int32_t Value) {
  const int32_t v = std::clamp(Value, 1, 10);
  if (v == FFrequency) return;
  FFrequency = v;
  Update(pgcDefinition);
}

void TPrismaColorGradientDefinition::SetSmoothness(int32_t Value) {
  const int32_t v = std::clamp(Value, 0, 255);
  if (v == FSmoothness) return;
  FSmoothness = v;
  Update(pgcDefinition);
}

void TPrismaColorGradientDefinition::BeginUpdate() {
  // The update level lives in the gradient. A definition without one has nothing to defer, and its
  // changes apply at once.
  if (FOwner) FOwner->BeginUpdate();
}
void TPrismaColorGradientDefinition::EndUpdate() {
  if (FOwner)
    FOwner->EndUpdate();
  else
    FKeys->ApplyChanges();
}
void TPrismaColorGradientDefinition::Update(TPrismaColorGradientChanges Changes) {
  if (FOwner)
    FOwner->Update(Changes);
  else
    FKeys->ApplyChanges();
}

TPrismaColorGradientColor::TPrismaColorGradientColor(TPrismaCustomColorGradient* AOwner)
    : TPrismaColorGradientDefinition(AOwner, true) {}

void TPrismaColorGradientColor::SetMode(TPrismaColorGradientMode Value) {
  if (Value == FMode) return;
  FMode = Value;
  Update(pgcDefinition);
}

void TPrismaColorGradientColor::Assign(const TPrismaColorGradientColor& S) {
  if (&S == this) return;
  // The keys, the noise and the final Update each report a change; within a gradient the bracket
  // joins them into one notification.
  BeginUpdate();
  FFrequency = S.FFrequency;
  FSmoothness = S.FSmoothness;
  FMode = S.FMode;
  FKeys->Assign(*S.FKeys);
  FNoise.Assign(S.FNoise);
  Update(pgcDefinition);
  EndUpdate();
}

void TPrismaColorGradientColor::GetColors(TPrismaColorArray& C, TPrismaColorGradientOptions Options, int32_t Iterations,
                                          bool Swap) const {
  const int32_t Size = static_cast<int32_t>(C.size());
  if (Size == 0) return;
  // Only the first half is computed for a symmetrical gradient, the middle entry included: 3 of 5.
  const int32_t computed = (Options & pgoSymmetrical) ? (Size + 1) / 2 : Size;
  const TPrismaGradientKeyList& keys = *FKeys;
  auto order = [Swap](uint32_t c) { return Swap ? SwapRedBlue(c) : c; };
  if (keys.Count() == 0) {
    // White is the same in both byte orders, so no swap is needed.
    std::fill(C.begin(), C.end(), 16777215u);
    return;
  }
  // One key gives a flat colour and returns before the noise step; GetOpacities does add noise to
  // a single key.
  if (keys.Count() == 1) {
    std::fill(C.begin(), C.end(), order(KeyRGB(static_cast<TColor>(keys.GetKey(0)->Value()))));
    return;
  }
  const bool hsb = FMode == pgmHSB;
  if (FSmoothness == 0) {
    // HSB components are 16 bits wide, so a rate of 0..16384 gives finer steps than the 0..255
    // that suffices for bytes.
    keys.InterpolateLinear(computed, Options, Iterations, hsb ? 16384 : 255,
                           [&](int32_t el, const TPrismaGradientKey& l, const TPrismaGradientKey& r, int32_t rate) {
                             const uint32_t a = KeyRGB(static_cast<TColor>(l.Value())),
                                            b = KeyRGB(static_cast<TColor>(r.Value()));
                             uint32_t out = 0;
                             if (!hsb) {
                               for (int32_t sh = 0; sh <= 16; sh += 8) {
                                 const int32_t x = (a >> sh) & 255, y = (b >> sh) & 255;
                                 out |= (static_cast<uint32_t>(x + rate * (y - x) / 255) & 255u) << sh;
                               }
                             } else {
                               const THSBPair p = HSBPair(a, b);
                               // The mask wraps the hue: 65000 with a step of 1000 ends at 464.
                               const int64_t h = (p.h1 + static_cast<int64_t>(rate) * p.d / 16384) & 65535;
                               const int64_t s = p.s1 + static_cast<int64_t>(rate) * (p.s2 - p.s1) / 16384;
                               const int64_t v = p.b1 + static_cast<int64_t>(rate) * (p.b2 - p.b1) / 16384;
                               out = HSBToColor(static_cast<int32_t>(h), static_cast<int32_t>(s), static_cast<int32_t>(v)) & 0xFFFFFFu;
                             }
                             C[static_cast<size_t>(el)] = order(out);
                           });
  } else {
    const int32_t sm = FSmoothness;
    keys.InterpolateCubic(computed, Options, Iterations, 255,
                          [&](int32_t el, const TPrismaGradientKey& l, const TPrismaGradientKey& r, int32_t rate) {
                            const uint32_t a = KeyRGB(static_cast<TColor>(l.Value())),
                                           b = KeyRGB(static_cast<TColor>(r.Value()));
                            uint32_t out = 0;
                            if (!hsb) {
                              for (int32_t sh = 0; sh <= 16; sh += 8) {
                                const int64_t v = std::clamp<int64_t>(Smooth((a >> sh) & 255, (b >> sh) & 255, rate, sm), 0, 255);
                                out |= static_cast<uint32_t>(v) << sh;
                              }
                            } else {
                              const THSBPair p = HSBPair(a, b);
                              // Eases toward h1 + d rather than h2, so the hue follows the shorter
                              // way chosen by HSBPair.
                              const int64_t h = Smooth(p.h1, p.h1 + p.d, rate, sm) & 65535;
                              const int64_t s = std::clamp<int64_t>(Smooth(p.s1, p.s2, rate, sm), 0, 65280);
                              const int64_t v = std::clamp<int64_t>(Smooth(p.b1, p.b2, rate, sm), 0, 65280);
                              out = HSBToColor(static_cast<int32_t>(h), static_cast<int32_t>(s), static_cast<int32_t>(v)) & 0xFFFFFFu;
                            }
                            C[static_cast<size_t>(el)] = order(out);
                          });
  }
  // Noise goes in before the mirroring below, so both halves of a symmetrical gradient match.
  if (!(Options & pgoIgnoreNoise) && FNoise.FStrength > 0) {
    if (hsb)
      FNoise.ApplyHSB(C, Options, Iterations, Swap);
    else
      FNoise.ApplyRGB(C, Options, Iterations, Swap);
  }
  if (Options & pgoSymmetrical)
    for (int32_t i = 0; i < computed; ++i) C[static_cast<size_t>(Size - 1 - i)] = C[static_cast<size_t>(i)];
}

TPrismaColorGradientOpacity::TPrismaColorGradientOpacity(TPrismaCustomColorGradient* AOwner)
    : TPrismaColorGradientDefinition(AOwner, false) {}

void TPrismaColorGradientOpacity::Assign(const TPrismaColorGradientOpacity& S) {
  if (&S == this) return;
  BeginUpdate();
  FFrequency = S.FFrequency;
  FSmoothness = S.FSmoothness;
  FKeys->Assign(*S.FKeys);
  FNoise.Assign(S.FNoise);
  Update(pgcDefinition);
  EndUpdate();
}

void TPrismaColorGradientOpacity::GetOpacities(TPrismaOpacityArray& O, TPrismaColorGradientOptions Options,
                                               int32_t Iterations, int32_t Max) const {
  const int32_t Size = static_cast<int32_t>(O.size());
  if (Size == 0) return;
  // Full opacity throughout; keys and noise are both left out.
  if (Options & pgoIgnoreOpacity) {
    std::fill(O.begin(), O.end(), Max);
    return;
  }
  const int32_t computed = (Options & pgoSymmetrical) ? (Size + 1) / 2 : Size;
  const TPrismaGradientKeyList& keys = *FKeys;
  auto clampMax = [Max](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, Max)); };
  if (keys.Count() == 0) {
    std::fill(O.begin(), O.end(), Max);
  } else if (keys.Count() == 1) {
    std::fill(O.begin(), O.end(), clampMax(static_cast<int64_t>(Max) * keys.GetKey(0)->Value() / 255));
  } else if (FSmoothness == 0) {
    keys.InterpolateLinear(computed, Options, Iterations, Max,
                           [&](int32_t el, const TPrismaGradientKey& l, const TPrismaGradientKey& r, int32_t rate) {
                             const int64_t a = l.Value(), b = r.Value();
                             // The rate already runs to Max, so one division by 255 scales the key
                             // values: from 0 to 255 with Max 100, a rate of 50 gives 50.
                             O[static_cast<size_t>(el)] = clampMax((rate * (b - a) + static_cast<int64_t>(Max) * a) / 255);
                           });
  } else {
    keys.InterpolateCubic(computed, Options, Iterations, 255,
                          [&](int32_t el, const TPrismaGradientKey& l, const TPrismaGradientKey& r, int32_t rate) {
                            // Here the rate runs to 255, so the key values are brought to the Max
                            // scale first.
                            const int64_t a = static_cast<int64_t>(Max) * l.Value() / 255,
                                          b = static_cast<int64_t>(Max) * r.Value() / 255;
                            O[static_cast<size_t>(el)] = clampMax(Smooth(a, b, rate, FSmoothness));
                          });
  }
  if (keys.Count() >= 1 && !(Options & pgoIgnoreNoise) && FNoise.FStrength > 0) {
    TPrismaNoiseArray n(static_cast<size_t>(computed));
    // Channel 4 keeps the opacity noise apart from channels 0 to 2, which the colours use.
    FNoise.Generate(n, 4, Iterations);
    const int64_t S = std::clamp(FNoise.FStrength, 0, 255);
    for (int32_t i = 0; i < computed; ++i) {
      const int64_t noise = n[static_cast<size_t>((Options & pgoReverse) ? computed - 1 - i : i)];
      // Maps noise to the range from FOpacityMin to FOpacityMax on the Max scale: limits 0 and
      // 255, noise 32640 and Max 100 give 50.
      const int64_t t = PrismaMulDiv(static_cast<int64_t>(FNoise.FOpacityMin) * 255 +
                                         (static_cast<int64_t>(FNoise.FOpacityMax) - FNoise.FOpacityMin) * noise / 255,
                                     Max, 65280);
      const int64_t v = O[static_cast<size_t>(i)];
      O[static_cast<size_t>(i)] = clampMax(v + S * (t - v) / 255);
    }
  }
  if (Options & pgoSymmetrical)
    for (int32_t i = 0; i < computed; ++i) O[static_cast<size_t>(Size - 1 - i)] = O[static_cast<size_t>(i)];
}

// ------------------------------------------------------------------ the gradient

TPrismaCustomColorGradient::TPrismaCustomColorGradient()
    : FColor(std::make_unique<TPrismaColorGradientColor>(this)),
      FOpacity(std::make_unique<TPrismaColorGradientOpacity>(this)) {
  FColor->Noise().Clear();
  FOpacity->Noise().Clear();
}

TPrismaCustomColorGradient::TPrismaCustomColorGradient(const std::vector<TColor>& Colors) : TPrismaCustomColorGradient() {
  BeginUpdate();
  std::vector<int32_t> v(Colors.begin(), Colors.end());
  // An empty colour list passes -1, which leaves no colour keys, and GetColors then gives white.
  // The two opacity keys make the gradient opaque.
  FColor->Keys().Define(v, static_cast<int32_t>(v.size()) - 1);
  FOpacity->Keys().Define({255, 255}, 1);
  EndUpdate();
}

TPrismaCustomColorGradient::~TPrismaCustomColorGradient() = default;

void TPrismaCustomColorGradient::SetName(const std::string& Value) {
  // Cut before comparing, so setting the same overlong name again is no change.
  const std::string v = PrismaCutName(Value);
  if (v == FName) return;
  FName = v;
  Update(pgcProperty);
}

void TPrismaCustomColorGradient::SetSeamless(bool Value) {
  if (Value == FSeamless) return;
  FSeamless = Value;
  Update(pgcProperty);
}

void TPrismaCustomColorGradient::Assign(const TPrismaCustomColorGradient& Source) {
  if (&Source == this) return;
  // Joins the changes of both definitions into one notification. OnChange and the listeners are
  // not copied; those of this gradient stay and are told.
  BeginUpdate();
  FName = Source.FName;
  FSeamless = Source.FSeamless;
  FColor->Assign(*Source.FColor);
  FOpacity->Assign(*Source.FOpacity);
  Update(pgcProperty);
  EndUpdate();
}

void TPrismaCustomColorGradient::BeginUpdate() { ++FUpdateLevel; }

void TPrismaCustomColorGradient::EndUpdate() {
  if (FUpdateLevel > 0) --FUpdateLevel;
  // At an inner level this returns without effect; at the outermost it sorts and notifies, even if
  // nothing was changed in between.
  Update(0);
}

void TPrismaCustomColorGradient::Update(TPrismaColorGradientChanges Changes) {
  FUpdateChanges |= Changes;
  if (FUpdateLevel > 0) return;
  // Keys are sorted before anyone is told, so handlers see them in order. The level is zero while
  // handlers run: an edit made in one notifies again before this call ends.
  FColor->Keys().ApplyChanges();
  FOpacity->Keys().ApplyChanges();
  if (OnChange) OnChange(this);
  NotifyListeners();
  FUpdateChanges = 0;
}

void TPrismaCustomColorGradient::NotifyListeners() {
  // A listener may remove listeners while it runs: walk a copy.
  const std::vector<TListener> listeners = FListeners;
  // A listener removed during this walk is still called from the copy, so what its event uses must
  // last until the walk is over.
  for (const TListener& l : listeners)
    if (l.Event) l.Event(this);
}

void TPrismaCustomColorGradient::AddListener(TNotifyEvent Event, const void* Owner) {
  // Not checked for repeats: an owner added twice is called twice, in the order of adding.
  FListeners.push_back({std::move(Event), Owner});
}

void TPrismaCustomColorGradient::RemoveListener(const void* Owner) {
  // Drops all entries of Owner; the pointer serves only for comparison and is not followed.
  std::erase_if(FListeners, [Owner](const TListener& l) { return l.Owner == Owner; });
}
