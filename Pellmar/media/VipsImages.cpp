#include "Pellmar/media/VipsImages.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/media/DecodeBudget.h"
#include "Pellmar/media/HeifEncoding.h"
#include "Pellmar/media/MediaLibraries.h"

#include <QByteArrayView>
#include <QHash>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

namespace {

vips::VImage inSrgb8(const vips::VImage& image)
{
    vips::VImage result = image;
    if (result.interpretation() != VIPS_INTERPRETATION_sRGB)
        result = result.colourspace(VIPS_INTERPRETATION_sRGB);
    if (result.format() != VIPS_FORMAT_UCHAR)
        result = result.cast(VIPS_FORMAT_UCHAR);
    if (result.bands() > 4)
        result = result.extract_band(0, vips::VImage::option()->set("n", 4));
    return result;
}

} // namespace

QImage toQImage(const vips::VImage& image)
{
    try {
        const vips::VImage rgb = inSrgb8(image);
        const int bands = rgb.bands();
        if (bands != 3 && bands != 4)
            return {};
        size_t size = 0;
        const std::unique_ptr<void, decltype(&g_free)> pixels(rgb.write_to_memory(&size), &g_free);
        QImage result(rgb.width(), rgb.height(), bands == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
        if (result.isNull())
            return {};
        const size_t rowBytes = size_t(rgb.width()) * size_t(bands);
        const auto* source = static_cast<const uchar*>(pixels.get());
        for (int y = 0; y < rgb.height(); ++y)
            std::memcpy(result.scanLine(y), source + size_t(y) * rowBytes, rowBytes);
        return result;
    } catch (const vips::VError&) {
        vips_error_clear();
        return {};
    }
}

vips::VImage toVips(const QImage& image)
{
    const bool alpha = image.hasAlphaChannel();
    const QImage packed = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    const int bands = alpha ? 4 : 3;
    const size_t rowBytes = size_t(packed.width()) * size_t(bands);
    QByteArray pixels(qsizetype(rowBytes * size_t(packed.height())), Qt::Uninitialized);
    for (int y = 0; y < packed.height(); ++y)
        std::memcpy(pixels.data() + size_t(y) * rowBytes, packed.constScanLine(y), rowBytes);
    VipsImage* copy = vips_image_new_from_memory_copy(pixels.constData(), size_t(pixels.size()), packed.width(),
                                                      packed.height(), bands, VIPS_FORMAT_UCHAR);
    if (!copy)
        throw vips::VError();
    vips::VImage result(copy);
    return result.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

bool isMagickLoader(const char* loader)
{
    return QByteArrayView(loader).startsWith("VipsForeignLoadMagick");
}

QByteArray magickSource(const QByteArray& file)
{
    // The picture formats that libvips has no loader of its own for, by the extensions that name them.
    static const QHash<QByteArray, QByteArray> formats{
        {"bmp", "BMP"}, {"dib", "DIB"}, {"psd", "PSD"}, {"psb", "PSB"}, {"tga", "TGA"}, {"ico", "ICO"},
        {"xpm", "XPM"}, {"xbm", "XBM"}, {"pcx", "PCX"}, {"dds", "DDS"}, {"xcf", "XCF"}, {"mng", "MNG"},
        {"jng", "JNG"}, {"sgi", "SGI"}, {"rgb", "SGI"}, {"rgba", "SGI"}, {"pict", "PICT"}, {"pct", "PICT"},
        {"ras", "SUN"}, {"sun", "SUN"}, {"djvu", "DJVU"}, {"djv", "DJVU"},
    };
    const qsizetype dot = file.lastIndexOf('.');
    if (dot < 0 || file.indexOf('/', dot) >= 0)
        return {};
    const QByteArray format = formats.value(file.mid(dot + 1).toLower());
    return format.isEmpty() ? QByteArray() : format + ':' + file;
}

namespace {

// Names of JPEG 2000 files that libvips' loader does not list among its own.
const char* moreJpeg2000Names[] = {".jpf", ".jpx", ".jpm", nullptr};

// Whether libvips' loader whose class is `loaderClass` runs in the reader processes: one not blocked
// in this process, or one that only they let through.
bool runsInReaders(gpointer loaderClass)
{
    const char* name = G_OBJECT_CLASS_NAME(loaderClass);
    const auto readerOnly = [name](const char* loader) { return QByteArrayView(name).startsWith(loader); };
    return !(VIPS_OPERATION_CLASS(loaderClass)->flags & VIPS_OPERATION_BLOCKED)
        || std::any_of(std::begin(readerOnlyLoaders), std::end(readerOnlyLoaders), readerOnly);
}

bool runsInReaders(const char* loader)
{
    const GType type = g_type_from_name(loader);
    if (!type)
        return false;
    const gpointer loaderClass = g_type_class_ref(type);
    const bool runs = runsInReaders(loaderClass);
    g_type_class_unref(loaderClass);
    return runs;
}

// Whether `file` is named for the format of libvips' `loader`. A loader of sources lists no names:
// its format's loader of files does.
bool namedFor(const char* loader, const QByteArray& file)
{
    QByteArray fileLoader(loader);
    if (fileLoader.endsWith("Source"))
        fileLoader = fileLoader.chopped(6) + "File";
    const GType type = g_type_from_name(fileLoader.constData());
    if (!type)
        return false;
    auto* loaderClass = static_cast<VipsForeignClass*>(g_type_class_ref(type));
    const bool named = loaderClass->suffs && vips_filename_suffix_match(file.constData(), loaderClass->suffs);
    g_type_class_unref(loaderClass);
    return named;
}

// Whether libvips' `loader` may decode the file named `file`: a trusted loader may, one outside the
// trusted set only for a file named for its format, and a blocked one never.
bool mayDecode(const char* loader, const QByteArray& file)
{
    const GType type = g_type_from_name(loader);
    if (!type)
        return false;
    auto* loaderClass = static_cast<VipsForeignClass*>(g_type_class_ref(type));
    // libvips finds blocked loaders too; they fail only once they run.
    const VipsOperationFlags flags = VIPS_OPERATION_CLASS(loaderClass)->flags;
    const bool trusted = !(flags & VIPS_OPERATION_UNTRUSTED);
    const bool jpeg2000Named = QByteArrayView(loader).startsWith("VipsForeignLoadJp2k")
                               && vips_filename_suffix_match(file.constData(), moreJpeg2000Names);
    const bool namedForIt = isMagickLoader(loader) ? !magickSource(file).isEmpty() : jpeg2000Named || namedFor(loader, file);
    g_type_class_unref(loaderClass);
    return !(flags & VIPS_OPERATION_BLOCKED) && (trusted || namedForIt);
}

} // namespace

const char* photoLoader(const QByteArray& file)
{
    const bool magickNamed = !magickSource(file).isEmpty();
    const char* loader = vips_foreign_find_load(file.constData());
    if (!loader) {
        vips_error_clear();
        // ImageMagick tells some formats (TGA) only by the name, which magickSource gives it.
        if (!magickNamed)
            return nullptr;
        loader = "VipsForeignLoadMagickFile";
    }
    return mayDecode(loader, file) ? loader : nullptr;
}

const char* photoSourceLoader(const vips::VSource& source, const QByteArray& file)
{
    const char* loader = vips_foreign_find_load_source(source.get_source());
    if (!loader) {
        vips_error_clear();
        return nullptr;
    }
    return mayDecode(loader, file) ? loader : nullptr;
}

bool namedForDecodedFormat(const QByteArray& file)
{
    if (!magickSource(file).isEmpty())
        return runsInReaders("VipsForeignLoadMagickFile");
    if (vips_filename_suffix_match(file.constData(), moreJpeg2000Names))
        return runsInReaders("VipsForeignLoadJp2kFile");
    const auto namedFor = [](void* loaderClass, void* name, void*) -> void* {
        const auto* foreign = static_cast<VipsForeignClass*>(loaderClass);
        const bool named = foreign->suffs && vips_filename_suffix_match(static_cast<const char*>(name), foreign->suffs);
        return named && runsInReaders(loaderClass) ? loaderClass : nullptr;
    };
    return vips_foreign_map("VipsForeignLoad", namedFor, const_cast<char*>(file.constData()), nullptr) != nullptr;
}

std::optional<QImage> decodeShrunk(const QByteArray& data, int maxPixelSize)
{
    const char* loader = vips_foreign_find_load_buffer(data.constData(), size_t(data.size()));
    if (!loader || std::strcmp(loader, "VipsForeignLoadJpegBuffer") != 0) {
        vips_error_clear();
        return std::nullopt;
    }
    // The header is read first, so that a decode over the budget never starts.
    VipsImage* header = nullptr;
    if (vips_jpegload_buffer(const_cast<char*>(data.constData()), size_t(data.size()), &header, nullptr) != 0) {
        vips_error_clear();
        return std::nullopt;
    }
    const bool withinBudget = withinPixelBudget(vips_image_get_width(header), vips_image_get_height(header));
    g_object_unref(header);
    if (!withinBudget)
        return std::nullopt;
    VipsImage* decoded = nullptr;
    // The buffer is read lazily, so the image is made into a QImage while `data` lives.
    if (vips_thumbnail_buffer(const_cast<char*>(data.constData()), size_t(data.size()), &decoded, maxPixelSize,
                              "size", VIPS_SIZE_DOWN, "no_rotate", TRUE, nullptr)
        != 0) {
        vips_error_clear();
        return std::nullopt;
    }
    QImage result = toQImage(vips::VImage(decoded));
    if (result.isNull())
        return std::nullopt;
    return result;
}

vips::VImage flattenedOnWhite(const vips::VImage& image)
{
    if (!image.has_alpha())
        return image;
    const double white = image.format() == VIPS_FORMAT_USHORT ? 65535.0 : 255.0;
    return image.flatten(vips::VImage::option()->set("background", white)->set("max_alpha", white));
}

QByteArray encodedImage(const vips::VImage& image, ImageFileType type, double quality)
{
    VipsBlob* blob = nullptr;
    try {
        const int q = int(quality * 100 + 0.5);
        const vips::VImage opaque = flattenedOnWhite(image);
        if (type == ImageFileType::heic)
            return encodedHeic(opaque.colourspace(VIPS_INTERPRETATION_sRGB).cast(VIPS_FORMAT_UCHAR), q);
        blob = opaque.jpegsave_buffer(vips::VImage::option()->set("Q", q)->set("strip", true));
    } catch (const vips::VError&) {
        vips_error_clear();
        throw DatabaseError(QStringLiteral("proxy write failed"));
    }
    size_t length = 0;
    const void* bytes = vips_blob_get(blob, &length);
    const std::unique_ptr<VipsBlob, void (*)(VipsBlob*)> kept(blob, [](VipsBlob* held) { vips_area_unref(VIPS_AREA(held)); });
    return QByteArray(static_cast<const char*>(bytes), qsizetype(length));
}

void saveImageFile(const vips::VImage& image, const QString& output, ImageFileType type, double quality)
{
    writeProxyFile(output, encodedImage(image, type, quality));
}
