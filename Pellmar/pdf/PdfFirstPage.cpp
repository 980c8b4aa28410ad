/*
 * Draws the first page of a PDF held in memory into a QImage whose longer side is `side` pixels,
 * using poppler. The caller's stop callback reaches poppler's abort hook as the address of a
 * StopQuery on the stack, packed into a QVariant. That query lives only for the render call.
 */
#include "Pellmar/pdf/PdfFirstPage.h"

#include <QByteArray>
#include <QVariant>

#include <poppler-qt6.h>

#include <algorithm>
#include <memory>

namespace {

constexpr double pointsPerInch = 72.0;

struct StopQuery {
    QuorvinPdfShouldStop shouldStop;
    void* context;
};

// Asked by poppler between the drawing operations of a page.
bool shouldStopRender(const QVariant& payload)
{
    // The payload is the address of the StopQuery built in quorvin_pdf_first_page. It points at
    // live memory only while renderToImage runs.
    const auto* query = reinterpret_cast<const StopQuery*>(payload.value<quintptr>());
    return query->shouldStop(query->context);
}

} // namespace

extern "C" __attribute__((visibility("default"))) void quorvin_pdf_first_page(const char* bytes, std::size_t size,
                                                                               double side,
                                                                               QuorvinPdfShouldStop shouldStop,
                                                                               void* context, QImage* page)
{
    *page = QImage();
    // fromRawData wraps the caller's bytes without copying them.
    const std::unique_ptr<Poppler::Document> document =
        Poppler::Document::loadFromData(QByteArray::fromRawData(bytes, qsizetype(size)));
    if (!document || document->isLocked() || document->numPages() < 1)
        return;
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    const std::unique_ptr<Poppler::Page> first = document->page(0);
    if (!first)
        return;
    const QSizeF pageSize = first->pageSizeF();
    const double longer = std::max(pageSize.width(), pageSize.height());
    if (longer <= 0)
        return;
    // Sets the dots per inch at which the page's longer side comes out `side` pixels long. For an
    // A4 page of 595 by 842 points and a side of 256: 72 * 256 / 842 ≈ 21.9 dpi, so the height is
    // 256 pixels and the width about 181.
    const double resolution = pointsPerInch * side / longer;
    StopQuery query{shouldStop, context};
    *page = first->renderToImage(resolution, resolution, -1, -1, -1, -1, Poppler::Page::Rotate0, nullptr, nullptr,
                                 shouldStopRender, QVariant::fromValue(reinterpret_cast<quintptr>(&query)));
}
