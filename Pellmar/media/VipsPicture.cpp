/*
 * Wraps each libvips call that the media layer uses on one image. An operation hands libvips an
 * out pointer, then passes the call's result and that image to made(), which takes over the
 * reference or throws VipsFailure. The thrown message is libvips' error buffer as it stands at
 * that moment. Queries read the image in place and leave it unchanged.
 */
#include "Pellmar/media/VipsPicture.h"

// The text is copied from libvips' error buffer when the exception is built, so it must be thrown
// right after the failing call, before another libvips call adds to the buffer.
VipsFailure::VipsFailure() : std::runtime_error(libvips().vips_error_buffer()) {}

VipsPicture VipsPicture::made(int result, VipsImage* image)
{
    // The holder takes the image before the check, so an image that comes back with a nonzero
    // result is still released when the throw unwinds.
    VipsPicture picture(image);
    if (result != 0 || !image)
        throw VipsFailure();
    return picture;
}

int VipsPicture::width() const
{
    return libvips().vips_image_get_width(get());
}

int VipsPicture::height() const
{
    return libvips().vips_image_get_height(get());
}

int VipsPicture::bands() const
{
    return libvips().vips_image_get_bands(get());
}

VipsBandFormat VipsPicture::format() const
{
    return libvips().vips_image_get_format(get());
}

VipsInterpretation VipsPicture::interpretation() const
{
    return libvips().vips_image_get_interpretation(get());
}

bool VipsPicture::hasAlpha() const
{
    return libvips().vips_image_hasalpha(get());
}

bool VipsPicture::has(const char* name) const
{
    // A type of 0 means the image carries no field of that name.
    return libvips().vips_image_get_typeof(get(), name) != 0;
}

int VipsPicture::intField(const char* name) const
{
    int value = 0;
    // A missing or non-integer field makes the call return nonzero; that throws instead of handing
    // back the 0 left in `value`.
    if (libvips().vips_image_get_int(get(), name, &value) != 0)
        throw VipsFailure();
    return value;
}

bool VipsPicture::orientationSwaps() const
{
    return libvips().vips_image_get_orientation_swap(get());
}

void VipsPicture::remove(const char* name)
{
    libvips().vips_image_remove(get(), name);
}

VipsPicture VipsPicture::colourspace(VipsInterpretation interpretation) const
{
    VipsImage* out = nullptr;
    return made(libvips().vips_colourspace(get(), &out, interpretation, nullptr), out);
}

VipsPicture VipsPicture::cast(VipsBandFormat format) const
{
    VipsImage* out = nullptr;
    return made(libvips().vips_cast(get(), &out, format, nullptr), out);
}

VipsPicture VipsPicture::firstBands(int count) const
{
    VipsImage* out = nullptr;
    return made(libvips().vips_extract_band(get(), &out, 0, "n", count, nullptr), out);
}

VipsPicture VipsPicture::area(int left, int top, int width, int height) const
{
    VipsImage* out = nullptr;
    return made(libvips().vips_extract_area(get(), &out, left, top, width, height, nullptr), out);
}

VipsPicture VipsPicture::copy() const
{
    VipsImage* out = nullptr;
    return made(libvips().vips_copy(get(), &out, nullptr), out);
}

VipsPicture VipsPicture::copyAs(VipsInterpretation interpretation) const
{
    VipsImage* out = nullptr;
    return made(libvips().vips_copy(get(), &out, "interpretation", interpretation, nullptr), out);
}

VipsPicture VipsPicture::copyMemory() const
{
    // The one-argument made() turns a null result into -1, so a failed copy into memory throws.
    return made(libvips().vips_image_copy_memory(get()));
}

VipsPicture VipsPicture::shrink(int factor) const
{
    VipsImage* out = nullptr;
    // With ceil, a partial block at the edge still makes an output pixel: a width of 101 shrunk by
    // 2 gives 51, not 50.
    return made(libvips().vips_shrink(get(), &out, double(factor), double(factor), "ceil", TRUE, nullptr), out);
}

VipsPicture VipsPicture::resize(double scale) const
{
    VipsImage* out = nullptr;
    return made(libvips().vips_resize(get(), &out, scale, nullptr), out);
}

VipsPicture VipsPicture::resize(double horizontal, double vertical) const
{
    VipsImage* out = nullptr;
    return made(libvips().vips_resize(get(), &out, horizontal, "vscale", vertical, nullptr), out);
}

VipsPicture VipsPicture::flatten(double white) const
{
    const VipsFunctions& vips = libvips();
    // The one-element background array is released by its holder after vips_flatten returns or
    // throws.
    const std::unique_ptr<VipsArrayDouble, void (*)(VipsArrayDouble*)> background(
        vips.vips_array_double_new(&white, 1), [](VipsArrayDouble* array) { libvips().vips_area_unref(VIPS_AREA(array)); });
    VipsImage* out = nullptr;
    // For 8-bit images `white` is 255, which serves as both the background value and the alpha
    // that counts as opaque.
    return made(vips.vips_flatten(get(), &out, "background", background.get(), "max_alpha", white, nullptr), out);
}

VipsPicture VipsPicture::bandjoin(const VipsPicture& first, const VipsPicture& second, const VipsPicture& third)
{
    VipsImage* in[] = {first.get(), second.get(), third.get()};
    VipsImage* out = nullptr;
    return made(libvips().vips_bandjoin(in, &out, 3, nullptr), out);
}

GlibMemory VipsPicture::writeToMemory(size_t& size) const
{
    // A null block means the write failed; otherwise `size` holds its length in bytes.
    GlibMemory pixels(libvips().vips_image_write_to_memory(get(), &size));
    if (!pixels)
        throw VipsFailure();
    return pixels;
}
