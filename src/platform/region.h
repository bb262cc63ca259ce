// The geometric vocabulary of everything that draws: regions (platform
// region objects), rectangles (left, top, right, bottom; right and bottom
// exclusive) and points. The rest of the system never calls the platform's
// region functions with raw combine modes; emptiness reads the same
// everywhere. Whoever creates a region deletes it with region_delete.
#pragma once

#include <windows.h>

typedef HRGN region;
typedef RECT rect;
typedef POINT point;

region region_new(const rect *bounds);
int region_delete(region target);
int region_offset(region target, int dx, int dy);
int region_set_rect(region target, const rect *bounds);
int region_copy(region destination, region source);
// The combining operations and region_box answer 0 only when the platform
// reports an empty result; a platform error counts as non-empty.
int region_and(region destination, region a, region b);
int region_diff(region destination, region a, region b);
int region_xor(region destination, region a, region b);
int region_box(region source, rect *box);
int region_contains(region source, point where);
// Even-odd fill.
region region_polygon(const point *points, int count);

// Regions made through region_new and region_polygon and not yet deleted
// through region_delete; lets tests prove that callers delete what they get.
long region_live_count(void);

void rect_set(rect *target, int left, int top, int right, int bottom);
void rect_offset(rect *target, int dx, int dy);
int rect_contains(const rect *bounds, point where);
int rect_intersect(rect *target, const rect *other);
int rect_inset(rect *target, int dx, int dy);
int rect_width(const rect *bounds);
int rect_height(const rect *bounds);
void point_set(point *target, int x, int y);
void point_offset(point *target, int dx, int dy);
