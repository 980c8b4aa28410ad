#pragma once

// How libvips reads a photo: through the open file itself, with its source API, whenever a loader of
// the photo's format reads sources, so that nothing of the file is copied and a picture of any size
// is read by position; by a name only for the loaders that open files by name alone (ImageMagick's,
// OpenEXR's), which for the file a reader was handed is a copy of it (copyForNamedLoader,
// DecoderInput.h).

#include "Pellmar/media/VipsImages.h"

#include <QByteArray>
#include <QString>

#include <optional>

class PhotoSource {
public:
    // The photo at `path` with the loader that may decode it (photoSourceLoader, else photoLoader,
    // VipsImages.h); nothing when none fits. Throws DatabaseError when the copy that a loader
    // reading by name needs cannot be made.
    static std::optional<PhotoSource> open(const QString& path);

    const char* loader() const { return loader_; }
    // The picture as its loader opens it, with the loader's options (name and value pairs): its
    // header read, its pixels read on first use.
    template <typename... Options>
    VipsPicture load(Options... options) const
    {
        const VipsFunctions& vips = libvips();
        if (file_.isEmpty())
            return VipsPicture::made(vips.vips_image_new_from_source(source().get(), "", options..., nullptr));
        VipsImage* out = nullptr;
        // ImageMagick is told the format the name says, and reads no other.
        if (isMagickLoader(loader_))
            return VipsPicture::made(vips.vips_magickload(magickSource(file_).constData(), &out, options..., nullptr), out);
        return VipsPicture::made(vips.vips_image_new_from_file(file_.constData(), options..., nullptr));
    }
    // libvips' shrink-on-load thumbnail, `width` wide with the options, of the picture that load()
    // `opened` (a loader that decodes the whole picture to open it scales that, not a second decode).
    template <typename... Options>
    VipsPicture thumbnail(const VipsPicture& opened, int width, Options... options) const
    {
        const VipsFunctions& vips = libvips();
        VipsImage* out = nullptr;
        if (file_.isEmpty())
            return VipsPicture::made(vips.vips_thumbnail_source(source().get(), &out, width, options..., nullptr), out);
        if (isMagickLoader(loader_))
            return opened.thumbnail(width, options...);
        return VipsPicture::made(vips.vips_thumbnail(file_.constData(), &out, width, options..., nullptr), out);
    }

private:
    PhotoSource(QString path, QByteArray file, const char* loader)
        : path_(std::move(path)), file_(std::move(file)), loader_(loader)
    {
    }
    // A new source on the open file; each load reads through one of its own.
    VipsSourceHeld source() const;

    QString path_;
    QByteArray file_;   // the name a loader that reads by name opens; empty for one that reads sources
    const char* loader_;
};
