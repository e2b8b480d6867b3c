// The Rich header page: where the header lies, its XOR key, whether the key is the
// checksum recomputed from the DOS header and the entries, and the entries.
#pragma once

#include "DumpPage.h"

bool CreateRichPage(TabSheet* sheet);
void LoadRichPage(const ImageView* view, TabSheet& page, PageWarnings& warnings);
