/*
 * Maps HTML and GIF content to the functions creating their consumers; main runs it before the
 * frame exists.
 */
#include "shell/program_consumers.h"

#include "doc/consumers.h"
#include "view/gif_view.h"
#include "view/html_view.h"

void program_register_consumers(void)
{
    doc_register_consumer(CONTENT_TEXT_HTML, html_view_consumer_create);
    doc_register_consumer(CONTENT_IMAGE_GIF, gif_view_consumer_create);
}
