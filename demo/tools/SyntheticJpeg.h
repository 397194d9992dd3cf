#pragma once
// Made-up pictures for the picture slots of the benchmark database, encoded
// as JPEG with libjpeg.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace demodb::tools {

enum class PictureKind {
    Photo,    // a street of buildings under a sky
    Document, // a scanned certificate: text lines, a frame and a red seal
};

// A JPEG of `kind` whose size is as close to `targetBytes` as the search
// gets without going over it (quality and picture size are adjusted).
// `seed` varies the content. Throws std::runtime_error when libjpeg fails or
// the target is too small for any picture.
std::vector<unsigned char> makeJpeg(PictureKind kind, std::size_t targetBytes, std::uint32_t seed);

} // namespace demodb::tools
