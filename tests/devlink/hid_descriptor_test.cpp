#include "devlink/hid_descriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sample_descriptors.h"

namespace m640::hid {
namespace {

using Bytes = std::vector<uint8_t>;

using m640::testing::kBootKeyboard;

// A gaming keyboard with four top-level collections, each on its own
// report id: keyboard with an N-key bitmap, system control, consumer
// control, and a vendor command channel.
// clang-format off
const Bytes kCompositeKeyboard = {
    // 1: keyboard, report 1
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01,              //
    0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,  // modifiers
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02,                          //
    0x19, 0x00, 0x29, 0x77, 0x95, 0x78, 0x81, 0x02,              // key bitmap 0..0x77
    0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x95, 0x05, 0x91, 0x02,  // LEDs
    0x95, 0x03, 0x91, 0x01,                                      //
    0xC0,                                                        //
    // 2: system control, report 2
    0x05, 0x01, 0x09, 0x80, 0xA1, 0x01, 0x85, 0x02,              //
    0x19, 0x81, 0x29, 0x83, 0x15, 0x00, 0x25, 0x01,              // power, sleep, wake
    0x75, 0x01, 0x95, 0x03, 0x81, 0x02, 0x95, 0x05, 0x81, 0x01,  //
    0xC0,                                                        //
    // 3: consumer control, report 3
    0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x03,              //
    0x19, 0x00, 0x2A, 0xFF, 0x03, 0x15, 0x00, 0x26, 0xFF, 0x03,  //
    0x75, 0x10, 0x95, 0x01, 0x81, 0x00,                          //
    0xC0,                                                        //
    // 4: vendor, report 4, 63 bytes each way
    0x06, 0x1C, 0xFF, 0x09, 0x92, 0xA1, 0x01, 0x85, 0x04,        //
    0x09, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,        //
    0x95, 0x3F, 0x81, 0x02,                                      //
    0x09, 0x02, 0x91, 0x02,                                      //
    0xC0,
};
// clang-format on

// A 5-button mouse with relative X, Y and wheel in a physical collection.
// clang-format off
const Bytes kMouse = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00,  //
    0x05, 0x09, 0x19, 0x01, 0x29, 0x05, 0x15, 0x00, 0x25, 0x01,  // buttons
    0x95, 0x05, 0x75, 0x01, 0x81, 0x02,                          //
    0x95, 0x01, 0x75, 0x03, 0x81, 0x01,                          //
    0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x09, 0x38,              // X, Y, wheel
    0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x03, 0x81, 0x06,  //
    0xC0, 0xC0,
};
// clang-format on

// A pen on report 2: five switches and padding, X and Y, tip pressure, a
// 64-bit transducer serial number, and a battery strength byte behind it.
// clang-format off
const Bytes kPenWithSerialNumber = {
    0x05, 0x0D, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x02,              // Pen
    0x09, 0x20, 0xA1, 0x00,                                      // Stylus
    0x09, 0x42, 0x09, 0x44, 0x09, 0x45, 0x09, 0x3C, 0x09, 0x32,  // tip, barrel, eraser, invert, range
    0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x05, 0x81, 0x02,  //
    0x95, 0x03, 0x81, 0x03,                                      // padding
    0x05, 0x01, 0x09, 0x30, 0x09, 0x31,                          // X, Y: 0..32767
    0x26, 0xFF, 0x7F, 0x75, 0x10, 0x95, 0x02, 0x81, 0x02,        //
    0x05, 0x0D, 0x09, 0x30, 0x26, 0xFF, 0x0F, 0x95, 0x01,        // tip pressure: 0..4095
    0x81, 0x02,                                                  //
    0x09, 0x5B, 0x17, 0x00, 0x00, 0x00, 0x00,                    // serial number: 64 bits
    0x27, 0xFF, 0xFF, 0xFF, 0xFF, 0x75, 0x40, 0x81, 0x02,        //
    0x09, 0x3B, 0x15, 0x00, 0x25, 0x64, 0x75, 0x08, 0x81, 0x02,  // battery: 0..100
    0xC0, 0xC0,
};
// clang-format on

// A gamepad whose padding item has Report Size 0: 16 buttons, a hat switch
// with 4 bits of padding, X and Y.
// clang-format off
const Bytes kGamepadWithZeroSizePadding = {
    0x05, 0x01, 0x09, 0x05, 0xA1, 0x01,                          // Game Pad
    0x05, 0x09, 0x19, 0x01, 0x29, 0x10, 0x15, 0x00, 0x25, 0x01,  // buttons 1..16
    0x75, 0x01, 0x95, 0x10, 0x81, 0x02,                          //
    0x75, 0x00, 0x95, 0x01, 0x81, 0x03,                          // padding of no bits
    0x05, 0x01, 0x09, 0x39, 0x15, 0x00, 0x25, 0x07,              // hat switch 0..7, null state
    0x75, 0x04, 0x95, 0x01, 0x81, 0x42,                          //
    0x81, 0x03,                                                  // padding
    0x09, 0x30, 0x09, 0x31, 0x26, 0xFF, 0x00,                    // X, Y
    0x75, 0x08, 0x95, 0x02, 0x81, 0x02,                          //
    0xC0,
};
// clang-format on

HidDescriptor Parse(const Bytes& bytes) {
    HidDescriptor d;
    EXPECT_TRUE(ParseReportDescriptor(bytes.data(), bytes.size(), d));
    return d;
}

HidStatus Usages(const HidCollection& c, ReportKind kind, uint16_t page, const Bytes& report,
                 std::vector<uint16_t>& out, size_t max = 64) {
    return GetUsages(c, kind, page, report.data(), report.size(), out, max);
}

struct CapsRange {
    uint8_t reportId;
    uint16_t page;
    bool isRange;
    uint16_t min;
    uint16_t max;
    bool operator==(const CapsRange&) const = default;
};

template <typename Caps>
std::vector<CapsRange> Flatten(const std::vector<Caps>& caps) {
    std::vector<CapsRange> out;
    for (const Caps& c : caps) {
        out.push_back({c.reportId, c.usagePage, c.isRange, c.usageMin, c.usageMax});
    }
    return out;
}

TEST(HidDescriptorTest, BootKeyboardLayoutCapsAndUsages) {
    const HidDescriptor d = Parse(kBootKeyboard);
    ASSERT_EQ(d.collections.size(), 1u);
    const HidCollection& kb = d.collections[0];
    EXPECT_EQ(kb.number, 1);
    EXPECT_EQ(kb.usagePage, 0x01);
    EXPECT_EQ(kb.usage, 0x06);
    EXPECT_FALSE(kb.usesReportIds);
    EXPECT_EQ(kb.inputReportIds, Bytes{0});
    EXPECT_EQ(kb.outputReportIds, Bytes{0});
    EXPECT_TRUE(kb.featureReportIds.empty());
    EXPECT_EQ(kb.inputReportByteLength, 9);
    EXPECT_EQ(kb.outputReportByteLength, 2);
    EXPECT_EQ(kb.featureReportByteLength, 0);

    // The reserved byte is padding between the modifiers and the key array.
    ASSERT_EQ(kb.fields.size(), 5u);
    EXPECT_TRUE(kb.fields[1].isConstant);
    EXPECT_EQ(kb.fields[4].bitOffset, 16u);
    EXPECT_TRUE(kb.fields[4].isArray);

    EXPECT_EQ(Flatten(GetButtonCaps(kb, ReportKind::Input)),
              (std::vector<CapsRange>{{0, 0x07, true, 0xE0, 0xE7}, {0, 0x07, true, 0x00, 0x65}}));
    EXPECT_EQ(Flatten(GetButtonCaps(kb, ReportKind::Output)),
              (std::vector<CapsRange>{{0, 0x08, true, 0x01, 0x05}}));
    EXPECT_TRUE(GetValueCaps(kb, ReportKind::Input).empty());
    EXPECT_EQ(MaxUsageListLength(kb, ReportKind::Input, 0x07), 14u);
    EXPECT_EQ(MaxUsageListLength(kb, ReportKind::Output, 0x08), 5u);
    EXPECT_EQ(MaxUsageListLength(kb, ReportKind::Input, 0x08), 0u);

    // Left Shift + Right Shift, keys A and B, then empty slots.
    const Bytes report = {0x00, 0x22, 0x00, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00};
    std::vector<uint16_t> usages;
    ASSERT_EQ(Usages(kb, ReportKind::Input, 0x07, report, usages), HidStatus::Success);
    EXPECT_EQ(usages, (std::vector<uint16_t>{0xE1, 0xE5, 0x04, 0x05}));
    ASSERT_EQ(Usages(kb, ReportKind::Input, 0x07, report, usages, 3), HidStatus::Success);
    EXPECT_EQ(usages, (std::vector<uint16_t>{0xE1, 0xE5, 0x04}));
    // An idle report holds no usages but is still a valid report.
    ASSERT_EQ(Usages(kb, ReportKind::Input, 0x07, Bytes(9, 0), usages), HidStatus::Success);
    EXPECT_TRUE(usages.empty());
    EXPECT_EQ(Usages(kb, ReportKind::Input, 0x0C, report, usages), HidStatus::UsageNotFound);

    // Num Lock and Scroll Lock LEDs; the padding bits are ignored.
    ASSERT_EQ(Usages(kb, ReportKind::Output, 0x08, {0x00, 0xE5}, usages), HidStatus::Success);
    EXPECT_EQ(usages, (std::vector<uint16_t>{0x01, 0x03}));
}

TEST(HidDescriptorTest, CompositeKeyboardSplitsIntoNumberedCollections) {
    const HidDescriptor d = Parse(kCompositeKeyboard);
    ASSERT_EQ(d.collections.size(), 4u);

    struct Expected {
        uint16_t page;
        uint16_t usage;
        uint8_t id;
        uint16_t inLength;
        uint16_t outLength;
    };
    const Expected expected[] = {
        {0x01, 0x06, 1, 17, 2},
        {0x01, 0x80, 2, 2, 0},
        {0x0C, 0x01, 3, 3, 0},
        {0xFF1C, 0x92, 4, 64, 64},
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("collection " + std::to_string(i + 1));
        const HidCollection& c = d.collections[i];
        EXPECT_EQ(c.number, static_cast<int>(i + 1));
        EXPECT_EQ(c.usagePage, expected[i].page);
        EXPECT_EQ(c.usage, expected[i].usage);
        EXPECT_TRUE(c.usesReportIds);
        EXPECT_EQ(c.inputReportIds, Bytes{expected[i].id});
        for (uint8_t id = 1; id <= 4; ++id) {
            EXPECT_EQ(c.HasInputReportId(id), id == expected[i].id);
        }
        EXPECT_EQ(c.inputReportByteLength, expected[i].inLength);
        EXPECT_EQ(c.outputReportByteLength, expected[i].outLength);
        EXPECT_EQ(c.featureReportByteLength, 0);
        for (const HidField& f : c.fields) {
            EXPECT_EQ(f.reportId, expected[i].id);
        }
    }

    // N-key bitmap: Left Ctrl, usage 0x04 (bit 4) and 0x77 (last bit).
    const HidCollection& kb = d.collections[0];
    Bytes kbReport(17, 0);
    kbReport[0] = 1;
    kbReport[1] = 0x01;
    kbReport[2 + 0x04 / 8] |= 1 << (0x04 % 8);
    kbReport[2 + 0x77 / 8] |= 1 << (0x77 % 8);
    std::vector<uint16_t> usages;
    ASSERT_EQ(Usages(kb, ReportKind::Input, 0x07, kbReport, usages), HidStatus::Success);
    EXPECT_EQ(usages, (std::vector<uint16_t>{0xE0, 0x04, 0x77}));
    EXPECT_EQ(MaxUsageListLength(kb, ReportKind::Input, 0x07), 8u + 0x78u);

    ASSERT_EQ(Usages(d.collections[1], ReportKind::Input, 0x01, {2, 0x02}, usages),
              HidStatus::Success);
    EXPECT_EQ(usages, (std::vector<uint16_t>{0x82}));

    // Consumer control: a 16-bit selector, little-endian (0x0223 = WWW Home).
    const HidCollection& cc = d.collections[2];
    EXPECT_EQ(Flatten(GetButtonCaps(cc, ReportKind::Input)),
              (std::vector<CapsRange>{{3, 0x0C, true, 0x000, 0x3FF}}));
    EXPECT_EQ(MaxUsageListLength(cc, ReportKind::Input, 0x0C), 1u);
    ASSERT_EQ(Usages(cc, ReportKind::Input, 0x0C, {3, 0x23, 0x02}, usages), HidStatus::Success);
    EXPECT_EQ(usages, (std::vector<uint16_t>{0x0223}));
    ASSERT_EQ(Usages(cc, ReportKind::Input, 0x0C, {3, 0x00, 0x00}, usages), HidStatus::Success);
    EXPECT_TRUE(usages.empty());
    // Beyond the logical maximum: no usage.
    ASSERT_EQ(Usages(cc, ReportKind::Input, 0x0C, {3, 0x00, 0x04}, usages), HidStatus::Success);
    EXPECT_TRUE(usages.empty());

    const HidCollection& vendor = d.collections[3];
    EXPECT_EQ(Flatten(GetValueCaps(vendor, ReportKind::Input)),
              (std::vector<CapsRange>{{4, 0xFF1C, false, 0x01, 0x01}}));
    EXPECT_EQ(Flatten(GetValueCaps(vendor, ReportKind::Output)),
              (std::vector<CapsRange>{{4, 0xFF1C, false, 0x02, 0x02}}));
    Bytes vendorReport(64, 0);
    vendorReport[0] = 4;
    vendorReport[1] = 0xA5;
    uint32_t raw = 0;
    ASSERT_EQ(GetUsageValue(vendor, ReportKind::Input, 0xFF1C, 0x01, vendorReport.data(),
                            vendorReport.size(), raw),
              HidStatus::Success);
    EXPECT_EQ(raw, 0xA5u);
}

TEST(HidDescriptorTest, MouseButtonsAndSignedValues) {
    const HidDescriptor d = Parse(kMouse);
    // The nested physical collection is part of the application collection.
    ASSERT_EQ(d.collections.size(), 1u);
    const HidCollection& mouse = d.collections[0];
    EXPECT_EQ(mouse.usagePage, 0x01);
    EXPECT_EQ(mouse.usage, 0x02);
    EXPECT_EQ(mouse.inputReportByteLength, 5);
    EXPECT_EQ(mouse.outputReportByteLength, 0);

    // One value caps entry per explicit usage of the X/Y/wheel field.
    EXPECT_EQ(Flatten(GetValueCaps(mouse, ReportKind::Input)),
              (std::vector<CapsRange>{{0, 0x01, false, 0x30, 0x30},
                                      {0, 0x01, false, 0x31, 0x31},
                                      {0, 0x01, false, 0x38, 0x38}}));

    const Bytes report = {0x00, 0x05, 0x81, 0xFF, 0x7F};
    std::vector<uint16_t> usages;
    ASSERT_EQ(Usages(mouse, ReportKind::Input, 0x09, report, usages), HidStatus::Success);
    EXPECT_EQ(usages, (std::vector<uint16_t>{1, 3}));

    struct Case {
        uint16_t usage;
        uint32_t raw;
        int32_t scaled;
    };
    for (const Case& c : {Case{0x30, 0x81, -127}, Case{0x31, 0xFF, -1}, Case{0x38, 0x7F, 127}}) {
        SCOPED_TRACE(c.usage);
        uint32_t raw = 0;
        int32_t scaled = 0;
        ASSERT_EQ(GetUsageValue(mouse, ReportKind::Input, 0x01, c.usage, report.data(),
                                report.size(), raw),
                  HidStatus::Success);
        EXPECT_EQ(raw, c.raw);
        ASSERT_EQ(GetScaledUsageValue(mouse, ReportKind::Input, 0x01, c.usage, report.data(),
                                      report.size(), scaled),
                  HidStatus::Success);
        EXPECT_EQ(scaled, c.scaled);
    }
    int32_t scaled = 0;
    EXPECT_EQ(GetScaledUsageValue(mouse, ReportKind::Input, 0x01, 0x32, report.data(),
                                  report.size(), scaled),
              HidStatus::UsageNotFound);
}

TEST(HidDescriptorTest, ExplicitUsageLists) {
    // clang-format off
    const Bytes descriptor = {
        0x05, 0x01, 0x0B, 0x01, 0x00, 0x0C, 0x00, 0xA1, 0x01,  // Consumer Control, 4-byte usage
        0x05, 0x0C, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01,        //
        0x09, 0xB5, 0x09, 0xB6, 0x95, 0x04, 0x81, 0x02,        // 2 usages for 4 bits
        0x09, 0xE2, 0x09, 0xE9, 0x09, 0xEA, 0x95, 0x02, 0x81, 0x02,  // 3 usages for 2 bits
        0x81, 0x01,                                            // 2 bits padding
        0x05, 0x01, 0x15, 0x01, 0x25, 0x02, 0x75, 0x08, 0x95, 0x01,  //
        0xA9, 0x01, 0x0B, 0xCD, 0x00, 0x0C, 0x00, 0xA9, 0x00,  // selector 1, with
        0xA9, 0x01, 0x0B, 0xB0, 0x00, 0x0C, 0x00, 0xA9, 0x00,  // an alternative usage
        0x0B, 0xB7, 0x00, 0x0C, 0x00, 0x81, 0x00,              // selector 2
        0xC0,
    };
    // clang-format on
    const HidDescriptor d = Parse(descriptor);
    ASSERT_EQ(d.collections.size(), 1u);
    const HidCollection& c = d.collections[0];
    EXPECT_EQ(c.usagePage, 0x0C);
    EXPECT_EQ(c.usage, 0x01);
    EXPECT_EQ(c.inputReportByteLength, 3);

    // One caps entry per usage that can be reported.
    EXPECT_EQ(Flatten(GetButtonCaps(c, ReportKind::Input)),
              (std::vector<CapsRange>{{0, 0x0C, false, 0xB5, 0xB5},
                                      {0, 0x0C, false, 0xB6, 0xB6},
                                      {0, 0x0C, false, 0xE2, 0xE2},
                                      {0, 0x0C, false, 0xE9, 0xE9},
                                      {0, 0x0C, false, 0xCD, 0xCD},
                                      {0, 0x0C, false, 0xB7, 0xB7}}));
    EXPECT_EQ(MaxUsageListLength(c, ReportKind::Input, 0x0C), 7u);

    // Bits 0 and 3 (the last usage repeats), 4 and 5; selector 2.
    std::vector<uint16_t> usages;
    ASSERT_EQ(Usages(c, ReportKind::Input, 0x0C, {0x00, 0x39, 0x02}, usages), HidStatus::Success);
    EXPECT_EQ(usages, (std::vector<uint16_t>{0xB5, 0xB6, 0xE2, 0xE9, 0xB7}));
    // A selector outside the logical range is no usage.
    ASSERT_EQ(Usages(c, ReportKind::Input, 0x0C, {0x00, 0x00, 0x03}, usages), HidStatus::Success);
    EXPECT_TRUE(usages.empty());
    EXPECT_EQ(Usages(c, ReportKind::Input, 0x01, {0x00, 0x00, 0x01}, usages),
              HidStatus::UsageNotFound);
}

// Logical and physical bounds as 4-byte items.
Bytes Bounds(int32_t lmin, int32_t lmax, int32_t pmin, int32_t pmax) {
    Bytes d;
    for (auto [prefix, v] :
         {std::pair<uint8_t, int32_t>{0x17, lmin}, {0x27, lmax}, {0x37, pmin}, {0x47, pmax}}) {
        d.push_back(prefix);
        for (int i = 0; i < 4; ++i) {
            d.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        }
    }
    return d;
}

TEST(HidDescriptorTest, ScaledValues) {
    struct Case {
        const char* name;
        uint8_t bits;
        Bytes bounds;
        uint32_t raw;
        HidStatus status;
        int32_t value;
    };
    // clang-format off
    const Case cases[] = {
        {"no physical range", 8, Bounds(0, 255, 0, 0), 200, HidStatus::Success, 200},
        {"signed 8-bit", 8, Bounds(-127, 127, -1270, 1270), 0x81, HidStatus::Success, -1270},
        {"signed 4-bit", 4, Bounds(-8, 7, -80, 70), 0x8, HidStatus::Success, -80},
        {"12-bit to percent", 12, Bounds(0, 4095, 0, 100), 2048, HidStatus::Success, 50},
        {"upper bound", 12, Bounds(0, 4095, 0, 100), 4095, HidStatus::Success, 100},
        {"signed 32-bit", 32, Bounds(INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX), 0xFFFFFFFF,
         HidStatus::Success, -1},
        {"spans beyond 64-bit products", 32, Bounds(INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX),
         0x7FFFFFFF, HidStatus::Success, INT32_MAX},
        // 0x25 0xFF after a minimum of 0 means 255, likewise the physical maximum.
        {"1-byte unsigned maxima", 8, {0x15, 0x00, 0x25, 0xFF, 0x35, 0x00, 0x45, 0xC8}, 0x80,
         HidStatus::Success, 100},
        {"above logical max", 8, Bounds(0, 100, 0, 10), 101, HidStatus::ValueOutOfRange, 0},
        {"below signed min", 8, Bounds(-100, 100, -10, 10), 0x80, HidStatus::ValueOutOfRange, 0},
        {"empty logical range", 8, Bounds(5, 5, 0, 10), 5, HidStatus::BadLogPhyValues, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes descriptor = {0x05, 0x01, 0x09, 0x04, 0xA1, 0x01, 0x09, 0x30};
        descriptor.insert(descriptor.end(), c.bounds.begin(), c.bounds.end());
        descriptor.insert(descriptor.end(), {0x75, c.bits, 0x95, 0x01, 0x81, 0x02, 0xC0});
        const HidDescriptor d = Parse(descriptor);
        ASSERT_EQ(d.collections.size(), 1u);
        Bytes report = {0x00};
        for (int i = 0; i < (c.bits + 7) / 8; ++i) {
            report.push_back(static_cast<uint8_t>(c.raw >> (8 * i)));
        }
        int32_t value = 0;
        ASSERT_EQ(GetScaledUsageValue(d.collections[0], ReportKind::Input, 0x01, 0x30,
                                      report.data(), report.size(), value),
                  c.status);
        if (c.status == HidStatus::Success) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(HidDescriptorTest, RejectsMalformedDescriptors) {
    // A minimal valid descriptor the broken ones are built from: `globals`
    // go right before its one Input item, `tail` after its End Collection.
    auto make = [](const Bytes& globals, bool closed = true, const Bytes& tail = {}) {
        Bytes d = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x01};
        d.insert(d.end(), globals.begin(), globals.end());
        d.insert(d.end(), {0x81, 0x02});
        if (closed) {
            d.push_back(0xC0);
        }
        d.insert(d.end(), tail.begin(), tail.end());
        return d;
    };
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"no collection", {0x05, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02}},
        {"truncated 2-byte item", make({}, true, {0x26, 0xFF})},
        {"truncated 4-byte item", make({}, true, {0x27, 0x01, 0x02})},
        {"end collection before any open", make({}, true, {0xC0, 0xA1, 0x01})},
        {"collection left open", make({}, false)},
        {"report id 0", make({0x85, 0x00})},
        {"report id above 255", make({0x86, 0x00, 0x01})},
        {"pop without push", make({0xB4})},
        {"push stack overflow", make(Bytes(17, 0xA4))},
        {"long item at end", make({}, true, {0xFE, 0x04, 0x00, 0x01})},
        {"long item header cut", make({}, true, {0xFE, 0x04})},
    };
    const HidDescriptor good = Parse(make({}));
    ASSERT_EQ(good.collections.size(), 1u);
    // Complete long items are skipped.
    EXPECT_EQ(Parse(make({0xFE, 0x02, 0x10, 0xAA, 0xBB})).collections.size(), 1u);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HidDescriptor out = good;
        // An exact-size copy, so reading past the end is caught by the sanitizer.
        const auto exact = std::make_unique<uint8_t[]>(c.bytes.size() + (c.bytes.empty() ? 1 : 0));
        std::copy(c.bytes.begin(), c.bytes.end(), exact.get());
        EXPECT_FALSE(ParseReportDescriptor(exact.get(), c.bytes.size(), out));
        EXPECT_TRUE(out.collections.empty());
    }

    // Every cut of a valid descriptor parses or fails cleanly: a cut inside a
    // collection fails, a cut right after one keeps the collections before it.
    // (0xA1 and 0xC0 occur in this descriptor only as collection items.)
    for (size_t n = 0; n <= kCompositeKeyboard.size(); ++n) {
        SCOPED_TRACE("cut at " + std::to_string(n));
        const auto exact = std::make_unique<uint8_t[]>(n + 1);
        std::copy_n(kCompositeKeyboard.begin(), n, exact.get());
        const auto opened = std::count(exact.get(), exact.get() + n, 0xA1);
        const auto closed = std::count(exact.get(), exact.get() + n, 0xC0);
        HidDescriptor out;
        const bool ok = ParseReportDescriptor(exact.get(), n, out);
        if (opened > closed) {
            EXPECT_FALSE(ok);
        } else if (n > 0 && kCompositeKeyboard[n - 1] == 0xC0) {
            EXPECT_TRUE(ok);
        }
        EXPECT_EQ(out.collections.size(), ok ? static_cast<size_t>(closed) : 0u);
    }
}

TEST(HidDescriptorTest, RejectsReportsThatDoNotFit) {
    const HidDescriptor composite = Parse(kCompositeKeyboard);
    const HidDescriptor boot = Parse(kBootKeyboard);
    const HidDescriptor mouse = Parse(kMouse);
    // One 8-bit value whose usage range names three usages.
    const HidDescriptor wideRange =
        Parse({0x05, 0x01, 0x09, 0x04, 0xA1, 0x01, 0x19, 0x30, 0x29, 0x32, 0x15,
               0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0});
    ASSERT_EQ(composite.collections.size(), 4u);
    const HidCollection& consumer = composite.collections[2];
    const HidCollection& vendor = composite.collections[3];

    struct UsagesCase {
        const char* name;
        const HidCollection& c;
        ReportKind kind;
        uint16_t page;
        Bytes report;
        HidStatus status;
    };
    // clang-format off
    const UsagesCase usageCases[] = {
        {"empty report", consumer, ReportKind::Input, 0x0C, {}, HidStatus::InvalidReportLength},
        {"selector cut", consumer, ReportKind::Input, 0x0C, {3, 0xE9},
         HidStatus::InvalidReportLength},
        {"key array cut", boot.collections[0], ReportKind::Input, 0x07, Bytes(8, 0),
         HidStatus::InvalidReportLength},
        {"other collection's id", consumer, ReportKind::Input, 0x0C, {1, 0xE9, 0x00},
         HidStatus::IncompatibleReportId},
        {"unknown id", consumer, ReportKind::Input, 0x0C, {9, 0xE9, 0x00},
         HidStatus::IncompatibleReportId},
        {"input id as output", consumer, ReportKind::Output, 0x0C, {3, 0xE9, 0x00},
         HidStatus::IncompatibleReportId},
    };
    // clang-format on
    for (const UsagesCase& c : usageCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> usages = {0xAAAA};
        EXPECT_EQ(GetUsages(c.c, c.kind, c.page, c.report.data(), c.report.size(), usages, 8),
                  c.status);
        EXPECT_TRUE(usages.empty());
    }

    struct ValueCase {
        const char* name;
        const HidCollection& c;
        uint16_t page;
        uint16_t usage;
        Bytes report;
        HidStatus status;
    };
    // clang-format off
    const ValueCase valueCases[] = {
        {"values cut", mouse.collections[0], 0x01, 0x30, {0, 0, 0x81, 0xFF},
         HidStatus::InvalidReportLength},
        {"vendor report short", vendor, 0xFF1C, 0x01, Bytes(63, 4),
         HidStatus::InvalidReportLength},
        {"vendor report with consumer id", vendor, 0xFF1C, 0x01, Bytes(64, 3),
         HidStatus::IncompatibleReportId},
        {"button usage is no value", mouse.collections[0], 0x09, 0x01, Bytes(5, 0),
         HidStatus::UsageNotFound},
        {"usage beyond the report count", wideRange.collections[0], 0x01, 0x32, Bytes(2, 0),
         HidStatus::UsageNotFound},
    };
    // clang-format on
    for (const ValueCase& c : valueCases) {
        SCOPED_TRACE(c.name);
        uint32_t raw = 0;
        EXPECT_EQ(GetUsageValue(c.c, ReportKind::Input, c.page, c.usage, c.report.data(),
                                c.report.size(), raw),
                  c.status);
    }
}

// Writes the low `bits` (at most 64) of `value` at `bitOffset` of the data
// after the id byte, least significant bit first.
void PutBits(Bytes& report, uint32_t bitOffset, uint32_t bits, uint64_t value) {
    for (uint32_t i = 0; i < bits; ++i) {
        const uint32_t bit = bitOffset + i;
        if ((value >> i) & 1) {
            report[1 + bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
        }
    }
}

TEST(HidDescriptorTest, PenWithSixtyFourBitSerialNumber) {
    const HidDescriptor d = Parse(kPenWithSerialNumber);
    ASSERT_EQ(d.collections.size(), 1u);
    const HidCollection& pen = d.collections[0];
    EXPECT_EQ(pen.usagePage, 0x0D);
    EXPECT_EQ(pen.usage, 0x02);
    EXPECT_EQ(pen.inputReportIds, Bytes{2});
    // 8 bits of switches, 3 x 16 bits, 64 bits of serial, 8 bits of battery.
    EXPECT_EQ(pen.inputReportByteLength, 1 + 1 + 6 + 8 + 1);

    EXPECT_EQ(Flatten(GetValueCaps(pen, ReportKind::Input)),
              (std::vector<CapsRange>{{2, 0x01, false, 0x30, 0x30},
                                      {2, 0x01, false, 0x31, 0x31},
                                      {2, 0x0D, false, 0x30, 0x30},
                                      {2, 0x0D, false, 0x5B, 0x5B},
                                      {2, 0x0D, false, 0x3B, 0x3B}}));
    EXPECT_EQ(MaxUsageListLength(pen, ReportKind::Input, 0x0D), 5u);

    // Tip down at X 0x1234, Y 0x5678, pressure 0x800, serial number
    // 0x0123456789ABCDEF, battery 85.
    // clang-format off
    const Bytes report = {0x02, 0x01, 0x34, 0x12, 0x78, 0x56, 0x00, 0x08,
                          0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01, 0x55};
    // clang-format on
    std::vector<uint16_t> usages;
    ASSERT_EQ(Usages(pen, ReportKind::Input, 0x0D, report, usages), HidStatus::Success);
    EXPECT_EQ(usages, (std::vector<uint16_t>{0x42}));
    struct Case {
        uint16_t page;
        uint16_t usage;
        uint32_t value;
    };
    for (const Case& c :
         {Case{0x01, 0x30, 0x1234}, Case{0x01, 0x31, 0x5678}, Case{0x0D, 0x30, 0x800},
          Case{0x0D, 0x5B, 0x89ABCDEF}, Case{0x0D, 0x3B, 85}}) {
        SCOPED_TRACE(c.usage);
        uint32_t value = 0;
        ASSERT_EQ(GetUsageValue(pen, ReportKind::Input, c.page, c.usage, report.data(),
                                report.size(), value),
                  HidStatus::Success);
        EXPECT_EQ(value, c.value);
    }
    // A report cut inside the serial number does not reach it, nor the battery.
    uint32_t value = 7;
    const Bytes cut(report.begin(), report.begin() + 12);
    EXPECT_EQ(GetUsageValue(pen, ReportKind::Input, 0x0D, 0x5B, cut.data(), cut.size(), value),
              HidStatus::InvalidReportLength);
    EXPECT_EQ(value, 7u);
}

TEST(HidDescriptorTest, GamepadWithZeroSizePadding) {
    const HidDescriptor d = Parse(kGamepadWithZeroSizePadding);
    ASSERT_EQ(d.collections.size(), 1u);
    const HidCollection& pad = d.collections[0];
    EXPECT_EQ(pad.usage, 0x05);
    // 16 button bits, 4 + 4 bits of hat and padding, X and Y; the zero-size
    // item neither takes bits nor becomes a field.
    EXPECT_EQ(pad.inputReportByteLength, 1 + 2 + 1 + 2);
    ASSERT_EQ(pad.fields.size(), 4u);
    EXPECT_EQ(pad.fields[1].bitOffset, 16u);
    EXPECT_EQ(pad.fields[1].bitSize, 4);

    EXPECT_EQ(Flatten(GetButtonCaps(pad, ReportKind::Input)),
              (std::vector<CapsRange>{{0, 0x09, true, 0x01, 0x10}}));
    EXPECT_EQ(Flatten(GetValueCaps(pad, ReportKind::Input)),
              (std::vector<CapsRange>{{0, 0x01, false, 0x39, 0x39},
                                      {0, 0x01, false, 0x30, 0x30},
                                      {0, 0x01, false, 0x31, 0x31}}));

    // Buttons 1, 3 and 16, hat 3 under set padding bits, X 0x10, Y 0xF0.
    const Bytes report = {0x00, 0x05, 0x80, 0xF3, 0x10, 0xF0};
    std::vector<uint16_t> usages;
    ASSERT_EQ(Usages(pad, ReportKind::Input, 0x09, report, usages), HidStatus::Success);
    EXPECT_EQ(usages, (std::vector<uint16_t>{1, 3, 16}));
    for (auto [usage, expected] :
         {std::pair<uint16_t, uint32_t>{0x39, 3}, {0x30, 0x10}, {0x31, 0xF0}}) {
        SCOPED_TRACE(usage);
        uint32_t value = 0;
        ASSERT_EQ(
            GetUsageValue(pad, ReportKind::Input, 0x01, usage, report.data(), report.size(), value),
            HidStatus::Success);
        EXPECT_EQ(value, expected);
    }
}

TEST(HidDescriptorTest, OddFieldsAreLaidOutOrSkippedButNeverRejectTheDescriptor) {
    // X (8 bits), then Y with the case's Report Size and Count, then Z (8
    // bits), all on input report 1.
    auto make = [](const Bytes& sizeAndCount) {
        Bytes d = {0x05, 0x01, 0x09, 0x04, 0xA1, 0x01, 0x85, 0x01, 0x15, 0x00, 0x26, 0xFF,
                   0x00, 0x09, 0x30, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0x09, 0x31};
        d.insert(d.end(), sizeAndCount.begin(), sizeAndCount.end());
        d.insert(d.end(), {0x81, 0x02, 0x09, 0x32, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0});
        return d;
    };
    struct Case {
        const char* name;
        Bytes sizeAndCount;
        bool keepsY;
        bool keepsZ;
        uint32_t zOffset;  // when kept
        uint16_t inputLength;
    };
    // clang-format off
    const Case cases[] = {
        {"size 0 takes no bits", {0x75, 0x00, 0x95, 0x01}, false, true, 8, 1 + 2},
        {"count 0 takes no bits", {0x75, 0x08, 0x95, 0x00}, false, true, 8, 1 + 2},
        {"size 33", {0x75, 0x21, 0x95, 0x01}, true, true, 41, 1 + 7},
        {"size 64", {0x75, 0x40, 0x95, 0x01}, true, true, 72, 1 + 10},
        {"size 256, two of them", {0x76, 0x00, 0x01, 0x95, 0x02}, true, true, 520, 1 + 66},
        {"size 257 is skipped but counts", {0x76, 0x01, 0x01, 0x95, 0x01}, false, true, 265,
         1 + 35},
        {"count 12288", {0x75, 0x08, 0x96, 0x00, 0x30}, true, true, 98312, 1 + 12290},
        {"count 12289 is skipped but counts", {0x75, 0x08, 0x96, 0x01, 0x30}, false, true, 98320,
         1 + 12291},
        {"an 8 KiB report", {0x75, 0x10, 0x96, 0x00, 0x10}, true, true, 65544, 1 + 8194},
        // 8 + 131048 + 8 bits: the longest report the kernel delivers.
        {"skipped up to the longest report", {0x77, 0xE8, 0xFF, 0x01, 0x00, 0x95, 0x01}, false,
         true, 131056, 16384},
        // One bit more, and Z lies where no report reaches.
        {"skipped beyond the longest report", {0x77, 0xE9, 0xFF, 0x01, 0x00, 0x95, 0x01}, false,
         false, 0, 16384},
        {"size and count of 2^32 - 1",
         {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF}, false, false, 0, 16384},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HidDescriptor d = Parse(make(c.sizeAndCount));
        ASSERT_EQ(d.collections.size(), 1u);
        const HidCollection& col = d.collections[0];
        EXPECT_EQ(col.inputReportIds, Bytes{1});
        EXPECT_EQ(col.inputReportByteLength, c.inputLength);

        std::vector<CapsRange> caps = {{1, 0x01, false, 0x30, 0x30}};
        if (c.keepsY) {
            caps.push_back({1, 0x01, false, 0x31, 0x31});
        }
        if (c.keepsZ) {
            caps.push_back({1, 0x01, false, 0x32, 0x32});
        }
        EXPECT_EQ(Flatten(GetValueCaps(col, ReportKind::Input)), caps);
        ASSERT_EQ(col.fields.size(), caps.size());
        if (c.keepsZ) {
            EXPECT_EQ(col.fields.back().bitOffset, c.zOffset);
        }

        // X still reads from a full-length report.
        Bytes report(c.inputLength, 0);
        report[0] = 1;
        report[1] = 0xA5;
        uint32_t value = 0;
        ASSERT_EQ(
            GetUsageValue(col, ReportKind::Input, 0x01, 0x30, report.data(), report.size(), value),
            HidStatus::Success);
        EXPECT_EQ(value, 0xA5u);
    }
}

TEST(HidDescriptorTest, AbsurdFieldLeavesTheCommandCollection) {
    // clang-format off
    const Bytes descriptor = {
        // 1: mouse, input report 1; feature report 3 holds a field of 2^32 - 1
        // elements of 2^32 - 1 bits each, then an ordinary byte.
        0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x01,              //
        0x05, 0x09, 0x19, 0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01,  // 3 buttons
        0x75, 0x01, 0x95, 0x03, 0x81, 0x02, 0x95, 0x05, 0x81, 0x03,  //
        0x85, 0x03, 0x06, 0x00, 0xFF, 0x09, 0x01,                    //
        0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF,  //
        0xB1, 0x02,                                                  //
        0x09, 0x02, 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02,              //
        0xC0,                                                        //
        // 2: vendor commands, report 4, 63 bytes each way.
        0x06, 0x1C, 0xFF, 0x09, 0x92, 0xA1, 0x01, 0x85, 0x04,        //
        0x09, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,        //
        0x95, 0x3F, 0x81, 0x02,                                      //
        0x09, 0x02, 0x91, 0x02,                                      //
        0xC0,
    };
    // clang-format on
    const HidDescriptor d = Parse(descriptor);
    ASSERT_EQ(d.collections.size(), 2u);

    const HidCollection& mouse = d.collections[0];
    EXPECT_EQ(mouse.inputReportByteLength, 2);
    EXPECT_EQ(Flatten(GetButtonCaps(mouse, ReportKind::Input)),
              (std::vector<CapsRange>{{1, 0x09, true, 0x01, 0x03}}));
    // Feature report 3 is still the mouse's, at the longest length a report
    // can have, but neither field in it is offered.
    EXPECT_EQ(mouse.featureReportIds, Bytes{3});
    EXPECT_EQ(mouse.featureReportByteLength, 16384);
    EXPECT_TRUE(GetValueCaps(mouse, ReportKind::Feature).empty());
    EXPECT_TRUE(GetButtonCaps(mouse, ReportKind::Feature).empty());

    const HidCollection& vendor = d.collections[1];
    EXPECT_EQ(vendor.number, 2);
    EXPECT_EQ(vendor.usagePage, 0xFF1C);
    EXPECT_EQ(vendor.usage, 0x92);
    EXPECT_EQ(vendor.inputReportIds, Bytes{4});
    EXPECT_EQ(vendor.inputReportByteLength, 64);
    EXPECT_EQ(vendor.outputReportByteLength, 64);
    EXPECT_EQ(vendor.featureReportByteLength, 0);
    EXPECT_EQ(Flatten(GetValueCaps(vendor, ReportKind::Output)),
              (std::vector<CapsRange>{{4, 0xFF1C, false, 0x02, 0x02}}));
    Bytes reply(64, 0);
    reply[0] = 4;
    reply[1] = 0x5A;
    uint32_t raw = 0;
    ASSERT_EQ(
        GetUsageValue(vendor, ReportKind::Input, 0xFF1C, 0x01, reply.data(), reply.size(), raw),
        HidStatus::Success);
    EXPECT_EQ(raw, 0x5Au);
}

TEST(HidDescriptorTest, WideValuesReadOnlyTheirOwnBits) {
    // After 3 bits of padding, so every field starts inside a byte: X of 64
    // bits, Y of 40 bits signed -1000..1000 scaled to -100..100, Z of 8 bits,
    // Rx of 96 bits.
    // clang-format off
    const Bytes descriptor = {
        0x05, 0x01, 0x09, 0x04, 0xA1, 0x01,                          //
        0x75, 0x03, 0x95, 0x01, 0x81, 0x03,                          // padding
        0x09, 0x30, 0x15, 0x00, 0x25, 0x7F, 0x75, 0x40, 0x81, 0x02,  // X: bits 3..66
        0x09, 0x31, 0x16, 0x18, 0xFC, 0x26, 0xE8, 0x03,              // Y: bits 67..106
        0x36, 0x9C, 0xFF, 0x46, 0x64, 0x00, 0x75, 0x28, 0x81, 0x02,  //
        0x09, 0x32, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x35, 0x00,        // Z: bits 107..114
        0x45, 0x00, 0x75, 0x08, 0x81, 0x02,                          //
        0x09, 0x33, 0x75, 0x60, 0x81, 0x02,                          // Rx: bits 115..210
        0xC0,
    };
    // clang-format on
    const HidDescriptor d = Parse(descriptor);
    ASSERT_EQ(d.collections.size(), 1u);
    const HidCollection& c = d.collections[0];
    ASSERT_EQ(c.inputReportByteLength, 1 + 27);

    struct Case {
        const char* name;
        uint64_t x;
        uint64_t y;  // low 40 bits
        HidStatus yStatus;
        int32_t yScaled;
    };
    // clang-format off
    const Case cases[] = {
        {"in range", 0xFEDCBA9876543210, 500, HidStatus::Success, 50},
        {"negative across the 32nd bit", 0x8000000000000001, 0xFFFFFFFE0C, HidStatus::Success,
         -50},
        // Both have low 32 bits of 0, inside the range; the bits above are not.
        {"2^35", 0, uint64_t{1} << 35, HidStatus::ValueOutOfRange, 0},
        {"-2^33", 0, (uint64_t{1} << 40) - (uint64_t{1} << 33), HidStatus::ValueOutOfRange, 0},
    };
    // clang-format on
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Bytes report(c.inputReportByteLength, 0);
        PutBits(report, 3, 64, k.x);
        PutBits(report, 67, 40, k.y);
        PutBits(report, 107, 8, 0xFF);
        PutBits(report, 115, 64, 0x00000000CAFEF00D);
        PutBits(report, 179, 32, 0xFFFFFFFF);  // Rx's upper bits, up to the last one

        uint32_t raw = 0;
        ASSERT_EQ(
            GetUsageValue(c, ReportKind::Input, 0x01, 0x30, report.data(), report.size(), raw),
            HidStatus::Success);
        EXPECT_EQ(raw, static_cast<uint32_t>(k.x));
        ASSERT_EQ(
            GetUsageValue(c, ReportKind::Input, 0x01, 0x31, report.data(), report.size(), raw),
            HidStatus::Success);
        EXPECT_EQ(raw, static_cast<uint32_t>(k.y));
        int32_t scaled = 0;
        ASSERT_EQ(GetScaledUsageValue(c, ReportKind::Input, 0x01, 0x31, report.data(),
                                      report.size(), scaled),
                  k.yStatus);
        if (k.yStatus == HidStatus::Success) {
            EXPECT_EQ(scaled, k.yScaled);
        }
        ASSERT_EQ(
            GetUsageValue(c, ReportKind::Input, 0x01, 0x32, report.data(), report.size(), raw),
            HidStatus::Success);
        EXPECT_EQ(raw, 0xFFu);
        ASSERT_EQ(
            GetUsageValue(c, ReportKind::Input, 0x01, 0x33, report.data(), report.size(), raw),
            HidStatus::Success);
        EXPECT_EQ(raw, 0xCAFEF00Du);
        // One byte short of Rx's last bit.
        EXPECT_EQ(
            GetUsageValue(c, ReportKind::Input, 0x01, 0x33, report.data(), report.size() - 1, raw),
            HidStatus::InvalidReportLength);
    }
}

}  // namespace
}  // namespace m640::hid
