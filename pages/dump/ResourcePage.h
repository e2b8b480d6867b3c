// The dump's page "resources": the resource tree, one row per data entry, with
// its type, name and language (each an id or a name), where its data lies and
// its size and code page. The tree has three levels; a directory met again on
// its own path, or one below the third level, ends that branch with a warning,
// so that no walk loops.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "DumpPage.h"

extern const DumpPageRow kResourcePage;

// One level's key of an entry: an id, or a name of length UTF-16 units at offset
// in the file (its units may run past the file's end; a reader reads what lies
// inside).
struct ResourceKeyAt {
    bool named = false;
    uint32_t id = 0;
    uint64_t offset = 0;
    uint32_t length = 0;
};

// A data entry of the tree, with the keys of the levels above it (a data entry
// met above the third level lacks the lower ones).
struct ResourceLeafAt {
    std::optional<ResourceKeyAt> keys[3]; // type, name, language
    uint32_t offsetToData = 0;            // an RVA
    uint32_t size = 0;
    uint32_t codePage = 0;
};

// Calls visit for each data entry of the view's resource tree in file order,
// at most RowLimitOf(view) of them, until visit returns false. What is
// malformed goes to warnings.
void WalkResources(const ImageView* view, const std::function<bool(const ResourceLeafAt&)>& visit,
                   PageWarnings& warnings);

// The standard name of a resource type id ("RT_VERSION" for 16), or null.
const char* ResourceTypeName(uint32_t id);
