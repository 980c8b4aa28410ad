#pragma once

// libvips' images and sources as values: each holds one reference, released with it, and the
// operations the media layer runs on images return new ones. Every call goes through libvips()
// (VipsFunctions.h); an operation that fails throws VipsFailure. Only the media layer's sources
// include this header.

#include "Pellmar/media/VipsFunctions.h"

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <utility>

// A libvips operation that failed, with libvips' words for why (its error buffer) or `what`.
class VipsFailure : public std::runtime_error {
public:
    VipsFailure();
    explicit VipsFailure(const char* what) : std::runtime_error(what) {}
};

// One reference to a libvips object (an image, a source), released with its holder.
template <typename Object>
class VipsHeld {
public:
    VipsHeld() = default;
    // Takes over the caller's reference to `object`.
    explicit VipsHeld(Object* object) : object_(object) {}
    VipsHeld(const VipsHeld& other) : object_(other.object_)
    {
        if (object_)
            g_object_ref(object_);
    }
    VipsHeld(VipsHeld&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    VipsHeld& operator=(VipsHeld other) noexcept
    {
        std::swap(object_, other.object_);
        return *this;
    }
    ~VipsHeld()
    {
        if (object_)
            g_object_unref(object_);
    }

    Object* get() const { return object_; }

private:
    Object* object_ = nullptr;
};

using VipsSourceHeld = VipsHeld<VipsSource>;

// Memory that GLib allocated (pixels written out of an image), freed with its holder.
struct GlibFree {
    void operator()(void* memory) const { g_free(memory); }
};
using GlibMemory = std::unique_ptr<void, GlibFree>;

class VipsPicture {
public:
    VipsPicture() = default;
    // Takes over the caller's reference to `image`, which may be null (no image).
    explicit VipsPicture(VipsImage* image) : image_(image) {}

    // The image an operation made, taken over; VipsFailure when the operation failed (`result` not
    // 0, or no image).
    static VipsPicture made(int result, VipsImage* image);
    static VipsPicture made(VipsImage* image) { return made(image ? 0 : -1, image); }

    VipsImage* get() const { return image_.get(); }

    int width() const;
    int height() const;
    int bands() const;
    VipsBandFormat format() const;
    VipsInterpretation interpretation() const;
    bool hasAlpha() const;
    // Whether the image carries the metadata field `name`.
    bool has(const char* name) const;
    // The integer field `name`; throws VipsFailure when there is none.
    int intField(const char* name) const;
    // Whether the image's orientation turns it by a quarter, so that its width and height swap.
    bool orientationSwaps() const;
    void remove(const char* name);

    VipsPicture colourspace(VipsInterpretation interpretation) const;
    VipsPicture cast(VipsBandFormat format) const;
    // The first `count` bands.
    VipsPicture firstBands(int count) const;
    VipsPicture area(int left, int top, int width, int height) const;
    VipsPicture copy() const;
    // A copy that says it is in `interpretation`, its pixels as they are.
    VipsPicture copyAs(VipsInterpretation interpretation) const;
    // The image computed into memory.
    VipsPicture copyMemory() const;
    // Shrunk by `factor` both ways, a partial block at an edge counted as a whole one.
    VipsPicture shrink(int factor) const;
    VipsPicture resize(double scale) const;
    VipsPicture resize(double horizontal, double vertical) const;
    // Laid on a background of `white`, which is also the alpha of an opaque pixel.
    VipsPicture flatten(double white) const;
    // libvips' thumbnail of this image, `width` wide, with the options (name and value pairs).
    template <typename... Options>
    VipsPicture thumbnail(int width, Options... options) const
    {
        VipsImage* out = nullptr;
        return made(libvips().vips_thumbnail_image(get(), &out, width, options..., nullptr), out);
    }
    // The bands of the three images side by side in one.
    static VipsPicture bandjoin(const VipsPicture& first, const VipsPicture& second, const VipsPicture& third);

    // The pixels computed and written out, `size` bytes.
    GlibMemory writeToMemory(size_t& size) const;

private:
    VipsHeld<VipsImage> image_;
};
