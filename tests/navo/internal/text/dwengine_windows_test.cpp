// probe
#include <gtest/gtest.h>

#include "navo/internal/text/dwengine_windows.h"

namespace navo::text::dw {
namespace {

TEST(DWriteProbe, What) {
  auto made = newDWriteEngine();
  ASSERT_TRUE(made.has_value()) << made.error().Message();
  auto* e = dynamic_cast<engine*>(made->get());
  printf("f2=%d f3=%d f5=%d\n", !!e->factory2, !!e->factory3, !!e->factory5);
  auto fams = e->systemFamilies()();
  for (auto& f : fams) printf("fam %s mono=%d\n", f.Name.c_str(), f.Monospaced);
  for (auto n : {"Liberation Sans", "DejaVu Sans", "DejaVu Sans Mono", "Tahoma", "Arial", "Courier New"}) printf("has %s %d\n", n, e->hasSystem(n));
  auto tp = e->textParams();
  printf("clear=%d aliased=%d bgr=%d level=%f contrast=%f\n", e->rendering.clearType, e->rendering.aliased, e->rendering.bgr, e->rendering.clearLevel, tp.first.Contrast);
  Style s; s.Family = "Liberation Sans"; s.Size = 20;
  auto f = e->font(s);
  printf("font %p asc %f desc %f gap %f ut %f uth %f\n", (void*)f.get(), f ? f->Ascent : 0, f ? f->Descent : 0, f? f->LineGap:0, f?f->underlineTop:0, f?f->underlineThick:0);
  std::u32string t = U"Hello world";
  auto lines = e->shape(std::span<const char32_t>(t.data(), t.size()), s, {}, 0, false, false);
  printf("lines %zu\n", lines.size());
  for (auto& l : lines) { printf(" line %lld-%lld runs %zu\n", (long long)l.start, (long long)l.end, l.runs.size()); for (auto& r : l.runs) for (auto& g : r.glyphs) printf("  g %u x %f adv %f c %lld\n", g.ID, g.X, g.Advance, (long long)g.Cluster); }
  if (f) {
    auto b = e->glyph(f, lines.empty() || lines[0].runs.empty() ? 36 : lines[0].runs[0].glyphs[0].ID, 1, 0, 0, false);
    printf("glyph %lld x %lld at %lld,%lld pix %zu\n", (long long)b.w, (long long)b.h, (long long)b.left, (long long)b.top, b.pix.size());
    auto p = e->positions(f, 1, true);
    printf("positions %d\n", p.first);
  }
  std::string bytes;
  FILE* fp = fopen("Z:/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", "rb");
  printf("file %p\n", (void*)fp);
  if (fp) { char buf[65536]; size_t n; while ((n = fread(buf,1,sizeof buf,fp))>0) bytes.append(buf,n); fclose(fp);}
  auto st = e->registerFont(bytes, "");
  printf("register %s\n", st ? "ok" : st.error().Message().c_str());
  for (auto& a : e->appFamilies()) printf("app %s %d\n", a.Name.c_str(), a.Monospaced);
}

}  // namespace
}  // namespace navo::text::dw
