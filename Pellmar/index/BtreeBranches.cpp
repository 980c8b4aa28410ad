#include "Pellmar/index/BtreeBranches.h"

#include "Pellmar/index/BtreeReadAhead.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

namespace {

using namespace BtreePage;

// Reads a varint of at most 9 bytes, as the keys of a table and the sizes of a record are written;
// returns its length, 0 when it runs past `end`.
int readVarint(const unsigned char* at, const unsigned char* end, qint64& value)
{
    quint64 read = 0;
    for (int byte = 0; byte < 9; ++byte) {
        if (at + byte >= end)
            return 0;
        if (byte == 8) {
            value = qint64((read << 8) | at[byte]);
            return 9;
        }
        read = (read << 7) | (at[byte] & 0x7f);
        if (!(at[byte] & 0x80)) {
            value = qint64(read);
            return byte + 1;
        }
    }
    return 0;
}

// The cells of an interior page of the kind `type` at `data`, each the page of the child left of its
// key and where the key starts, then the right-most child with no key; nothing when the page is of
// another kind or does not hold together.
struct Cell {
    std::uint32_t child;
    const unsigned char* key;
};

std::vector<Cell> interiorCells(const unsigned char* data, int pageSize, std::uint32_t page, unsigned char type)
{
    const int header = pageHeader(page);
    if (!isInterior(page, data, pageSize) || data[header] != type)
        return {};
    const int cells = bigEndian16(data + header + 3);
    const int pointers = header + interiorHeaderSize;
    if (pointers + 2 * cells > pageSize)
        return {};
    std::vector<Cell> found;
    found.reserve(std::size_t(cells) + 1);
    for (int cell = 0; cell < cells; ++cell) {
        const int offset = bigEndian16(data + pointers + 2 * cell);
        if (offset < pointers + 2 * cells || offset + 5 > pageSize)
            return {};
        found.push_back({bigEndian32(data + offset), data + offset + 4});
    }
    found.push_back({bigEndian32(data + header + 8), nullptr});
    return found;
}

// The bytes a column of SQLite's serial type takes in a record.
qint64 columnLength(qint64 type)
{
    static constexpr qint64 fixed[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
    return type < 12 ? fixed[type] : (type - 12) / 2;
}

// Where the texts lie against the first columns of an index entry, column by column in SQLite's
// order: NULL and numbers sort before every text (-1), blobs after (1); a text compares byte by
// byte (BINARY collation). An entry whose first columns equal the texts gives 0, whatever follows.
// Nothing when the entry's record does not hold together or its columns do not lie on the page.
std::optional<int> compareColumns(std::span<const QByteArrayView> texts, const unsigned char* cell, const unsigned char* end,
                                  int maxLocal)
{
    qint64 payload = 0;
    qint64 headerSize = 0;
    const int payloadLength = readVarint(cell, end, payload);
    if (payloadLength == 0 || payload > maxLocal)
        return std::nullopt;   // the rest of a longer entry lies on other pages
    const unsigned char* record = cell + payloadLength;
    const int headerLength = readVarint(record, end, headerSize);
    if (headerLength == 0 || headerSize > payload)
        return std::nullopt;
    const unsigned char* type = record + headerLength;
    qint64 offset = headerSize;   // of the column in the record
    for (const QByteArrayView text : texts) {
        qint64 serialType = 0;
        const int typeLength = type < record + headerSize ? readVarint(type, end, serialType) : 0;
        if (typeLength == 0 || serialType == 10 || serialType == 11)
            return std::nullopt;
        type += typeLength;
        if (serialType < 12)
            return 1;   // the text sorts after a NULL or a number
        if (serialType % 2 == 0)
            return -1;   // and before a blob
        const qint64 length = columnLength(serialType);
        const unsigned char* column = record + offset;
        if (offset + length > payload || column + length > end)
            return std::nullopt;
        offset += length;
        const auto common = std::size_t(std::min<qint64>(length, text.size()));
        if (const int bytes = common == 0 ? 0 : std::memcmp(text.data(), column, common); bytes != 0)
            return bytes;
        if (text.size() != length)
            return text.size() < length ? -1 : 1;
    }
    return 0;
}

std::optional<int> compareFirstColumn(QByteArrayView text, const unsigned char* cell, const unsigned char* end, int maxLocal)
{
    return compareColumns(std::span(&text, 1), cell, end, maxLocal);
}

} // namespace

// A child left of a key holds the rows up to it, the right-most child those past the last key.
void splitRows(const unsigned char* data, int pageSize, const BtreeBranch& branch, const std::vector<qint64>& rowIDs,
               std::vector<BtreeBranch>& children)
{
    const std::vector<Cell> cells = interiorCells(data, pageSize, branch.page, interiorTablePage);
    std::size_t row = branch.first;
    for (const Cell& cell : cells) {
        if (row >= branch.end)
            break;
        const std::size_t first = row;
        if (cell.key) {
            qint64 key = 0;
            if (readVarint(cell.key, data + pageSize, key) == 0)
                return;
            while (row < branch.end && rowIDs[row] <= key)
                ++row;
        } else {
            row = branch.end;
        }
        if (row > first)
            children.push_back({cell.child, first, row});
    }
}

// A child left of a key holds the entries up to it, the right-most child those past the last key. A
// text equal to a key's first column may have entries on both sides of it, and goes to both.
void splitKeys(const unsigned char* data, int pageSize, int maxLocal, const BtreeBranch& branch,
               const std::vector<QByteArray>& keys, std::vector<BtreeBranch>& children)
{
    const std::vector<Cell> cells = interiorCells(data, pageSize, branch.page, interiorIndexPage);
    std::size_t key = branch.first;
    for (const Cell& cell : cells) {
        if (key >= branch.end)
            break;
        const std::size_t first = key;
        std::size_t last = branch.end;   // past the texts that reach into this child
        if (cell.key) {
            std::optional<int> order;
            while (key < branch.end && (order = compareFirstColumn(keys[key], cell.key, data + pageSize, maxLocal)) && *order < 0)
                ++key;
            if (!order)
                return;
            last = key;
            while (last < branch.end && compareFirstColumn(keys[last], cell.key, data + pageSize, maxLocal) == 0)
                ++last;
        } else {
            key = branch.end;
        }
        if (last > first)
            children.push_back({cell.child, first, last});
    }
}

// A child left of a key holds the entries up to it, the right-most child those past the last key;
// an entry equal to a key may lie on either side of it. A child is kept unless all it can hold
// sorts before `low` or from `high` on.
void splitRange(const unsigned char* data, int pageSize, int maxLocal, std::uint32_t page, std::span<const QByteArrayView> low,
                std::span<const QByteArrayView> high, std::vector<std::uint32_t>& children)
{
    const std::vector<Cell> cells = interiorCells(data, pageSize, page, interiorIndexPage);
    bool pastLow = false;   // the keys so far reach `low`: the children from here on may hold the range
    for (const Cell& cell : cells) {
        if (!cell.key) {
            children.push_back(cell.child);
            break;
        }
        const std::optional<int> fromLow = compareColumns(low, cell.key, data + pageSize, maxLocal);
        const std::optional<int> fromHigh = compareColumns(high, cell.key, data + pageSize, maxLocal);
        if (!fromLow || !fromHigh)
            return;
        if (*fromLow <= 0)
            pastLow = true;
        if (pastLow)
            children.push_back(cell.child);
        if (*fromHigh <= 0)
            break;   // the key reaches `high`: the children after it hold nothing before it
    }
}
