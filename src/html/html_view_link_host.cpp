// Native builds draw nothing and make no views: a parser never holds one.
#include "html/html_internal.h"

mem_handle html_parser_make_view(mem_handle, mem_handle)
{
    return nullptr;
}

void html_parser_drop_view(mem_handle)
{
}
