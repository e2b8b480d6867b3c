// Placement of controls inside their parent: bounds, anchors, and the shares of
// automatically sized columns. Pure functions, so they are tested alone.
#pragma once

#include <vector>

enum Anchor : unsigned {
    akLeft = 1u << 0,
    akTop = 1u << 1,
    akRight = 1u << 2,
    akBottom = 1u << 3,
};
using Anchors = unsigned;
constexpr Anchors kAllAnchors = akLeft | akTop | akRight | akBottom;

struct Bounds {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Bounds&, const Bounds&) = default;
};

struct Extent {
    int width = 0;
    int height = 0;
    friend bool operator==(const Extent&, const Extent&) = default;
};

// The bounds of a control after its parent changed from one extent to another.
// An anchored edge keeps its distance from the parent's same edge; a side whose
// opposite edge is anchored moves with it; with neither anchor on an axis the
// control keeps its size there and stays centred as the old framework does.
Bounds ApplyAnchors(const Bounds& control, Anchors anchors, const Extent& before, const Extent& after);

// The widths of a list's columns for a client width: a fixed column keeps its own
// width (fixedWidth >= 0); the automatically sized ones (fixedWidth < 0) share what
// the fixed ones leave, each the integer quotient, the first of them also the
// remainder. A share is never negative.
std::vector<int> AutoColumnWidths(const std::vector<int>& fixedWidths, int clientWidth);
