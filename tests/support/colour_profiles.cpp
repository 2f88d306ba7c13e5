/*
 * Makes small ICC profiles in memory with Little CMS and converts colours with the transicc
 * command line tool. Each profile function builds a profile, names it through Describe and hands
 * it to Save, which turns it into bytes and closes it. Transicc passes its values through two
 * temporary files and a child process, and reports failure as an empty result.
 */
#include "colour_profiles.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace test_colour {
namespace {

// Takes over the profile and closes it even when saving fails. The first call, without a buffer,
// only asks for the size; a null profile gives no bytes.
std::vector<uint8_t> Save(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  std::vector<uint8_t> bytes;
  if (profile && cmsSaveProfileToMem(profile, nullptr, &size)) {
    bytes.resize(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
  }
  if (profile) cmsCloseProfile(profile);
  return bytes;
}

void Describe(cmsHPROFILE profile, const char* text) {
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(mlu, "en", "US", text);
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
  // The tag stores its own copy, so the text can be freed right after.
  cmsMLUfree(mlu);
}

// Ink to colour: each ink takes away its complement, with some dot gain,
// and black darkens everything; the colour is taken as sRGB.
int InkSampler(const cmsUInt16Number in[], cmsUInt16Number out[], void* toLab) {
  double ink[4];
  for (int i = 0; i < 4; ++i) ink[i] = std::pow(in[i] / 65535.0, 0.8);
  double rgb[3];
  // Full cyan alone gives (0.08, 1, 1), and full black alone gives 0.05 in each channel. The power
  // of 0.8 above is the dot gain: half ink counts as about 0.57.
  for (int i = 0; i < 3; ++i) rgb[i] = (1 - 0.92 * ink[i]) * (1 - 0.95 * ink[3]);
  cmsCIELab lab;
  cmsDoTransform(static_cast<cmsHTRANSFORM>(toLab), rgb, &lab, 1);
  // The table holds 16-bit Lab in the version 4 encoding, which matches the profile version set in
  // CmykProfile.
  cmsFloat2LabEncoded(out, &lab);
  return TRUE;
}

}  // namespace

std::vector<uint8_t> DisplayP3Profile() {
  const cmsCIExyY d65{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE p3{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
  // These are the sRGB curve's parameters: a straight line below 0.04045 and a power of 2.4 above.
  // Both parts give about 0.0031 where they meet.
  const cmsFloat64Number params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, params);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &p3, curves);
  // One curve serves all three channels, so it is freed once; the profile keeps copies.
  cmsFreeToneCurve(curve);
  Describe(profile, "Display P3 (test)");
  return Save(profile);
}

std::vector<uint8_t> GreyProfile(double gamma) {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  Describe(profile, "Grey (test)");
  return Save(profile);
}

std::vector<uint8_t> CmykProfile() {
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 4.3);
  cmsSetDeviceClass(profile, cmsSigOutputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigLabData);
  Describe(profile, "CMYK ink model (test)");
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());

  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 3);
  cmsStage* table = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
  // Nine grid points for each of four inks make 6561 nodes, and InkSampler is called for each one.
  // toLab must therefore live until this returns.
  cmsStageSampleCLut16bit(table, InkSampler, toLab, 0);
  // The profile's table takes the form curves, table, curves.
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  cmsPipelineInsertStage(pipeline, cmsAT_END, table);
  // Null curves mean identity, so only the table changes values. The pipeline owns its stages once
  // they are inserted, which is why the table is not freed separately.
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
  cmsPipelineFree(pipeline);
  cmsDeleteTransform(toLab);
  cmsCloseProfile(lab);
  cmsCloseProfile(srgb);
  return Save(profile);
}

// Gives one RGB triple for each row of values, in the same order, or nothing at all.
std::vector<std::array<int, 3>> Transicc(const std::string& input, const std::string& output,
                                         const std::vector<std::vector<int>>& values) {
  const auto dir = std::filesystem::temp_directory_path();
  // The process id keeps test programs that run at the same time off each other's files.
  const std::string stem = (dir / ("transicc-" + std::to_string(getpid()))).string();
  const std::string in = stem + ".in", out = stem + ".out";
  {
    std::ofstream lines(in);
    // Each row becomes one line; the CMYK row {0, 51, 255, 0} is written as 0 20 100 0.
    for (const auto& v : values) {
      // CMYK goes in as percentages of ink.
      for (int sample : v) lines << (v.size() == 4 ? sample * 100.0 / 255 : sample) << ' ';
      lines << '\n';
    }
  }
  // Everything the child needs is made before the fork: a child of a
  // threaded process must not allocate (another thread may hold the lock).
  const std::string i = "-i" + input, o = "-o" + output;
  pid_t pid = fork();
  if (pid == 0) {
    int from = open(in.c_str(), O_RDONLY), to = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (from < 0 || to < 0) _exit(127);
    int quiet = open("/dev/null", O_WRONLY);  // its banner
    dup2(from, 0);
    dup2(to, 1);
    if (quiet >= 0) dup2(quiet, 2);
    execlp("transicc", "transicc", "-t1", "-b", "-s", "-n", i.c_str(), o.c_str(), static_cast<char*>(nullptr));
    // Reached only when exec fails. _exit skips the exit handlers and stream buffers inherited
    // from the parent, and the parent sees 127 and returns an empty result.
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  std::ifstream lines(out);
  std::vector<std::array<int, 3>> result;
  std::string line;
  while (result.size() < values.size() && std::getline(lines, line)) {
    std::istringstream fields(line);
    std::array<double, 3> v{};
    // Lines that do not start with three numbers are skipped and do not count as results.
    if (!(fields >> v[0] >> v[1] >> v[2])) continue;
    std::array<int, 3> rounded{};
    // Clamps before rounding: -3 becomes 0, 254.6 becomes 255 and 260 becomes 255.
    for (int c = 0; c < 3; ++c) rounded[c] = static_cast<int>(std::lround(std::fmin(255, std::fmax(0, v[c]))));
    result.push_back(rounded);
  }
  std::filesystem::remove(in);
  std::filesystem::remove(out);
  // A partial answer is dropped, so a result that is not empty can be indexed like values.
  if (result.size() != values.size()) result.clear();
  return result;
}

}  // namespace test_colour
