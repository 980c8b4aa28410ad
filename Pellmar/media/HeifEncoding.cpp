/*
 * Turns an 8-bit, three-band picture into HEIC bytes through libheif. It checks the input, then
 * sets up a context and an HEVC encoder with the quality, 4:2:0 chroma and, when `decoderThreads`
 * gives a count, x265's threads. It copies the pixels into an interleaved RGB libheif image,
 * encodes that image into the context, and serialises the context into a QByteArray through a
 * write callback. Any libheif error goes through `check` and throws; the unique_ptr owners then
 * release whatever was already made.
 */
#include "Pellmar/media/HeifEncoding.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/media/HeifFiles.h"
#include "Pellmar/media/MediaLibraries.h"

#include <cstring>
#include <memory>

namespace {

[[noreturn]] void writeFailed()
{
    throw DatabaseError(QStringLiteral("proxy write failed"));
}

// Every libheif call in this file passes through here, so a failure at any step surfaces as the
// same exception.
void check(const heif_error& error)
{
    if (error.code != heif_error_Ok)
        writeFailed();
}

struct EncoderDeleter {
    void operator()(heif_encoder* encoder) const { libheif().heif_encoder_release(encoder); }
};

// Write callback for heif_context_write: `bytes` is the user pointer passed there, the QByteArray
// being filled. Each chunk is appended in the order libheif hands it over, and returning Ok lets
// the write go on.
heif_error appendTo(heif_context*, const void* data, size_t size, void* bytes)
{
    static_cast<QByteArray*>(bytes)->append(static_cast<const char*>(data), qsizetype(size));
    return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

} // namespace

QByteArray encodedHeic(const VipsPicture& image, int quality)
{
    const HeifFunctions& heif = libheif();
    // libheif's image is built as 8-bit interleaved RGB, so only an 8-bit, three-band, non-empty
    // picture can be copied into it.
    if (image.bands() != 3 || image.format() != VIPS_FORMAT_UCHAR || image.width() < 1 || image.height() < 1)
        writeFailed();
    const HeifContext context(heif.heif_context_alloc());
    heif_encoder* opened = nullptr;
    // `opened` is owned only after the call succeeds; when it fails, `check` throws before the
    // unique_ptr is made.
    check(heif.heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &opened));
    const std::unique_ptr<heif_encoder, EncoderDeleter> encoder(opened);
    check(heif.heif_encoder_set_lossy_quality(encoder.get(), quality));
    check(heif.heif_encoder_set_parameter_string(encoder.get(), "chroma", "420"));
    // When the count is 0 or less, the x265 thread parameters are not set at all.
    if (const int threads = decoderThreads(); threads > 0) {
        // x265's pool of workers, and one frame at a time: a picture is one frame.
        const QByteArray pools = QByteArray::number(threads);
        check(heif.heif_encoder_set_parameter_string(encoder.get(), "x265:pools", pools.constData()));
        check(heif.heif_encoder_set_parameter_string(encoder.get(), "x265:frame-threads", "1"));
    }

    heif_image* made = nullptr;
    check(heif.heif_image_create(image.width(), image.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                                 &made));
    const HeifImage picture(made);
    check(heif.heif_image_add_plane(picture.get(), heif_channel_interleaved, image.width(), image.height(), 8));
    int stride = 0;
    // The stride libheif chooses may be wider than a row of pixels, which is why the copy below
    // goes row by row and not in one block.
    uint8_t* plane = heif.heif_image_get_plane(picture.get(), heif_channel_interleaved, &stride);
    size_t length = 0;
    // libvips evaluates the picture into one packed buffer. Its length must equal width × 3 ×
    // height: a 4000 × 3000 picture gives 12000-byte rows and 36,000,000 bytes.
    const GlibMemory pixels(libvips().vips_image_write_to_memory(image.get(), &length));
    const size_t row = size_t(image.width()) * 3;
    if (!plane || !pixels || length != row * size_t(image.height()))
        writeFailed();
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(plane + size_t(y) * size_t(stride), static_cast<const char*>(pixels.get()) + size_t(y) * row, row);

    check(heif.heif_context_encode_image(context.get(), picture.get(), encoder.get(), nullptr, nullptr));
    QByteArray bytes;
    // `&bytes` becomes the user pointer that `appendTo` appends to.
    heif_writer writer{.writer_api_version = 1, .write = appendTo};
    check(libheif().heif_context_write(context.get(), &writer, &bytes));
    return bytes;
}
