#include "Pellmar/media/ImageDecoding.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/media/DecodeBudget.h"
#include "Pellmar/media/DecoderInput.h"
#include "Pellmar/media/HeifDecoding.h"
#include "Pellmar/media/MediaLibraries.h"
#include "Pellmar/media/PhotoSource.h"
#include "Pellmar/media/RawFunctions.h"
#include "Pellmar/media/ScanningRules.h"
#include "Pellmar/media/Thumbnails.h"
#include "Pellmar/media/TileImages.h"
#include "Pellmar/media/VipsImages.h"

#include <QByteArrayView>
#include <QColorSpace>
#include <QFile>
#include <QPainter>
#include <QScopeGuard>


#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

namespace {

constexpr double previewQuality = 0.8;

// Asked before and after libvips computes an image, and by LibRaw between the steps of a develop.
using IsCancelled = std::function<bool()>;

int stopDevelopWhenCancelled(void* isCancelled, LibRaw_progress, int, int)
{
    return (*static_cast<const IsCancelled*>(isCancelled))() ? 1 : 0;
}

// Evaluates the image into memory; a cancellation seen once it is computed throws. A computation
// is never stopped part way: libvips (8.14) ends a stopped computation by telling its workers to
// stop outside the lock they check it under, and a worker between that check and the next tile
// then fails an assertion that aborts the whole program.
VipsPicture copyToMemory(const VipsPicture& image, const IsCancelled& isCancelled)
{
    VipsPicture result = image.copyMemory();
    if (isCancelled && isCancelled())
        throw VipsFailure("cancelled");
    return result;
}

// 8-bit sRGB with three bands, evaluated into memory once, so that a decode error shows here.
VipsPicture opaqueSrgb8(const VipsPicture& image, const IsCancelled& isCancelled)
{
    VipsPicture result = image;
    if (result.interpretation() != VIPS_INTERPRETATION_sRGB)
        result = result.colourspace(VIPS_INTERPRETATION_sRGB);
    result = flattenedOnWhite(result);
    if (result.format() != VIPS_FORMAT_UCHAR)
        result = result.cast(VIPS_FORMAT_UCHAR);
    if (result.bands() > 3)
        result = result.firstBands(3);
    return copyToMemory(result, isCancelled);
}

bool reaches(const QImage& image, int maxPixelSize)
{
    return std::max(image.width(), image.height()) >= maxPixelSize;
}

bool hasProfile(const VipsPicture& image)
{
    return image.has(VIPS_META_ICC_NAME);
}

// The picture's size as it is shown upright.
QSize uprightSize(const VipsPicture& image)
{
    const bool turned = image.orientationSwaps();
    return turned ? QSize(image.height(), image.width()) : QSize(image.width(), image.height());
}

// libvips' thumbnail width and options.
struct ThumbnailBox {
    int width;
    int height;
    bool crop;
    bool toSrgb;

    // `thumbnail`, a generic callable taking libvips' options as name and value pairs, called
    // with this box's.
    template <typename Thumbnail>
    VipsPicture made(const Thumbnail& thumbnail) const
    {
        if (crop && toSrgb)
            return thumbnail("height", height, "crop", VIPS_INTERESTING_CENTRE, "export_profile", "srgb");
        if (crop)
            return thumbnail("height", height, "crop", VIPS_INTERESTING_CENTRE);
        if (toSrgb)
            return thumbnail("height", height, "export_profile", "srgb");
        return thumbnail("height", height);
    }
};

// libvips' thumbnail of a picture of `upright` size to `box`. The box is cut to the picture's size,
// so that it is never enlarged: libvips' own option for that ("size down") makes it take the
// smallest level of a pyramid (a tiled TIFF's, JPEG 2000's), however small, where the smallest
// level at least as large as the box is what a sharp picture needs. Only a picture that carries a
// colour profile is converted with it: converting sRGB through the profile of sRGB itself costs as
// much as the decode of a small JPEG.
ThumbnailBox toBox(const PictureBox& box, QSize upright, bool hasProfile)
{
    const int width = std::max(1, std::min(box.width, upright.width()));
    const int height = std::max(1, std::min(box.height, upright.height()));
    return {width, height, box.cover, hasProfile};
}

// The thumbnail of `image`, in memory or opened, to `scaled`.
VipsPicture thumbnailOf(const VipsPicture& image, const ThumbnailBox& scaled)
{
    return scaled.made([&](auto... options) { return image.thumbnail(scaled.width, options...); });
}

VipsPicture scaledToBox(const VipsPicture& image, const PictureBox& box)
{
    return thumbnailOf(image, toBox(box, uprightSize(image), hasProfile(image)));
}

bool isJpegLoader(const char* loader)
{
    return QByteArrayView(loader).startsWith("VipsForeignLoadJpeg");
}

// The scale that brings the picture, as it is shown upright, to `box`.
double uprightScale(const VipsPicture& header, const PictureBox& box)
{
    const QSize upright = uprightSize(header);
    return box.scaleFor(upright.width(), upright.height());
}

// For a JPEG, the largest factor libjpeg can decode it smaller by (2, 4 or 8) that still leaves
// the picture at least as large as `box` needs (covering it, or reaching it in the side that
// fits); 1 for any other picture. libvips' thumbnail keeps a factor of two more for its own
// reduction, which costs more than the decode itself, without a sharper picture to show for it.
int jpegShrinkOnLoad(const char* loader, const VipsPicture& header, const PictureBox& box)
{
    if (!isJpegLoader(loader))
        return 1;
    int shrink = 8;
    while (shrink > 1 && shrink * uprightScale(header, box) > 1)
        shrink /= 2;
    return shrink;
}

bool isPngLoader(const char* loader)
{
    return QByteArrayView(loader).startsWith("VipsForeignLoadPng");
}

// A PNG's pixels, read whole and shrunk by the largest whole factor that leaves the picture at
// least as large as `box` needs, in memory. libpng cannot read on past data that is missing: the
// rows after it would be made up (transparent black), and libvips' thumbnail hands those out as
// the picture or fails, as the timing and memory of its threads fall, even when told to fail on
// them. Read this way, a PNG whose data ends early fails its decode every time.
VipsPicture pngShrunkInMemory(const PhotoSource& photo, const VipsPicture& header, const PictureBox& box,
                              const IsCancelled& isCancelled)
{
    const VipsPicture whole = photo.load("access", VIPS_ACCESS_SEQUENTIAL, "fail_on", VIPS_FAIL_ON_TRUNCATED);
    const int shrink = std::max(1, int(std::floor(1 / uprightScale(header, box))));
    return copyToMemory(shrink > 1 ? whole.shrink(shrink) : whole, isCancelled);
}

// Whether libjpeg keeps the whole picture's coefficients while it decodes: a JPEG of several scans
// (progressive, or sequential with its components in separate scans, Huffman or arithmetic coded)
// is held at its full size whatever size it is decoded at.
bool decodedThroughWholeCoefficients(const char* loader, const VipsPicture& header)
{
    return isJpegLoader(loader) && header.has("jpeg-multiscan") && header.intField("jpeg-multiscan") != 0;
}

// The pixels a decode for `box` really makes are what the budget counts: a 240-megapixel JPEG
// read at an eighth of its size is a small decode, unless its scans keep it whole meanwhile.
void requireDecodeBudget(const char* loader, const VipsPicture& header, const PictureBox& box)
{
    const int shrink = decodedThroughWholeCoefficients(loader, header) ? 1 : jpegShrinkOnLoad(loader, header, box);
    requirePixelBudget((qint64(header.width()) + shrink - 1) / shrink, (qint64(header.height()) + shrink - 1) / shrink);
}

// A RAW file: its embedded preview when that is at least the size asked for, else a develop,
// at half size when that is still large enough.
std::optional<VipsPicture> decodeRaw(libraw_data_t& processor, const QString& path, const PictureBox& box)
{
    // The longer side the picture needs: a box that covers asks for more of a RAW of another shape.
    const libraw_image_sizes_t& sizes = processor.sizes;
    const bool turned = sizes.flip & 4;
    const int width = turned ? sizes.height : sizes.width;
    const int height = turned ? sizes.width : sizes.height;
    const int maxPixelSize = box.cover && width > 0 && height > 0
                                 ? int(std::ceil(box.scaleFor(width, height) * std::max(width, height)))
                                 : std::max(box.width, box.height);
    if (const auto preview = rawEmbeddedPreview(path, maxPixelSize); preview && reaches(*preview, maxPixelSize))
        return scaledToBox(toVips(*preview), box);
    if (const auto preview = tiffPreview(path, maxPixelSize); preview && reaches(*preview, maxPixelSize))
        return scaledToBox(toVips(*preview), box);

    libraw_output_params_t& params = processor.params;
    params.use_camera_wb = 1;
    params.output_bps = 8;
    params.output_color = 1;   // sRGB
    params.half_size = std::max(sizes.width, sizes.height) / 2 >= maxPixelSize;
    const RawFunctions& raw = libraw();
    if (raw.libraw_unpack(&processor) != LIBRAW_SUCCESS || raw.libraw_dcraw_process(&processor) != LIBRAW_SUCCESS)
        return std::nullopt;
    int error = 0;
    // The developed image comes turned by the file's orientation.
    const RawPicture developed(raw.libraw_dcraw_make_mem_image(&processor, &error));
    if (!developed || developed->type != LIBRAW_IMAGE_BITMAP || developed->colors != 3 || developed->bits != 8)
        return std::nullopt;
    const VipsPicture copy(libvips().vips_image_new_from_memory_copy(developed->data, developed->data_size,
                                                                     developed->width, developed->height, 3,
                                                                     VIPS_FORMAT_UCHAR));
    if (!copy.get())
        return std::nullopt;
    return scaledToBox(copy.copyAs(VIPS_INTERPRETATION_sRGB), box);
}

VipsPicture decodeRawOrThrow(const QString& path, const PictureBox& box, const IsCancelled& isCancelled)
{
    const MappedInput whole(path);
    const RawProcessor processor = openRaw(whole.data(), whole.size());
    if (!processor)
        throw DatabaseError(QStringLiteral("unreadable image"));
    if (isCancelled)
        libraw().libraw_set_progress_handler(processor.get(), stopDevelopWhenCancelled,
                                             const_cast<IsCancelled*>(&isCancelled));
    requirePixelBudget(processor->sizes.raw_width, processor->sizes.raw_height);
    try {
        if (auto image = decodeRaw(*processor, path, box))
            return opaqueSrgb8(*image, isCancelled);
    } catch (const VipsFailure&) {
        libvips().vips_error_clear();
    }
    throw DatabaseError(QStringLiteral("no decodable image"));
}

// Any other photo: libvips' shrink-on-load thumbnail, turned upright by its orientation.
VipsPicture decodeImageOrThrow(const QString& path, const PictureBox& box, const IsCancelled& isCancelled)
{
    const std::optional<PhotoSource> photo = PhotoSource::open(path);
    if (!photo) {
        const bool decodedHere = namedForDecodedFormat(QFile::encodeName(path));
        throw DatabaseError(decodedHere ? QStringLiteral("unreadable image") : QString::fromLatin1(undecodablePictureFormatText));
    }
    const char* loader = photo->loader();
    try {
        // libvips' thumbnail of a HEIF file takes the small picture the file carries whenever that
        // is large enough; the picture must come from the image itself.
        if (QByteArrayView(loader).startsWith("VipsForeignLoadHeif")) {
            if (const auto shrunk = decodeHeifShrunk(path, box, isCancelled))
                return opaqueSrgb8(scaledToBox(*shrunk, box), isCancelled);
            const VipsPicture whole = photo->load("access", VIPS_ACCESS_SEQUENTIAL);
            requirePixelBudget(whole.width(), whole.height());
            return opaqueSrgb8(scaledToBox(whole, box), isCancelled);
        }
        // Opening reads only the header: a picture over the budget is refused before its decode.
        const VipsPicture header = photo->load();
        requireDecodeBudget(loader, header, box);
        const bool profiled = hasProfile(header);
        const int shrink = jpegShrinkOnLoad(loader, header, box);
        const auto jpegShrunk = [&] { return photo->load("shrink", shrink); };
        const std::optional<VipsPicture> png =
            isPngLoader(loader) ? std::optional(pngShrunkInMemory(*photo, header, box, isCancelled)) : std::nullopt;
        try {
            const ThumbnailBox scaled = toBox(box, uprightSize(header), profiled);
            const auto fromFile = [&](auto... options) { return photo->thumbnail(header, scaled.width, options...); };
            const VipsPicture thumbnail = png          ? thumbnailOf(*png, scaled)
                                          : shrink > 1 ? thumbnailOf(jpegShrunk(), scaled)
                                                       : scaled.made(fromFile);
            return opaqueSrgb8(thumbnail, isCancelled);
        } catch (const VipsFailure&) {
            if (!profiled || (isCancelled && isCancelled()))
                throw;
            libvips().vips_error_clear();
        }
        // A colour profile that cannot be used is dropped: the picture is taken as sRGB, decoded
        // as small as the budget counted it.
        VipsPicture unprofiled = (png ? *png : shrink > 1 ? jpegShrunk() : photo->load()).copy();
        unprofiled.remove(VIPS_META_ICC_NAME);
        return opaqueSrgb8(scaledToBox(unprofiled, box), isCancelled);
    } catch (const VipsFailure&) {
        libvips().vips_error_clear();
        throw DatabaseError(QStringLiteral("no decodable image"));
    }
}

VipsPicture decodePhotoOrThrow(const QString& path, const PictureBox& box, const IsCancelled& isCancelled = {})
{
    initMediaLibraries();
    refuseSpecialFile(path);
    if (isCancelled && isCancelled())
        throw DatabaseError(QStringLiteral("no decodable image"));
    const bool raw = rawExtensions().contains(pathExtension(path).toLower());
    return raw ? decodeRawOrThrow(path, box, isCancelled) : decodeImageOrThrow(path, box, isCancelled);
}

QImage toDecodedQImage(const VipsPicture& image)
{
    QImage result = toQImage(image);
    if (result.isNull())
        throw DatabaseError(QStringLiteral("no decodable image"));
    return result;
}

} // namespace

QImage redraw(const QImage& image, int maxPixelSize)
{
    const double scale = std::min(double(maxPixelSize) / std::max(image.width(), image.height()), 1.0);
    const int width = int(scale * image.width());
    const int height = int(scale * image.height());
    if (width < 1 || height < 1)
        return {};
    QImage source = image;
    if (source.colorSpace().isValid() && source.colorSpace() != QColorSpace(QColorSpace::SRgb))
        source.convertToColorSpace(QColorSpace::SRgb);
    QImage result(width, height, QImage::Format_RGB32);
    result.fill(Qt::white);   // under transparent parts, as every preview has
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, width, height), source);
    painter.end();
    result.setColorSpace(QColorSpace::SRgb);
    return result;
}

QImage decodePhoto(const QString& path, int maxPixelSize)
{
    return toDecodedQImage(decodePhotoOrThrow(path, {maxPixelSize, maxPixelSize, false}));
}

QImage decodePhotoCovering(const QString& path, QSize cover, const std::function<bool()>& isCancelled)
{
    return toDecodedQImage(decodePhotoOrThrow(path, {cover.width(), cover.height(), true}, isCancelled));
}

EncodedPreview encodePhotoPreview(const QString& path, int maxPixelSize, const std::function<bool()>& isCancelled)
{
    const VipsPicture preview = decodePhotoOrThrow(path, {maxPixelSize, maxPixelSize, false}, isCancelled);
    return {.picture = encodedImage(preview, ImageFileType::heic, previewQuality), .tile = encodedTileImage(preview)};
}

void makePhotoPreview(const QString& path, const QString& output, int maxPixelSize, const std::function<bool()>& isCancelled)
{
    writePhotoPreview(encodePhotoPreview(path, maxPixelSize, isCancelled), output);
}

void writePhotoPreview(const EncodedPreview& preview, const QString& output)
{
    writeProxyFile(output, preview.picture);
    writeEncodedTileImage(preview.tile, output);
}
