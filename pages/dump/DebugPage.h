// The debug page: the debug directory's entries, every field and the type by
// name, and the CodeView records they point at (RSDS and NB10) with their PDB paths.
#pragma once

#include "DumpPage.h"

bool CreateDebugPage(TabSheet* sheet);
void LoadDebugPage(const ImageView* view, TabSheet& page, PageWarnings& warnings);
