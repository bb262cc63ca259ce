// Row invalidation of a GIF content record's view (Windows builds).
#include "gif/gif_content.h"

#include "platform/region.h"
#include "platform/view_messages.h"

void gif_content_invalidate_row(view target, uint16_t row)
{
    view_bounds bounds = {};
    view_send(target, vm_get_bounds, reinterpret_cast<intptr_t>(&bounds), 0);
    rect strip;
    // Row 5 spans 5 to 6 vertically, across the width the view has just reported.
    rect_set(&strip, 0, row, bounds.width, row + 1);
    region area = region_new(&strip);
    if (!area)
        return;
    view_send(target, vm_invalidate, reinterpret_cast<intptr_t>(area), 0);
    // The region is made afresh for each row, so it is freed here once the send returns.
    region_delete(area);
}
