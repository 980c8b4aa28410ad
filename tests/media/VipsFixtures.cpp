/*
 * Passes images between the media layer and libvips' C++ VImage, and saves a VImage as encoded
 * bytes.
 */
#include "tests/media/VipsFixtures.h"

#include "Pellmar/media/VipsImages.h"

vips::VImage toVImage(const QImage& image)
{
    // NOSTEAL makes the VImage take its own reference, which outlives the holder toVips returns.
    return vips::VImage(toVips(image).get(), vips::NOSTEAL);
}

VipsPicture asPicture(const vips::VImage& image)
{
    g_object_ref(image.get_image());
    return VipsPicture(image.get_image());
}

QByteArray savedByVips(const vips::VImage& image, const char* suffix)
{
    void* data = nullptr;
    size_t length = 0;
    image.write_to_buffer(suffix, &data, &length);
    const GlibMemory kept(data);
    return QByteArray(static_cast<const char*>(data), qsizetype(length));
}
