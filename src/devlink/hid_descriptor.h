// HID report descriptor parsing: splits a descriptor into its top-level
// collections and describes every data field of every report, so that one
// hidraw node can be served as several collections and input reports can be
// unpacked into usages and values.
//
// Descriptors and reports come from devices: both are outside input. The
// parser never reads past the descriptor, never loops without consuming
// bytes, and bounds every count it takes from the data. A field beyond the
// bounds the kernel itself puts on devices (Report Size above 256 bits,
// Report Count above 12288, a report longer than 16384 bytes) is skipped, not
// the descriptor, so one odd field cannot hide a device's other collections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace m640::hid {

enum class ReportKind : uint8_t { Input = 0, Output = 1, Feature = 2 };

// Status of one parser call, after the HID parser status codes of the
// platform the program was first written for.
enum class HidStatus : uint8_t {
    Success,
    UsageNotFound,          // the report holds no such usage
    IncompatibleReportId,   // the report id does not belong to the item
    InvalidReportLength,    // the field lies (partly) behind the end of the report
    BadLogPhyValues,        // scaled value asked for with unusable logical/physical ranges
    ValueOutOfRange,        // the raw value lies outside the logical range
    NullStateNotSupported,  // reserved
};

// One data field of one main item (Input, Output or Feature).
struct HidField {
    ReportKind kind = ReportKind::Input;
    uint8_t reportId = 0;  // 0 when the collection uses no report ids
    uint16_t usagePage = 0;
    bool isConstant = false;  // padding; yields no data item
    bool isArray = false;     // array (selector) field, else variable
    bool isButton = false;    // array fields and 1-bit variable fields
    bool isRange = false;     // usages given as Usage Minimum / Maximum
    uint16_t usageMin = 0;    // the range, or the first usage
    uint16_t usageMax = 0;
    std::vector<uint16_t> usages;  // explicit usages (local Usage items), in order
    uint32_t bitOffset = 0;        // from the first bit after the report id byte
    // Report Size, 1..256. Values are read from at most the low 64 bits of
    // an element, and handed out as their low 32 bits (see GetUsageValue).
    uint16_t bitSize = 0;
    uint16_t count = 0;  // Report Count, 1..12288
    int32_t logicalMin = 0;
    int32_t logicalMax = 0;
    int32_t physicalMin = 0;
    int32_t physicalMax = 0;
};

// One top-level collection, numbered from 1 in descriptor order.
struct HidCollection {
    int number = 0;
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    bool usesReportIds = false;
    std::vector<uint8_t> inputReportIds;  // ascending, unique
    std::vector<uint8_t> outputReportIds;
    std::vector<uint8_t> featureReportIds;
    // Report lengths as the platform's capabilities state them: the longest
    // report of that kind in bytes plus one byte for the report id (also
    // when no ids are used, the id byte is then 0); 0 when there is none.
    // Skipped fields count, as the device sends their bytes; a report laid
    // out longer than the kernel delivers is stated at that maximum (16384).
    uint16_t inputReportByteLength = 0;
    uint16_t outputReportByteLength = 0;
    uint16_t featureReportByteLength = 0;
    std::vector<HidField> fields;  // in descriptor order, all kinds; no skipped ones

    bool HasInputReportId(uint8_t id) const;
};

struct HidDescriptor {
    std::vector<HidCollection> collections;
};

// Parses a report descriptor. Returns false for a descriptor that cannot be
// used (empty, truncated item, unbalanced collections, report id 0 or above
// 255, a broken push/pop stack); `out` is then empty. Fields with absurd
// sizes or counts are skipped (see above); Report Size 0 takes no bits.
bool ParseReportDescriptor(const uint8_t* data, size_t size, HidDescriptor& out);

// Button capability / value capability in the sense of the platform HID
// parser, derived from the fields of one collection.
struct ButtonCaps {
    uint8_t reportId = 0;
    uint16_t usagePage = 0;
    bool isRange = false;
    uint16_t usageMin = 0;
    uint16_t usageMax = 0;
};
struct ValueCaps {
    uint8_t reportId = 0;
    uint16_t usagePage = 0;
    bool isRange = false;
    uint16_t usageMin = 0;
    uint16_t usageMax = 0;
};
std::vector<ButtonCaps> GetButtonCaps(const HidCollection& c, ReportKind kind);
std::vector<ValueCaps> GetValueCaps(const HidCollection& c, ReportKind kind);

// Largest number of usages of `usagePage` that can be reported pressed at
// once in reports of `kind` (the sum over the button fields of that page:
// the count of an array field, the number of usages of a variable field).
uint32_t MaxUsageListLength(const HidCollection& c, ReportKind kind, uint16_t usagePage);

// Pressed usages of `usagePage` in one report (`report[0]` is the report id,
// 0 for collections without ids). Fills `usages` with at most `maxUsages`
// entries in field order. A report whose id the collection does not use gives
// IncompatibleReportId; a field partly behind `reportLength` gives
// InvalidReportLength.
HidStatus GetUsages(const HidCollection& c, ReportKind kind, uint16_t usagePage,
                    const uint8_t* report, size_t reportLength, std::vector<uint16_t>& usages,
                    size_t maxUsages);

// Raw (unsigned, as stored) value of one usage. An element wider than 32
// bits gives its low 32 bits (a pen's 64-bit serial number is then cut);
// `value` is left alone unless the call succeeds.
HidStatus GetUsageValue(const HidCollection& c, ReportKind kind, uint16_t usagePage, uint16_t usage,
                        const uint8_t* report, size_t reportLength, uint32_t& value);

// Value of one usage sign-extended by the logical range and scaled into the
// physical range (physical = logical when both physical bounds are 0, then
// unchecked and, for a wider element, its low 32 bits). The range check sees
// up to 64 bits of the element, so a wide value beyond the range is refused.
HidStatus GetScaledUsageValue(const HidCollection& c, ReportKind kind, uint16_t usagePage,
                              uint16_t usage, const uint8_t* report, size_t reportLength,
                              int32_t& value);

}  // namespace m640::hid
