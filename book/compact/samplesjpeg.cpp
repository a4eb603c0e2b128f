/*
 * Turns a gray or RGB sample image into JPEG bytes in memory through libjpeg. compress fills a
 * Compression record whose jump buffer catches libjpeg's fatal errors: onError writes the message
 * into the record and jumps back, and compress then destroys the compressor. SamplesJpeg copies
 * the memory destination's buffer out, or hands back the message, and frees that buffer in both
 * cases.
 */
#include "samplesjpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jerror.h>
#include <jpeglib.h>

namespace {

// libjpeg's errors jump back to the call; the record is plain, so nothing needs unwinding.
struct Compression
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
    unsigned char *out = nullptr; // malloc'd by libjpeg's memory destination
    unsigned long size = 0;
};

// libjpeg does not expect error_exit to return, so the jump back into compress is the only way
// out; client_data is how it finds the record.
void onError(j_common_ptr cinfo)
{
    auto *c = static_cast<Compression *>(cinfo->client_data);
    (*cinfo->err->format_message)(cinfo, c->message);
    std::longjmp(c->jump, 1);
}

bool compress(Compression &c, const SampleImage &image, int quality)
{
    // Set before the first libjpeg call, so that a failure anywhere below, jpeg_create_compress
    // included, lands here with the message already formatted.
    if (setjmp(c.jump)) {
        jpeg_destroy_compress(&c.cinfo);
        return false;
    }
    c.cinfo.err = jpeg_std_error(&c.errors);
    c.cinfo.client_data = &c;
    c.errors.error_exit = onError;
    jpeg_create_compress(&c.cinfo);
    jpeg_mem_dest(&c.cinfo, &c.out, &c.size);
    c.cinfo.image_width = JDIMENSION(image.width);
    c.cinfo.image_height = JDIMENSION(image.height);
    c.cinfo.input_components = image.channels;
    c.cinfo.in_color_space = image.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c.cinfo);
    jpeg_set_quality(&c.cinfo, quality, TRUE);
    c.cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&c.cinfo, TRUE);
    const std::size_t stride = std::size_t(image.width) * std::size_t(image.channels);
    while (c.cinfo.next_scanline < c.cinfo.image_height) {
        // libjpeg's row type is not const, but it only reads the samples; rows lie packed, width
        // times channels bytes apart.
        JSAMPROW row = const_cast<JSAMPROW>(image.samples.data() + stride * c.cinfo.next_scanline);
        jpeg_write_scanlines(&c.cinfo, &row, 1);
    }
    jpeg_finish_compress(&c.cinfo);
    jpeg_destroy_compress(&c.cinfo);
    return true;
}

} // namespace

QByteArray SamplesJpeg(const SampleImage &image, int quality, QString *error)
{
    Compression c;
    const bool done = compress(c, image, quality);
    QByteArray bytes;
    if (done)
        bytes = QByteArray(reinterpret_cast<const char *>(c.out), qsizetype(c.size));
    else if (error)
        *error = QString::fromLatin1(c.message);
    // Freed after the copy, whether or not compression finished; a buffer libjpeg never made is
    // still null, which free ignores.
    std::free(c.out);
    return bytes;
}
