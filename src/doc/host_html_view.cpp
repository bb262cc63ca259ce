// Native builds have no view toolkit: an HTML parser made there gets no
// view, so its document is parsed and stored but never shown or dumped.
#include "view/html_view.h"

mem_handle html_view_create(mem_handle, mem_handle)
{
    return nullptr;
}
