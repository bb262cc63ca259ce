// The Open and Enter URL dialogs.
#include "shell/dialogs.h"

#include <cderr.h>
#include <commdlg.h>

#include "platform/trace.h"
#include "shell/frame.h"

// A page served over plain HTTP that is there for anyone to try.
const char default_home_url[] = "http://example.com/";

static const char open_filter[] = "*.HTM;*.HTML;*.GIF\0*.HTM;*.HTML;*.GIF\0";

// The common dialog library, loaded when the Open dialog is first asked
// for: linked in, it would be loaded and initialised at start-up together
// with the shell and control libraries it needs, which the start-up then
// waits for (about 10 ms of a 160 ms start under Wine). It stays loaded
// until the program ends.
struct common_dialogs {
    BOOL(WINAPI *get_open_file_name)(LPOPENFILENAMEA);
    DWORD(WINAPI *extended_error)(void);
};

template <typename procedure> static void find_procedure(HMODULE library, const char *name, procedure *found)
{
    *found = reinterpret_cast<procedure>(reinterpret_cast<void (*)(void)>(GetProcAddress(library, name)));
}

// The library's procedures, or null ones when it cannot be loaded.
static const common_dialogs *load_common_dialogs(void)
{
    static common_dialogs procedures = {};
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (HMODULE library = LoadLibraryA("comdlg32.dll")) {
            find_procedure(library, "GetOpenFileNameA", &procedures.get_open_file_name);
            find_procedure(library, "CommDlgExtendedError", &procedures.extended_error);
        }
    }
    return &procedures;
}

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
    const common_dialogs *dialogs = load_common_dialogs();
    if (!dialogs->get_open_file_name || !dialogs->extended_error) {
        trace_printf("open: the common dialog library is missing\n");
        return false;
    }
    if (dialogs->get_open_file_name(&dialog)) {
        path[OPEN_PATH_BUFFER_SIZE - 1] = 0;
        return true;
    }
    // A path that does not fit is refused whole: a cut one names another file.
    if (dialogs->extended_error() == FNERR_BUFFERTOOSMALL)
        trace_printf("open: the path is longer than %d bytes, not opened\n", OPEN_PATH_BUFFER_SIZE - 1);
    path[0] = 0;
    return false;
}
