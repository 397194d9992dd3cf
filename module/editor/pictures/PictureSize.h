#pragma once
// The size rule for a picture after its conversion to JPEG: the two free
// pictures must stay under 100K (102400 bytes), the business licence and the
// capital-verification certificate under 50K (51200 bytes). Header only, so
// that it can be checked without the window.
#include <QtGlobal>

namespace orva {

enum class PictureVerdict {
    Accept,       // smaller than the slot's limit
    TooLarge100K, // 102400 bytes or more, whatever the slot
    TooLarge50K,  // slots 3 and 4: from 51200 to 102399 bytes
};

inline constexpr qint64 kPictureLimit100K = 102400;
inline constexpr qint64 kPictureLimit50K = 51200;

// The verdict for a JPEG of `bytes` bytes in slot `slot` (1 to 4).
inline constexpr PictureVerdict judgePictureSize(int slot, qint64 bytes)
{
    if (bytes >= kPictureLimit100K)
        return PictureVerdict::TooLarge100K;
    if ((slot == 3 || slot == 4) && bytes >= kPictureLimit50K)
        return PictureVerdict::TooLarge50K;
    return PictureVerdict::Accept;
}

} // namespace orva
