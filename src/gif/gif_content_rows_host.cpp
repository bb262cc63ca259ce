// Native builds make no views, so a content record never has one whose
// rows it would invalidate.
#include "gif/gif_content.h"

void gif_content_invalidate_row(view, uint16_t)
{
}
