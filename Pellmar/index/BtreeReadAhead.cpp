#include "Pellmar/index/BtreeReadAhead.h"

#include <algorithm>
#include <cstdlib>

namespace {

// How far apart two children fetched in turn may lie for a walk: a range read takes each in turn,
// sorted lookups skip a few.
constexpr int walkStep = 8;
// How many such steps in a row in one direction make a walk: lookups at random seldom take them.
constexpr int walkSteps = 3;
// How many children a walk is kept ahead of; it is given more once it used half of them.
constexpr int window = 32;
// How many children of an interior page a walk enters are given at once.
constexpr int enteringWindow = 4;
// What was learned is dropped beyond this many children (a few MB): the walks of one query stay
// far below it.
constexpr std::size_t maxChildren = 1 << 18;

using namespace BtreePage;

// The children of an interior B-tree page in key order; none for any other page, or one whose
// content does not hold together.
std::vector<std::uint32_t> childrenOf(std::uint32_t page, const unsigned char* data, int size)
{
    if (!isInterior(page, data, size))
        return {};
    const int header = pageHeader(page);
    const int cells = bigEndian16(data + header + 3);
    const int pointers = header + interiorHeaderSize;
    if (pointers + 2 * cells > size)
        return {};
    std::vector<std::uint32_t> children;
    children.reserve(std::size_t(cells) + 1);
    // Each cell starts with the page of the child left of its key; the right-most child is in the header.
    for (int cell = 0; cell < cells; ++cell) {
        const int offset = bigEndian16(data + pointers + 2 * cell);
        if (offset < pointers + 2 * cells || offset + 4 > size)
            return {};
        children.push_back(bigEndian32(data + offset));
    }
    children.push_back(bigEndian32(data + header + 8));
    if (std::ranges::find(children, 0u) != children.end())
        return {};
    return children;
}

} // namespace

std::vector<std::uint32_t> BtreeReadAhead::fetched(std::uint32_t page, const unsigned char* data, int size)
{
    std::vector<std::uint32_t> pages;
    int walk = 0;
    if (const auto found = parents_.find(page); found != parents_.end()) {
        const Place place = found->second;
        Interior& parent = interiors_[std::size_t(place.interior)];
        const int step = place.index - parent.last;
        // The same child again (lookups that end in one leaf) neither starts nor ends a walk. A walk
        // under way goes on over a long step its way (sorted lookups far apart), but only near
        // steps read ahead: the children next to a long step are seldom the ones fetched next.
        if (step != 0) {
            const int direction = step > 0 ? 1 : -1;
            const bool near = std::abs(step) <= walkStep;
            if (direction == parent.direction && (near || parent.steps >= walkSteps)) {
                parent.steps += 1;
            } else {
                parent.direction = near ? direction : 0;
                parent.steps = near ? 1 : 0;
                parent.givenTo = place.index;
            }
            parent.last = place.index;
            if (parent.direction != 0 && parent.steps >= walkSteps) {
                walk = parent.direction;
                if (near && !readAheadParents_.contains(parent.page))
                    give(parent, window, pages);
            }
        }
    }
    const bool interior = isInterior(page, data, size);
    unforeseen_ = walk == 0 && !interior;
    if (interior && !learned_.contains(page))
        learn(page, data, size, walk, pages);
    return pages;
}

void BtreeReadAhead::forget()
{
    parents_.clear();
    interiors_.clear();
    learned_.clear();
    readAheadParents_.clear();
    children_ = 0;
    unforeseen_ = false;
}

void BtreeReadAhead::give(Interior& interior, int window, std::vector<std::uint32_t>& pages)
{
    const int direction = interior.direction;
    // From where the walk stands, past what it was given: a long step leaves the children it
    // passed over behind.
    const int ahead = direction > 0 ? std::max(interior.givenTo, interior.last) : std::min(interior.givenTo, interior.last);
    if ((ahead - interior.last) * direction > window / 2)
        return;
    const int end = direction > 0 ? std::min(interior.last + window + 1, int(interior.children.size()))
                                  : std::max(interior.last - window - 1, -1);
    int child = ahead + direction;
    for (; (end - child) * direction > 0; child += direction)
        pages.push_back(interior.children[std::size_t(child)]);
    interior.givenTo = child - direction;
}

void BtreeReadAhead::learn(std::uint32_t page, const unsigned char* data, int size, int direction,
                           std::vector<std::uint32_t>& pages)
{
    std::vector<std::uint32_t> children = childrenOf(page, data, size);
    if (children.empty())
        return;
    if (children_ + children.size() > maxChildren)
        forget();
    const int slot = int(interiors_.size());
    learned_.insert(page);
    children_ += children.size();
    for (std::size_t index = 0; index < children.size(); ++index)
        parents_.insert_or_assign(children[index], Place{slot, int(index)});
    const int count = int(children.size());
    Interior& interior = interiors_.emplace_back(Interior{page, std::move(children), noneFetched});
    if (direction == 0 || readAheadParents_.contains(page))
        return;
    // A walk entering this page goes on from its first child, or from its last going back; lookups
    // may go on from further in, so only the first few are given before a near step.
    interior.direction = direction;
    interior.steps = walkSteps;
    interior.last = direction > 0 ? -1 : count;
    interior.givenTo = interior.last;
    give(interior, enteringWindow, pages);
}
