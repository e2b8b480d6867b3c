// Every page filled from each hostile image, mapped from a file as the window
// maps it: the time to build and fill all seven pages (median of several runs),
// and the memory that costs, against the bounds of one second and 300 bytes per
// row shown plus the file. Memory is measured twice: the heap the filled pages
// keep, and the peak resident size a fresh process reaches while filling (its
// ru_maxrss, less what it had before the fill; the file's pages count in it). The
// peak is bounded as growth per row from the same image made small to the full
// image, so that what any first fill costs once (code and tables paged in, the
// allocator's start) is not counted as rows; the whole peak is shown beside it.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchHarness.h"
#include "HostileImages.h"
#include "Pages.h"
#include "qorMap.h"

namespace {

using Pages = std::vector<std::unique_ptr<TabSheet>>;

// Builds and fills the seven pages from the view, as activating each in turn does.
Pages FillEveryPage(const ImageView* view) {
    Pages pages;
    for (const PageRow& row : kPageTable) {
        pages.push_back(std::make_unique<TabSheet>(row.caption));
        row.build(pages.back().get());
        row.fill(view, *pages.back());
    }
    return pages;
}

size_t RowsOf(const Pages& pages) {
    size_t rows = 0;
    for (const auto& page : pages) {
        for (int position = 0; position < page->ControlCount(); ++position)
            rows += page->Control(position)->Count();
    }
    return rows;
}

ImageView* MapOrDie(const std::string& path) {
    ImageView* view = MapFileView(path);
    if (view == nullptr) {
        std::fprintf(stderr, "cannot map %s\n", path.c_str());
        std::exit(2);
    }
    return view;
}

long MaxRssKiB() {
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The peak resident growth of one fill, in bytes: this program run again as a
// fresh process ("--peak FILE"), so that nothing measured before leaves a
// high-water mark behind.
double PeakGrowth(const std::string& path) {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return -1;
    self[length] = 0;
    std::string command = "'";
    command.append(self).append("' --peak '").append(path).append("'");
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr)
        return -1;
    double growth = -1;
    if (std::fscanf(child, "%lf", &growth) != 1)
        growth = -1;
    return pclose(child) == 0 ? growth : -1;
}

int PrintPeakGrowth(const char* path) {
    ImageView* view = MapOrDie(path);
    const long before = MaxRssKiB();
    const Pages pages = FillEveryPage(view);
    std::printf("%.0f\n", double(MaxRssKiB() - before) * 1024.0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--peak")
        return PrintPeakGrowth(argv[2]);
    bench::Harness h("hostile images: every page filled", argc, argv);
    const std::vector<hostile::Image> small = hostile::All(hostile::Scale::Small);
    const std::vector<hostile::Image> full = hostile::All(hostile::Scale::Full);
    for (size_t kind = 0; kind < full.size(); ++kind) {
        const hostile::Image& image = full[kind];
        const bench::TempImage file(image.bytes);
        const double fileBytes = double(image.bytes.size());
        ImageView* view = nullptr;
        Pages pages;
        const double ms = h.MedianMs(
            h.Runs(5), [&] { view = MapOrDie(file.Path()); }, [&] { pages = FillEveryPage(view); },
            [&] {
                pages.clear();
                UnmapFileView(view);
            });

        view = MapOrDie(file.Path());
        const size_t before = bench::HeapInUse();
        pages = FillEveryPage(view);
        const size_t rows = RowsOf(pages);
        const double heap = double(bench::HeapInUse() - before);
        pages.clear();
        UnmapFileView(view);
        const double peak = PeakGrowth(file.Path());
        // The same image made small: what a first fill costs whatever the image (the
        // code and tables it brings in, the allocator's own start), to tell apart
        // from what grows with the rows.
        const bench::TempImage smallFile(small[kind].bytes);
        view = MapOrDie(smallFile.Path());
        pages = FillEveryPage(view);
        const size_t smallRows = RowsOf(pages);
        pages.clear();
        UnmapFileView(view);
        const double smallPeak = PeakGrowth(smallFile.Path());
        const double addedFile = fileBytes - double(small[kind].bytes.size());

        const std::string name =
            image.name + " (" + std::to_string(image.bytes.size() >> 10) + " KiB, " + std::to_string(rows) + " rows): ";
        h.Report(name + "every page filled", ms, 1000, "ms");
        // The bound is for rows: a page of a few fixed rows carries its lists' own
        // overhead, shown for information.
        const double perRowBound = rows >= 1000 ? 300 : -1;
        // Memory may spend the file's size once besides the rows (a name's text, the
        // file's pages in the resident size).
        h.Report(name + "heap kept per row beyond the file", (heap - fileBytes) / double(rows), perRowBound, "B");
        h.Report(name + "peak growth per row beyond the file", (peak - fileBytes) / double(rows), -1, "B");
        if (rows > smallRows)
            h.Report(name + "peak growth per row added beyond the file, over the small image",
                     (peak - smallPeak - addedFile) / double(rows - smallRows), perRowBound, "B");
    }
    return h.Finish();
}
