#include "Geometry.h"

#include <algorithm>
#include <cstddef>

namespace {

// One axis: position and length of the control, the parent's old and new length.
void Follow(int& position, int& length, bool nearAnchored, bool farAnchored, int before, int after) {
    const int delta = after - before;
    if (nearAnchored && farAnchored) {
        length += delta;
    } else if (farAnchored) {
        position += delta;
    } else if (!nearAnchored) {
        // Neither edge anchored: keep the centre at the same relative place.
        position += delta / 2;
    }
}

} // namespace

Bounds ApplyAnchors(const Bounds& control, Anchors anchors, const Extent& before, const Extent& after) {
    Bounds result = control;
    Follow(result.left, result.width, anchors & akLeft, anchors & akRight, before.width, after.width);
    Follow(result.top, result.height, anchors & akTop, anchors & akBottom, before.height, after.height);
    return result;
}

std::vector<int> AutoColumnWidths(const std::vector<int>& fixedWidths, int clientWidth) {
    int left = clientWidth;
    int automatic = 0;
    for (const int width : fixedWidths) {
        if (width >= 0)
            left -= width;
        else
            ++automatic;
    }
    if (left < 0)
        left = 0;
    std::vector<int> widths(fixedWidths.size());
    bool first = true;
    for (std::size_t i = 0; i < fixedWidths.size(); ++i) {
        if (fixedWidths[i] >= 0) {
            widths[i] = fixedWidths[i];
        } else {
            // automatic counts this column, so it is at least one.
            widths[i] = left / std::max(automatic, 1) + (first ? left % std::max(automatic, 1) : 0);
            first = false;
        }
    }
    return widths;
}
