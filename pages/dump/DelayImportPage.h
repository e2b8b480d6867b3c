// The dump's page "delay_imports": the delay-load descriptors, every field as it
// lies in the file, and the functions their name tables import, by name (with
// the hint) or by ordinal. A descriptor whose Attributes lack bit 0 (dlattrRva)
// in a PE32 image is of the old form that Visual C++ 6 wrote, whose fields are
// virtual addresses: it is read through ImageBase.
#pragma once

#include "DumpPage.h"

extern const DumpPageRow kDelayImportPage;
