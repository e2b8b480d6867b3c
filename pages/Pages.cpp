/*
 * Ties each page index to its layout builder and filler, and turns a view into a filled sheet or
 * its text. BuildFilledPage checks the index, lets PageRowFor pick the row by the view's layout,
 * then builds before it fills; ImagePageAsText writes that sheet out. ListName works without a
 * view, from the constant tables.
 */
#include "Pages.h"

#include "Create.h"
#include "PageFillers.h"
#include "TextForm.h"

// Rows must keep the order of PageKind and of kListRoles, since the index is all that links them.
const std::array<PageRow, 7> kPageTable = {{
    {"dos", "IMAGE_DOS_HEADER", CreateListViewForImageDosHeader, LoadImageDosHeader},
    {"file", "IMAGE_FILE_HEADER", CreateListViewForImageFileHeader, LoadImageFileHeader},
    {"optional", "IMAGE_OPTIONAL_HEADER", CreateListViewForImageOptionalHeader, LoadImageOptionalHeader},
    {"sections", "IMAGE_SECTION_HEADER", CreateListViewForImageSectionHeader, LoadImageSectionHeaders},
    {"directories", "IMAGE_DATA_DIRECTORY", CreateListViewForImageDataDirectory, LoadImageDataDirectory},
    {"imports", "IMAGE_IMPORT_DESCRIPTOR", CreateListViewForImageImportDescriptor, LoadImageImportDescriptors},
    {"exports", "IMAGE_EXPORT_DIRECTORY", CreateListViewForImageExportDirectory, LoadImageExportDirectory},
}};

// Keeps the script name "optional", while caption, builder and filler change together so that the
// filler meets its own layout.
const PageRow kOptionalHeader64Page = {"optional", "IMAGE_OPTIONAL_HEADER64", CreateListViewForImageOptionalHeader64,
                                       LoadImageOptionalHeader64};

const PageRow& PageRowFor(const ImageView& view, size_t kind) {
    if (kind == kOptionalHeaderPage && view.layout == ImageLayout::Pe32Plus)
        return kOptionalHeader64Page;
    return kPageTable[kind];
}

namespace {

// What each page's lists hold, by their position on the page, in the window's
// language: the import page's lists are its descriptors, the two thunk tables and
// the functions imported by name; the export page's its directory and the named
// exports.
constexpr std::array<std::array<const char*, 4>, 7> kListRoles = {{
    {"字段列表"},
    {"字段列表"},
    {"字段列表"},
    {"节表"},
    {"数据目录列表"},
    {"引入文件列表", "OriginalFirstThunk 列表 (INT)", "FirstThunk 列表 (IAT)", "引入函数列表"},
    {"导出目录", "导出函数列表"},
}};
// ListName checks kind against kListRoles alone and then indexes kPageTable with it.
static_assert(kListRoles.size() == kPageTable.size());

} // namespace

std::string ListName(int kind, int position) {
    if (kind < 0 || size_t(kind) >= kListRoles.size() || position < 0 || size_t(position) >= kListRoles[0].size())
        return {};
    const char* role = kListRoles[size_t(kind)][size_t(position)];
    // Slots a page leaves out are null: (0, 1) passes the bounds check and ends here, while (5, 3)
    // gives "引入函数列表 - IMAGE_IMPORT_DESCRIPTOR".
    if (role == nullptr)
        return {};
    return std::string(role) + " - " + kPageTable[size_t(kind)].caption;
}

std::unique_ptr<TabSheet> BuildFilledPage(const ImageView& view, int kind) {
    if (kind < 0 || size_t(kind) >= kPageTable.size())
        return nullptr;
    const PageRow& row = PageRowFor(view, size_t(kind));
    auto sheet = std::make_unique<TabSheet>(row.caption, row.name);
    if (!row.build(sheet.get()))
        return nullptr;
    row.fill(&view, *sheet);
    return sheet;
}

std::string ImagePageAsText(std::string_view path, const ImageView& view, int kind) {
    const std::unique_ptr<TabSheet> sheet = BuildFilledPage(view, kind);
    if (sheet == nullptr)
        return {};
    std::string text;
    AppendFileLineText(text, path);
    AppendPageText(text, *sheet);
    return text;
}
