// Cost of rebuilding a button's images and of painting it.
#include <benchmark/benchmark.h>

#include <string>

#include "components/hemibtn/THemisphereButton.h"
#include "platform/controls/TWinControl.h"
#include "platform/graphics/TBitmap.h"

namespace {

// A window stand-in whose surface is a bitmap; repaint requests are dropped.
class TBenchParent : public TWinControl {
 public:
  TBenchParent() : TWinControl(nullptr) { surface.SetSize(400, 200); }
  TSurface ClientSurface() override { return surface.Surface(); }
  // Without this override's empty body, the setters called in Configure could add repaint work;
  // here painting comes from the explicit Paint calls.
  void InvalidateRect(const TRect&, bool) override {}
  TBitmap surface;
};

struct TShape {
  int w, h;
  bool bevels, caption;
};
// Benchmark arguments are indices into this table, and BM_Paint names 0, 3 and 6 directly, so
// reordering the rows changes what it measures.
constexpr TShape kShapes[] = {{110, 30, false, false}, {110, 30, false, true},
                              {201, 49, false, false}, {201, 49, true, false},
                              {201, 49, true, true},   {245, 42, false, false},
                              {245, 42, true, true}};

// Shared by both benchmarks and called before their timed loops, so the setters' cost stays out of
// the figures.
void Configure(THemisphereButton& b, const TShape& s) {
  b.SetBounds(0, 0, static_cast<std::int16_t>(s.w), static_cast<std::int16_t>(s.h));
  b.SetFaceColor(10930928);
  b.SetBorderStyle(TBorderStyle::bsSingle);
  b.SetBevelOuter(s.bevels ? THemisphereBevel::hbLowered : THemisphereBevel::hbNone);
  b.SetBevelInner(s.bevels ? THemisphereBevel::hbRaised : THemisphereBevel::hbNone);
  if (s.caption) {
    TFont f;
    f.SetName(ShortString("Arial"));
    f.SetHeight(-11);
    b.SetFont(f);
    b.SetCaption(ShortString("Gestion des prets"));
  }
}

std::string Label(const TShape& s) {
  return std::to_string(s.w) + "x" + std::to_string(s.h) + (s.bevels ? " bevels" : "") +
         (s.caption ? " caption" : "");
}

// A face no other button has shaded: the whole build.
void BM_RebuildImages(benchmark::State& state) {
  const TShape& s = kShapes[state.range(0)];
  THemisphereButton b(nullptr);
  Configure(b, s);
  for (auto _ : state) {
    SharedHemisphereShadings().Clear();
    b.RebuildImages();
    benchmark::DoNotOptimize(b.ImageOut().ScanLine(0));
  }
  state.SetLabel(Label(s));
}
BENCHMARK(BM_RebuildImages)->DenseRange(0, std::size(kShapes) - 1)->Unit(benchmark::kMicrosecond);

// A face another button has shaded already, as for all but the first of a form's like buttons:
// the caption and the composition.
void BM_RebuildImagesShared(benchmark::State& state) {
  const TShape& s = kShapes[state.range(0)];
  THemisphereButton b(nullptr);
  Configure(b, s);
  for (auto _ : state) {
    b.RebuildImages();
    benchmark::DoNotOptimize(b.ImageOut().ScanLine(0));
  }
  state.SetLabel(Label(s));
}
BENCHMARK(BM_RebuildImagesShared)
    ->DenseRange(0, std::size(kShapes) - 1)
    ->Unit(benchmark::kMicrosecond);

void BM_Paint(benchmark::State& state) {
  const TShape& s = kShapes[state.range(0)];
  TBenchParent parent;
  auto* b = new THemisphereButton(&parent);
  b->SetParent(&parent);
  Configure(*b, s);
  for (auto _ : state) {
    b->Paint();
    benchmark::DoNotOptimize(parent.surface.ScanLine(0));
  }
  state.SetLabel(Label(s));
}
BENCHMARK(BM_Paint)->Arg(0)->Arg(3)->Arg(6)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
