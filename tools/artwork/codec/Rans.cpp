/*
 * Builds and serialises the tables and streams of a two-state rANS entropy coder, from per-context
 * symbol counts to the bytes the decoder reads. Counts become tables scaled to `scale`
 * (fromCounts, tablesFromCounts), which writeTables stores and readTables rebuilds identically.
 * Each band's recorded (context, symbol) pairs are then encoded backwards by Encoder::finish. On
 * the read side, DecodeTables gives every context a slot-to-symbol table, and Decoder starts by
 * loading the two states that finish wrote last. Encoder and decoder must use the same tables,
 * since every state step depends on each symbol's freq and start.
 */
#include "Rans.h"

#include <algorithm>

namespace artwork::codec::rans
{
uint32_t Table::total() const noexcept
{
    uint32_t sum = 0;
    for (auto f : freq)
        sum += f;
    return sum;
}

// All-zero counts return the default table, with every frequency 0; DecodeTables::build treats it
// as empty and shares its fallback.
Table Table::fromCounts (const uint32_t* counts)
{
    Table table;
    uint64_t sum = 0;
    for (int s = 0; s < numSymbols; ++s)
        sum += counts[s];
    if (sum == 0)
        return table;

    // Scaled, each symbol seen kept at 1 at least; what rounding leaves over
    // or short goes to and from the largest.
    int64_t assigned = 0;
    int largest = 0;
    for (int s = 0; s < numSymbols; ++s)
    {
        if (counts[s] == 0)
            continue;
        // In 64 bits: a count times the scale passes 32 above 2^20 occurrences.
        const auto scaled = std::max<uint64_t> (1, ((uint64_t) counts[s] * scale + sum / 2) / sum);
        table.freq[s] = (uint16_t) scaled;
        assigned += (int64_t) scaled;
        if (counts[s] > counts[largest] || counts[largest] == 0)
            largest = s;
    }

    // A positive excess means the frequencies overshoot `scale`, so it is taken from the currently
    // largest frequencies. A negative excess, a shortfall, is added to the most counted symbol
    // instead.
    auto excess = assigned - (int64_t) scale;
    while (excess > 0)
    {
        // Taken from the largest first, never below 1.
        int donor = -1;
        for (int s = 0; s < numSymbols; ++s)
            if (table.freq[s] > 1 && (donor < 0 || table.freq[s] > table.freq[donor]))
                donor = s;
        const auto take = std::min<int64_t> (excess, table.freq[donor] - 1);
        table.freq[donor] = (uint16_t) (table.freq[donor] - take);
        excess -= take;
    }
    if (excess < 0)
        table.freq[largest] = (uint16_t) (table.freq[largest] - excess);

    // Each symbol owns the slots [start, start + freq) of the scale, laid out in symbol order.
    uint32_t start = 0;
    for (int s = 0; s < numSymbols; ++s)
    {
        table.start[s] = (uint16_t) start;
        start += table.freq[s];
    }
    return table;
}

// Every slot in the scale maps straight to its symbol, so decoding a symbol is one lookup; this
// needs the frequencies to sum to exactly `scale`.
void DecodeTable::build (const Table& table)
{
    for (int s = 0; s < numSymbols; ++s)
    {
        freq[s] = table.freq[s];
        start[s] = table.start[s];
        std::fill (symbolOfSlot + table.start[s], symbolOfSlot + table.start[s] + table.freq[s], (uint8_t) s);
    }
}

//==============================================================================
void writeVarint (std::vector<uint8_t>& out, uint32_t value)
{
    // Seven bits a byte, low bits first, with the high bit set while more follow: 300 becomes 0xAC
    // then 0x02.
    while (value >= 0x80)
    {
        out.push_back ((uint8_t) (value | 0x80));
        value >>= 7;
    }
    out.push_back ((uint8_t) value);
}

bool readVarint (const uint8_t*& cursor, const uint8_t* end, uint32_t& value)
{
    value = 0;
    // At most five bytes are read; a fifth byte that still has its high bit set fails.
    for (int shift = 0; shift < 35; shift += 7)
    {
        if (cursor >= end)
            return false;
        const auto byte = *cursor++;
        value |= (uint32_t) (byte & 0x7f) << shift;
        if ((byte & 0x80) == 0)
            return true;
    }
    return false;
}

void writeTables (std::vector<uint8_t>& out, const std::vector<Table>& tables)
{
    writeVarint (out, (uint32_t) tables.size());
    for (auto& table : tables)
    {
        int present = 0;
        for (auto f : table.freq)
            present += f > 0 ? 1 : 0;
        writeVarint (out, (uint32_t) present);

        // Symbols as gaps from the one before, then their frequencies; the
        // last frequency is what the others leave of the scale.
        int previous = -1, written = 0;
        for (int s = 0; s < numSymbols; ++s)
        {
            if (table.freq[s] == 0)
                continue;
            writeVarint (out, (uint32_t) (s - previous - 1));
            previous = s;
        }
        for (int s = 0; s < numSymbols; ++s)
        {
            if (table.freq[s] == 0)
                continue;
            if (++written < present)
                writeVarint (out, (uint32_t) (table.freq[s] - 1));
        }
    }
}

bool readTables (const uint8_t*& cursor, const uint8_t* end, std::vector<Table>& tables)
{
    uint32_t count = 0;
    // The bound keeps damaged data from asking for a huge allocation.
    if (! readVarint (cursor, end, count) || count > 4096)
        return false;

    tables.assign (count, Table {});
    for (auto& table : tables)
    {
        uint32_t present = 0;
        if (! readVarint (cursor, end, present) || present > (uint32_t) numSymbols)
            return false;
        if (present == 0)
            continue;

        int symbols[numSymbols];
        int previous = -1;
        for (uint32_t i = 0; i < present; ++i)
        {
            uint32_t gap = 0;
            // The gap check keeps symbols strictly ascending and below numSymbols.
            if (! readVarint (cursor, end, gap) || previous + 1 + (int64_t) gap >= numSymbols)
                return false;
            previous += 1 + (int) gap;
            symbols[i] = previous;
        }

        uint32_t sum = 0;
        for (uint32_t i = 0; i + 1 < present; ++i)
        {
            uint32_t f = 0;
            if (! readVarint (cursor, end, f) || f >= scale)
                return false;
            table.freq[symbols[i]] = (uint16_t) (f + 1);
            sum += f + 1;
        }
        // The stored frequencies must leave at least 1 for the last symbol, whose frequency is
        // implied.
        if (sum >= scale)
            return false;
        table.freq[symbols[present - 1]] = (uint16_t) (scale - sum);

        uint32_t start = 0;
        for (int s = 0; s < numSymbols; ++s)
        {
            table.start[s] = (uint16_t) start;
            start += table.freq[s];
        }
    }
    return true;
}

//==============================================================================
std::vector<uint8_t> Encoder::finish (const std::vector<Table>& tables)
{
    // Words in the order the decoder reads them last to first.
    std::vector<uint16_t> reversed;
    reversed.reserve (pending.size() / 4 + 8);
    uint32_t states[2] = { lowerBound, lowerBound };

    // rANS pops symbols in the reverse of the order they were pushed, so walking the record
    // backwards lets the decoder read it forwards. Symbol i uses state i & 1, interleaving two
    // independent chains.
    for (auto i = pending.size(); i-- > 0;)
    {
        auto& state = states[i & 1];
        const auto& table = tables[pending[i].context];
        const uint32_t freq = table.freq[pending[i].symbol], start = table.start[pending[i].symbol];
        // Before the step, a state that would grow past its range sheds its low 16 bits to the
        // stream.
        if (state >= ((uint64_t) (lowerBound >> scaleBits) << 16) * freq)
        {
            reversed.push_back ((uint16_t) state);
            state >>= 16;
        }
        state = ((state / freq) << scaleBits) + (state % freq) + start;
    }
    // The decoder starts with state 0, then 1, each high word first.
    for (int k : { 1, 0 })
    {
        reversed.push_back ((uint16_t) states[k]);
        reversed.push_back ((uint16_t) (states[k] >> 16));
    }

    pending.clear();
    std::vector<uint8_t> out;
    out.reserve (reversed.size() * 2);
    // The words are flipped back into reading order, each written low byte first to match
    // Decoder's cursor[0] | cursor[1] << 8.
    for (auto it = reversed.rbegin(); it != reversed.rend(); ++it)
    {
        out.push_back ((uint8_t) *it);
        out.push_back ((uint8_t) (*it >> 8));
    }
    return out;
}

void DecodeTables::build (const std::vector<Table>& tables)
{
    // Slot 0 is the fallback for empty tables. The vector is sized before any pointer is taken and
    // never resized, so the pointers in lookup stay valid.
    size_t inUse = 1;
    for (auto& table : tables)
        inUse += table.isEmpty() ? 0u : 1u;
    built.resize (inUse);
    lookup.clear();

    Table empty;
    empty.freq[0] = (uint16_t) scale;
    built[0].build (empty);
    size_t next = 1;
    for (auto& table : tables)
    {
        if (table.isEmpty())
        {
            lookup.push_back (&built[0]);
            continue;
        }
        built[next].build (table);
        lookup.push_back (&built[next++]);
    }
}

int RecordingCoder::add (int context, int prediction, bool flip, uint8_t& value)
{
    // With flip set, the residual's sign is negated, so a gradient context and its mirror share
    // statistics.
    const auto residual = flip ? prediction - value : value - prediction;
    const auto symbol = zigzag (residual);
    record->push_back ({ (uint16_t) context, symbol });
    ++(*counts)[(size_t) context][symbol];
    // The encoder returns the value it was given unchanged, so walkRows sees the same pixel the
    // decoder will rebuild.
    return value;
}

std::vector<Table> tablesFromCounts (const std::vector<std::array<uint32_t, numSymbols>>& counts)
{
    std::vector<Table> tables;
    tables.reserve (counts.size());
    for (auto& c : counts)
        tables.push_back (Table::fromCounts (c.data()));
    return tables;
}

std::vector<uint8_t> encodeRecord (const std::vector<std::pair<uint16_t, uint8_t>>& record, const std::vector<Table>& tables)
{
    Encoder encoder;
    for (auto [context, symbol] : record)
        encoder.add (context, symbol);
    return encoder.finish (tables);
}

Decoder::Decoder (const uint8_t* streamStart, const uint8_t* streamEnd) noexcept
    : cursor (streamStart), end (streamEnd)
{
    // Each state is built from two words, high word first, the order finish wrote them. A stream
    // too short yields zero words and sets overrun instead of reading past the end.
    for (auto& state : states)
    {
        for (int word = 0; word < 2; ++word)
        {
            const auto available = cursor + 2 <= end;
            state = (state << 16) | (available ? (uint32_t) (cursor[0] | (cursor[1] << 8)) : 0u);
            overrun |= ! available;
            cursor += available ? 2 : 0;
        }
    }
}
} // namespace artwork::codec::rans
