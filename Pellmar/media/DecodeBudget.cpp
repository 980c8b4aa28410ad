/*
 * Checks a picture's declared size against the single pixel budget before any decoding, and passes
 * each size that passes the check to one process-wide observer.
 */
#include "Pellmar/media/DecodeBudget.h"

#include "Pellmar/index/Database.h"

#include <atomic>

namespace {

// Null until setDecodeObserver stores a function; it is loaded and stored with relaxed order, so
// it orders no other memory.
std::atomic<DecodeObserver> decodeObserver = nullptr;

} // namespace

bool withinPixelBudget(qint64 width, qint64 height)
{
    // Each side is bounded first, so that the product cannot overflow.
    return width > 0 && height > 0 && width <= largestDecodedPixels && height <= largestDecodedPixels
        && width * height <= largestDecodedPixels;
}

void requirePixelBudget(qint64 width, qint64 height)
{
    if (width < 1 || height < 1)
        throw DatabaseError(QStringLiteral("no decodable image"));
    if (!withinPixelBudget(width, height))
        throw DatabaseError(QString::fromLatin1(tooLargeImageText));
    // Only a size that passed both checks gets here, so the product fits the budget: 20000 x 10000
    // reports 200,000,000.
    if (const DecodeObserver observer = decodeObserver.load(std::memory_order_relaxed))
        observer(width * height);
}

void setDecodeObserver(DecodeObserver observer)
{
    decodeObserver.store(observer, std::memory_order_relaxed);
}
