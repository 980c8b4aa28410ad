#include "Pellmar/views/grid/TilePainting.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tiles {

QColor placeholderColor(const QPalette& palette)
{
    QColor colour = palette.color(QPalette::Text);
    colour.setAlphaF(0.08f);
    return colour;
}

QImage coverImage(const QImage& image, QSize size)
{
    if (image.isNull() || size.isEmpty())
        return {};
    const double scale = std::max(double(size.width()) / image.width(), double(size.height()) / image.height());
    // The part of the image that lands inside `size`.
    const double width = size.width() / scale;
    const double height = size.height() / scale;
    const QRect source(int(std::lround((image.width() - width) / 2)), int(std::lround((image.height() - height) / 2)),
                       std::max(1, int(std::lround(width))), std::max(1, int(std::lround(height))));
    return image.copy(source).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage roundedCorners(QImage image, qreal radius)
{
    if (image.isNull())
        return image;
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    const int width = image.width();
    const int height = image.height();
    // Only the square of `radius` at each corner holds the curve.
    const int reach = std::min({int(std::ceil(radius)), width / 2, height / 2});
    for (int dy = 0; dy < reach; ++dy) {
        for (int dx = 0; dx < reach; ++dx) {
            // The share of the pixel inside the curve, from its centre's distance to the circle's.
            const qreal coverage = std::clamp(radius + 0.5 - std::hypot(radius - dx - 0.5, radius - dy - 0.5), 0.0, 1.0);
            if (coverage == 1)
                continue;
            for (const auto& [x, y] : {std::pair(dx, dy), std::pair(width - 1 - dx, dy), std::pair(dx, height - 1 - dy),
                                       std::pair(width - 1 - dx, height - 1 - dy)}) {
                QRgb& pixel = reinterpret_cast<QRgb*>(image.scanLine(y))[x];
                const auto scaled = [&](int channel) { return int(std::lround(channel * coverage)); };
                // Premultiplied: every channel scales with the alpha.
                pixel = qRgba(scaled(qRed(pixel)), scaled(qGreen(pixel)), scaled(qBlue(pixel)), scaled(qAlpha(pixel)));
            }
        }
    }
    return image;
}

} // namespace tiles
