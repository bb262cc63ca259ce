// The frame's dialogs: the platform's Open dialog and the Enter URL dialog.
#pragma once

#include <windows.h>

enum {
    URL_EDIT_ID = 2048,
    URL_BUFFER_SIZE = 2048,        // text and terminator read from the URL edit
    OPEN_PATH_BUFFER_SIZE = 256,   // path and terminator from the Open dialog
};

// The URL the Enter URL dialog shows when it opens.
extern const char default_home_url[];

// The Enter URL dialog (dialog resource 2): OK sends FRAME_OPEN_URL with the
// edit's text to the frame that owns the dialog, then ends it.
INT_PTR CALLBACK enter_url_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// Runs the platform's Open dialog owned by the frame. True with the chosen
// path in path (OPEN_PATH_BUFFER_SIZE bytes); false when the user cancelled
// or the path does not fit (traced).
bool open_file_dialog(HWND frame, char *path);
