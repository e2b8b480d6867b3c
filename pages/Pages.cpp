#include "Pages.h"

#include "Create.h"
#include "PageFillers.h"
#include "TextForm.h"

const std::array<PageRow, 7> kPageTable = {{
    {"IMAGE_DOS_HEADER", CreateListViewForImageDosHeader, LoadImageDosHeader},
    {"IMAGE_FILE_HEADER", CreateListViewForImageFileHeader, LoadImageFileHeader},
    {"IMAGE_OPTIONAL_HEADER", CreateListViewForImageOptionalHeader, LoadImageOptionalHeader},
    {"IMAGE_SECTION_HEADER", CreateListViewForImageSectionHeader, LoadImageSectionHeaders},
    {"IMAGE_DATA_DIRECTORY", CreateListViewForImageDataDirectory, LoadImageDataDirectory},
    {"IMAGE_IMPORT_DESCRIPTOR", CreateListViewForImageImportDescriptor, LoadImageImportDescriptors},
    {"IMAGE_EXPORT_DIRECTORY", CreateListViewForImageExportDirectory, LoadImageExportDirectory},
}};

const PageRow kOptionalHeader64Page = {"IMAGE_OPTIONAL_HEADER64", CreateListViewForImageOptionalHeader64,
                                       LoadImageOptionalHeader64};

const PageRow& PageRowFor(const ImageView& view, size_t kind) {
    if (kind == kOptionalHeaderPage && view.layout == ImageLayout::Pe32Plus)
        return kOptionalHeader64Page;
    return kPageTable[kind];
}

std::unique_ptr<TabSheet> BuildFilledPage(const ImageView& view, int kind) {
    if (kind < 0 || size_t(kind) >= kPageTable.size())
        return nullptr;
    const PageRow& row = PageRowFor(view, size_t(kind));
    auto sheet = std::make_unique<TabSheet>(row.caption);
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
