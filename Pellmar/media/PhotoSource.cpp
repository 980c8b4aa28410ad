#include "Pellmar/media/PhotoSource.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/media/DecoderInput.h"
#include "Pellmar/media/VipsImages.h"

#include <QFile>

namespace {

bool readByNamedLoader(const QByteArray& name)
{
    static const char* openExrNames[] = {".exr", nullptr};
    return !magickSource(name).isEmpty() || vips_filename_suffix_match(name.constData(), openExrNames);
}

} // namespace

vips::VSource PhotoSource::source() const
{
    const FileDescriptor file = openDecoderInput(path_);
    if (!file.isOpen())
        throw vips::VError("the file cannot be opened");
    // libvips keeps a descriptor of its own, which shares the position of this one.
    return vips::VSource::new_from_descriptor(file.get());
}

std::optional<PhotoSource> PhotoSource::open(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    try {
        const PhotoSource reading(path, {}, nullptr);
        if (const char* loader = photoSourceLoader(reading.source(), name))
            return PhotoSource(path, {}, loader);
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
    // Only a loader that reads by name is left, for a file named for its format: the name alone
    // tells ImageMagick some formats (TGA).
    if (!readByNamedLoader(name))
        return std::nullopt;
    QByteArray file = QFile::encodeName(copyForNamedLoader(path));
    const char* loader = photoLoader(file);
    if (!loader)
        return std::nullopt;
    return PhotoSource(path, std::move(file), loader);
}

vips::VImage PhotoSource::load(vips::VOption* options) const
{
    if (file_.isEmpty())
        return vips::VImage::new_from_source(source(), "", options);
    // ImageMagick is told the format the name says, and reads no other.
    if (isMagickLoader(loader_))
        return vips::VImage::magickload(magickSource(file_).constData(), options);
    return vips::VImage::new_from_file(file_.constData(), options);
}

vips::VImage PhotoSource::thumbnail(const vips::VImage& opened, int width, vips::VOption* options) const
{
    if (file_.isEmpty())
        return vips::VImage::thumbnail_source(source(), width, options);
    if (isMagickLoader(loader_))
        return opened.thumbnail_image(width, options);
    return vips::VImage::thumbnail(file_.constData(), width, options);
}
