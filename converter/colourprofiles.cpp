#include "colourprofiles.h"

#include <lcms2.h>

#include <memory>
#include <stdexcept>

namespace pdfe {

namespace {

// Grid points of the CMYK table along each ink: every point costs 4 x 3 bytes times the
// others, and 9 keep the table within about one level of the formula everywhere.
constexpr int CmykGridPoints = 9;

struct ProfileCloser
{
    void operator()(void *profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

std::vector<std::uint8_t> serialise(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    if (!cmsMD5computeID(profile) || !cmsSaveProfileToMem(profile, nullptr, &size) || size == 0)
        throw std::runtime_error("a colour profile cannot be made");
    std::vector<std::uint8_t> bytes(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
        throw std::runtime_error("a colour profile cannot be made");
    bytes.resize(size);
    return bytes;
}

bool writeText(cmsHPROFILE profile, cmsTagSignature tag, const char *text)
{
    cmsMLU *mlu = cmsMLUalloc(nullptr, 1);
    const bool written = mlu && cmsMLUsetASCII(mlu, "en", "US", text) && cmsWriteTag(profile, tag, mlu);
    cmsMLUfree(mlu);
    return written;
}

std::vector<std::uint8_t> makeSrgb()
{
    const Profile profile(cmsCreate_sRGBProfile());
    if (!profile)
        throw std::runtime_error("the sRGB profile cannot be made");
    cmsSetProfileVersion(profile.get(), 2.1);
    return serialise(profile.get());
}

// The table's samples: sRGB values of (1 - ink) x (1 - black), from inks of 0 to 0xFFFF.
int inksOverPaper(const cmsUInt16Number in[], cmsUInt16Number out[], void *)
{
    const double paper = 1.0 - in[3] / 65535.0;
    for (int i = 0; i < 3; ++i)
        out[i] = cmsUInt16Number((1.0 - in[i] / 65535.0) * paper * 65535.0 + 0.5);
    return 1;
}

// A version 4 input profile whose CMYK-to-XYZ table is: the four inks as they are, the
// table above giving sRGB values, sRGB's tone curves and its colourants (adapted to D50, as
// the connection space is) giving XYZ.
std::vector<std::uint8_t> makeCmyk()
{
    const Profile srgb(cmsCreate_sRGBProfile());
    const Profile profile(cmsCreateProfilePlaceholder(nullptr));
    if (!srgb || !profile)
        throw std::runtime_error("the CMYK profile cannot be made");
    const auto *red = static_cast<const cmsCIEXYZ *>(cmsReadTag(srgb.get(), cmsSigRedColorantTag));
    const auto *green = static_cast<const cmsCIEXYZ *>(cmsReadTag(srgb.get(), cmsSigGreenColorantTag));
    const auto *blue = static_cast<const cmsCIEXYZ *>(cmsReadTag(srgb.get(), cmsSigBlueColorantTag));
    auto *tone = static_cast<cmsToneCurve *>(cmsReadTag(srgb.get(), cmsSigRedTRCTag));
    if (!red || !green || !blue || !tone)
        throw std::runtime_error("the CMYK profile cannot be made");

    cmsHPROFILE p = profile.get();
    cmsSetProfileVersion(p, 4.3);
    cmsSetDeviceClass(p, cmsSigInputClass);
    cmsSetColorSpace(p, cmsSigCmykData);
    cmsSetPCS(p, cmsSigXYZData);
    cmsSetHeaderRenderingIntent(p, INTENT_PERCEPTUAL);

    // A table's XYZ output of 0 to 1 stands for 0 to 1 + 32767/32768.
    const double scale = 1.0 / (1.0 + 32767.0 / 32768.0);
    const double matrix[9] = {red->X * scale, green->X * scale, blue->X * scale,
                              red->Y * scale, green->Y * scale, blue->Y * scale,
                              red->Z * scale, green->Z * scale, blue->Z * scale};
    cmsToneCurve *tones[3] = {tone, tone, tone};
    cmsPipeline *pipeline = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage *table = cmsStageAllocCLut16bit(nullptr, CmykGridPoints, 4, 3, nullptr);
    bool made = pipeline && table && cmsStageSampleCLut16bit(table, inksOverPaper, nullptr, 0)
                && cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr))
                && cmsPipelineInsertStage(pipeline, cmsAT_END, table);
    if (!made && table)
        cmsStageFree(table);
    made = made && cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, tones))
           && cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocMatrix(nullptr, 3, 3, matrix, nullptr))
           && cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr))
           && cmsWriteTag(p, cmsSigAToB0Tag, pipeline) && cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ())
           && writeText(p, cmsSigProfileDescriptionTag, "CMYK inks over sRGB paper")
           && writeText(p, cmsSigCopyrightTag, "No copyright, use freely");
    if (pipeline)
        cmsPipelineFree(pipeline);
    if (!made)
        throw std::runtime_error("the CMYK profile cannot be made");
    return serialise(p);
}

} // namespace

const std::vector<std::uint8_t> &SrgbProfile()
{
    static const std::vector<std::uint8_t> profile = makeSrgb();
    return profile;
}

const std::vector<std::uint8_t> &CmykProfile()
{
    static const std::vector<std::uint8_t> profile = makeCmyk();
    return profile;
}

} // namespace pdfe
