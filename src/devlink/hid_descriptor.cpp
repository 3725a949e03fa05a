#include "devlink/hid_descriptor.h"

#include <algorithm>
#include <array>
#include <optional>

namespace m640::hid {

namespace {

// The kernel's own bounds on a field (it refuses a device whose descriptor
// goes beyond them), so every descriptor a hidraw node hands out stays within.
// A field beyond them, from a file or an odd device, is skipped rather than
// allocated or looped over; the descriptor and its other collections stay.
constexpr uint32_t kMaxReportSize = 256;     // bits per element
constexpr uint32_t kMaxReportCount = 12288;  // elements per main item
// The longest report the kernel delivers is 16384 bytes with the id byte.
constexpr uint64_t kMaxReportBits = 8 * (16384 - 1);  // bits per report after the id byte
// Laid-out bits of a report that went past kMaxReportBits: its length is then
// stated as the longest report, and no field behind that point is kept.
constexpr uint64_t kReportOverlong = kMaxReportBits + 1;
constexpr size_t kMaxGlobalStackDepth = 16;

// Scaling multiplies two spans of up to 2^32 each.
__extension__ typedef __int128 Int128;

// Item types and tags of short items.
constexpr uint8_t kTypeMain = 0;
constexpr uint8_t kTypeGlobal = 1;
constexpr uint8_t kTypeLocal = 2;
constexpr uint8_t kLongItemPrefix = 0xFE;

constexpr uint8_t kMainInput = 0x8;
constexpr uint8_t kMainOutput = 0x9;
constexpr uint8_t kMainCollection = 0xA;
constexpr uint8_t kMainFeature = 0xB;
constexpr uint8_t kMainEndCollection = 0xC;

constexpr uint8_t kGlobalUsagePage = 0x0;
constexpr uint8_t kGlobalLogicalMin = 0x1;
constexpr uint8_t kGlobalLogicalMax = 0x2;
constexpr uint8_t kGlobalPhysicalMin = 0x3;
constexpr uint8_t kGlobalPhysicalMax = 0x4;
constexpr uint8_t kGlobalUnitExponent = 0x5;
constexpr uint8_t kGlobalUnit = 0x6;
constexpr uint8_t kGlobalReportSize = 0x7;
constexpr uint8_t kGlobalReportId = 0x8;
constexpr uint8_t kGlobalReportCount = 0x9;
constexpr uint8_t kGlobalPush = 0xA;
constexpr uint8_t kGlobalPop = 0xB;

constexpr uint8_t kLocalUsage = 0x0;
constexpr uint8_t kLocalUsageMin = 0x1;
constexpr uint8_t kLocalUsageMax = 0x2;
constexpr uint8_t kLocalDelimiter = 0xA;

// Main item data bits.
constexpr uint32_t kFlagConstant = 1u << 0;
constexpr uint32_t kFlagVariable = 1u << 1;

struct GlobalState {
    uint16_t usagePage = 0;
    int32_t logicalMin = 0;
    int32_t logicalMax = 0;
    int32_t physicalMin = 0;
    int32_t physicalMax = 0;
    int32_t unitExponent = 0;
    uint32_t unit = 0;
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint8_t reportId = 0;
};

// A usage as a local item gives it: the 4-byte form names its page, the
// shorter forms take the usage page current at the main item.
struct LocalUsage {
    uint16_t id = 0;
    std::optional<uint16_t> page;
};

struct LocalState {
    std::vector<LocalUsage> usages;
    std::optional<LocalUsage> usageMin;
    std::optional<LocalUsage> usageMax;
    bool inDelimiter = false;
    int closedDelimiterSets = 0;
};

struct Item {
    uint32_t udata = 0;
    int32_t sdata = 0;
    uint8_t size = 0;  // data bytes: 0, 1, 2 or 4
};

Item ReadItemData(const uint8_t* p, uint8_t size) {
    Item item;
    item.size = size;
    uint32_t v = 0;
    for (uint8_t i = 0; i < size; ++i) {
        v |= static_cast<uint32_t>(p[i]) << (8 * i);
    }
    item.udata = v;
    switch (size) {
        case 1:
            item.sdata = static_cast<int8_t>(v);
            break;
        case 2:
            item.sdata = static_cast<int16_t>(v);
            break;
        case 4:
            item.sdata = static_cast<int32_t>(v);
            break;
        default:
            item.sdata = 0;
            break;
    }
    return item;
}

LocalUsage ToLocalUsage(const Item& item) {
    LocalUsage u;
    u.id = static_cast<uint16_t>(item.udata & 0xFFFF);
    if (item.size == 4) {
        u.page = static_cast<uint16_t>(item.udata >> 16);
    }
    return u;
}

size_t KindIndex(ReportKind kind) {
    return static_cast<size_t>(kind);
}

// The report ids of one kind, of a collection or a const one.
template <typename Collection>
auto& IdsOf(Collection& c, ReportKind kind) {
    switch (kind) {
        case ReportKind::Output:
            return c.outputReportIds;
        case ReportKind::Feature:
            return c.featureReportIds;
        case ReportKind::Input:
        default:
            return c.inputReportIds;
    }
}

void InsertSorted(std::vector<uint8_t>& ids, uint8_t id) {
    auto it = std::lower_bound(ids.begin(), ids.end(), id);
    if (it == ids.end() || *it != id) {
        ids.insert(it, id);
    }
}

class Parser {
  public:
    bool Run(const uint8_t* data, size_t size, HidDescriptor& out);

  private:
    bool HandleMain(uint8_t tag, const Item& item);
    bool HandleGlobal(uint8_t tag, const Item& item);
    void HandleLocal(uint8_t tag, const Item& item);
    bool AddDataItem(ReportKind kind, uint32_t flags);
    void FinishCollections();

    GlobalState global_;
    std::vector<GlobalState> stack_;
    LocalState local_;
    int depth_ = 0;
    std::vector<HidCollection> collections_;
    // Bits laid out so far per report kind and report id, at most
    // kReportOverlong.
    std::array<std::array<uint64_t, 256>, 3> reportBits_{};
};

bool Parser::Run(const uint8_t* data, size_t size, HidDescriptor& out) {
    if (data == nullptr || size == 0) {
        return false;
    }
    size_t pos = 0;
    while (pos < size) {
        const uint8_t prefix = data[pos];
        if (prefix == kLongItemPrefix) {
            // Long item: prefix, data size, tag, data. None are defined; skip.
            if (size - pos < 3) {
                return false;
            }
            const size_t dataSize = data[pos + 1];
            if (size - pos - 3 < dataSize) {
                return false;
            }
            pos += 3 + dataSize;
            continue;
        }
        const uint8_t sizeCode = prefix & 0x3;
        const uint8_t dataSize = sizeCode == 3 ? 4 : sizeCode;
        if (size - pos - 1 < dataSize) {
            return false;
        }
        const Item item = ReadItemData(data + pos + 1, dataSize);
        pos += 1 + dataSize;

        const uint8_t type = (prefix >> 2) & 0x3;
        const uint8_t tag = prefix >> 4;
        bool ok = true;
        switch (type) {
            case kTypeMain:
                ok = HandleMain(tag, item);
                break;
            case kTypeGlobal:
                ok = HandleGlobal(tag, item);
                break;
            case kTypeLocal:
                HandleLocal(tag, item);
                break;
            default:
                break;  // reserved item type
        }
        if (!ok) {
            return false;
        }
    }
    if (depth_ != 0 || collections_.empty()) {
        return false;
    }
    FinishCollections();
    out.collections = std::move(collections_);
    return true;
}

bool Parser::HandleMain(uint8_t tag, const Item& item) {
    bool ok = true;
    switch (tag) {
        case kMainInput:
            ok = AddDataItem(ReportKind::Input, item.udata);
            break;
        case kMainOutput:
            ok = AddDataItem(ReportKind::Output, item.udata);
            break;
        case kMainFeature:
            ok = AddDataItem(ReportKind::Feature, item.udata);
            break;
        case kMainCollection:
            if (depth_ == 0) {
                HidCollection c;
                c.number = static_cast<int>(collections_.size()) + 1;
                if (!local_.usages.empty()) {
                    const LocalUsage& u = local_.usages.front();
                    c.usagePage = u.page.value_or(global_.usagePage);
                    c.usage = u.id;
                }
                collections_.push_back(std::move(c));
            }
            ++depth_;
            break;
        case kMainEndCollection:
            if (depth_ == 0) {
                return false;
            }
            --depth_;
            break;
        default:
            break;  // reserved main item
    }
    local_ = LocalState{};
    return ok;
}

bool Parser::HandleGlobal(uint8_t tag, const Item& item) {
    switch (tag) {
        case kGlobalUsagePage:
            global_.usagePage = static_cast<uint16_t>(item.udata & 0xFFFF);
            break;
        case kGlobalLogicalMin:
            global_.logicalMin = item.sdata;
            break;
        case kGlobalLogicalMax:
            // Many devices write an unsigned maximum (0x25 0xFF for 255) after a
            // non-negative minimum; read it signed only when the minimum is.
            global_.logicalMax =
                global_.logicalMin < 0 ? item.sdata : static_cast<int32_t>(item.udata);
            break;
        case kGlobalPhysicalMin:
            global_.physicalMin = item.sdata;
            break;
        case kGlobalPhysicalMax:
            global_.physicalMax =
                global_.physicalMin < 0 ? item.sdata : static_cast<int32_t>(item.udata);
            break;
        case kGlobalUnitExponent:
            global_.unitExponent = item.sdata;
            break;
        case kGlobalUnit:
            global_.unit = item.udata;
            break;
        case kGlobalReportSize:
            global_.reportSize = item.udata;
            break;
        case kGlobalReportId:
            if (item.udata == 0 || item.udata > 0xFF) {
                return false;
            }
            global_.reportId = static_cast<uint8_t>(item.udata);
            break;
        case kGlobalReportCount:
            global_.reportCount = item.udata;
            break;
        case kGlobalPush:
            if (stack_.size() >= kMaxGlobalStackDepth) {
                return false;
            }
            stack_.push_back(global_);
            break;
        case kGlobalPop:
            if (stack_.empty()) {
                return false;
            }
            global_ = stack_.back();
            stack_.pop_back();
            break;
        default:
            break;  // reserved global item
    }
    return true;
}

void Parser::HandleLocal(uint8_t tag, const Item& item) {
    if (tag == kLocalDelimiter) {
        if (item.udata == 1) {
            local_.inDelimiter = true;
        } else if (item.udata == 0 && local_.inDelimiter) {
            local_.inDelimiter = false;
            ++local_.closedDelimiterSets;
        }
        return;
    }
    // Usages of a delimited set after the first are alternatives for the same
    // control; only the first set is kept.
    if (local_.inDelimiter && local_.closedDelimiterSets > 0) {
        return;
    }
    switch (tag) {
        case kLocalUsage:
            local_.usages.push_back(ToLocalUsage(item));
            break;
        case kLocalUsageMin:
            local_.usageMin = ToLocalUsage(item);
            break;
        case kLocalUsageMax:
            local_.usageMax = ToLocalUsage(item);
            break;
        default:
            break;  // designators, strings: not needed
    }
}

bool Parser::AddDataItem(ReportKind kind, uint32_t flags) {
    const uint32_t bitSize = global_.reportSize;
    const uint32_t count = global_.reportCount;
    // Both are 32-bit, so the product cannot wrap. Report Size 0 or Report
    // Count 0 takes no bits and yields nothing to read (zero-size padding).
    const uint64_t bits = uint64_t{bitSize} * count;
    if (bits == 0) {
        return true;
    }
    uint64_t& laidOut = reportBits_[KindIndex(kind)][global_.reportId];
    const uint64_t offset = laidOut;
    // The device sends the bits of a field we skip all the same, so they
    // count toward the report length as long as it can be stated at all.
    const bool fits = offset <= kMaxReportBits && bits <= kMaxReportBits - offset;
    laidOut = fits ? offset + bits : kReportOverlong;

    // Data items outside any collection still occupy report bits, but belong
    // to no collection that could be served.
    if (depth_ == 0 || collections_.empty()) {
        return true;
    }
    HidCollection& collection = collections_.back();
    InsertSorted(IdsOf(collection, kind), global_.reportId);
    if (!fits || bitSize > kMaxReportSize || count > kMaxReportCount) {
        return true;  // skipped: no caps, no usages, but its report is still ours
    }

    HidField f;
    f.kind = kind;
    f.reportId = global_.reportId;
    f.isConstant = (flags & kFlagConstant) != 0;
    f.isArray = (flags & kFlagVariable) == 0;
    f.isButton = !f.isConstant && (f.isArray || bitSize == 1);
    f.bitOffset = static_cast<uint32_t>(offset);
    f.bitSize = static_cast<uint16_t>(bitSize);
    f.count = static_cast<uint16_t>(count);
    f.logicalMin = global_.logicalMin;
    f.logicalMax = global_.logicalMax;
    f.physicalMin = global_.physicalMin;
    f.physicalMax = global_.physicalMax;
    f.usagePage = global_.usagePage;

    if (local_.usageMin && local_.usageMax) {
        f.isRange = true;
        f.usagePage = local_.usageMin->page.value_or(global_.usagePage);
        f.usageMin = local_.usageMin->id;
        // A reversed range names no usage beyond its minimum.
        f.usageMax = std::max(local_.usageMax->id, local_.usageMin->id);
    } else if (!local_.usages.empty()) {
        // A variable field has one usage per element; further usages cannot
        // be reported. An array field selects from any number of usages.
        size_t n = local_.usages.size();
        if (!f.isArray) {
            n = std::min<size_t>(n, count);
        }
        f.usages.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            f.usages.push_back(local_.usages[i].id);
        }
        f.usagePage = local_.usages.front().page.value_or(global_.usagePage);
        f.usageMin = f.usages.front();
        f.usageMax = f.usages.front();
    }
    collection.fields.push_back(std::move(f));
    return true;
}

void Parser::FinishCollections() {
    for (HidCollection& c : collections_) {
        for (const auto* ids : {&c.inputReportIds, &c.outputReportIds, &c.featureReportIds}) {
            c.usesReportIds = c.usesReportIds || std::any_of(ids->begin(), ids->end(),
                                                             [](uint8_t id) { return id != 0; });
        }
        auto length = [this](ReportKind kind, const std::vector<uint8_t>& ids) -> uint16_t {
            uint64_t maxBits = 0;
            for (uint8_t id : ids) {
                maxBits = std::max(maxBits, reportBits_[KindIndex(kind)][id]);
            }
            maxBits = std::min(maxBits, kMaxReportBits);
            return ids.empty() ? 0 : static_cast<uint16_t>((maxBits + 7) / 8 + 1);
        };
        c.inputReportByteLength = length(ReportKind::Input, c.inputReportIds);
        c.outputReportByteLength = length(ReportKind::Output, c.outputReportIds);
        c.featureReportByteLength = length(ReportKind::Feature, c.featureReportIds);
    }
}

// ---- Report access -------------------------------------------------------

// Resolves the report id a report carries for this collection; false when
// the collection uses ids and this one is not among those of `kind`.
bool ResolveReportId(const HidCollection& c, ReportKind kind, const uint8_t* report, uint8_t& id) {
    if (!c.usesReportIds) {
        id = 0;  // the leading byte is a placeholder
        return true;
    }
    id = report[0];
    const std::vector<uint8_t>& ids = IdsOf(c, kind);
    return std::binary_search(ids.begin(), ids.end(), id);
}

// Whether the whole field lies inside a report of `reportLength` bytes
// (the id byte included).
bool FieldFits(const HidField& f, size_t reportLength) {
    const uint64_t endBit = uint64_t{f.bitOffset} + uint64_t{f.bitSize} * f.count;
    return reportLength >= 1 && (endBit + 7) / 8 <= reportLength - 1;
}

// Reads one element of `bitSize` bits at `bitOffset` of the data after the id
// byte, least significant bit first. An element wider than 64 bits gives its
// low 64 bits: the widest value a caller can hold, and never a shift by 64.
// The caller has checked that the whole element lies inside the report.
uint64_t ReadBits(const uint8_t* report, uint32_t bitOffset, uint16_t bitSize) {
    const uint8_t* data = report + 1;
    const uint32_t wanted = std::min<uint32_t>(bitSize, 64);
    uint64_t value = 0;
    uint32_t got = 0;
    uint32_t bit = bitOffset;
    while (got < wanted) {
        const uint32_t inByte = bit % 8;
        const uint32_t take = std::min(8 - inByte, wanted - got);
        const uint64_t chunk = (data[bit / 8] >> inByte) & ((1u << take) - 1);
        value |= chunk << got;
        got += take;
        bit += take;
    }
    return value;
}

int64_t SignExtend(uint64_t raw, uint16_t bitSize) {
    if (bitSize >= 64) {
        return static_cast<int64_t>(raw);
    }
    const uint64_t signBit = uint64_t{1} << (bitSize - 1);
    return static_cast<int64_t>(raw ^ signBit) - static_cast<int64_t>(signBit);
}

// Logical value of a raw element: signed when the logical range is. An
// unsigned element beyond int64 is beyond every logical maximum as well, so
// it saturates.
int64_t LogicalValue(const HidField& f, uint64_t raw) {
    if (f.logicalMin < 0) {
        return SignExtend(raw, f.bitSize);
    }
    return raw > uint64_t{INT64_MAX} ? INT64_MAX : static_cast<int64_t>(raw);
}

bool MatchesData(const HidField& f, ReportKind kind, uint16_t usagePage, uint8_t reportId) {
    return !f.isConstant && f.kind == kind && f.usagePage == usagePage && f.reportId == reportId;
}

// Element index of `usage` in a value field, if the field holds it.
std::optional<uint32_t> IndexOfUsage(const HidField& f, uint16_t usage) {
    uint32_t index = 0;
    if (f.isRange) {
        if (usage < f.usageMin || usage > f.usageMax) {
            return std::nullopt;
        }
        index = uint32_t{usage} - f.usageMin;
    } else if (!f.usages.empty()) {
        auto it = std::find(f.usages.begin(), f.usages.end(), usage);
        if (it == f.usages.end()) {
            return std::nullopt;
        }
        index = static_cast<uint32_t>(it - f.usages.begin());
    } else {
        return std::nullopt;
    }
    if (index >= f.count) {
        return std::nullopt;
    }
    return index;
}

template <typename Caps>
void AppendCaps(const HidField& f, std::vector<Caps>& out) {
    Caps caps;
    caps.reportId = f.reportId;
    caps.usagePage = f.usagePage;
    if (f.isRange || f.usages.size() <= 1) {
        caps.isRange = f.isRange;
        caps.usageMin = f.usageMin;
        caps.usageMax = f.usageMax;
        out.push_back(caps);
        return;
    }
    for (uint16_t usage : f.usages) {
        caps.usageMin = usage;
        caps.usageMax = usage;
        out.push_back(caps);
    }
}

// Finds the value field holding `usage` and reads its raw element.
HidStatus FindValue(const HidCollection& c, ReportKind kind, uint16_t usagePage, uint16_t usage,
                    const uint8_t* report, size_t reportLength, const HidField*& field,
                    uint64_t& raw) {
    if (report == nullptr || reportLength == 0) {
        return HidStatus::InvalidReportLength;
    }
    uint8_t id = 0;
    if (!ResolveReportId(c, kind, report, id)) {
        return HidStatus::IncompatibleReportId;
    }
    for (const HidField& f : c.fields) {
        if (!MatchesData(f, kind, usagePage, id) || f.isButton) {
            continue;
        }
        const std::optional<uint32_t> index = IndexOfUsage(f, usage);
        if (!index) {
            continue;
        }
        if (!FieldFits(f, reportLength)) {
            return HidStatus::InvalidReportLength;
        }
        field = &f;
        raw = ReadBits(report, f.bitOffset + *index * f.bitSize, f.bitSize);
        return HidStatus::Success;
    }
    return HidStatus::UsageNotFound;
}

}  // namespace

bool HidCollection::HasInputReportId(uint8_t id) const {
    return std::binary_search(inputReportIds.begin(), inputReportIds.end(), id);
}

bool ParseReportDescriptor(const uint8_t* data, size_t size, HidDescriptor& out) {
    out.collections.clear();
    Parser parser;
    return parser.Run(data, size, out);
}

std::vector<ButtonCaps> GetButtonCaps(const HidCollection& c, ReportKind kind) {
    std::vector<ButtonCaps> caps;
    for (const HidField& f : c.fields) {
        if (f.kind == kind && !f.isConstant && f.isButton) {
            AppendCaps(f, caps);
        }
    }
    return caps;
}

std::vector<ValueCaps> GetValueCaps(const HidCollection& c, ReportKind kind) {
    std::vector<ValueCaps> caps;
    for (const HidField& f : c.fields) {
        if (f.kind == kind && !f.isConstant && !f.isButton) {
            AppendCaps(f, caps);
        }
    }
    return caps;
}

uint32_t MaxUsageListLength(const HidCollection& c, ReportKind kind, uint16_t usagePage) {
    uint32_t total = 0;
    for (const HidField& f : c.fields) {
        if (f.kind == kind && !f.isConstant && f.isButton && f.usagePage == usagePage) {
            total += f.count;
        }
    }
    return total;
}

HidStatus GetUsages(const HidCollection& c, ReportKind kind, uint16_t usagePage,
                    const uint8_t* report, size_t reportLength, std::vector<uint16_t>& usages,
                    size_t maxUsages) {
    usages.clear();
    if (report == nullptr || reportLength == 0) {
        return HidStatus::InvalidReportLength;
    }
    uint8_t id = 0;
    if (!ResolveReportId(c, kind, report, id)) {
        return HidStatus::IncompatibleReportId;
    }
    bool found = false;
    for (const HidField& f : c.fields) {
        if (MatchesData(f, kind, usagePage, id) && f.isButton) {
            found = true;
            if (!FieldFits(f, reportLength)) {
                return HidStatus::InvalidReportLength;
            }
        }
    }
    if (!found) {
        return HidStatus::UsageNotFound;
    }
    for (const HidField& f : c.fields) {
        if (!MatchesData(f, kind, usagePage, id) || !f.isButton) {
            continue;
        }
        for (uint32_t i = 0; i < f.count && usages.size() < maxUsages; ++i) {
            const uint64_t raw = ReadBits(report, f.bitOffset + i * f.bitSize, f.bitSize);
            uint32_t usage = 0;
            if (!f.isArray) {
                if (raw == 0) {
                    continue;
                }
                if (f.isRange) {
                    usage = f.usageMin + i;
                    if (usage > f.usageMax) {
                        continue;
                    }
                } else if (!f.usages.empty()) {
                    usage = f.usages[std::min<size_t>(i, f.usages.size() - 1)];
                }
            } else {
                const int64_t v = LogicalValue(f, raw);
                if (raw == 0 || v < f.logicalMin || v > f.logicalMax) {
                    continue;  // no key in this slot
                }
                const uint64_t index = static_cast<uint64_t>(v - f.logicalMin);
                if (f.isRange) {
                    if (index > uint64_t{f.usageMax} - f.usageMin) {
                        continue;
                    }
                    usage = static_cast<uint32_t>(f.usageMin + index);
                } else if (index < f.usages.size()) {
                    usage = f.usages[index];
                }
            }
            if (usage != 0) {
                usages.push_back(static_cast<uint16_t>(usage));
            }
        }
    }
    return HidStatus::Success;
}

HidStatus GetUsageValue(const HidCollection& c, ReportKind kind, uint16_t usagePage, uint16_t usage,
                        const uint8_t* report, size_t reportLength, uint32_t& value) {
    const HidField* field = nullptr;
    uint64_t raw = 0;
    const HidStatus status = FindValue(c, kind, usagePage, usage, report, reportLength, field, raw);
    if (status == HidStatus::Success) {
        // An element wider than 32 bits (a pen's 64-bit serial number) gives
        // its low 32 bits: what fits the caller's value, taken from the field's
        // own bits rather than from whatever follows it.
        value = static_cast<uint32_t>(raw);
    }
    return status;
}

HidStatus GetScaledUsageValue(const HidCollection& c, ReportKind kind, uint16_t usagePage,
                              uint16_t usage, const uint8_t* report, size_t reportLength,
                              int32_t& value) {
    const HidField* field = nullptr;
    uint64_t raw = 0;
    const HidStatus status = FindValue(c, kind, usagePage, usage, report, reportLength, field, raw);
    if (status != HidStatus::Success) {
        return status;
    }
    const HidField& f = *field;
    const int64_t logical = LogicalValue(f, raw);
    if (f.physicalMin == 0 && f.physicalMax == 0) {
        // Unchecked, as the raw value: a wider one gives its low 32 bits.
        value = static_cast<int32_t>(logical);
        return HidStatus::Success;
    }
    if (f.logicalMax <= f.logicalMin) {
        return HidStatus::BadLogPhyValues;
    }
    if (logical < f.logicalMin || logical > f.logicalMax) {
        return HidStatus::ValueOutOfRange;
    }
    // Both spans reach 2^32, so their product needs more than 64 bits.
    const Int128 logicalSpan = Int128{f.logicalMax} - f.logicalMin;
    const Int128 physicalSpan = Int128{f.physicalMax} - f.physicalMin;
    const Int128 scaled = (Int128{logical} - f.logicalMin) * physicalSpan / logicalSpan;
    value = static_cast<int32_t>(f.physicalMin + scaled);
    return HidStatus::Success;
}

}  // namespace m640::hid
