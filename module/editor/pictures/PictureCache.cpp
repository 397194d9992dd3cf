/*
 * Keeps at most one picture per slot in one static array; find returns a pointer into it, good
 * only until that slot is stored or forgotten.
 */
#include "pictures/PictureCache.h"

#include <array>
#include <optional>

namespace orva::PictureCache {

namespace {

std::array<std::optional<CachedPicture>, 5> &heldSlots()
{
    // Index 0 stays empty, so slots 1 to 4 index directly.
    static std::array<std::optional<CachedPicture>, 5> held;
    return held;
}

bool validSlot(int slot)
{
    return slot >= 1 && slot <= 4;
}

} // namespace

const CachedPicture *find(int slot, const StoredPictureMark &mark)
{
    if (!validSlot(slot) || !mark.isComplete())
        return nullptr;
    const std::optional<CachedPicture> &e = heldSlots()[size_t(slot)];
    return e && e->mark == mark ? &*e : nullptr;
}

void store(int slot, CachedPicture entry)
{
    if (!validSlot(slot))
        return;
    // The older entry goes too: 262144 bytes are kept, 262145 are not.
    if (!entry.mark.isComplete() || entry.bytes.size() > kMaxBytes) {
        forget(slot);
        return;
    }
    heldSlots()[size_t(slot)] = std::move(entry);
}

void forget(int slot)
{
    if (validSlot(slot))
        heldSlots()[size_t(slot)].reset();
}

void forgetAll()
{
    for (auto &e : heldSlots())
        e.reset();
}

qint64 bytesHeld()
{
    qint64 n = 0;
    // A 1000-byte picture with its 32-byte digest adds 1032.
    for (const auto &e : heldSlots())
        if (e)
            n += e->bytes.size() + e->digest.size();
    return n;
}

} // namespace orva::PictureCache
