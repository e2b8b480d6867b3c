// The dump's page "version": the first version resource of the tree (type
// RT_VERSION): its fixed file info, with the file and product versions as
// a.b.c.d, and the strings of each of its string tables, by the table's language
// and code page ("040904B0").
#pragma once

#include <array>

#include "DumpPage.h"

extern const DumpPageRow kVersionPage;

// The rows of the list "fixed", in order: each row's ASCII name and caption. The
// first thirteen are VS_FIXEDFILEINFO's fields; the last two the versions they hold.
inline constexpr std::array<const char*, 15> kVersionFieldNames = {
    "dwSignature",        "dwStrucVersion",  "dwFileVersionMS", "dwFileVersionLS", "dwProductVersionMS",
    "dwProductVersionLS", "dwFileFlagsMask", "dwFileFlags",     "dwFileOS",        "dwFileType",
    "dwFileSubtype",      "dwFileDateMS",    "dwFileDateLS",    "FileVersion",     "ProductVersion",
};
