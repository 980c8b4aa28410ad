/*
 * Converts between libvips pictures and QImage, decides which libvips loader may decode a file,
 * and encodes pictures as JPEG or HEIC. Conversions pass through 8-bit sRGB with three or four
 * bands and copy row by row, because QImage pads its scanlines. photoLoader and photoSourceLoader
 * let libvips pick a loader by file or by content, and mayDecode then filters that choice by the
 * loader class's BLOCKED and UNTRUSTED flags and by the file's name. namedForDecodedFormat answers
 * from the name alone. Each libvips failure clears libvips' error buffer before the code returns
 * empty or throws, so an old message does not carry over into a later call.
 */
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

namespace {

// Each conversion runs only when the picture differs from the target, so a 3-band sRGB uchar
// picture passes through unchanged.
VipsPicture inSrgb8(const VipsPicture& image)
{
    VipsPicture result = image;
    if (result.interpretation() != VIPS_INTERPRETATION_sRGB)
        result = result.colourspace(VIPS_INTERPRETATION_sRGB);
    if (result.format() != VIPS_FORMAT_UCHAR)
        result = result.cast(VIPS_FORMAT_UCHAR);
    // Keeps bands 0 to 3 and drops any extra ones, so callers see at most RGB plus alpha.
    if (result.bands() > 4)
        result = result.firstBands(4);
    return result;
}

} // namespace

// Returns a null QImage instead of throwing when conversion fails or the band count is unusable.
QImage toQImage(const VipsPicture& image)
{
    try {
        const VipsPicture rgb = inSrgb8(image);
        const int bands = rgb.bands();
        // After conversion, any band count other than 3 or 4 has no matching QImage format.
        if (bands != 3 && bands != 4)
            return {};
        size_t size = 0;
        // The memory holds rows back to back with no padding, width × bands bytes per row.
        const GlibMemory pixels = rgb.writeToMemory(size);
        QImage result(rgb.width(), rgb.height(), bands == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
        // A null QImage here means the allocation failed, for example for a very large picture.
        if (result.isNull())
            return {};
        // Copying row by row is needed because QImage aligns each scanline to 4 bytes. For
        // example, an RGB image 1001 pixels wide has 3003 source bytes per row but a bytesPerLine
        // of 3004.
        const size_t rowBytes = size_t(rgb.width()) * size_t(bands);
        const auto* source = static_cast<const uchar*>(pixels.get());
        for (int y = 0; y < rgb.height(); ++y)
            std::memcpy(result.scanLine(y), source + size_t(y) * rowBytes, rowBytes);
        return result;
    } catch (const VipsFailure&) {
        // Failures thrown by the picture wrappers leave a message in libvips' error buffer; it is
        // cleared here.
        libvips().vips_error_clear();
        return {};
    }
}

VipsPicture toVips(const QImage& image)
{
    const bool alpha = image.hasAlphaChannel();
    // Any QImage format is first packed into Qt's RGB888 or RGBA8888, whose byte order is R, G,
    // B(, A).
    const QImage packed = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    const int bands = alpha ? 4 : 3;
    const size_t rowBytes = size_t(packed.width()) * size_t(bands);
    // Removes QImage's row padding (3004 bytes back to 3003 for an RGB row 1001 pixels wide),
    // because libvips expects rows with no gaps between them.
    QByteArray pixels(qsizetype(rowBytes * size_t(packed.height())), Qt::Uninitialized);
    for (int y = 0; y < packed.height(); ++y)
        std::memcpy(pixels.data() + size_t(y) * rowBytes, packed.constScanLine(y), rowBytes);
    // The _copy variant copies the pixels into libvips, so the picture stays valid after `pixels`
    // goes out of scope at return.
    const VipsPicture copy = VipsPicture::made(libvips().vips_image_new_from_memory_copy(
        pixels.constData(), size_t(pixels.size()), packed.width(), packed.height(), bands, VIPS_FORMAT_UCHAR));
    return copy.copyAs(VIPS_INTERPRETATION_sRGB);
}

bool isMagickLoader(const char* loader)
{
    // Matching by prefix covers every ImageMagick loader class, for example
    // VipsForeignLoadMagickFile.
    return QByteArrayView(loader).startsWith("VipsForeignLoadMagick");
}

// Returns the file prefixed with ImageMagick's explicit format, for example "/p/a.TGA" becomes
// "TGA:/p/a.TGA". Returns empty when the extension is not in the table.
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
    // Counts only a dot after the last slash: "/p.d/file" and "a" both have no extension and give
    // empty.
    if (dot < 0 || file.indexOf('/', dot) >= 0)
        return {};
    // The extension is lower-cased, so ".TGA" and ".tga" both give TGA. A trailing dot gives an
    // empty key and no match.
    const QByteArray format = formats.value(file.mid(dot + 1).toLower());
    return format.isEmpty() ? QByteArray() : format + ':' + file;
}

namespace {

// Names of JPEG 2000 files that libvips' loader does not list among its own.
const char* moreJpeg2000Names[] = {".jpf", ".jpx", ".jpm", nullptr};

// The flags of libvips' operation whose class is `operationClass`.
VipsOperationFlags operationFlags(gpointer operationClass)
{
    // Loader classes derive from VipsOperationClass, so the cast also reads their flags. These
    // flags are set per class, which is where vips_operation_block_set and
    // vips_block_untrusted_set mark BLOCKED.
    return static_cast<VipsOperationClass*>(operationClass)->flags;
}

// Whether libvips' loader whose class is `loaderClass` runs in the reader processes: one not blocked
// in this process, or one that only they let through.
bool runsInReaders(gpointer loaderClass)
{
    const char* name = G_OBJECT_CLASS_NAME(loaderClass);
    // Matching by prefix lets one readerOnlyLoaders entry cover a format's File, Buffer and Source
    // loader classes.
    const auto readerOnly = [name](const char* loader) { return QByteArrayView(name).startsWith(loader); };
    return !(operationFlags(loaderClass) & VIPS_OPERATION_BLOCKED)
        || std::any_of(std::begin(readerOnlyLoaders), std::end(readerOnlyLoaders), readerOnly);
}

bool runsInReaders(const char* loader)
{
    const GType type = g_type_from_name(loader);
    // A name that is not registered, meaning the loader is not built into this libvips, counts as
    // not running.
    if (!type)
        return false;
    // Taking a reference creates and initialises the class if nothing has yet, so its flags are
    // set before they are read. The unref balances that reference.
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
    // For example, VipsForeignLoadPngSource becomes VipsForeignLoadPngFile, whose class holds the
    // suffix list.
    if (fileLoader.endsWith("Source"))
        fileLoader = fileLoader.chopped(6) + "File";
    const GType type = g_type_from_name(fileLoader.constData());
    if (!type)
        return false;
    auto* loaderClass = static_cast<VipsForeignClass*>(g_type_class_ref(type));
    // A class with no suffix list never matches.
    const bool named = loaderClass->suffs && libvips().vips_filename_suffix_match(file.constData(), loaderClass->suffs);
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
    const VipsOperationFlags flags = operationFlags(loaderClass);
    const bool trusted = !(flags & VIPS_OPERATION_UNTRUSTED);
    // libvips' JPEG 2000 loader does not list .jpf, .jpx or .jpm, so those names are checked
    // separately.
    const bool jpeg2000Named = QByteArrayView(loader).startsWith("VipsForeignLoadJp2k")
                               && libvips().vips_filename_suffix_match(file.constData(), moreJpeg2000Names);
    // For Magick loaders, magickSource's extension table decides instead of the class's suffixes.
    const bool namedForIt = isMagickLoader(loader) ? !magickSource(file).isEmpty() : jpeg2000Named || namedFor(loader, file);
    g_type_class_unref(loaderClass);
    // BLOCKED refuses the loader whatever the name. Otherwise an untrusted loader needs a matching
    // name: if sniffing picks an untrusted loader for a file named a.jpg, it is refused.
    return !(flags & VIPS_OPERATION_BLOCKED) && (trusted || namedForIt);
}

} // namespace

// Returns a loader class name, or nullptr when no loader may decode the file.
const char* photoLoader(const QByteArray& file)
{
    const bool magickNamed = !magickSource(file).isEmpty();
    const VipsFunctions& vips = libvips();
    // libvips chooses the loader from the file; on failure it leaves an error message, which is
    // cleared below.
    const char* loader = vips.vips_foreign_find_load(file.constData());
    if (!loader) {
        vips.vips_error_clear();
        // ImageMagick tells some formats (TGA) only by the name, which magickSource gives it.
        if (!magickNamed)
            return nullptr;
        // The name-based Magick fallback still goes through mayDecode, so a blocked Magick loader
        // is refused.
        loader = "VipsForeignLoadMagickFile";
    }
    return mayDecode(loader, file) ? loader : nullptr;
}

// The loader is chosen from the source's content. `file` is used only for the naming rules in
// mayDecode.
const char* photoSourceLoader(const VipsSourceHeld& source, const QByteArray& file)
{
    const VipsFunctions& vips = libvips();
    const char* loader = vips.vips_foreign_find_load_source(source.get());
    if (!loader) {
        vips.vips_error_clear();
        return nullptr;
    }
    return mayDecode(loader, file) ? loader : nullptr;
}

// Decides from the name alone, without reading the file, whether the reader processes would decode
// it.
bool namedForDecodedFormat(const QByteArray& file)
{
    // The Magick table is checked first, then the extra JPEG 2000 names, then each loader's own
    // suffixes.
    if (!magickSource(file).isEmpty())
        return runsInReaders("VipsForeignLoadMagickFile");
    const VipsFunctions& vips = libvips();
    if (vips.vips_filename_suffix_match(file.constData(), moreJpeg2000Names))
        return runsInReaders("VipsForeignLoadJp2kFile");
    // The lambda captures nothing, so it converts to the plain callback that vips_foreign_map
    // takes. Returning the class as a non-null value stops the walk at the first loader that
    // matches and runs in the readers.
    const auto namedFor = [](void* loaderClass, void* name, void*) -> void* {
        const auto* foreign = static_cast<VipsForeignClass*>(loaderClass);
        const bool named =
            foreign->suffs && libvips().vips_filename_suffix_match(static_cast<const char*>(name), foreign->suffs);
        return named && runsInReaders(loaderClass) ? loaderClass : nullptr;
    };
    // The const_cast only fits the void* parameter; the callback just reads the name.
    return vips.vips_foreign_map("VipsForeignLoad", namedFor, const_cast<char*>(file.constData()), nullptr) != nullptr;
}

// Only JPEG data is decoded; any other format, or any failure, gives nullopt.
std::optional<QImage> decodeShrunk(const QByteArray& data, int maxPixelSize)
{
    const VipsFunctions& vips = libvips();
    const char* loader = vips.vips_foreign_find_load_buffer(data.constData(), size_t(data.size()));
    // The error is also cleared when a non-JPEG loader was found, which is harmless.
    if (!loader || std::strcmp(loader, "VipsForeignLoadJpegBuffer") != 0) {
        vips.vips_error_clear();
        return std::nullopt;
    }
    // The header is read first, so that a decode over the budget never starts.
    VipsImage* opened = nullptr;
    if (vips.vips_jpegload_buffer(const_cast<char*>(data.constData()), size_t(data.size()), &opened, nullptr) != 0) {
        vips.vips_error_clear();
        return std::nullopt;
    }
    const VipsPicture header(opened);
    if (!withinPixelBudget(header.width(), header.height()))
        return std::nullopt;
    VipsImage* decoded = nullptr;
    // The buffer is read lazily, so the image is made into a QImage while `data` lives.
    if (vips.vips_thumbnail_buffer(const_cast<char*>(data.constData()), size_t(data.size()), &decoded, maxPixelSize,
                                   "size", VIPS_SIZE_DOWN, "no_rotate", TRUE, nullptr)
        != 0) {
        vips.vips_error_clear();
        return std::nullopt;
    }
    QImage result = toQImage(VipsPicture(decoded));
    if (result.isNull())
        return std::nullopt;
    return result;
}

VipsPicture flattenedOnWhite(const VipsPicture& image)
{
    if (!image.hasAlpha())
        return image;
    // The white background is the format's maximum value: 65535 for 16-bit pictures, 255
    // otherwise.
    return image.flatten(image.format() == VIPS_FORMAT_USHORT ? 65535.0 : 255.0);
}

QByteArray encodedImage(const VipsPicture& image, ImageFileType type, double quality)
{
    void* bytes = nullptr;
    size_t length = 0;
    try {
        // Scales quality from 0 to 1 into the encoder's 0 to 100 range, rounding: 0.856 becomes
        // 85.6 + 0.5 = 86.1, so 86.
        const int q = int(quality * 100 + 0.5);
        const VipsPicture opaque = flattenedOnWhite(image);
        if (type == ImageFileType::heic)
            return encodedHeic(opaque.colourspace(VIPS_INTERPRETATION_sRGB).cast(VIPS_FORMAT_UCHAR), q);
        // strip drops metadata from the JPEG. The throw shares the catch below, so every encoding
        // failure becomes the same DatabaseError.
        if (libvips().vips_jpegsave_buffer(opaque.get(), &bytes, &length, "Q", q, "strip", TRUE, nullptr) != 0)
            throw VipsFailure();
    } catch (const VipsFailure&) {
        libvips().vips_error_clear();
        throw DatabaseError(QStringLiteral("proxy write failed"));
    }
    // `kept` holds the buffer libvips allocated until the QByteArray constructor has copied its
    // bytes.
    const GlibMemory kept(bytes);
    return QByteArray(static_cast<const char*>(bytes), qsizetype(length));
}

void saveImageFile(const VipsPicture& image, const QString& output, ImageFileType type, double quality)
{
    // Encoding finishes in memory first, so an encoding failure throws before writeProxyFile is
    // called.
    writeProxyFile(output, encodedImage(image, type, quality));
}
