#pragma once

// Pictures made and saved by libvips itself, through its C++ interface, in the formats the media
// tests decode; and the media layer's images handed to it and back.

#include "Pellmar/media/VipsPicture.h"

#include <QByteArray>
#include <QImage>

#include <vips/vips8>

// The image as toVips (VipsImages.h) makes it, held by libvips' C++ interface.
vips::VImage toVImage(const QImage& image);

// The image held by libvips' C++ interface as the media layer holds its own: one more reference.
VipsPicture asPicture(const vips::VImage& image);

// The image saved by libvips in the format of `suffix` (".png", ".tif[bigtiff]").
QByteArray savedByVips(const vips::VImage& image, const char* suffix);
