// The DirectWrite engine's foundation: loading the library by full path, the factory and its
// views, family resolution, text formats and fallback chains, faces and Font records,
// application fonts and the family listings.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "base/strings.h"
#include "navo/internal/text/dwengine_windows.h"
#include "navo/internal/text/ftengine.h"

namespace navo::text {

namespace {

std::mutex optionsMu;
dwriteOptions platformOptions;

// The system directory, "C:\Windows\System32" when it cannot be read.
std::wstring systemDir() {
  wchar_t buf[261];
  UINT n = GetSystemDirectoryW(buf, 260);
  if (n == 0 || n > 260) return L"C:\\Windows\\System32";
  return std::wstring(buf, n);
}

// A library of the system directory, loaded by its full path.
HMODULE systemLibrary(const std::wstring& file) {
  return LoadLibraryExW((systemDir() + L"\\" + file).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

std::string lastError(const std::string& what) {
  DWORD code = GetLastError();
  wchar_t* msg = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&msg), 0, nullptr);
  std::string text = n ? dw::fromWide(msg, n) : "error " + std::to_string(code);
  if (msg) LocalFree(msg);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  return what + ": " + text;
}

}  // namespace

base::Result<std::unique_ptr<Engine>> newFontconfigEngine(const std::string&) {
  return base::Fail("not supported on this platform");
}

void setPlatformEngineOptions(const dwriteOptions& options) {
  std::lock_guard lock(optionsMu);
  platformOptions = options;
}

base::Result<std::unique_ptr<Engine>> newPlatformEngine() {
  dwriteOptions o;
  {
    std::lock_guard lock(optionsMu);
    o = platformOptions;
  }
  return newDWriteEngine(o);
}

base::Result<std::unique_ptr<Engine>> newDWriteEngine(const dwriteOptions& options) {
  using createFn = HRESULT(WINAPI*)(DWRITE_FACTORY_TYPE, REFIID, IUnknown**);
  std::string name = options.library.empty() ? "dwrite.dll" : options.library;
  HMODULE lib = systemLibrary(dw::utf16z(name));
  if (!lib) return base::Fail(lastError("cannot load " + name));
  auto create = reinterpret_cast<createFn>(reinterpret_cast<void*>(GetProcAddress(lib, "DWriteCreateFactory")));
  if (!create) return base::Fail(lastError("cannot find DWriteCreateFactory in " + name));
  auto e = std::make_unique<dw::engine>();
  HRESULT hr = create(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                      reinterpret_cast<IUnknown**>(e->factory.put()));
  if (FAILED(hr) || !e->factory) return base::Fail(dw::hresultError("DWriteCreateFactory failed", uint32_t(hr)));
  if (!options.hideFactory2) e->factory2 = dw::queryAs<IDWriteFactory2>(e->factory.get());
  if (!options.hideFactory3) e->factory3 = dw::queryAs<IDWriteFactory3>(e->factory.get());
  if (!options.hideFactory5) e->factory5 = dw::queryAs<IDWriteFactory5>(e->factory.get());
  hr = e->factory->GetSystemFontCollection(e->system.put(), FALSE);
  if (FAILED(hr) || !e->system)
    return base::Fail(dw::hresultError("IDWriteFactory::GetSystemFontCollection failed", uint32_t(hr)));
  wchar_t loc[LOCALE_NAME_MAX_LENGTH];
  int n = GetUserDefaultLocaleName(loc, LOCALE_NAME_MAX_LENGTH);
  e->locale = n > 0 ? std::wstring(loc, size_t(n - 1)) : L"en-US";
  return std::unique_ptr<Engine>(std::move(e));
}

namespace dw {

std::wstring utf16z(std::string_view s) {
  if (s.find('\0') != std::string_view::npos) return L"";
  std::u16string u = base::ToUTF16(s);
  return std::wstring(u.begin(), u.end());
}

std::string fromWide(const wchar_t* s, size_t n) {
  return base::FromUTF16(std::u16string_view(reinterpret_cast<const char16_t*>(s), n));
}

std::string englishName(IDWriteLocalizedStrings* names) {
  if (!names) return "";
  UINT32 index = 0;
  BOOL found = FALSE;
  if (FAILED(names->FindLocaleName(L"en-us", &index, &found)) || !found) index = 0;
  UINT32 n = 0;
  if (FAILED(names->GetStringLength(index, &n))) return "";
  std::vector<wchar_t> buf(size_t(n) + 1);
  if (FAILED(names->GetString(index, buf.data(), n + 1))) return "";
  return fromWide(buf.data(), std::wcslen(buf.data()));
}

engine::~engine() {
  // The loader stays with the shared factory otherwise; the engine that made it takes it back.
  if (loader && factory) factory->UnregisterFontFileLoader(loader.get());
}

bool engine::hasSystem(const std::string& name) {
  std::string key = base::ToLowerASCII(name);
  if (auto it = exists.find(key); it != exists.end()) return it->second;
  UINT32 index = 0;
  BOOL found = FALSE;
  bool ok = system && SUCCEEDED(system->FindFamilyName(utf16z(name).c_str(), &index, &found)) && found;
  exists.emplace(key, ok);
  return ok;
}

family engine::familyOf(std::string_view list) {
  return resolveFamily(list, aliases, [this](const std::string& n) { return hasSystem(n); });
}

std::wstring engine::localeName(const std::string& lang) { return lang.empty() ? locale : utf16z(lang); }

IDWriteTextFormat* engine::format(const Style& s) {
  family f = familyOf(s.Family);
  formatKey key{s.Family, f.name, f.custom, s.weight(), s.Italic, s.FontSize(), s.Lang};
  if (auto* cached = formats.find(key)) return cached->get();
  comPtr<IDWriteTextFormat> fmt;
  HRESULT hr = factory->CreateTextFormat(utf16z(f.name).c_str(), collection(f.custom), DWRITE_FONT_WEIGHT(key.weight),
                                         s.Italic ? DWRITE_FONT_STYLE_ITALIC : DWRITE_FONT_STYLE_NORMAL,
                                         DWRITE_FONT_STRETCH_NORMAL, key.size, localeName(s.Lang).c_str(), fmt.put());
  if (FAILED(hr) || !fmt) return nullptr;
  if (IDWriteFontFallback* fb = fallback(s.Family))
    if (auto f1 = queryAs<IDWriteTextFormat1>(fmt.get())) f1->SetFontFallback(fb);
  return formats.insert(key, std::move(fmt)).get();
}

IDWriteFontFallback* engine::fallback(const std::string& list) {
  if (auto it = fallbacks.find(list); it != fallbacks.end()) return it->second.get();
  comPtr<IDWriteFontFallback>& out = fallbacks[list];
  std::vector<family> chain = fallbackFamilies(list, aliases, [this](const std::string& n) { return hasSystem(n); });
  if (chain.empty() || !factory2) return nullptr;
  comPtr<IDWriteFontFallbackBuilder> builder;
  if (FAILED(factory2->CreateFontFallbackBuilder(builder.put())) || !builder) return nullptr;
  DWRITE_UNICODE_RANGE all{0, 0x10FFFF};
  for (const family& f : chain) {
    std::wstring name = utf16z(f.name);
    const WCHAR* target = name.c_str();
    builder->AddMapping(&all, 1, &target, 1, collection(f.custom), nullptr, nullptr, 1.0f);
  }
  comPtr<IDWriteFontFallback> systemFallback;
  if (SUCCEEDED(factory2->GetSystemFontFallback(systemFallback.put())) && systemFallback)
    builder->AddMappings(systemFallback.get());
  if (FAILED(builder->CreateFontFallback(out.put()))) out.reset();
  return out.get();
}

comPtr<IDWriteFontFace> engine::matchFace(IDWriteFontCollection* c, const std::string& name, int64_t weight,
                                          bool italic) {
  comPtr<IDWriteFontFace> face;
  if (!c) return face;
  UINT32 index = 0;
  BOOL found = FALSE;
  if (FAILED(c->FindFamilyName(utf16z(name).c_str(), &index, &found)) || !found) return face;
  comPtr<IDWriteFontFamily> fam;
  if (FAILED(c->GetFontFamily(index, fam.put())) || !fam) return face;
  comPtr<IDWriteFont> f;
  if (FAILED(fam->GetFirstMatchingFont(DWRITE_FONT_WEIGHT(weight), DWRITE_FONT_STRETCH_NORMAL,
                                       italic ? DWRITE_FONT_STYLE_ITALIC : DWRITE_FONT_STYLE_NORMAL, f.put())) ||
      !f)
    return face;
  if (FAILED(f->CreateFontFace(face.put()))) face.reset();
  return face;
}

FontRef engine::fontOf(IDWriteFontFace* face, float size) {
  auto key = std::make_pair(face, size);
  if (auto it = fonts.find(key); it != fonts.end()) return it->second;
  auto out = std::make_shared<dw::font>();
  out->face = comPtr<IDWriteFontFace>::share(face);
  out->native = face;
  out->Size = size;
  DWRITE_FONT_METRICS m{};
  face->GetMetrics(&m);
  float s = size / float(m.designUnitsPerEm ? m.designUnitsPerEm : 1);
  out->Ascent = float(m.ascent) * s;
  out->Descent = float(m.descent) * s;
  out->LineGap = float(m.lineGap) * s;
  out->underlineTop = float(m.underlinePosition) * s;
  out->underlineThick = float(m.underlineThickness) * s;
  out->strikeTop = float(m.strikethroughPosition) * s;
  out->strikeThick = float(m.strikethroughThickness) * s;
  out->thin = isThin(face);
  FontRef ref = out;
  fonts.emplace(key, ref);
  return ref;
}

FontRef engine::font(const Style& s) {
  family f = familyOf(s.Family);
  faceKey key{f.name, f.custom, s.weight(), s.Italic};
  auto it = faces.find(key);
  if (it == faces.end()) it = faces.emplace(key, matchFace(collection(f.custom), f.name, key.weight, s.Italic)).first;
  if (!it->second) return nullptr;
  return fontOf(it->second.get(), s.FontSize());
}

base::Result<comPtr<IDWriteFontCollection>> engine::newCollection(const std::vector<comPtr<IDWriteFontFile>>& list) {
  auto failure = [](HRESULT hr) { return base::Fail(hresultError("navo: cannot add font", uint32_t(hr))); };
  comPtr<IDWriteFontSetBuilder1> builder;
  HRESULT hr = factory5->CreateFontSetBuilder(builder.put());
  if (FAILED(hr) || !builder) return failure(hr);
  for (const auto& f : list)
    if (hr = builder->AddFontFile(f.get()); FAILED(hr)) return failure(hr);
  comPtr<IDWriteFontSet> set;
  hr = builder->CreateFontSet(set.put());
  if (FAILED(hr) || !set) return failure(hr);
  comPtr<IDWriteFontCollection1> c;
  hr = factory5->CreateFontCollectionFromFontSet(set.get(), c.put());
  if (FAILED(hr) || !c) return failure(hr);
  return comPtr<IDWriteFontCollection>::share(c.get());
}

namespace {

// Calls visit with every family of a collection that has an English name.
template <class F>
void eachFamily(IDWriteFontCollection* c, F&& visit) {
  if (!c) return;
  UINT32 n = c->GetFontFamilyCount();
  for (UINT32 i = 0; i < n; i++) {
    comPtr<IDWriteFontFamily> fam;
    if (FAILED(c->GetFontFamily(i, fam.put())) || !fam) continue;
    comPtr<IDWriteLocalizedStrings> names;
    if (FAILED(fam->GetFamilyNames(names.put())) || !names) continue;
    std::string name = englishName(names.get());
    if (!name.empty()) visit(fam.get(), name);
  }
}

bool monospaced(IDWriteFontFamily* fam) {
  comPtr<IDWriteFont> f;
  if (FAILED(fam->GetFirstMatchingFont(DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STRETCH_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                                       f.put())) ||
      !f)
    return false;
  auto f1 = queryAs<IDWriteFont1>(f.get());
  return f1 && f1->IsMonospacedFont();
}

std::vector<FontFamily> collectionFamilies(IDWriteFontCollection* c) {
  std::vector<FontFamily> out;
  eachFamily(c, [&](IDWriteFontFamily* fam, const std::string& name) { out.push_back({name, monospaced(fam), false}); });
  return out;
}

}  // namespace

base::Status engine::registerFont(std::string_view data, std::string_view name) {
  if (!factory5) return base::Fail("navo: adding fonts needs Windows 10 version 1703 or later");
  if (data.empty()) return base::Fail("navo: no font data");
  auto failure = [](HRESULT hr) { return base::Fail(hresultError("navo: cannot add font", uint32_t(hr))); };
  if (!loader) {
    comPtr<IDWriteInMemoryFontFileLoader> made;
    HRESULT hr = factory5->CreateInMemoryFontFileLoader(made.put());
    if (FAILED(hr) || !made) return failure(hr);
    if (hr = factory->RegisterFontFileLoader(made.get()); FAILED(hr)) return failure(hr);
    loader = std::move(made);
  }
  comPtr<IDWriteFontFile> file;
  HRESULT hr = loader->CreateInMemoryFontFileReference(factory.get(), data.data(), UINT32(data.size()), nullptr,
                                                       file.put());
  if (FAILED(hr) || !file) return failure(hr);
  std::vector<std::string> families;
  {
    auto probe = newCollection({file});
    if (!probe) return base::Fail(probe.error().Message());
    eachFamily(probe->get(), [&](IDWriteFontFamily*, const std::string& n) { families.push_back(n); });
  }
  if (families.empty()) return base::Fail("navo: cannot add font: not a font DirectWrite reads");
  std::vector<comPtr<IDWriteFontFile>> all = files;
  all.push_back(file);
  auto made = newCollection(all);
  if (!made) return base::Fail(made.error().Message());
  files = std::move(all);
  custom = std::move(*made);
  for (const std::string& n : families) aliases[base::ToLowerASCII(n)] = n;
  if (!name.empty()) {
    aliases[base::ToLowerASCII(name)] = families[0];
    names.emplace_back(name);
  } else {
    names.insert(names.end(), families.begin(), families.end());
  }
  formats.dropCustom();
  std::erase_if(faces, [](const auto& e) { return e.first.custom; });
  return base::Ok();
}

std::vector<FontFamily> engine::appFamilies() {
  std::vector<FontFamily> out;
  if (names.empty()) return out;
  std::map<std::string, bool> mono;
  for (const FontFamily& f : collectionFamilies(custom.get())) mono[f.Name] = f.Monospaced;
  for (const std::string& n : names) {
    auto a = aliases.find(base::ToLowerASCII(n));
    auto m = mono.find(a != aliases.end() ? a->second : n);
    out.push_back({n, m != mono.end() && m->second, false});
  }
  return out;
}

std::function<std::vector<FontFamily>()> engine::systemFamilies() {
  if (!system) return nullptr;
  comPtr<IDWriteFontCollection> held = system;
  return [held] { return collectionFamilies(held.get()); };
}

}  // namespace dw
}  // namespace navo::text
