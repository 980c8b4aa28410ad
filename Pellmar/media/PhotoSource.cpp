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
    return !magickSource(name).isEmpty() || libvips().vips_filename_suffix_match(name.constData(), openExrNames);
}

} // namespace

VipsSourceHeld PhotoSource::source() const
{
    const FileDescriptor file = openDecoderInput(path_);
    if (!file.isOpen())
        throw VipsFailure("the file cannot be opened");
    // libvips keeps a descriptor of its own, which shares the position of this one.
    VipsSourceHeld source(libvips().vips_source_new_from_descriptor(file.get()));
    if (!source.get())
        throw VipsFailure();
    return source;
}

std::optional<PhotoSource> PhotoSource::open(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    try {
        const PhotoSource reading(path, {}, nullptr);
        if (const char* loader = photoSourceLoader(reading.source(), name))
            return PhotoSource(path, {}, loader);
    } catch (const VipsFailure&) {
        libvips().vips_error_clear();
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
