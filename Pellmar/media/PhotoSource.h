#pragma once

// How libvips reads a photo: through the open file itself, with its source API, whenever a loader of
// the photo's format reads sources, so that nothing of the file is copied and a picture of any size
// is read by position; by a name only for the loaders that open files by name alone (ImageMagick's,
// OpenEXR's), which for the file a reader was handed is a copy of it (copyForNamedLoader,
// DecoderInput.h).

#include <QByteArray>
#include <QString>

#include <vips/vips8>

#include <optional>

class PhotoSource {
public:
    // The photo at `path` with the loader that may decode it (photoSourceLoader, else photoLoader,
    // VipsImages.h); nothing when none fits. Throws DatabaseError when the copy that a loader
    // reading by name needs cannot be made.
    static std::optional<PhotoSource> open(const QString& path);

    const char* loader() const { return loader_; }
    // The picture as its loader opens it: its header read, its pixels read on first use.
    vips::VImage load(vips::VOption* options = nullptr) const;
    // libvips' shrink-on-load thumbnail (as VImage::thumbnail) of the picture that load() `opened`
    // (a loader that decodes the whole picture to open it scales that, not a second decode).
    vips::VImage thumbnail(const vips::VImage& opened, int width, vips::VOption* options) const;

private:
    PhotoSource(QString path, QByteArray file, const char* loader)
        : path_(std::move(path)), file_(std::move(file)), loader_(loader)
    {
    }
    // A new source on the open file; each load reads through one of its own.
    vips::VSource source() const;

    QString path_;
    QByteArray file_;   // the name a loader that reads by name opens; empty for one that reads sources
    const char* loader_;
};
