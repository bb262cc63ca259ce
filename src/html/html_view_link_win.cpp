// The parser's html_view in Windows builds, where views exist.
#include "html/html_internal.h"

#include "doc/document.h"
#include "view/html_view.h"
#include "view/view.h"

mem_handle html_parser_make_view(mem_handle document, mem_handle parser)
{
    return html_view_create(doc_record(document)->view, parser);
}

void html_parser_drop_view(mem_handle view)
{
    view_release(view);
}
