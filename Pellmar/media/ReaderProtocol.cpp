#include "Pellmar/media/ReaderProtocol.h"

#include "Pellmar/media/Thumbnails.h"

#include <QColorSpace>
#include <QDataStream>
#include <QIODevice>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr QDataStream::Version streamVersion = QDataStream::Qt_6_4;
// The longest any export may take, whatever a file says of itself.
constexpr qint64 longestExport = 24 * 3600;

// What an answer carries besides its picture and preview: the reason, the camera's and lens's
// names, the picture's colour profile.
constexpr qint64 answerTextBytes = 4 << 20;
// The most bytes a pixel of a picture answered takes (QImage's widest formats of four 16-bit
// channels); an encoded picture takes less than that.
constexpr qint64 answerPixelBytes = 8;
// A photo's small preview, encoded by the reader: less than the picture itself at its largest size.
constexpr qint64 largestSmallPreview = qint64(smallPreviewSize) * smallPreviewSize * answerPixelBytes;

void writeImage(QDataStream& stream, const QImage& image)
{
    stream << qint32(image.width()) << qint32(image.height()) << qint32(image.format());
    if (image.isNull())
        return;
    stream << image.colorSpace().iccProfile();
    const qsizetype rowBytes = qsizetype(image.width()) * image.depth() / 8;
    for (int y = 0; y < image.height(); ++y)
        stream.writeRawData(reinterpret_cast<const char*>(image.constScanLine(y)), int(rowBytes));
}

// The picture written by writeImage, whose longer side is at most `largestSide`; nothing when the
// stream holds another (no picture reads as a null image).
std::optional<QImage> readImage(QDataStream& stream, int largestSide)
{
    qint32 width = 0, height = 0, format = 0;
    stream >> width >> height >> format;
    if (stream.status() != QDataStream::Ok)
        return std::nullopt;
    if (width <= 0 || height <= 0 || format <= QImage::Format_Invalid || format >= QImage::NImageFormats)
        return QImage();
    if (std::max(width, height) > largestSide)
        return std::nullopt;
    QByteArray icc;
    stream >> icc;
    // The picture is made only once the stream is known to hold all its rows.
    const int depth = QImage::toPixelFormat(QImage::Format(format)).bitsPerPixel();
    const qsizetype rowBytes = (qsizetype(width) * depth + 7) / 8;
    const QIODevice* device = stream.device();
    if (stream.status() != QDataStream::Ok || rowBytes * height > device->size() - device->pos())
        return std::nullopt;
    QImage image(width, height, QImage::Format(format));
    if (image.isNull())
        return std::nullopt;
    for (int y = 0; y < height; ++y) {
        if (stream.readRawData(reinterpret_cast<char*>(image.scanLine(y)), int(rowBytes)) != rowBytes)
            return std::nullopt;
    }
    if (!icc.isEmpty())
        image.setColorSpace(QColorSpace::fromIccProfile(icc));
    return image;
}

// The longest side of a picture that an answer to `request` may carry; 0 when it carries none.
int largestAnswerSide(const ReadRequest& request)
{
    switch (request.operation) {
    case ReadOperation::imageMetadata:
    case ReadOperation::videoMetadata:
    case ReadOperation::videoProxy:
    case ReadOperation::photo:           // its small preview encoded, in `jpeg`
    case ReadOperation::photoPreview: return 0;   // encoded, in `preview` and `tile`
    case ReadOperation::posterImage:
    case ReadOperation::photoImage: return std::max(request.side, 0);
    // A page is drawn at a resolution that brings its longer side to `side`, give or take the
    // rounding of its size in points.
    case ReadOperation::documentImage: return std::max(request.side + 1, 0);
    }
    return 0;
}

// The most bytes of an encoded larger preview, and of its tile, that an answer to `request` may
// carry: an encoded picture takes less than the picture itself at the side asked for.
qint64 largestEncodedPreview(const ReadRequest& request)
{
    const qint64 side = std::max(request.side, 0);
    return request.operation == ReadOperation::photoPreview ? side * side * answerPixelBytes : 0;
}

// Whether an answer without a reason must carry a picture: a poster or a photo always has one, a
// document may have none to show.
bool picturePromised(ReadOperation operation)
{
    return operation == ReadOperation::posterImage || operation == ReadOperation::photoImage;
}

// Reads exactly `count` bytes, waiting before each read when `wait` is given.
bool readExactly(int socket, char* data, size_t count, const ReadableWait& wait)
{
    while (count > 0) {
        // What has come already is taken at once: a message's body most often comes with its length,
        // and waiting for it would cost a wake-up more for each message.
        ssize_t got = ::recv(socket, data, count, MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (wait && !wait(socket))
                return false;
            got = ::read(socket, data, count);
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        count -= size_t(got);
    }
    return true;
}

} // namespace

QByteArray encodeRequests(const std::vector<ReadRequest>& requests)
{
    QByteArray message;
    QDataStream stream(&message, QIODevice::WriteOnly);
    stream.setVersion(streamVersion);
    stream << quint32(requests.size());
    for (const ReadRequest& request : requests) {
        stream << quint8(request.operation) << request.fileName << request.headLength << qint32(request.side)
               << qint32(request.seconds);
    }
    return message;
}

std::optional<std::vector<ReadRequest>> decodeRequests(const QByteArray& message)
{
    QDataStream stream(message);
    stream.setVersion(streamVersion);
    quint32 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok || count < 1 || count > quint32(largestBatch))
        return std::nullopt;
    std::vector<ReadRequest> requests(count);
    for (ReadRequest& request : requests) {
        quint8 operation = 0;
        qint32 side = 0;
        qint32 seconds = 0;
        stream >> operation >> request.fileName >> request.headLength >> side >> seconds;
        if (stream.status() != QDataStream::Ok || operation > quint8(ReadOperation::photoPreview) || seconds < 1)
            return std::nullopt;
        request.operation = ReadOperation(operation);
        request.side = side;
        request.seconds = seconds;
        if (request.operation == ReadOperation::videoProxy && count > 1)
            return std::nullopt;
    }
    if (!stream.atEnd())
        return std::nullopt;
    return requests;
}

QByteArray encodeAnswer(const ReadAnswer& answer)
{
    QByteArray message;
    QDataStream stream(&message, QIODevice::WriteOnly);
    stream.setVersion(streamVersion);
    const MediaInfo& info = answer.info;
    stream << answer.error << info.capturedAt.has_value() << info.capturedAt.value_or(0) << info.width << info.height
           << info.duration << info.camera << info.lens << answer.jpeg << answer.preview << answer.tile;
    writeImage(stream, answer.image);
    return message;
}

std::optional<ReadAnswer> decodeAnswer(const QByteArray& message, const ReadRequest& request)
{
    QDataStream stream(message);
    stream.setVersion(streamVersion);
    ReadAnswer answer;
    MediaInfo& info = answer.info;
    bool captured = false;
    double capturedAt = 0;
    stream >> answer.error >> captured >> capturedAt >> info.width >> info.height >> info.duration >> info.camera
        >> info.lens >> answer.jpeg >> answer.preview >> answer.tile;
    if (captured)
        info.capturedAt = capturedAt;
    const qint64 largestJpeg = request.operation == ReadOperation::photo ? largestSmallPreview : 0;
    const qint64 largestPreview = largestEncodedPreview(request);
    if (stream.status() != QDataStream::Ok || answer.jpeg.size() > largestJpeg || answer.preview.size() > largestPreview
        || answer.tile.size() > largestPreview)
        return std::nullopt;
    std::optional<QImage> image = readImage(stream, largestAnswerSide(request));
    if (!image || stream.status() != QDataStream::Ok || !stream.atEnd())
        return std::nullopt;
    answer.image = std::move(*image);
    if (answer.error.isEmpty() && answer.image.isNull() && picturePromised(request.operation))
        answer.error = QStringLiteral("no decodable image");
    return answer;
}

qint64 largestAnswer(const ReadRequest& request)
{
    const qint64 side = largestAnswerSide(request);
    return answerTextBytes + side * side * answerPixelBytes + 2 * largestEncodedPreview(request)
        + (request.operation == ReadOperation::photo ? largestSmallPreview : 0);
}

namespace {

// Sends `messages`, each after its length, with `descriptors` attached to the first bytes.
bool sendAll(int socket, const std::vector<QByteArray>& messages, const std::vector<int>& descriptors)
{
    std::vector<quint32> lengths;
    lengths.reserve(messages.size());
    std::vector<iovec> parts;
    for (const QByteArray& message : messages) {
        lengths.push_back(quint32(message.size()));
        parts.push_back({&lengths.back(), sizeof(quint32)});
        parts.push_back({const_cast<char*>(message.constData()), size_t(message.size())});
    }
    alignas(cmsghdr) char control[CMSG_SPACE(largestDescriptorCount * sizeof(int))] = {};
    msghdr header{};
    header.msg_iov = parts.data();
    header.msg_iovlen = parts.size();
    const size_t count = std::min<size_t>(descriptors.size(), largestDescriptorCount);
    if (count > 0) {
        header.msg_control = control;
        header.msg_controllen = CMSG_SPACE(count * sizeof(int));
        cmsghdr* rights = CMSG_FIRSTHDR(&header);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(count * sizeof(int));
        std::memcpy(CMSG_DATA(rights), descriptors.data(), count * sizeof(int));
    }
    // The descriptors go with the first bytes sent; the rest follows as the socket takes it.
    while (header.msg_iovlen > 0) {
        const ssize_t sent = ::sendmsg(socket, &header, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0)
            return false;
        header.msg_control = nullptr;
        header.msg_controllen = 0;
        size_t left = size_t(sent);
        while (header.msg_iovlen > 0 && left >= header.msg_iov->iov_len) {
            left -= header.msg_iov->iov_len;
            ++header.msg_iov;
            --header.msg_iovlen;
        }
        if (header.msg_iovlen > 0) {
            header.msg_iov->iov_base = static_cast<char*>(header.msg_iov->iov_base) + left;
            header.msg_iov->iov_len -= left;
        }
    }
    return true;
}

} // namespace

bool sendMessage(int socket, const QByteArray& message, const std::vector<int>& descriptors)
{
    return sendAll(socket, {message}, descriptors);
}

bool sendMessages(int socket, const std::vector<QByteArray>& messages)
{
    return sendAll(socket, messages, {});
}

std::optional<QByteArray> receiveMessage(int socket, qint64 largestLength, std::vector<int>* descriptors,
                                         const ReadableWait& wait)
{
    if (descriptors)
        descriptors->clear();
    quint32 length = 0;
    iovec part{&length, sizeof length};
    alignas(cmsghdr) char control[CMSG_SPACE(largestDescriptorCount * sizeof(int))] = {};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    if (wait && !wait(socket))
        return std::nullopt;
    ssize_t got = 0;
    do
        got = ::recvmsg(socket, &header, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    if (got <= 0)
        return std::nullopt;
    for (cmsghdr* item = CMSG_FIRSTHDR(&header); item; item = CMSG_NXTHDR(&header, item)) {
        if (item->cmsg_level != SOL_SOCKET || item->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t count = (item->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int received = -1;
            std::memcpy(&received, CMSG_DATA(item) + i * sizeof(int), sizeof(int));
            if (descriptors)
                descriptors->push_back(received);
            else
                ::close(received);
        }
    }
    const auto fail = [descriptors]() -> std::optional<QByteArray> {
        if (descriptors) {
            for (const int received : std::exchange(*descriptors, {}))
                ::close(received);
        }
        return std::nullopt;
    };
    if (size_t(got) < sizeof length
        && !readExactly(socket, reinterpret_cast<char*>(&length) + got, sizeof length - size_t(got), wait))
        return fail();
    if (qint64(length) > largestLength)
        return fail();
    QByteArray message(qsizetype(length), Qt::Uninitialized);
    if (!readExactly(socket, message.data(), length, wait))
        return fail();
    return message;
}

bool MessageReceiver::fill(int socket, qsizetype count, const ReadableWait& wait)
{
    // What has come besides is taken too, up to this much: a request's answers most often come
    // together, and each read costs a system call.
    constexpr qsizetype chunk = 64 * 1024;
    while (pending_.size() < count) {
        const qsizetype had = pending_.size();
        const qsizetype room = std::max(count - had, chunk);
        pending_.resize(had + room);
        ssize_t got = ::recv(socket, pending_.data() + had, size_t(room), MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (wait && !wait(socket)) {
                pending_.resize(had);
                return false;
            }
            got = ::recv(socket, pending_.data() + had, size_t(room), 0);
        }
        pending_.resize(had + std::max<qsizetype>(got, 0));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
    }
    return true;
}

std::optional<QByteArray> MessageReceiver::receive(int socket, qint64 largestLength, const ReadableWait& wait)
{
    quint32 length = 0;
    if (!fill(socket, sizeof length, wait)) {
        pending_.clear();
        return std::nullopt;
    }
    std::memcpy(&length, pending_.constData(), sizeof length);
    if (qint64(length) > largestLength) {
        pending_.clear();
        return std::nullopt;
    }
    const qsizetype whole = qsizetype(sizeof length) + qsizetype(length);
    if (pending_.size() >= whole) {
        QByteArray message = pending_.mid(sizeof length, qsizetype(length));
        pending_.remove(0, whole);
        return message;
    }
    // The rest of a long message is read into it straight, and nothing after it.
    QByteArray message(qsizetype(length), Qt::Uninitialized);
    const qsizetype have = pending_.size() - qsizetype(sizeof length);
    std::memcpy(message.data(), pending_.constData() + sizeof length, size_t(have));
    pending_.clear();
    if (!readExactly(socket, message.data() + have, size_t(length) - size_t(have), wait))
        return std::nullopt;
    return message;
}

int readSeconds(ReadOperation operation, qint64 size)
{
    switch (operation) {
    case ReadOperation::imageMetadata:
    case ReadOperation::videoMetadata:
    case ReadOperation::photo: return 10;
    case ReadOperation::posterImage:
    case ReadOperation::documentImage: return 20;
    case ReadOperation::photoImage:
    case ReadOperation::photoPreview: return 60;
    // Without the clip's duration and frame size, by its size: a second for each MiB is some ten
    // times what a camera's clips need (videoProxySeconds knows better).
    case ReadOperation::videoProxy: return int(std::min<qint64>(120 + size / (1 << 20), longestExport));
    }
    return 10;
}

int pictureWorkSeconds(qint64 decodedPixels, qint64 encodedPixels)
{
    // Measured on one processor of a loaded machine (8 processors, load 13): x265 encodes a noisy
    // picture at the previews' quality in some 3 s a megapixel, and libvips, libheif and LibRaw
    // decode one in at most 0.3 s a megapixel. Allowed: some three times that.
    constexpr double decodeSecondsPerMegapixel = 1;
    constexpr double encodeSecondsPerMegapixel = 8;
    const double seconds = (double(std::max<qint64>(decodedPixels, 0)) * decodeSecondsPerMegapixel
                            + double(std::max<qint64>(encodedPixels, 0)) * encodeSecondsPerMegapixel)
        / 1e6;
    return int(std::ceil(std::min(seconds, double(std::numeric_limits<int>::max() / 2))));
}

int videoProxySeconds(qint64 size, const MediaInfo& clip, int proxyHeight)
{
    const int bySize = readSeconds(ReadOperation::videoProxy, size);
    const double pixels = double(clip.width) * double(clip.height);
    if (!std::isfinite(clip.duration) || clip.duration <= 0 || !std::isfinite(pixels) || pixels <= 0)
        return bySize;
    // Measured on one core of a current machine: decoding takes some 8 ms for each megapixel of a
    // frame (HEVC; H.264 half that), scaling and encoding the proxy some 16 ms for each megapixel
    // written. Metadata tell no frame rate: every clip is counted at 60 frames a second (twice what
    // most cameras record), and a machine three times slower than the one measured still finishes.
    constexpr double decodeSecondsPerMegapixel = 0.008;
    constexpr double encodeSecondsPerMegapixel = 0.016;
    constexpr double framesPerSecond = 60;
    constexpr double slowerMachine = 3;
    constexpr double opening = 60;   // opening the clip, writing the index of the proxy
    const double box = proxyHeight == 1080 ? 1920.0 * 1080 : 1280.0 * 720;
    const double frameSeconds =
        (pixels * decodeSecondsPerMegapixel + std::min(pixels, box) * encodeSecondsPerMegapixel) / 1e6;
    const double seconds = opening + slowerMachine * clip.duration * framesPerSecond * frameSeconds;
    return int(std::clamp(seconds, double(bySize), double(longestExport)));
}
