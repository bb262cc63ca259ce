// The frame window: one MDI frame with the File, Edit and Window menus and
// the MDI client that holds the document windows.
#pragma once

#include <windows.h>

enum {
    FRAME_OPEN_URL = WM_USER + 1,   // 1025: second parameter points to a URL text
    FRAME_OPEN_PATH = WM_USER + 2,  // second parameter points to a local file path
    FRAME_ARGUMENT_SIZE = 2048,     // the command-line argument and its terminator
    MDI_CLIENT_ID = 3244,
    FIRST_DOCUMENT_WINDOW_ID = 4097,
};

enum {
    COMMAND_TRACE_WINDOW = 1024,
    COMMAND_OPEN_FILE = 1025,
    COMMAND_OPEN_URL = 1026,
    COMMAND_ABOUT = 1027,
    COMMAND_CASCADE = 3072,
    COMMAND_TILE_HORIZONTALLY = 3073,
    COMMAND_TILE_VERTICALLY = 3074,
};

enum {
    STRING_PROGRAM_TITLE = 1,
    STRING_UNTITLED = 2,
    STRING_OPEN_TITLE = 3,
    STRING_TRACE_TITLE = 4,
};

enum {
    MENU_FRAME = 1,
    ICON_FRAME = 1,
    ICON_DOCUMENT = 2,
    DIALOG_ABOUT = 1,
    DIALOG_ENTER_URL = 2,
    ACCELERATORS_FRAME = 1,
};

extern const char FRAME_CLASS_NAME[];
extern const char CHILD_CLASS_NAME[];

// Registers the frame and document window classes: 0 on success, 1 when
// either fails (the second is not tried after a failure of the first).
int register_window_classes(HINSTANCE instance);

LRESULT CALLBACK frame_window_proc(HWND frame, UINT message, WPARAM wparam, LPARAM lparam);

// The menu, or submenu at any depth, that holds an item with the id; null
// when there is none. Items are searched from the last to the first.
HMENU find_menu_with_item(HMENU menu, UINT id);
