/*
 * Checks the platform rules that need no real window: which URLs may be handed to the system,
 * which pixel buffers describe a valid frame, and how optional surface abilities are discovered.
 * The first two run tables of inputs through a checking function. The last uses a stub surface
 * that implements one optional interface and looks it up through the base pointer.
 */
#include "navo/internal/platform/platform.h"

#include <gtest/gtest.h>

#include "base/strings.h"

namespace navo::platform {
namespace {

TEST(Platform, OnlyHttpHttpsAndMailtoOpen) {
  // The scheme is matched without regard to case. A web URL also needs two slashes and a host, and
  // a mailto URL needs something after the colon. A space or line break rejects the whole URL,
  // even after a valid start.
  struct Case {
    std::string url;
    bool ok;
  } cases[] = {
      {"https://example.com/a?b#c", true},
      {"http://example.com", true},
      {"HTTPS://Example.com/", true},
      {"https://user@example.com:8443/x", true},
      {"mailto:someone@example.com", true},
      {"file:///etc/passwd", false},
      {"FILE:///C:/Windows/system32/calc.exe", false},
      {"\\\\server\\share\\run.exe", false},
      {"//server/share/run.exe", false},
      {"javascript:alert(1)", false},
      {"vscode://extension/run", false},
      {"ms-settings:privacy", false},
      {"-x", false},
      {"--help", false},
      {"-https://example.com", false},
      {"https:example.com", false},
      {"https://", false},
      {"https:///path", false},
      {"https://example.com/a b", false},
      {"https://example.com/\n-x", false},
      {"mailto:", false},
      {"", false},
      {"C:\\Windows\\notepad.exe", false},
      {"example.com", false},
  };
  for (const Case& c : cases) {
    base::Status got = CheckExternalURL(c.url);
    EXPECT_EQ(got.has_value(), c.ok) << c.url;
    if (!got) {
      // The message carries the quoted URL, so a change to its wording or to the quoting fails
      // here as well.
      EXPECT_EQ(got.error().Message(),
                "navo: refusing to open " + base::Quote(c.url) + ": only http, https and mailto URLs open");
    }
  }
}

// A surface that offers the damage capability only.
class DamageOnly : public Surface, public DamageSurface {
 public:
  // The overrides do nothing because the test only looks at which interfaces the object has; they
  // exist so that the class can be instantiated.
  void CancelDataDrag() override {}
  SurfaceNative Native() override { return {}; }
  base::Result<std::shared_ptr<WebView>> NewWebView(const WindowOptions*, WindowHandler*) override {
    return std::unexpected(base::Error(base::kNotSupported));
  }
  void PlaceWebViews(const std::vector<WebViewPlacement>&) override {}
  void PresentPixels(std::span<const uint8_t>, int, int, int) override {}
  double RefreshRate() override { return 0; }
  void RequestFrame() override {}
  void SetCursor(Cursor) override {}
  void SetDropFormats(const std::vector<transfer::Format>&) override {}
  void SetTextInput(const TextInputState&) override {}
  SurfaceSize Size() override { return {}; }
  void StartDataDrag(DragRequest) override {}
  void UpdateAccessibility(const AccessTree*) override {}
  void PresentDamage(std::span<const uint8_t>, int, int, int, const std::vector<Rect>&) override {}
};

TEST(Platform, SoftwareFramesNeedWholeNonOverlappingRows) {
  // A row needs 4 bytes per pixel, so width 3 needs a stride of at least 12, and two such rows
  // need 24 bytes. In the 1 << 30 case the product is 2^32, which would become 0 in 32 bits and
  // let stride 4 pass; SIZE_MAX bytes rule out a short buffer as the reason for refusal.
  struct Case {
    size_t bytes;
    int stride, width, height;
    bool ok;
  } cases[] = {
      {24, 12, 3, 2, true},           // exact buffer
      {100, 16, 3, 2, true},          // padded rows, longer buffer
      {23, 12, 3, 2, false},          // one byte short of stride x height
      {24, 11, 3, 2, false},          // rows would overlap
      {1000, 8, 3, 2, false},         // narrow stride even with a long buffer
      {24, 12, 0, 2, false},          // no width
      {24, 12, 3, 0, false},          // no height
      {24, -12, 3, 2, false},         // negative stride
      {24, 12, -3, 2, false},         // negative width
      {SIZE_MAX, 4, 1 << 30, 1, false},  // 4 x width does not fit an int
      {size_t{1} << 20, 1 << 20, 1 << 18, 1, true},
      {(size_t{1} << 20) - 1, 1 << 20, 1 << 18, 1, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PixelsWellFormed(c.bytes, c.stride, c.width, c.height), c.ok)
        << c.bytes << " bytes, stride " << c.stride << ", " << c.width << " x " << c.height;
  }
}

TEST(Platform, CapabilitiesAreFoundAtRunTime) {
  DamageOnly s;
  Surface* p = &s;
  // Surface and DamageSurface are sibling bases, so the lookup has to go through the object's
  // run-time type. The expected pointer is that of the DamageSurface part, which need not have the
  // same address as p.
  EXPECT_EQ(Find<DamageSurface>(p), static_cast<DamageSurface*>(&s));
  EXPECT_EQ(Find<OccludableSurface>(p), nullptr);
  EXPECT_EQ(Find<IdleSurface>(p), nullptr);
  EXPECT_EQ(Find<WideGamutSurface>(p), nullptr);
  EXPECT_EQ(Find<MaterialSurface>(p), nullptr);
  EXPECT_TRUE(SurfaceNative{}.Zero());
  // One handle that is set is enough to make the value non-zero.
  EXPECT_FALSE(SurfaceNative{.HWND = 5}.Zero());
}

}  // namespace
}  // namespace navo::platform
