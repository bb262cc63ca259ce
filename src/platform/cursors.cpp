/*
 * Each null instance argument asks for a system cursor rather than a program resource. Until
 * cursors_load runs, the handles are null, being zero-initialised globals.
 */
#include "platform/cursors.h"

HCURSOR cursor_wait;
HCURSOR cursor_size_ns;
HCURSOR cursor_size_we;
HCURSOR cursor_arrow;
HCURSOR cursor_ibeam;
HCURSOR cursor_no;

void cursors_load(void)
{
    cursor_wait = LoadCursorA(nullptr, IDC_WAIT);
    cursor_size_ns = LoadCursorA(nullptr, IDC_SIZENS);
    cursor_size_we = LoadCursorA(nullptr, IDC_SIZEWE);
    cursor_arrow = LoadCursorA(nullptr, IDC_ARROW);
    cursor_ibeam = LoadCursorA(nullptr, IDC_IBEAM);
    cursor_no = LoadCursorA(nullptr, IDC_NO);
}
