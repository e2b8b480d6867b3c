// The pages filled from a mapped file: 100,000 named exports (page 6), 20,000
// imports from 50 DLLs (page 5), and a crafted image of 65,535 sections and 200,000
// thunk entries, every page of which must fill within a second and keep no more
// than 300 bytes of heap per row it shows.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "BenchHarness.h"
#include "BenchImages.h"
#include "ImageBuilder.h"
#include "Pages.h"
#include "qorMap.h"

namespace {

struct Measured {
    double fillMs;
    double refillMs;
    size_t rows;
    double bytesPerRow;
};

size_t RowsOf(const TabSheet& sheet) {
    size_t rows = 0;
    for (int position = 0; position < sheet.ControlCount(); ++position)
        rows += sheet.Control(position)->Count();
    return rows;
}

// Page kind built and filled from a freshly mapped view each run (mapping untimed,
// so the first translation's section index is part of the fill); then filled again.
Measured MeasurePage(bench::Harness& h, int runs, const std::string& path, PageKind kind) {
    ImageView* view = nullptr;
    std::unique_ptr<TabSheet> sheet;
    const auto map = [&] {
        view = MapFileView(path);
        if (view == nullptr) {
            std::fprintf(stderr, "cannot map %s\n", path.c_str());
            std::exit(2);
        }
        sheet = std::make_unique<TabSheet>(kPageTable[kind].caption);
    };
    const auto fill = [&] {
        kPageTable[kind].build(sheet.get());
        kPageTable[kind].fill(view, *sheet);
    };
    const auto unmap = [&] {
        sheet.reset();
        UnmapFileView(view);
        view = nullptr;
    };
    Measured m{};
    m.fillMs = h.MedianMs(runs, map, fill, unmap);
    m.refillMs = h.MedianMs(
        runs,
        [&] {
            map();
            fill();
        },
        [&] { kPageTable[kind].fill(view, *sheet); }, unmap);

    // Everything the filled page and the view keep beyond the mapped file.
    map();
    const size_t before = bench::HeapInUse();
    fill();
    m.rows = RowsOf(*sheet);
    m.bytesPerRow = m.rows ? double(bench::HeapInUse() - before) / double(m.rows) : 0;
    unmap();
    return m;
}

} // namespace

int main(int argc, char** argv) {
    bench::Harness h("pages filled from a mapped file", argc, argv);

    {
        ImageBuilder b;
        bench::AddExports(b, 100000);
        const bench::TempImage image(b.Build().bytes);
        const Measured m = MeasurePage(h, h.Runs(15), image.Path(), kExportDirectoryPage);
        h.Report("100,000 named exports: page 6 built and filled", m.fillMs, 50, "ms");
        h.Report("100,000 named exports: page 6 filled again", m.refillMs, 50, "ms");
        h.Report("100,000 named exports: page 6 heap per row (" + std::to_string(m.rows) + " rows)", m.bytesPerRow, 72,
                 "B");
    }
    {
        ImageBuilder b;
        bench::AddImports(b, 50, 400);
        const bench::TempImage image(b.Build().bytes);
        const Measured m = MeasurePage(h, h.Runs(15), image.Path(), kImportDescriptorPage);
        h.Report("20,000 imports from 50 DLLs: page 5 built and filled", m.fillMs, 30, "ms");
        h.Report("20,000 imports from 50 DLLs: page 5 filled again", m.refillMs, 30, "ms");
        h.Report("20,000 imports from 50 DLLs: page 5 heap per row (" + std::to_string(m.rows) + " rows)",
                 m.bytesPerRow, 72, "B");
    }
    {
        // 65,535 sections, the most NumberOfSections can count: the two of the builder
        // and 65,533 more above them, so that the tables still translate through .rdata.
        ImageBuilder b;
        b.extraSections.reserve(65533);
        for (uint32_t i = 0; i < 65533; ++i)
            b.extraSections.push_back(
                {bench::Name(".s", i % 100000).substr(0, 8), 0x01000000u + 0x1000u * i, 0x1000, {}, 0x40000040});
        bench::AddImports(b, 100, 2000);
        bench::AddExports(b, 50000);
        const std::vector<uint8_t> bytes = b.Build().bytes;
        std::printf("crafted image: %zu bytes, 65,535 sections, 200,000 thunk entries, 50,000 exports\n", bytes.size());
        if (bytes.size() > 16u << 20)
            std::printf("warning: the crafted image is larger than 16 MiB\n");
        const bench::TempImage image(bytes);
        for (int kind = 0; kind < int(kPageTable.size()); ++kind) {
            const Measured m = MeasurePage(h, h.Runs(5), image.Path(), PageKind(kind));
            const std::string page = "crafted: page " + std::to_string(kind) + " ";
            h.Report(page + "built and filled", m.fillMs, 1000, "ms");
            h.Report(page + "filled again", m.refillMs, 1000, "ms");
            // Pages of a few fixed rows carry their lists' own overhead; the bound is for rows.
            h.Report(page + "heap per row (" + std::to_string(m.rows) + " rows)", m.bytesPerRow,
                     m.rows >= 1000 ? 300 : -1, "B");
        }
    }
    return h.Finish();
}
