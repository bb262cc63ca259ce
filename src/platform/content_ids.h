// Content type and character set ids shared by the HTTP headers, documents,
// file sniffing and the HTML parser. The numbers are stored in records and
// compared across subsystems, so they never change.
#pragma once

enum {
    CONTENT_NONE = 0,
    CONTENT_TEXT_PLAIN = 1,
    CONTENT_TEXT_HTML = 2,
    CONTENT_IMAGE_GIF = 3,
    CONTENT_KIND_COUNT = 4,  // one past the highest content id
};

enum {
    CHARSET_NONE = 0,
    CHARSET_UTF8 = 1,
    CHARSET_ISO_8859_1 = 2,
    CHARSET_MAC_ROMAN = 3,
};
