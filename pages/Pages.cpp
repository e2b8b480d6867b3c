#include "Pages.h"

#include "Create.h"
#include "PageFillers.h"

const std::array<PageRow, 7> kPageTable = {{
    {"IMAGE_DOS_HEADER", CreateListViewForImageDosHeader, LoadImageDosHeader},
    {"IMAGE_FILE_HEADER", CreateListViewForImageFileHeader, LoadImageFileHeader},
    {"IMAGE_OPTIONAL_HEADER", CreateListViewForImageOptionalHeader, LoadImageOptionalHeader},
    {"IMAGE_SECTION_HEADER", CreateListViewForImageSectionHeader, LoadImageSectionHeaders},
    {"IMAGE_DATA_DIRECTORY", CreateListViewForImageDataDirectory, LoadImageDataDirectory},
    {"IMAGE_IMPORT_DESCRIPTOR", CreateListViewForImageImportDescriptor, LoadImageImportDescriptors},
    {"IMAGE_EXPORT_DIRECTORY", CreateListViewForImageExportDirectory, LoadImageExportDirectory},
}};
