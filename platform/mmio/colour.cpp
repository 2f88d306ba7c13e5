#include "colour.h"

#include <pthread.h>

#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "bytes.h"
#include "display_profile.h"
#include "limits.h"
#include "matrix_shaper.h"

namespace mmio {

// One transform from a file's colour space to the display's, shared by every
// image of that space: Little CMS's, or the tables that give its results
// faster. Both may run on several threads at once.
class ColourTransform {
 public:
  ColourTransform(cmsHTRANSFORM transform, PelLayout layout, std::unique_ptr<const MatrixShaper> tables)
      : transform_(transform), layout_(layout), tables_(std::move(tables)) {}
  ~ColourTransform() { cmsDeleteTransform(transform_); }
  ColourTransform(const ColourTransform&) = delete;
  ColourTransform& operator=(const ColourTransform&) = delete;

  void Run(const uint8_t* in, uint8_t* out, uint32_t pels) const {
    if (tables_) {
      tables_->Run(in, out, pels);
    } else {
      cmsDoTransform(transform_, in, out, pels);
    }
  }
  PelLayout Layout() const { return layout_; }

 private:
  cmsHTRANSFORM transform_;
  PelLayout layout_;
  std::unique_ptr<const MatrixShaper> tables_;
};

namespace {

// Larger than any real profile (a JPEG cannot carry more than about 16 MB),
// so that a file cannot make us parse more.
constexpr size_t kMaxProfileBytes = 16u << 20;
// Distinct spaces remembered; a folder rarely holds more than a few.
constexpr size_t kMaxCachedTransforms = 64;

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

// Little CMS makes the best of a damaged profile (it drops tags that lie
// outside, reads past a size that lies); a profile whose own sizes do not
// hold together is not trusted with the colours at all.
bool WellFormed(const std::vector<uint8_t>& bytes) {
  constexpr uint32_t kHeader = 128;
  if (bytes.size() < kHeader + 4 || bytes.size() > kMaxProfileBytes) return false;
  const uint8_t* p = bytes.data();
  const uint32_t size = Be32(p);
  if (size < kHeader + 4 || size > bytes.size() || std::memcmp(p + 36, "acsp", 4) != 0) return false;
  const uint32_t tags = Be32(p + kHeader);
  if (tags == 0 || tags > (size - kHeader - 4) / 12) return false;
  const uint64_t tableEnd = kHeader + 4 + 12ull * tags;
  for (uint32_t i = 0; i < tags; ++i) {
    const uint8_t* entry = p + kHeader + 4 + 12 * i;
    const uint64_t offset = Be32(entry + 4), length = Be32(entry + 8);
    if (offset < tableEnd || offset + length > size) return false;
  }
  return true;
}

Profile OpenProfile(const std::vector<uint8_t>& bytes) {
  if (!WellFormed(bytes)) return nullptr;
  return Profile(cmsOpenProfileFromMem(bytes.data(), Be32(bytes.data())));
}

Profile Srgb() { return Profile(cmsCreate_sRGBProfile()); }

const cmsCIExyY kD65{0.3127, 0.3290, 1.0};
const cmsCIExyYTRIPLE kSrgbPrimaries{{0.6400, 0.3300, 1.0}, {0.3000, 0.6000, 1.0}, {0.1500, 0.0600, 1.0}};

// An RGB profile from a white point, primaries and one tone curve for all
// three channels; the curve stays the caller's.
Profile RgbProfile(const cmsCIExyY& white, const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve) {
  if (!curve) return nullptr;
  cmsToneCurve* curves[3] = {curve, curve, curve};
  return Profile(cmsCreateRGBProfile(&white, &primaries, curves));
}

struct CurveFreer {
  void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};
using Curve = std::unique_ptr<cmsToneCurve, CurveFreer>;

Curve SrgbCurve() {
  const cmsFloat64Number params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  return Curve(cmsBuildParametricToneCurve(nullptr, 4, params));
}

// Adobe RGB (1998) as its published primaries and gamma describe it.
Profile AdobeRgb() {
  const cmsCIExyYTRIPLE primaries{{0.6400, 0.3300, 1.0}, {0.2100, 0.7100, 1.0}, {0.1500, 0.0600, 1.0}};
  Curve curve(cmsBuildGamma(nullptr, 563.0 / 256.0));
  return RgbProfile(kD65, primaries, curve.get());
}

bool Near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

// gAMA of about 1/2.2 without primaries other than sRGB's is how most
// programs write sRGB; converting through a pure power curve would shift
// the dark tones of all those files for nothing.
bool TagsMeanSrgb(const FileColour& c) {
  if (c.gamma != 0 && !Near(c.gamma, 1 / 2.2, 0.005)) return false;
  if (!c.primaries) return true;
  const auto& p = *c.primaries;
  const double t = 0.01;
  return Near(p.whiteX, kD65.x, t) && Near(p.whiteY, kD65.y, t) && Near(p.redX, 0.64, t) && Near(p.redY, 0.33, t) &&
         Near(p.greenX, 0.30, t) && Near(p.greenY, 0.60, t) && Near(p.blueX, 0.15, t) && Near(p.blueY, 0.06, t);
}

Profile TagProfile(const FileColour& c) {
  cmsCIExyY white = kD65;
  cmsCIExyYTRIPLE primaries = kSrgbPrimaries;
  if (c.primaries) {
    const auto& p = *c.primaries;
    white = {p.whiteX, p.whiteY, 1.0};
    primaries = {{p.redX, p.redY, 1.0}, {p.greenX, p.greenY, 1.0}, {p.blueX, p.blueY, 1.0}};
  }
  Curve curve(c.gamma > 0 ? cmsBuildGamma(nullptr, 1 / c.gamma) : SrgbCurve().release());
  return RgbProfile(white, primaries, curve.get());
}

// A grey profile for pels decoded as RGB: its tone curve on all three
// channels, so that each grey keeps its lightness.
Profile GreyAsRgb(cmsHPROFILE grey) {
  auto* curve = static_cast<cmsToneCurve*>(cmsReadTag(grey, cmsSigGrayTRCTag));
  if (!curve) return nullptr;
  return RgbProfile(kD65, kSrgbPrimaries, curve);
}

// True when converting between the two would change no 8-bit value by more
// than about half a level: both plain matrix-and-curve RGB profiles with
// nearly the same primaries and curves.
bool SameSpace(cmsHPROFILE a, cmsHPROFILE b) {
  for (cmsHPROFILE p : {a, b}) {
    if (cmsGetColorSpace(p) != cmsSigRgbData || !cmsIsMatrixShaper(p)) return false;
  }
  if (cmsIsCLUT(a, INTENT_RELATIVE_COLORIMETRIC, LCMS_USED_AS_INPUT) ||
      cmsIsCLUT(b, INTENT_RELATIVE_COLORIMETRIC, LCMS_USED_AS_OUTPUT))
    return false;
  const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  for (int i = 0; i < 3; ++i) {
    auto* ca = static_cast<const cmsCIEXYZ*>(cmsReadTag(a, colorants[i]));
    auto* cb = static_cast<const cmsCIEXYZ*>(cmsReadTag(b, colorants[i]));
    if (!ca || !cb) return false;
    if (!Near(ca->X, cb->X, 0.001) || !Near(ca->Y, cb->Y, 0.001) || !Near(ca->Z, cb->Z, 0.001)) return false;
    auto* ta = static_cast<const cmsToneCurve*>(cmsReadTag(a, curves[i]));
    auto* tb = static_cast<const cmsToneCurve*>(cmsReadTag(b, curves[i]));
    if (!ta || !tb) return false;
    Curve back(cmsReverseToneCurve(tb));
    if (!back) return false;
    for (int v = 0; v < 256; ++v) {
      float x = static_cast<float>(v) / 255;
      if (!Near(cmsEvalToneCurveFloat(back.get(), cmsEvalToneCurveFloat(ta, x)), x, 0.5 / 255)) return false;
    }
  }
  return true;
}

std::vector<uint8_t> ReadProfileFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes;
  if (!in) return bytes;
  in.seekg(0, std::ios::end);
  auto size = static_cast<uint64_t>(std::max<std::streamoff>(in.tellg(), 0));
  if (size > kMaxProfileBytes) return bytes;
  in.seekg(0);
  bytes.resize(size);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

// A profile that can stand for the display: RGB, and usable as an output.
bool UsableDisplayProfile(cmsHPROFILE p) {
  return p && cmsGetColorSpace(p) == cmsSigRgbData &&
         cmsIsIntentSupported(p, INTENT_RELATIVE_COLORIMETRIC, LCMS_USED_AS_OUTPUT);
}

// The display's colour space and the transforms into it, for the process.
class ColourState {
 public:
  static ColourState& Instance() {
    static auto* state = new ColourState;  // never destroyed: loads may run while the process ends
    return *state;
  }

  void SetScreen(std::vector<uint8_t> icc) {
    std::lock_guard guard(lock_);
    screen_ = std::move(icc);
    resolved_ = false;
    transforms_.clear();
  }

  std::shared_ptr<const ColourTransform> Find(const FileColour& colour, PelLayout layout) {
    std::lock_guard guard(lock_);
    Resolve();
    const bool cmyk = layout == PelLayout::Cmyk || layout == PelLayout::CmykInverted;
    std::string key(1, static_cast<char>('0' + static_cast<int>(layout)));
    if (!colour.icc.empty()) {
      // By the profile's content, so that every photo of one camera finds
      // the transform the first one made.
      const std::string_view bytes(reinterpret_cast<const char*>(colour.icc.data()), colour.icc.size());
      key += "icc " + std::to_string(bytes.size()) + " " + std::to_string(std::hash<std::string_view>()(bytes));
    } else if (cmyk) {
      return nullptr;  // no profile: the plain formula
    } else if (colour.srgb || (!colour.adobeRgb && TagsMeanSrgb(colour))) {
      if (displayIsSrgb_) return nullptr;
      key += "srgb";
    } else if (colour.adobeRgb) {
      key += "adobe-rgb";
    } else {
      char tags[160];
      const auto& p = colour.primaries.value_or(FileColour::Chromaticities{});
      std::snprintf(tags, sizeof tags, "tags %.5f %d %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f", colour.gamma,
                    colour.primaries.has_value(), p.whiteX, p.whiteY, p.redX, p.redY, p.greenX, p.greenY, p.blueX,
                    p.blueY);
      key += tags;
    }
    auto found = transforms_.find(key);
    if (found != transforms_.end()) return found->second;
    auto made = Make(colour, layout);
    if (transforms_.size() >= kMaxCachedTransforms) transforms_.clear();
    transforms_.emplace(key, made);
    return made;
  }

 private:
  // Which profile is the display's: the file PICMOOR_DISPLAY_PROFILE names,
  // else the screen's, else sRGB. The setting is looked at for every image,
  // the file read again only when the setting changes.
  void Resolve() {
    const char* setting = std::getenv("PICMOOR_DISPLAY_PROFILE");
    const std::string named = setting ? setting : "";
    if (named != named_) {
      named_ = named;
      resolved_ = false;
      transforms_.clear();
    }
    if (resolved_) return;
    resolved_ = true;
    display_ = {};
    if (!named.empty()) {
      std::vector<uint8_t> bytes = ReadProfileFile(named.c_str());
      Profile p = OpenProfile(bytes);
      if (UsableDisplayProfile(p.get())) {
        display_ = std::move(bytes);
      } else {
        std::fprintf(stderr, "picmoor: PICMOOR_DISPLAY_PROFILE: %s is not an RGB display profile; not used\n",
                     named.c_str());
      }
    }
    if (display_.empty() && !screen_.empty()) {
      Profile p = OpenProfile(screen_);
      if (UsableDisplayProfile(p.get())) display_ = screen_;
    }
    Profile display = DisplayProfile();
    Profile srgb = Srgb();
    displayIsSrgb_ = display_.empty() || SameSpace(srgb.get(), display.get());
  }

  Profile DisplayProfile() const { return display_.empty() ? Srgb() : OpenProfile(display_); }

  // The transform, or null when the pels are to stay as they are.
  std::shared_ptr<const ColourTransform> Make(const FileColour& colour, PelLayout layout) const {
    const bool cmyk = layout == PelLayout::Cmyk || layout == PelLayout::CmykInverted;
    Profile source;
    if (!colour.icc.empty()) {
      source = OpenProfile(colour.icc);
      if (!source) return nullptr;
      const cmsColorSpaceSignature space = cmsGetColorSpace(source.get());
      if (!cmyk && space == cmsSigGrayData) {
        source = GreyAsRgb(source.get());
      } else if (space != (cmyk ? cmsSigCmykData : cmsSigRgbData)) {
        return nullptr;  // a profile for other pels than these
      }
    } else if (colour.srgb || (!colour.adobeRgb && TagsMeanSrgb(colour))) {
      source = Srgb();
    } else {
      source = colour.adobeRgb ? AdobeRgb() : TagProfile(colour);
    }
    Profile display = DisplayProfile();
    if (!source || !display) return nullptr;
    if (!cmyk && SameSpace(source.get(), display.get())) return nullptr;

    cmsUInt32Number in = TYPE_BGR_8, out = TYPE_BGR_8, flags = cmsFLAGS_BLACKPOINTCOMPENSATION;
    PelOrder order{3, 2, 1, 0, false};
    switch (layout) {
      case PelLayout::Bgr: break;
      case PelLayout::Rgb:
        in = out = TYPE_RGB_8;
        order = {3, 0, 1, 2, false};
        break;
      case PelLayout::Rgba:
        in = out = TYPE_RGBA_8;
        order = {4, 0, 1, 2, true};
        flags |= cmsFLAGS_COPY_ALPHA;
        break;
      case PelLayout::Bgra:
        in = out = TYPE_BGRA_8;
        order = {4, 2, 1, 0, true};
        flags |= cmsFLAGS_COPY_ALPHA;
        break;
      case PelLayout::Cmyk:
        in = TYPE_CMYK_8;
        break;
      case PelLayout::CmykInverted:
        in = TYPE_CMYK_8_REV;
        break;
    }
    cmsHTRANSFORM t =
        cmsCreateTransform(source.get(), in, display.get(), out, INTENT_RELATIVE_COLORIMETRIC, flags);
    if (!t) return nullptr;
    auto tables = cmyk ? nullptr : MatrixShaper::Make(source.get(), display.get(), t, order);
    return std::make_shared<const ColourTransform>(t, layout, std::move(tables));
  }

  std::mutex lock_;
  std::vector<uint8_t> screen_;
  std::string named_;  // PICMOOR_DISPLAY_PROFILE as last seen
  bool resolved_ = false;
  std::vector<uint8_t> display_;  // empty: sRGB
  bool displayIsSrgb_ = true;
  std::unordered_map<std::string, std::shared_ptr<const ColourTransform>> transforms_;
};

// A few threads for conversions that run beside a decoder.
class Workers {
 public:
  static Workers& Instance() {
    static const bool registered = [] {
      // A forked child has none of the parent's threads: it starts its own
      // when it converts (the old set stays reachable, and unused).
      pthread_atfork(nullptr, nullptr, [] { abandoned_ = current_.exchange(nullptr); });
      return true;
    }();
    (void)registered;
    Workers* workers = current_.load();
    if (workers) return *workers;
    auto* made = new Workers;
    if (current_.compare_exchange_strong(workers, made)) {
      made->Start();
      return *made;
    }
    delete made;
    return *workers;
  }

  void Post(const void* owner, std::function<void()> task) {
    {
      std::lock_guard guard(lock_);
      tasks_.push_back({owner, std::move(task)});
    }
    ready_.notify_one();
  }

  // Runs one waiting task of `owner` on the caller; false when none waits.
  // A waiter helps instead of idling, which matters on a busy machine.
  bool RunOneOf(const void* owner) {
    std::function<void()> run;
    {
      std::lock_guard guard(lock_);
      auto task = std::find_if(tasks_.begin(), tasks_.end(), [owner](const Task& t) { return t.owner == owner; });
      if (task == tasks_.end()) return false;
      run = std::move(task->run);
      tasks_.erase(task);
    }
    run();
    return true;
  }

 private:
  void Start() {
    unsigned n = std::clamp(UsableProcessors(), 2u, 9u) - 1;
    for (unsigned i = 0; i < n; ++i) std::thread([this] { Run(); }).detach();
  }

  [[noreturn]] void Run() {
    for (;;) {
      std::function<void()> run;
      {
        std::unique_lock guard(lock_);
        ready_.wait(guard, [this] { return !tasks_.empty(); });
        run = std::move(tasks_.front().run);
        tasks_.pop_front();
      }
      run();
    }
  }

  static inline std::atomic<Workers*> current_{nullptr};
  static inline Workers* abandoned_ = nullptr;
  struct Task {
    const void* owner;
    std::function<void()> run;
  };
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<Task> tasks_;
};

}  // namespace

Conversion Conversion::For(const FileColour& colour, PelLayout layout) {
  Conversion conversion;
  conversion.transform_ = ColourState::Instance().Find(colour, layout);
  return conversion;
}

void Conversion::Convert(const uint8_t* in, uint8_t* out, uint32_t pels) const {
  if (transform_) transform_->Run(in, out, pels);
}

void Conversion::ConvertPalette(std::array<RGB2, 256>& palette, ULONG count) const {
  if (!transform_ || transform_->Layout() != PelLayout::Bgr) return;
  count = std::min<ULONG>(count, 256);
  uint8_t bgr[256 * 3] = {};
  for (ULONG i = 0; i < count; ++i) {
    bgr[3 * i] = palette[i].bBlue;
    bgr[3 * i + 1] = palette[i].bGreen;
    bgr[3 * i + 2] = palette[i].bRed;
  }
  transform_->Run(bgr, bgr, count);
  for (ULONG i = 0; i < count; ++i) {
    palette[i].bBlue = bgr[3 * i];
    palette[i].bGreen = bgr[3 * i + 1];
    palette[i].bRed = bgr[3 * i + 2];
  }
}

void BackgroundConversion::Submit(const uint8_t* const* in, uint8_t* const* out, uint32_t count, uint32_t pels) {
  if (!conversion_ || count == 0 || pels == 0) return;
  // Pieces of some 32 thousand pels: large enough that handing them over
  // costs little, small enough to spread one batch over the workers.
  const uint32_t rowsPerTask = std::max<uint32_t>(1, 32768 / pels);
  for (uint32_t first = 0; first < count; first += rowsPerTask) {
    const uint32_t n = std::min(rowsPerTask, count - first);
    {
      std::lock_guard guard(lock_);
      ++pending_;
    }
    Workers::Instance().Post(this, [this, transform = conversion_.transform_,
                              from = std::vector<const uint8_t*>(in + first, in + first + n),
                              to = std::vector<uint8_t*>(out + first, out + first + n), pels] {
      for (size_t i = 0; i < from.size(); ++i) transform->Run(from[i], to[i], pels);
      // Told under the lock: once it is released the waiter may destroy us.
      std::lock_guard guard(lock_);
      --pending_;
      done_.notify_all();
    });
  }
}

void BackgroundConversion::Wait() {
  while (Workers::Instance().RunOneOf(this)) {
  }
  std::unique_lock guard(lock_);
  done_.wait(guard, [this] { return pending_ == 0; });
}

void SetScreenProfile(std::vector<uint8_t> icc) { ColourState::Instance().SetScreen(std::move(icc)); }

}  // namespace mmio
