/*
 * Draws invented pictures from seeded random numbers and compresses them with libjpeg. makeJpeg
 * keeps a whole picture in an Image, which render fills and encode compresses in memory at varying
 * quality and size until the result lies close below a byte target. writePhotoJpeg instead lays
 * out the buildings first and lets encodePhotoRows compute and compress one row at a time into a
 * file. On both paths a libjpeg error becomes a longjmp, then a false return, then a
 * std::runtime_error. The street scene is coded twice, in drawPhoto and encodePhotoRows, so a
 * change to its look concerns both.
 */
#include "SyntheticJpeg.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>

#include <jpeglib.h>

namespace demodb::tools {

namespace {

struct Rgb {
    int r, g, b;
};

// Pixels are three bytes in R, G, B order, rows from top to bottom without padding, which is the
// layout libjpeg reads through row(). A new image is white.
class Image {
public:
    Image(int w, int h) : m_w(w), m_h(h), m_px(static_cast<std::size_t>(w) * h * 3, 255) {}
    int width() const { return m_w; }
    int height() const { return m_h; }
    const unsigned char *row(int y) const { return m_px.data() + static_cast<std::size_t>(y) * m_w * 3; }

    // Ignores points outside the image and clamps the colour, so the drawing code may let shapes
    // run over an edge.
    void set(int x, int y, Rgb c)
    {
        if (x < 0 || y < 0 || x >= m_w || y >= m_h)
            return;
        unsigned char *p = m_px.data() + (static_cast<std::size_t>(y) * m_w + x) * 3;
        p[0] = clamp(c.r);
        p[1] = clamp(c.g);
        p[2] = clamp(c.b);
    }
    // x1 and y1 are excluded, so 0, 0, w, h covers the whole image and a reversed range draws
    // nothing.
    void fillRect(int x0, int y0, int x1, int y1, Rgb c)
    {
        for (int y = std::max(0, y0); y < std::min(m_h, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(m_w, x1); ++x)
                set(x, y, c);
    }
    // Adds uniform noise of +-amount to every channel: the grain of a scan
    // or a photograph, which is what gives a JPEG its size.
    void addNoise(std::mt19937 &rng, int amount)
    {
        std::uniform_int_distribution<int> d(-amount, amount);
        for (auto &v : m_px)
            v = clamp(v + d(rng));
    }

private:
    static unsigned char clamp(int v) { return static_cast<unsigned char>(std::clamp(v, 0, 255)); }
    int m_w, m_h;
    std::vector<unsigned char> m_px;
};

void drawPhoto(Image &img, std::mt19937 &rng)
{
    const int w = img.width(), h = img.height();
    const int horizon = h * 2 / 3;
    // Red rises from 90 to nearly 200 and green from 150 to nearly 220 at the horizon. Halfway
    // down they are 145 and 185.
    for (int y = 0; y < horizon; ++y) // sky, light towards the horizon
        for (int x = 0; x < w; ++x)
            img.set(x, y, {90 + 110 * y / horizon, 150 + 70 * y / horizon, 230});
    img.fillRect(0, horizon, w, h, {110, 112, 108}); // street
    std::uniform_int_distribution<int> bw(w / 14, w / 7), bh(h / 4, h * 3 / 5), shade(-30, 30);
    int x = 0;
    while (x < w) {
        // The last building may pass the right edge and is clipped. One shade shifts wall and
        // windows together.
        const int width = bw(rng), height = bh(rng), s = shade(rng);
        const Rgb wall{200 + s, 190 + s, 170 + s};
        img.fillRect(x, horizon - height, x + width, horizon, wall);
        // Windows are 10 by 14 pixels, repeated every 18 and 22. One that would come within 4
        // pixels of the right wall is left out: a building 40 wide has one column at 8, as the
        // next at 26 would end at 36.
        for (int wy = horizon - height + 10; wy + 14 < horizon; wy += 22) // windows
            for (int wx = x + 8; wx + 10 < x + width - 4; wx += 18)
                img.fillRect(wx, wy, wx + 10, wy + 14, {60 + s, 90 + s, 120 + s});
        x += width + 6;
    }
}

void drawDocument(Image &img, std::mt19937 &rng)
{
    const int w = img.width(), h = img.height();
    img.fillRect(0, 0, w, h, {246, 243, 232}); // paper
    const int m = std::max(8, w / 25);
    // Each pass draws a one-pixel line on all four sides, one pixel further in, which gives a
    // frame four pixels thick.
    for (int t = 0; t < 4; ++t) { // double frame
        img.fillRect(m + t, m, m + t + 1, h - m, {150, 110, 40});
        img.fillRect(w - m - t - 1, m, w - m - t, h - m, {150, 110, 40});
        img.fillRect(m, m + t, w - m, m + t + 1, {150, 110, 40});
        img.fillRect(m, h - m - t - 1, w - m, h - m - t, {150, 110, 40});
    }
    img.fillRect(w / 3, m * 2, w * 2 / 3, m * 2 + h / 18, {40, 40, 40}); // title
    std::uniform_int_distribution<int> glyph(6, 14), gap(2, 6), lineEnd(w * 2 / 3, w - 3 * m);
    const int lineHeight = std::max(14, h / 28);
    for (int y = m * 3 + h / 18; y + lineHeight < h - 3 * m; y += lineHeight + lineHeight / 2) {
        const int end = lineEnd(rng);
        // A character is a dark box with a paper-coloured box inside it. Only its left edge is
        // tested against end, so the last one may reach a little beyond.
        for (int x = 3 * m; x < end;) { // strokes standing for characters
            const int g = glyph(rng);
            img.fillRect(x, y, x + g, y + lineHeight, {45, 45, 50});
            img.fillRect(x + 2, y + 3, x + g - 2, y + lineHeight - 3, {246, 243, 232});
            x += g + gap(rng);
        }
    }
    // Painted after the text so that it lies on top. At 900 by 640 the radius is 91: a ring from
    // 86 to 91 and a filled disc out to just under 32.
    const int cx = w * 3 / 4, cy = h * 3 / 4, r = std::min(w, h) / 7; // seal
    for (int y = cy - r; y <= cy + r; ++y)
        for (int x = cx - r; x <= cx + r; ++x) {
            const double d = std::hypot(x - cx, y - cy);
            if ((d <= r && d >= r - 5) || (d < r * 0.35))
                img.set(x, y, {200, 30, 30});
        }
}

// mgr must stay the first member: libjpeg hands back a pointer to it, and onJpegError casts that
// to the whole struct.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// The text is formatted before the jump because the landing point destroys cinfo.
void onJpegError(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<JpegError *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// libjpeg reports errors by calling error_exit, which must not return: it
// jumps back here. No object with a destructor lives in this function, so
// the jump skips nothing.
bool encodeRaw(const Image &img, int quality, unsigned char **out, unsigned long *outSize, JpegError *err)
{
    jpeg_compress_struct cinfo{};
    // The error manager has to be in place before jpeg_create_compress, which can itself report an
    // error. jpeg_std_error fills in the default handlers, so error_exit is replaced after it.
    cinfo.err = jpeg_std_error(&err->mgr);
    err->mgr.error_exit = onJpegError;
    // setjmp gives 0 on the first pass and 1 when onJpegError jumps back. cinfo starts zeroed, so
    // it can be destroyed even if creating it failed.
    if (setjmp(err->jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = static_cast<JDIMENSION>(img.width());
    cinfo.image_height = static_cast<JDIMENSION>(img.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, and they would overwrite a quality set earlier, so
    // the order of these calls matters.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(img.row(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

std::vector<unsigned char> encode(const Image &img, int quality)
{
    JpegError err{};
    // The null pointer and zero size tell jpeg_mem_dest to allocate the buffer with malloc. It
    // therefore goes back through std::free, after the copy and before the throw.
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    const bool ok = encodeRaw(img, quality, &out, &outSize, &err);
    std::vector<unsigned char> bytes;
    if (ok)
        bytes.assign(out, out + outSize);
    std::free(out);
    if (!ok)
        throw std::runtime_error(std::string("JPEG encoding failed: ") + err.message);
    return bytes;
}

// The same arguments give the same picture, so the qualities tried in makeJpeg compete on
// identical pixels.
Image render(PictureKind kind, int w, int h, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    Image img(w, h);
    if (kind == PictureKind::Photo)
        drawPhoto(img, rng);
    else
        drawDocument(img, rng);
    img.addNoise(rng, kind == PictureKind::Photo ? 10 : 6);
    return img;
}

} // namespace

std::vector<unsigned char> makeJpeg(PictureKind kind, std::size_t targetBytes, std::uint32_t seed)
{
    // Start from a size that usually lands near the target, then adjust
    // the quality (binary search) and, where that is not enough, the size.
    double scale = std::sqrt(static_cast<double>(targetBytes) / 100000.0);
    std::vector<unsigned char> best;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int w = std::max(64, static_cast<int>(900 * scale));
        const int h = std::max(48, static_cast<int>(640 * scale));
        const Image img = render(kind, w, h, seed);
        // Searches for the highest quality that still fits, on the footing that size grows with
        // quality. The first try is 50, then 73 if that fitted or 27 if not; fit keeps the last
        // result within the target.
        int lo = 5, hi = 95;
        std::vector<unsigned char> fit;
        while (lo <= hi) {
            const int q = (lo + hi) / 2;
            std::vector<unsigned char> bytes = encode(img, q);
            if (bytes.size() <= targetBytes) {
                fit = std::move(bytes);
                lo = q + 1;
            } else {
                hi = q - 1;
            }
        }
        if (fit.empty()) { // too big even at the lowest quality
            // 0.7 on each side leaves about half the pixels.
            scale *= 0.7;
            continue;
        }
        // Kept across attempts, since a later size may come out further from the target.
        if (fit.size() > best.size())
            best = std::move(fit);
        // Within 5 percent is near enough: for 102400 bytes the search ends at 97280.
        if (best.size() >= targetBytes * 95 / 100)
            break;
        // Enlarges by the root of the missing factor plus 2 percent. With 25600 of 102400 bytes
        // reached, the scale is multiplied by 2.04.
        scale *= std::sqrt(static_cast<double>(targetBytes) / static_cast<double>(best.size())) * 1.02;
    }
    if (best.empty())
        throw std::runtime_error("no picture fits into " + std::to_string(targetBytes) + " bytes");
    return best;
}

namespace {

// Covers columns x0 up to but not including x1, from row top down to the horizon.
struct Building {
    int x0, x1, top, shade;
};

// Rows of the street scene of drawPhoto, one at a time. No object with a
// destructor lives in this function across setjmp.
bool encodePhotoRows(std::FILE *out, int w, int h, int quality, const Building *buildings, std::size_t count,
                     unsigned char *row, std::mt19937 *rng, JpegError *err)
{
    jpeg_compress_struct cinfo{};
    cinfo.err = jpeg_std_error(&err->mgr);
    err->mgr.error_exit = onJpegError;
    if (setjmp(err->jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    // libjpeg writes to the stream but does not close it; that stays with the caller on success
    // and failure alike.
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const int horizon = h * 2 / 3;
    std::uniform_int_distribution<int> grain(-6, 6);
    auto put = [&](int x, int r, int g, int b) {
        unsigned char *p = row + static_cast<std::size_t>(x) * 3;
        p[0] = static_cast<unsigned char>(std::clamp(r + grain(*rng), 0, 255));
        p[1] = static_cast<unsigned char>(std::clamp(g + grain(*rng), 0, 255));
        p[2] = static_cast<unsigned char>(std::clamp(b + grain(*rng), 0, 255));
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (y >= horizon) {
                put(x, 110, 112, 108); // street
                continue;
            }
            int r = 90 + 110 * y / horizon, g = 150 + 70 * y / horizon, b = 230; // sky
            // Buildings are laid out with gaps and never overlap, so the first match settles the
            // pixel.
            for (std::size_t i = 0; i < count; ++i) {
                const Building &bd = buildings[i];
                if (x < bd.x0 || x >= bd.x1 || y < bd.top)
                    continue;
                // The remainders place the pixel within the repeating window pattern. Above the
                // first window wy is negative and would pass wy < 14, so the test against top + 10
                // is needed as well. The edge limits apply to single pixels, so a window there can
                // be cut short.
                const int wy = (y - bd.top - 10) % 22, wx = (x - bd.x0 - 8) % 18;
                const bool window = y >= bd.top + 10 && y + 14 < horizon && x >= bd.x0 + 8 && x + 14 < bd.x1 &&
                                    wy < 14 && wx < 10;
                r = (window ? 60 : 200) + bd.shade;
                g = (window ? 90 : 190) + bd.shade;
                b = (window ? 120 : 170) + bd.shade;
                break;
            }
            put(x, r, g, b);
        }
        // The same buffer is refilled for the next row, as libjpeg has taken the data by the time
        // the call returns.
        JSAMPROW p = row;
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

void writePhotoJpeg(const char *path, int width, int height, int quality, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<Building> buildings;
    std::uniform_int_distribution<int> bw(width / 14, std::max(width / 14, width / 7)),
        bh(height / 4, std::max(height / 4, height * 3 / 5)), shade(-30, 30);
    const int horizon = height * 2 / 3;
    for (int x = 0; x < width;) {
        // Below a width of 14 the range starts at 0; the minimum of 1 keeps each building at least
        // one column wide.
        const int w = std::max(1, bw(rng));
        buildings.push_back({x, x + w, horizon - bh(rng), shade(rng)});
        x += w + 6;
    }
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    std::FILE *out = std::fopen(path, "wb");
    if (!out)
        throw std::runtime_error(std::string("cannot write ") + path);
    JpegError err{};
    const bool ok = encodePhotoRows(out, width, height, quality, buildings.data(), buildings.size(), row.data(), &rng,
                                    &err);
    // Closed on both paths, and the result counts: buffered data may fail to reach the disk only
    // now.
    const bool closed = std::fclose(out) == 0;
    if (!ok || !closed)
        throw std::runtime_error(std::string("JPEG encoding failed: ") + (ok ? "cannot close the file" : err.message));
}

} // namespace demodb::tools
