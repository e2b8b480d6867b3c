// The page fillers: they turn the structures of the current image into the cell
// texts of the active page's lists, which they find by their position on the page.
// A filler never opens a file, never shows a message and never sorts. A null view
// leaves the page untouched.
#pragma once

#include <cstdint>
#include <string>

#include "ImageView.h"
#include "TabSheet.h"

void LoadImageDosHeader(const ImageView* view, TabSheet& page);
void LoadImageFileHeader(const ImageView* view, TabSheet& page);
void LoadImageOptionalHeader(const ImageView* view, TabSheet& page);
// The dump tool's page 2 of an image read in the PE32+ layout: IMAGE_OPTIONAL_HEADER64.
void LoadImageOptionalHeader64(const ImageView* view, TabSheet& page);
void LoadImageSectionHeaders(const ImageView* view, TabSheet& page);
void LoadImageDataDirectory(const ImageView* view, TabSheet& page);
void LoadImageImportDescriptors(const ImageView* view, TabSheet& page);
void LoadImageExportDirectory(const ImageView* view, TabSheet& page);

// The file header's Characteristics spelled out, each flag's text ending with a comma.
std::string FileCharacteristicsText(uint16_t characteristics);
