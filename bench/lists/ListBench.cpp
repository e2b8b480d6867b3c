// The report list at 100,000 items of three short texts: appending them, sorting
// them by a column through the column-click handler, the first paint of its view,
// and the heap the list keeps per item.
#include <QApplication>
#include <QPixmap>

#include <cstdint>
#include <memory>

#include "BenchHarness.h"
#include "Create.h"
#include "Formats.h"
#include "ReportList.h"
#include "ReportListView.h"

namespace {

constexpr int kItems = 100000;

// The three texts of item i: two hexadecimal values and a short name, in no order.
struct ItemTexts {
    uint32_t caption;
    uint32_t value;
    std::string name;
};

std::vector<ItemTexts> MakeTexts() {
    std::vector<ItemTexts> texts;
    texts.reserve(kItems);
    uint32_t state = 0x2545F491u;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
    for (int i = 0; i < kItems; ++i) {
        std::string name;
        const int length = 6 + int(next() % 9);
        for (int k = 0; k < length; ++k)
            name += kLetters[next() % (sizeof kLetters - 1)];
        texts.push_back({next(), next(), name});
    }
    return texts;
}

std::unique_ptr<ReportList> EmptyList() {
    auto list = std::make_unique<ReportList>();
    list->AddColumn("Ordinal", 80);
    list->AddColumn("Address", 120);
    list->AddColumn("Name");
    list->onColumnClick = ListViewColumnClick;
    return list;
}

// As a filler appends: the texts are made as the items are added, in one update.
void Append(ReportList& list, const std::vector<ItemTexts>& texts) {
    list.BeginUpdate();
    for (const ItemTexts& t : texts)
        list.AddItem(Hex8(t.caption), {Hex8(t.value), t.name});
    list.EndUpdate();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::Harness h("report list, 100,000 items of three short texts", argc, argv);
    const int runs = h.Runs(15);
    const std::vector<ItemTexts> texts = MakeTexts();

    std::unique_ptr<ReportList> list;
    const auto fresh = [&] { list = EmptyList(); };
    const auto filled = [&] {
        list = EmptyList();
        Append(*list, texts);
    };
    const auto drop = [&] { list.reset(); };

    h.Report("append 100,000 items (texts made while appending)",
             h.MedianMs(
                 runs, fresh, [&] { Append(*list, texts); }, drop),
             40, "ms");

    // The same with the texts made beforehand: the list's own share.
    std::vector<std::pair<std::string, std::vector<std::string>>> made;
    made.reserve(kItems);
    h.Report("append 100,000 items (texts made beforehand)",
             h.MedianMs(
                 runs,
                 [&] {
                     fresh();
                     made.clear();
                     for (const ItemTexts& t : texts)
                         made.push_back({Hex8(t.caption), {Hex8(t.value), t.name}});
                 },
                 [&] {
                     list->BeginUpdate();
                     for (const auto& [caption, subItems] : made)
                         list->AddItem(caption, subItems);
                     list->EndUpdate();
                 },
                 drop),
             -1, "ms");
    made.clear();
    made.shrink_to_fit();

    // Each sort starts from the items in their appended order, once ascending and once descending.
    for (const auto& [column, what] : {std::pair{2, "name"}, std::pair{1, "address"}}) {
        const int c = column;
        h.Report(std::string("sort 100,000 items by the ") + what + " column (ListViewColumnClick)",
                 h.MedianMs(
                     runs, filled, [&] { list->ColumnClick(c); }, drop),
                 60, "ms");
    }
    SortDescending = false;

    // Retained heap: everything the filled list holds, the list object included.
    {
        std::vector<double> perItem;
        for (int run = 0; run < 5; ++run) {
            const size_t before = bench::HeapInUse();
            filled();
            perItem.push_back(double(bench::HeapInUse() - before) / kItems);
            drop();
        }
        std::sort(perItem.begin(), perItem.end());
        h.Report("heap kept by the list per item", perItem[perItem.size() / 2], 300, "B");
        // After a sort and an identity look-up.
        const size_t before = bench::HeapInUse();
        filled();
        list->ColumnClick(2);
        list->RowOfId(0);
        h.Report("heap kept by the list per item after a sort", double(bench::HeapInUse() - before) / kItems, 300, "B");
        drop();
        SortDescending = false;
    }

    // The first paint: a view made for the filled list, shown, and painted once.
    std::unique_ptr<ReportListView> view;
    const auto showView = [&] {
        view = std::make_unique<ReportListView>(list.get());
        view->resize(994, 534);
        view->show();
    };
    const auto noView = [&] {
        view.reset();
        drop();
    };
    h.Report("first paint of a new view of the filled list",
             h.MedianMs(
                 runs, filled,
                 [&] {
                     showView();
                     const QPixmap painted = view->grab();
                     (void)painted;
                 },
                 noView),
             20, "ms");

    // A view already shown when the list is filled: the paint after the fill's one reset.
    h.Report("paint of a shown view after the list is filled",
             h.MedianMs(
                 runs,
                 [&] {
                     fresh();
                     showView();
                     (void)view->grab();
                     Append(*list, texts);
                 },
                 [&] {
                     const QPixmap painted = view->grab();
                     (void)painted;
                 },
                 noView),
             20, "ms");

    // A paint after a sort of the shown list.
    h.Report("paint of a shown view after a sort",
             h.MedianMs(
                 runs,
                 [&] {
                     filled();
                     showView();
                     (void)view->grab();
                     list->ColumnClick(2);
                 },
                 [&] {
                     const QPixmap painted = view->grab();
                     (void)painted;
                 },
                 noView),
             20, "ms");

    // A sort of the shown list with a row in sight selected, and the paint after it:
    // the selection and the current row follow their item, and the view follows it.
    h.Report("sort and paint of a shown view with a row selected",
             h.MedianMs(
                 runs,
                 [&] {
                     filled();
                     showView();
                     view->setCurrentIndex(view->model()->index(10, 0));
                     (void)view->grab();
                 },
                 [&] {
                     list->ColumnClick(2);
                     const QPixmap painted = view->grab();
                     (void)painted;
                 },
                 noView),
             80, "ms");
    SortDescending = false;

    // What a shown view keeps beside the list, per item.
    {
        filled();
        const size_t before = bench::HeapInUse();
        showView();
        (void)view->grab();
        h.Report("heap kept by a shown view per item (beside the list)", double(bench::HeapInUse() - before) / kItems,
                 -1, "B");
        noView();
    }
    return h.Finish();
}
