#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// The entropy coder under the stored pictures: a byte-wise rANS coder with
// static frequency tables, one table per context. Static tables cost a few
// bytes each in the stored data and decode at a table look-up per symbol,
// which is what lets the editor decode a front panel within its first frame.
namespace artwork::codec::rans
{
constexpr int scaleBits = 12;
constexpr uint32_t scale = 1u << scaleBits;
constexpr uint32_t lowerBound = 1u << 16;
constexpr int numSymbols = 256;

//==============================================================================
/** One context's symbol frequencies, summing to `scale`. */
struct Table
{
    uint16_t freq[numSymbols] {};
    uint16_t start[numSymbols] {};

    bool isEmpty() const noexcept { return total() == 0; }
    uint32_t total() const noexcept;

    /** From counts: every symbol seen keeps a frequency of at least 1. */
    static Table fromCounts (const uint32_t* counts);
};

/** A table ready for decoding: the symbol of every slot. */
struct DecodeTable
{
    uint8_t symbolOfSlot[scale];
    uint16_t freq[numSymbols];
    uint16_t start[numSymbols];

    void build (const Table&);
};

//==============================================================================
/** Writes tables compactly: the symbols present and their frequencies. */
void writeTables (std::vector<uint8_t>& out, const std::vector<Table>& tables);

/** Reads what writeTables wrote; false on malformed data. */
bool readTables (const uint8_t*& cursor, const uint8_t* end, std::vector<Table>& tables);

void writeVarint (std::vector<uint8_t>& out, uint32_t value);
bool readVarint (const uint8_t*& cursor, const uint8_t* end, uint32_t& value);

//==============================================================================
/** Signed residual (as a byte, wrapping) to a symbol: 0, -1, 1, -2, 2 ... */
inline uint8_t zigzag (int residual) noexcept
{
    const auto r = (int8_t) (uint8_t) residual;
    return (uint8_t) (r >= 0 ? 2 * r : -2 * r - 1);
}

inline int unzigzag (uint8_t symbol) noexcept
{
    return (int) (symbol >> 1) ^ -(int) (symbol & 1);
}

/** A byte as a signed value, -128..127. */
inline int toSigned (int byte) noexcept { return (int) (int8_t) (uint8_t) byte; }

/** The median edge detector: the prediction of the lossless image coders. */
inline int medianPredict (int left, int up, int upLeft) noexcept
{
    const auto high = left > up ? left : up;
    const auto low = left > up ? up : left;
    return upLeft >= high ? low : (upLeft <= low ? high : left + up - upLeft);
}
//==============================================================================
/** Encodes a sequence of (context, symbol) pairs into one stream. Symbols
    take turns between two coder states, so a decoder works on two
    independent chains at once; the coder renormalises by 16-bit words, at
    most one per symbol, which keeps the decoder free of unpredictable loops.
    The symbols are given first to last; the coder works through them
    backwards, as rANS does, so the decoder reads them forwards. */
class Encoder
{
public:
    void add (uint16_t context, uint8_t symbol) { pending.push_back ({ context, symbol }); }

    /** The stream for everything added, given the tables the decoder will use. */
    std::vector<uint8_t> finish (const std::vector<Table>& tables);

private:
    struct Pending
    {
        uint16_t context;
        uint8_t symbol;
    };
    std::vector<Pending> pending;
};

//==============================================================================
class Decoder
{
public:
    Decoder (const uint8_t* streamStart, const uint8_t* streamEnd) noexcept;

    /** Whether the stream holds a word for each of the next `symbols`
        symbols: then they may decode unchecked (decode<false>). */
    inline bool holdsWordsFor (size_t symbols) const noexcept { return (size_t) (end - cursor) >= 2 * symbols; }

    template <bool checked = true>
    inline uint8_t decode (const DecodeTable& table) noexcept
    {
        // Decodes with the first state, then the two change places.
        std::swap (states[0], states[1]);
        auto& state = states[1];
        const auto slot = state & (scale - 1);
        const auto symbol = table.symbolOfSlot[slot];
        state = table.freq[symbol] * (state >> scaleBits) + slot - table.start[symbol];

        // At most one word: branch-free, so the chains overlap.
        uint32_t needed = state < lowerBound ? 1u : 0u;
        uint32_t word = 0;
        if constexpr (checked)
        {
            const auto available = cursor + 2 <= end;
            word = available ? (uint32_t) (cursor[0] | (cursor[1] << 8)) : 0u;
            overrun |= needed != 0 && ! available;
            needed &= available ? 1u : 0u;
        }
        else
        {
            word = (uint32_t) (cursor[0] | (cursor[1] << 8));
        }
        state = needed != 0 ? (state << 16) | word : state;
        cursor += needed * 2;
        return symbol;
    }

    /** True when the stream was read to its end exactly and left the coder
        in its starting state: a damaged stream shows here. */
    bool finishedCleanly() const noexcept
    {
        return ! overrun && cursor == end && states[0] == lowerBound && states[1] == lowerBound;
    }

private:
    uint32_t states[2] {};
    const uint8_t* cursor;
    const uint8_t* end;
    bool overrun = false;
};

//==============================================================================
/** The decode tables of a set of contexts. A context with no table never
    occurs in a sound stream; in a damaged one it decodes zeros, and the
    stream's end check fails. */
class DecodeTables
{
public:
    void build (const std::vector<Table>& tables);
    const DecodeTable* const* byContext() const noexcept { return lookup.data(); }

private:
    std::vector<DecodeTable> built;
    std::vector<const DecodeTable*> lookup;
};

//==============================================================================
/** The two sides of a walk that encoder and decoder share: code (context,
    prediction, flip, value) returns the value. The recording side keeps the
    residual of the value it is given (its sign folded where flip says); the
    decoding side decodes the residual and stores prediction plus residual
    in value. */
struct RecordingCoder
{
    std::vector<std::pair<uint16_t, uint8_t>>* record;
    std::vector<std::array<uint32_t, numSymbols>>* counts;

    /** Whether the next `symbols` can go without end checks (the walk then
        uses code<false>): always, when recording. */
    bool holdsWordsFor (size_t) const noexcept { return true; }

    template <bool checked = true>
    int code (int context, int prediction, bool flip, uint8_t& value) { return add (context, prediction, flip, value); }

    int add (int context, int prediction, bool flip, uint8_t& value);
};

/** Takes `context` unchecked, on the hot path: each walk keeps its contexts
    below its number of tables, and where a context comes from decoded values
    (the knob's change flags) the decoder checks the tables that give them. */
struct DecodingCoder
{
    Decoder decoder;
    const DecodeTable* const* tables;

    bool holdsWordsFor (size_t symbols) const noexcept { return decoder.holdsWordsFor (symbols); }

    template <bool checked = true>
    inline int code (int context, int prediction, bool flip, uint8_t& value) noexcept
    {
        const auto symbol = decoder.decode<checked> (*tables[context]);
        // The residual, its sign turned where flip says: (r ^ -1) + 1 is -r.
        const auto sign = -(int) flip;
        const auto residual = (unzigzag (symbol) ^ sign) - sign;
        value = (uint8_t) (prediction + residual);
        return value;
    }
};

/** Tables from what a recording coder counted. */
std::vector<Table> tablesFromCounts (const std::vector<std::array<uint32_t, numSymbols>>& counts);

/** One stream of what a recording coder recorded. */
std::vector<uint8_t> encodeRecord (const std::vector<std::pair<uint16_t, uint8_t>>& record, const std::vector<Table>& tables);

} // namespace artwork::codec::rans
