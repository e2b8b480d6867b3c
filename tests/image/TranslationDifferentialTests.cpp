// RvaToFilePointer against a plain reading of the translation rule, over random
// section tables. Above 32 usable sections the translation answers from a sorted
// index; this test is what keeps that index equal to the rule. The spans a
// translator keeps between RVAs are held to the same rule, at their edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "HeldImage.h"
#include "qorPE.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kNt = 0x40;

// The rule as written, without any index: among the section headers that lie
// wholly inside the view, the last one in table order whose VirtualAddress is
// not above the RVA decides; the offset is computed in 32 bits and must land
// inside the view.
const uint8_t* ReferenceTranslate(const uint8_t* base, uint64_t size, uint32_t rva) {
    if (rva == 0 || size < kNt + 120)
        return nullptr;
    uint16_t count;
    uint32_t entries;
    std::memcpy(&count, base + kNt + 6, 2);
    std::memcpy(&entries, base + kNt + 24 + 92, 4);
    const uint32_t table = kNt + 120 + 8 * entries;
    for (int i = int(count) - 1; i >= 0; --i) {
        const uint64_t at = uint64_t(table) + 40 * uint64_t(i);
        if (at + 40 > size)
            continue;
        uint32_t va = 0;
        uint32_t raw = 0;
        std::memcpy(&va, base + at + 12, 4);
        std::memcpy(&raw, base + at + 20, 4);
        if (va <= rva) {
            const uint32_t offset = rva - va + raw;
            return offset < size ? base + offset : nullptr;
        }
    }
    return nullptr;
}

struct Table {
    Bytes bytes;
    uint64_t viewSize;
    std::vector<uint32_t> rvas;
    uint32_t usable; // headers wholly inside the view and within NumberOfSections
};

Table RandomTable(std::mt19937& random) {
    auto below = [&](uint32_t n) { return uint32_t(random() % n); };
    Table t;
    // Sizes cluster around the index threshold now and then.
    const uint32_t count = below(4) == 0 ? 28 + below(10) : below(301);
    // Usually 16 directory entries; sometimes fewer, which moves the table.
    const uint32_t entries = below(4) == 0 ? below(17) : 16;
    const uint32_t table = kNt + 120 + 8 * entries;
    const uint32_t tableEnd = table + 40 * count;
    t.bytes.assign(tableEnd + below(0x3000), 0);
    PutLE<uint16_t>(t.bytes, 0, IMAGE_DOS_SIGNATURE);
    PutLE<uint32_t>(t.bytes, 60, kNt);
    PutLE<uint32_t>(t.bytes, kNt, IMAGE_NT_SIGNATURE);
    PutLE<uint16_t>(t.bytes, kNt + 6, uint16_t(count));
    PutLE<uint32_t>(t.bytes, kNt + 24 + 92, entries);

    // A few VirtualAddresses shared by many sections, so that ties are common,
    // plus the extremes.
    std::vector<uint32_t> pool = {0, 1, 0x1000, 0xFFFFFFFF};
    for (uint32_t i = 0, n = 1 + below(std::max<uint32_t>(1, count / 4)); i < n; ++i)
        pool.push_back(below(3) == 0 ? uint32_t(random()) : 0x1000 * below(64) + below(3) * 0x10);
    std::vector<uint32_t> addresses;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t va = below(3) == 0 ? uint32_t(random()) : pool[below(uint32_t(pool.size()))];
        // Mostly small raw pointers, so that many results land inside the view.
        const uint32_t raw = below(5) == 0 ? uint32_t(random()) : below(uint32_t(t.bytes.size()) + 0x100);
        const uint32_t at = table + 40 * i;
        PutLE<uint32_t>(t.bytes, at + 8, below(0x2000)); // VirtualSize: never consulted
        PutLE<uint32_t>(t.bytes, at + 12, va);
        PutLE<uint32_t>(t.bytes, at + 20, raw);
        addresses.push_back(va);
    }

    // Half of the views end inside the table, often in the middle of a header.
    if (count != 0 && below(2) == 0) {
        t.viewSize = table + 40 * below(count) + below(40);
        t.usable = uint32_t((t.viewSize - table) / 40);
    } else {
        t.viewSize = t.bytes.size();
        t.usable = count;
    }

    t.rvas = {0, 1, 0xFFFFFFFF, 0xFFFFFFFE, 0x1000};
    for (const uint32_t va : addresses) {
        for (const uint32_t rva : {va - 1, va, va + 1})
            t.rvas.push_back(rva);
        if (below(4) == 0)
            t.rvas.push_back(va + below(0x4000));
    }
    for (int i = 0; i < 32; ++i)
        t.rvas.push_back(below(2) == 0 ? uint32_t(random()) : below(0x40000));
    return t;
}

TEST(RvaToFilePointer, MatchesTheLinearRuleOnRandomTables) {
    std::mt19937 random(20240611);
    int indexed = 0;
    int scanned = 0;
    int cut = 0;
    for (int trial = 0; trial < 600; ++trial) {
        const Table t = RandomTable(random);
        SCOPED_TRACE("trial " + std::to_string(trial) + ", " + std::to_string(t.usable) + " usable sections");
        (t.usable > 32 ? indexed : scanned)++;
        cut += t.viewSize < t.bytes.size();
        const HeldImage image(t.bytes, t.viewSize);
        // The same view answers every RVA, so an index built by the first call is
        // the one the later calls use.
        for (const uint32_t rva : t.rvas) {
            const uint8_t* expected = ReferenceTranslate(image.base(), t.viewSize, rva);
            const uint8_t* actual = RvaToFilePointer(image.view(), rva);
            if (actual != expected) {
                ADD_FAILURE() << "rva 0x" << std::hex << rva << ": got offset "
                              << (actual ? std::to_string(actual - image.base()) : "null") << ", want "
                              << (expected ? std::to_string(expected - image.base()) : "null");
                break;
            }
            if (actual != nullptr)
                ReadWhole(actual, 1);
        }
    }
    // Both ways of answering, and views that cut the table, really occurred.
    EXPECT_GT(indexed, 100);
    EXPECT_GT(scanned, 100);
    EXPECT_GT(cut, 100);
}

// The span of every RVA holds it, and its first and last RVA translate as the rule
// says through the span's delta; a translator given the RVAs in ascending order
// (neighbours share a span) and in random order answers as the rule does.
TEST(RvaTranslator, MatchesTheRuleOnRandomTables) {
    std::mt19937 random(20270104);
    int mapped = 0;
    int unmapped = 0;
    int kept = 0;
    for (int trial = 0; trial < 400; ++trial) {
        Table t = RandomTable(random);
        SCOPED_TRACE("trial " + std::to_string(trial) + ", " + std::to_string(t.usable) + " usable sections");
        const HeldImage image(t.bytes, t.viewSize);
        const auto throughSpan = [&](const RvaSpan& span, uint32_t rva) -> const uint8_t* {
            const uint32_t offset = rva + span.delta;
            return span.mapped && rva != 0 && offset < t.viewSize ? image.base() + offset : nullptr;
        };
        for (const uint32_t rva : t.rvas) {
            const RvaSpan span = RvaSpanOf(image.view(), rva);
            ASSERT_TRUE(span.first <= rva && rva < span.end) << std::hex << "rva 0x" << rva;
            (span.mapped ? mapped : unmapped)++;
            for (const uint32_t edge : {span.first, uint32_t(span.end - 1)})
                ASSERT_EQ(throughSpan(span, edge), ReferenceTranslate(image.base(), t.viewSize, edge))
                    << std::hex << "rva 0x" << rva << ", span edge 0x" << edge;
        }
        std::vector<uint32_t> ascending = t.rvas;
        std::sort(ascending.begin(), ascending.end());
        for (const std::vector<uint32_t>* order : {&ascending, &t.rvas}) {
            RvaTranslator translate(image.view());
            uint32_t last = 0;
            for (const uint32_t rva : *order) {
                ASSERT_EQ(translate.PointerAt(rva), ReferenceTranslate(image.base(), t.viewSize, rva))
                    << std::hex << "rva 0x" << rva;
                const RvaSpan previous = RvaSpanOf(image.view(), last);
                kept += rva != last && previous.first <= rva && rva < previous.end;
                last = rva;
            }
        }
    }
    EXPECT_GT(mapped, 1000);
    EXPECT_GT(unmapped, 100);
    // RVAs answered from a span kept from the one before really occurred.
    EXPECT_GT(kept, 1000);
}

} // namespace
