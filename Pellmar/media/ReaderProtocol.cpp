#include "Pellmar/media/ReaderProtocol.h"

#include <QColorSpace>
#include <QDataStream>
#include <QIODevice>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr QDataStream::Version streamVersion = QDataStream::Qt_6_4;
// No answer is larger than a decoded picture of the pixel budget; a longer length is a broken stream.
constexpr quint32 largestMessage = 1u << 30;
// The longest any export may take, whatever a file says of itself.
constexpr qint64 longestExport = 24 * 3600;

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

QImage readImage(QDataStream& stream)
{
    qint32 width = 0, height = 0, format = 0;
    stream >> width >> height >> format;
    if (width <= 0 || height <= 0 || format <= QImage::Format_Invalid || format >= QImage::NImageFormats)
        return {};
    QByteArray icc;
    stream >> icc;
    QImage image(width, height, QImage::Format(format));
    if (image.isNull())
        return {};
    const qsizetype rowBytes = qsizetype(width) * image.depth() / 8;
    for (int y = 0; y < height; ++y) {
        if (stream.readRawData(reinterpret_cast<char*>(image.scanLine(y)), int(rowBytes)) != rowBytes)
            return {};
    }
    if (!icc.isEmpty())
        image.setColorSpace(QColorSpace::fromIccProfile(icc));
    return image;
}

// Reads exactly `count` bytes, waiting before each read when `wait` is given.
bool readExactly(int socket, char* data, size_t count, const ReadableWait& wait)
{
    while (count > 0) {
        if (wait && !wait(socket))
            return false;
        const ssize_t got = ::read(socket, data, count);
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

QByteArray encodeRequest(const ReadRequest& request)
{
    QByteArray message;
    QDataStream stream(&message, QIODevice::WriteOnly);
    stream.setVersion(streamVersion);
    stream << quint8(request.operation) << request.fileName << request.headLength << qint32(request.side)
           << request.output << qint32(request.seconds);
    return message;
}

std::optional<ReadRequest> decodeRequest(const QByteArray& message)
{
    QDataStream stream(message);
    stream.setVersion(streamVersion);
    ReadRequest request;
    quint8 operation = 0;
    qint32 side = 0;
    qint32 seconds = 0;
    stream >> operation >> request.fileName >> request.headLength >> side >> request.output >> seconds;
    if (stream.status() != QDataStream::Ok || operation > quint8(ReadOperation::photoPreview) || seconds < 1)
        return std::nullopt;
    request.operation = ReadOperation(operation);
    request.side = side;
    request.seconds = seconds;
    return request;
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

std::optional<ReadAnswer> decodeAnswer(const QByteArray& message)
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
    answer.image = readImage(stream);
    if (stream.status() != QDataStream::Ok)
        return std::nullopt;
    return answer;
}

bool sendMessage(int socket, const QByteArray& message, int descriptor)
{
    const quint32 length = quint32(message.size());
    iovec parts[2] = {{const_cast<quint32*>(&length), sizeof length},
                      {const_cast<char*>(message.constData()), size_t(message.size())}};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr header{};
    header.msg_iov = parts;
    header.msg_iovlen = 2;
    if (descriptor >= 0) {
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        cmsghdr* rights = CMSG_FIRSTHDR(&header);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(rights), &descriptor, sizeof(int));
    }
    // The descriptor goes with the first bytes sent; the rest follows as the socket takes it.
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

std::optional<QByteArray> receiveMessage(int socket, int* descriptor, const ReadableWait& wait)
{
    if (descriptor)
        *descriptor = -1;
    quint32 length = 0;
    iovec part{&length, sizeof length};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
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
        int received = -1;
        std::memcpy(&received, CMSG_DATA(item), sizeof(int));
        if (descriptor && *descriptor < 0)
            *descriptor = received;
        else
            ::close(received);
    }
    const auto fail = [descriptor]() -> std::optional<QByteArray> {
        if (descriptor && *descriptor >= 0)
            ::close(std::exchange(*descriptor, -1));
        return std::nullopt;
    };
    if (size_t(got) < sizeof length
        && !readExactly(socket, reinterpret_cast<char*>(&length) + got, sizeof length - size_t(got), wait))
        return fail();
    if (length > largestMessage)
        return fail();
    QByteArray message(qsizetype(length), Qt::Uninitialized);
    if (!readExactly(socket, message.data(), length, wait))
        return fail();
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
