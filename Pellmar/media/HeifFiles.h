#pragma once

// Opening HEIF files (HEIC, AVIF) with libheif, from the head of a file or from the file.

#include <QByteArray>
#include <QString>

#include "Pellmar/media/HeifFunctions.h"

#include <memory>
#include <optional>

// Frees the context, then lets go of the bytes it was read from.
struct HeifContextDeleter {
    std::shared_ptr<const void> bytes;
    void operator()(heif_context* context) const { libheif().heif_context_free(context); }
};
struct HeifHandleDeleter {
    void operator()(heif_image_handle* handle) const { libheif().heif_image_handle_release(handle); }
};
struct HeifImageDeleter {
    void operator()(heif_image* image) const { libheif().heif_image_release(image); }
};
using HeifContext = std::unique_ptr<heif_context, HeifContextDeleter>;
using HeifHandle = std::unique_ptr<heif_image_handle, HeifHandleDeleter>;
using HeifImage = std::unique_ptr<heif_image, HeifImageDeleter>;

// Whether the bytes (the first few dozen of a file suffice) begin a HEIF file.
bool isHeif(const QByteArray& firstBytes);

// The context of the HEIF data in `head` (which must outlive it), or of the file at `path` (mapped
// as decoders map it, DecoderInput.h, for as long as the context lives) when there is no head or
// libheif cannot read the head alone; null when neither opens.
HeifContext openHeif(const QString& path, const std::optional<QByteArray>& head);

// The primary image of an open context; null when it has none.
HeifHandle primaryHeifImage(heif_context* context);
