#pragma once

#include "PictureCodec.h"

namespace artwork::codec
{
//==============================================================================
/** The knob's positions, stored losslessly as a whole: a few key positions as
    still pictures, every other one as its difference from a neighbour.

    Between one position and the next only the pointer and the grip of the
    skirt move; the cap's sheen, the skirt's top and the shadow stay. So a
    position is stored as the change from the position beside it, over the
    pixels that change anywhere in the travel (the same for all; the others
    are the key's), its residuals coded with contexts from the change around
    them. Keys sit in the middle of runs of positions, each position of a
    run stored against its neighbour towards the key; the first run's key is
    a still picture, every other key its change from that one. So no
    position lies more than half a run and one step from the first key.

    Format: "VKP1", flags (1: alpha), width, height and count (16 bits each,
    little endian); the changing pixels as runs per row; each position's
    parent (0 for a key, else the parent's index plus 1); the difference
    tables; each position's length; each position's data (a still picture
    for a key, a stream for a difference).
*/
std::vector<uint8_t> encodeKnobPositions (const std::vector<Surface>& positions, int runLength);

/** How many positions stored knob positions hold, from their first bytes: no
    decoding; 0 for anything else. */
int countKnobPositions (const void* data, size_t size);

class KnobPositionsDecoder
{
public:
    KnobPositionsDecoder (const void* data, size_t size);
    ~KnobPositionsDecoder();

    bool isValid() const noexcept { return valid; }
    int getCount() const noexcept { return (int) parents.size(); }
    int getWidth() const noexcept { return width; }
    int getHeight() const noexcept { return height; }
    bool hasAlpha() const noexcept { return alpha; }

    /** The position `index` is stored against; -1 for the one stored whole. */
    int getParent (int index) const noexcept;

    /** How many steps from the position stored whole a position is. */
    int getDepth (int index) const noexcept;

    /** Decodes the position stored whole into target (the positions' size
        and layout). */
    bool decodeKey (int index, const Surface& target) const;

    /** Turns target, which holds the position's parent, into the position. */
    bool applyStep (int index, const Surface& target) const;

    /** The whole way: the position stored whole, then every step to `index`. */
    bool decode (int index, const Surface& target) const;

    struct Model;

private:
    bool valid = false, alpha = false;
    int width = 0, height = 0;
    std::vector<int> parents;
    std::vector<std::pair<const uint8_t*, const uint8_t*>> data;
    std::unique_ptr<Model> model;
};
} // namespace artwork::codec
