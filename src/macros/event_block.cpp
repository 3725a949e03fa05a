/*
 * Lays out macro records as one device block: the size is computed and checked first, then the
 * header, offset table and records are written into a buffer of exactly that size. EventBlockSize
 * and BuildEventBlock must agree on the layout, since the writes are not bounds-checked.
 */
#include "macros/event_block.h"

#include <algorithm>
#include <limits>

namespace m640::macros {

namespace {

constexpr size_t kOffsetSize = 2;
constexpr size_t kRecordHeaderSize = 4;  // event count, 2 reserved bytes

// Keeps only the low 16 bits; BuildEventBlock rejects larger sizes before calling it.
void Put16(std::vector<uint8_t>& block, size_t at, size_t value) {
    block[at] = static_cast<uint8_t>(value & 0xFF);
    block[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

}  // namespace

size_t EventBlockSize(const EventRecords& records) {
    size_t total = kEventBlockHeader;
    for (const auto& r : records) {
        total += kOffsetSize + kRecordHeaderSize + DeviceMacroEvent::kSize * r.size();
    }
    return total;
}

std::optional<std::vector<uint8_t>> BuildEventBlock(const EventRecords& records) {
    constexpr size_t kMax = std::numeric_limits<uint16_t>::max();
    const size_t total = EventBlockSize(records);
    const bool countFits =
        std::all_of(records.begin(), records.end(), [](const auto& r) { return r.size() <= kMax; });
    if (records.size() > kMax || total > kMax || !countFits) {
        return std::nullopt;
    }
    // The zero fill also supplies the reserved bytes, which are skipped below.
    std::vector<uint8_t> block(total, 0);
    Put16(block, 0, kEventBlockMagic);
    Put16(block, 2, total);
    Put16(block, 4, records.size());
    // Records start right after the offset table. For two records of one and two events the
    // offsets are 20 and 28 and the block ends at 40.
    size_t at = kEventBlockHeader + kOffsetSize * records.size();
    for (size_t n = 0; n < records.size(); ++n) {
        Put16(block, kEventBlockHeader + kOffsetSize * n, at);
        Put16(block, at, records[n].size());
        at += kRecordHeaderSize;
        for (const MacroEvent& e : records[n]) {
            const auto bytes = EncodeEvent(e).Bytes();
            // Relies on the encoded event being exactly DeviceMacroEvent::kSize bytes, the size
            // the buffer was computed with.
            std::copy(bytes.begin(), bytes.end(), block.begin() + static_cast<ptrdiff_t>(at));
            at += bytes.size();
        }
    }
    return block;
}

}  // namespace m640::macros
