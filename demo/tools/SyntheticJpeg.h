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

// A photograph of width x height pixels (a street under a sky, with the
// grain of a camera) as a baseline JPEG at `quality`, written to `path`.
// The picture is drawn and encoded row by row, so that one of 100
// megapixels needs only a few rows of memory. Throws std::runtime_error
// when the file cannot be written or libjpeg fails.
void writePhotoJpeg(const char *path, int width, int height, int quality, std::uint32_t seed);

} // namespace demodb::tools
