#include "Pages.h"

#include "Create.h"
#include "PageFillers.h"
#include "TextForm.h"

const std::array<PageRow, 7> kPageTable = {{
    {"dos", "IMAGE_DOS_HEADER", CreateListViewForImageDosHeader, LoadImageDosHeader},
    {"file", "IMAGE_FILE_HEADER", CreateListViewForImageFileHeader, LoadImageFileHeader},
    {"optional", "IMAGE_OPTIONAL_HEADER", CreateListViewForImageOptionalHeader, LoadImageOptionalHeader},
    {"sections", "IMAGE_SECTION_HEADER", CreateListViewForImageSectionHeader, LoadImageSectionHeaders},
    {"directories", "IMAGE_DATA_DIRECTORY", CreateListViewForImageDataDirectory, LoadImageDataDirectory},
    {"imports", "IMAGE_IMPORT_DESCRIPTOR", CreateListViewForImageImportDescriptor, LoadImageImportDescriptors},
    {"exports", "IMAGE_EXPORT_DIRECTORY", CreateListViewForImageExportDirectory, LoadImageExportDirectory},
}};

std::unique_ptr<TabSheet> BuildFilledPage(const ImageView& view, int kind) {
    if (kind < 0 || size_t(kind) >= kPageTable.size())
        return nullptr;
    const PageRow& row = kPageTable[size_t(kind)];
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
