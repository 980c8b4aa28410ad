/*
 * Computes SHA-256 fingerprints of files and folders through OpenSSL's EVP digest API, each
 * returned as lowercase hex text by hexString. A quick hash covers a file's size and its first
 * quickHashPrefixLength bytes, a tail hash covers its last bytes, and a content hash reads the
 * whole file in 1 MiB chunks. The full hash can stop early when asked to. sameContent compares two
 * files byte for byte instead of hashing them, and folderHash reduces a folder tree to one digest
 * of file paths and sizes.
 */
#include "Pellmar/index/Hashing.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fts.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A single-use SHA-256 digest: feed bytes in any number of pieces, then call finish once.
class Sha256 {
public:
    Sha256() : context_(EVP_MD_CTX_new(), &EVP_MD_CTX_free)
    {
        EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr);
    }

    void feed(const void* data, size_t length) { EVP_DigestUpdate(context_.get(), data, length); }

    // Writes the 64-bit value as 8 bytes, lowest byte first, on any host, so the digest does not
    // depend on byte order; 1 feeds 01 00 00 00 00 00 00 00.
    void feedLittleEndian(qint64 value)
    {
        unsigned char bytes[8];
        auto bits = quint64(value);
        for (unsigned char& byte : bytes) {
            byte = static_cast<unsigned char>(bits & 0xff);
            bits >>= 8;
        }
        feed(bytes, sizeof bytes);
    }

    QByteArray finish()
    {
        QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
        unsigned int length = 0;
        EVP_DigestFinal_ex(context_.get(), reinterpret_cast<unsigned char*>(digest.data()), &length);
        digest.resize(length);
        return digest;
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
};

} // namespace

QString quickHash(const QString& path, qint64 size, const std::optional<QByteArray>& prefix)
{
    // A given prefix stands in for reading the file, so `path` is not opened then; a longer prefix
    // is cut to the same length a read would give.
    const QByteArray data = prefix ? prefix->left(quickHashPrefixLength) : RegularFile(path).readHead(quickHashPrefixLength);
    Sha256 sha;
    // The size goes in before the bytes, so two files with the same head but different sizes hash
    // differently.
    sha.feedLittleEndian(size);
    sha.feed(data.constData(), size_t(data.size()));
    return hexString(sha.finish());
}

QString tailHash(const QString& path, qint64 size)
{
    const RegularFile file(path);
    file.require();
    // Clamped at 0: for a file smaller than the prefix length, the whole file is hashed.
    const qint64 start = std::max<qint64>(0, size - quickHashPrefixLength);
    if (::lseek(file.descriptor(), off_t(start), SEEK_SET) < 0)
        throw FileError(path, errno);
    // Unlike quickHash, the size is not part of this digest.
    return sha256Text(file.readHead(quickHashPrefixLength));
}

namespace {

constexpr qint64 comparedChunk = 1 << 20;

} // namespace

bool sameContent(const QString& first, const QString& second)
{
    const RegularFile a(first);
    const RegularFile b(second);
    a.require();
    b.require();
    // Different sizes decide at once, without reading either file.
    if (a.status().st_size != b.status().st_size)
        return false;
    for (;;) {
        const QByteArray chunkA = a.readHead(comparedChunk);
        const QByteArray chunkB = b.readHead(comparedChunk);
        if (chunkA != chunkB)
            return false;
        // With equal sizes both files end in the same chunk, so a short chunk that matched means
        // the files are equal; a file that is an exact multiple of the chunk size ends on an empty
        // read.
        if (chunkA.size() < comparedChunk)
            return true;
    }
}

QString contentHash(const QString& path)
{
    // Never stops, so the optional always holds a value.
    return *contentHash(path, [] { return false; });
}

std::optional<QString> contentHash(const QString& path, const std::function<bool()>& stopRequested)
{
    const RegularFile file(path);
    file.require();
    Sha256 sha;
    for (;;) {
        // Checked before each chunk, so a stop takes effect within one chunk's read and yields
        // nothing rather than a partial hash.
        if (stopRequested())
            return std::nullopt;
        const QByteArray chunk = file.readHead(comparedChunk);
        sha.feed(chunk.constData(), size_t(chunk.size()));
        if (chunk.size() < comparedChunk)
            return hexString(sha.finish());
    }
}

struct ContentDigest::State {
    Sha256 sha;
};

ContentDigest::ContentDigest() : state_(std::make_unique<State>()) {}

ContentDigest::~ContentDigest() = default;

void ContentDigest::feed(const QByteArray& bytes)
{
    state_->sha.feed(bytes.constData(), size_t(bytes.size()));
}

QString ContentDigest::finish()
{
    return hexString(state_->sha.finish());
}

// The seed is hashed first, so the same tree gives different digests under different seeds.
QString folderHash(const QString& path, qint64 seed)
{
    Sha256 sha;
    sha.feedLittleEndian(seed);

    const QString root = QDir::cleanPath(path);
    const QByteArray nativeRoot = QFile::encodeName(root);
    char* roots[] = {const_cast<char*>(nativeRoot.constData()), nullptr};

    // FTS_PHYSICAL: symbolic links are reported as links, never followed.
    QList<QByteArray> entries;
    if (FTS* tree = fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr)) {
        while (FTSENT* entry = fts_read(tree)) {
            // Only what lies below the root: a root that is a file itself has no entries.
            if (entry->fts_info != FTS_F || entry->fts_level == FTS_ROOTLEVEL)
                continue;
            const QString entryPath = QFile::decodeName(QByteArray(entry->fts_path, entry->fts_pathlen));
            // The path is taken relative to the root, keeping its leading "/": file "/a/b.jpg" of
            // 10 bytes under root "/a" gives "/b.jpg|10".
            const QString text = entryPath.mid(root.size()) + QLatin1Char('|')
                + QString::number(qint64(entry->fts_statp->st_size));
            // NFC makes a name that is stored decomposed hash the same as its composed form.
            entries.append(text.normalized(QString::NormalizationForm_C).toUtf8());
        }
        fts_close(tree);
    }

    // Byte order of UTF-8 is code-point order.
    std::sort(entries.begin(), entries.end());
    // Sorting first makes the digest independent of the order in which fts walks the tree.
    for (const QByteArray& entry : entries)
        sha.feed(entry.constData(), size_t(entry.size()));
    return hexString(sha.finish());
}

QString sha256Text(const QByteArray& bytes)
{
    Sha256 sha;
    sha.feed(bytes.constData(), size_t(bytes.size()));
    return hexString(sha.finish());
}

QString hexString(const QByteArray& digest)
{
    return QString::fromLatin1(digest.toHex());
}
