#pragma once

#include "Rans.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace artwork::codec
{
//==============================================================================
/** Pixels in memory, 8 bits a channel, interleaved in any order: the
    framework's RGB and premultiplied ARGB images among them. */
struct Surface
{
    uint8_t* pixels = nullptr;
    int width = 0, height = 0;
    int lineStride = 0, pixelStride = 0;
    int red = 0, green = 1, blue = 2;
    int alpha = -1; ///< byte offset of alpha in a pixel; -1: opaque, no alpha

    bool hasAlpha() const noexcept { return alpha >= 0; }
    uint8_t* pixel (int x, int y) const noexcept { return pixels + y * lineStride + x * pixelStride; }
};

/** What a stored picture's first bytes say. */
struct PictureInfo
{
    int width = 0, height = 0;
    bool hasAlpha = false;
    int bands = 0;
};

//==============================================================================
/** The editor's still pictures, stored losslessly at about half a PNG's size.

    Photographic metal is mostly fine grain, which no coder shrinks much; what
    a PNG leaves on the table is the colour: its channels are coded apart, so
    the grain is paid three times. Here green is coded first (the median edge
    predictor, contexts from the local gradients), red and blue then as their
    difference from green, predicted from a table of what each green level
    carries (on tinted metal that difference is nearly fixed) and spatially
    where the print breaks that. Premultiplied pixels with no alpha carry no
    colour to code.

    The picture is cut into bands of rows that decode independently, so two
    cores share the decoding of a large one.

    Format: "VPC1", flags (1: alpha), width and height (16 bits each, little
    endian), the number of bands; the green-to-colour tables; the context
    tables; each band's length; the bands' streams.
*/
constexpr int maxBands = 64;

/** The size and layout of a stored picture, from its first bytes: no decoding. */
bool readPictureInfo (const void* data, size_t size, PictureInfo& info);

/** Stores a picture (premultiplied where it has alpha: a transparent pixel
    is black) cut into `bands` bands; empty when the picture cannot be stored
    (too large, or a transparent pixel with colour). */
std::vector<uint8_t> encodePicture (const Surface& picture, int bands);

//==============================================================================
/** Reads a stored picture: its header and tables once, then any band, from
    any thread, into a surface of the picture's size and layout. The data
    must outlive the decoder. */
class PictureDecoder
{
public:
    PictureDecoder (const void* data, size_t size);
    ~PictureDecoder();

    bool isValid() const noexcept { return valid; }
    const PictureInfo& getInfo() const noexcept { return info; }

    /** The rows a band covers: [first, end). */
    std::pair<int, int> getBandRows (int band) const noexcept;

    /** Decodes one band into its rows of target; false on damaged data or a
        target of another size or layout. Bands may decode at once on
        different threads. */
    bool decodeBand (int band, const Surface& target) const;

    /** Every band, one after another. */
    bool decode (const Surface& target) const;

    struct Model;

private:
    PictureInfo info;
    bool valid = false;
    std::unique_ptr<Model> model;
    std::vector<std::pair<const uint8_t*, const uint8_t*>> streams;
};
} // namespace artwork::codec
