// The Open and Enter URL dialogs.
#include "shell/dialogs.h"

#include <cderr.h>
#include <commdlg.h>

#include "platform/trace.h"
#include "shell/frame.h"

// A page served over plain HTTP that is there for anyone to try.
const char default_home_url[] = "http://example.com/";

static const char open_filter[] = "*.HTM;*.HTML;*.GIF\0*.HTM;*.HTML;*.GIF\0";

INT_PTR CALLBACK enter_url_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: {
        HWND edit = GetDlgItem(dialog, URL_EDIT_ID);
        // Typing stops where the buffer that OK reads into ends.
        SendMessageA(edit, EM_LIMITTEXT, URL_BUFFER_SIZE - 1, 0);
        SetWindowTextA(edit, default_home_url);
        // Answering 0 leaves the focus to us: the URL is ready to be typed over.
        SetFocus(edit);
        SendMessageA(edit, EM_SETSEL, 0, -1);
        break;
    }
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK) {
            char url[URL_BUFFER_SIZE];
            // Text longer than the buffer (pasted or set from outside) is cut.
            GetDlgItemTextA(dialog, URL_EDIT_ID, url, sizeof url);
            // Sent, not posted: the window and its load exist before the dialog ends.
            SendMessageA(GetParent(dialog), FRAME_OPEN_URL, 0, reinterpret_cast<LPARAM>(url));
            EndDialog(dialog, IDOK);
        } else if (LOWORD(wparam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
        }
        break;
    }
    return 0;
}

bool open_file_dialog(HWND frame, char *path)
{
    char title[256];
    LoadStringA(GetModuleHandleA(nullptr), STRING_OPEN_TITLE, title, sizeof title);
    path[0] = 0;
    OPENFILENAMEA dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = frame;
    dialog.lpstrFilter = open_filter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path;
    dialog.nMaxFile = OPEN_PATH_BUFFER_SIZE;
    dialog.lpstrTitle = title;
    dialog.Flags = OFN_LONGNAMES | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    if (GetOpenFileNameA(&dialog)) {
        path[OPEN_PATH_BUFFER_SIZE - 1] = 0;
        return true;
    }
    // A path that does not fit is refused whole: a cut one names another file.
    if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL)
        trace_printf("open: the path is longer than %d bytes, not opened\n", OPEN_PATH_BUFFER_SIZE - 1);
    path[0] = 0;
    return false;
}
