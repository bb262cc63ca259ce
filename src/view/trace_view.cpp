// The trace view: writes each trace text into its 25 x 80 screen the way a
// terminal would (tab stops every 4 columns, line feed, carriage return,
// wrapping at column 80, scrolling at the last row) and paints the screen
// in the stock fixed-pitch font.
//
// Speed: a load can trace tens of thousands of texts, and each platform
// invalidation is a round trip to the window server. The screen therefore
// collects the areas it changes, and the output count its progress view
// shows, and hands them on in one request each when the message loop next
// waits for a message (a thread timer, which the platform delivers only to
// an idle queue), or when a synchronous job dispatches paint messages
// (trace_flush_screen). What the window shows is the same; only the number
// of requests changes.
#include "view/trace_view.h"

#include <string.h>

#include <algorithm>

#include "platform/cursors.h"
#include "platform/gdi_objects.h"
#include "platform/trace.h"

view trace_view = nullptr;

// The timer that flushes the registered view's held-back requests; 0 when
// none is set.
static UINT_PTR flush_timer = 0;

static trace_view_record *trace_fields(view target)
{
    return static_cast<trace_view_record *>(*target);
}

// The cursor row's characters, wherever the row lies in the text block.
static char *screen_row(trace_view_record *record, int row)
{
    return record->text[(record->top_row + row) % TRACE_ROWS];
}

// Puts the rows back in screen order, row 0 first.
static void straighten(trace_view_record *record)
{
    if (record->top_row == 0)
        return;
    char *text = &record->text[0][0];
    std::rotate(text, text + record->top_row * TRACE_COLUMNS, text + TRACE_ROWS * TRACE_COLUMNS);
    record->top_row = 0;
}

static void measure_font(HFONT font, TEXTMETRICA *metrics)
{
    *metrics = TEXTMETRICA{};
    HDC dc = gdi_memory_dc(nullptr);
    if (!dc)
        return;
    HGDIOBJ previous = SelectObject(dc, font);
    GetTextMetricsA(dc, metrics);
    SelectObject(dc, previous);
    gdi_delete_dc(dc);
}

void trace_view_flush(void)
{
    if (flush_timer) {
        KillTimer(nullptr, flush_timer);
        flush_timer = 0;
    }
    view target = trace_view;
    if (!target)
        return;
    trace_view_record *record = trace_fields(target);
    straighten(record);
    uint8_t pending = record->pending;
    rect area = record->pending_area;
    bool count_changed = record->reported_count != record->output_count;
    record->pending = TRACE_PENDING_NONE;
    record->reported_count = record->output_count;
    if (count_changed)
        view_send(target, vm_load_progress, record->reported_count, 0);
    if (pending == TRACE_PENDING_WHOLE) {
        view_invalidate(target, nullptr);
    } else if (pending == TRACE_PENDING_AREA) {
        region changed = region_new(&area);
        view_invalidate(target, changed);
        region_delete(changed);
    }
}

static void CALLBACK flush_on_idle(HWND, UINT, UINT_PTR, DWORD)
{
    trace_view_flush();
}

static void hold_back(trace_view_record *record, const rect *area)
{
    if (record->pending == TRACE_PENDING_WHOLE)
        return;
    if (!area) {
        record->pending = TRACE_PENDING_WHOLE;
    } else if (record->pending == TRACE_PENDING_NONE) {
        record->pending_area = *area;
        record->pending = TRACE_PENDING_AREA;
    } else {
        rect &united = record->pending_area;
        united.left = area->left < united.left ? area->left : united.left;
        united.top = area->top < united.top ? area->top : united.top;
        united.right = area->right > united.right ? area->right : united.right;
        united.bottom = area->bottom > united.bottom ? area->bottom : united.bottom;
    }
}

static void schedule_flush(void)
{
    if (flush_timer)
        return;
    flush_timer = SetTimer(nullptr, 0, 0, flush_on_idle);
    // Without a timer the requests go at once rather than being lost.
    if (!flush_timer)
        trace_view_flush();
}

// Row 0 leaves the screen and comes back, blank, as row 24. The text does
// not move: a load can scroll tens of thousands of times between repaints.
static void scroll_screen(trace_view_record *record)
{
    memset(screen_row(record, 0), ' ', TRACE_COLUMNS);
    record->top_row = uint8_t((record->top_row + 1) % TRACE_ROWS);
    record->row = TRACE_ROWS - 1;
    hold_back(record, nullptr);
}

static bool continues_run(uint8_t byte)
{
    return byte >= 0x20 && byte <= 0x7F;
}

// Stores a run of bytes from text[at] on the cursor row: the first byte
// whatever it is, then printable bytes while the row has room. Answers the
// number of bytes taken.
static int store_run(trace_view_record *record, const uint8_t *text, int at, int count)
{
    int start = record->column;
    int taken = 0;
    char *row = screen_row(record, record->row);
    do {
        row[record->column++] = char(text[at + taken++]);
    } while (record->column < TRACE_COLUMNS && at + taken < count && continues_run(text[at + taken]));
    rect area;
    rect_set(&area, start * record->char_width, record->row * record->char_height,
             (start + taken) * record->char_width, (record->row + 1) * record->char_height);
    hold_back(record, &area);
    return taken;
}

static void write_screen(const char *text, int count)
{
    view target = trace_view;
    if (!target)
        return;
    trace_view_record *record = trace_fields(target);
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(text);
    for (int at = 0; at < count;) {
        switch (bytes[at]) {
        case 0x08:  // backspace: nothing
            at++;
            break;
        case 0x09:
            record->column = uint8_t((record->column + 4) & ~3);
            at++;
            break;
        case 0x0A:
            record->column = 0;
            record->row++;
            at++;
            break;
        case 0x0D:
            record->column = 0;
            at++;
            break;
        default:
            at += store_run(record, bytes, at, count);
            break;
        }
        if (record->column >= TRACE_COLUMNS) {
            record->column = 0;
            record->row++;
        }
        if (record->row >= TRACE_ROWS)
            scroll_screen(record);
    }
    record->output_count++;
    schedule_flush();
}

static void trace_view_register(view target)
{
    trace_view = target;
    trace_set_screen(write_screen);
    trace_set_screen_flush(trace_view_flush);
}

static void trace_view_unregister(void)
{
    if (flush_timer) {
        KillTimer(nullptr, flush_timer);
        flush_timer = 0;
    }
    trace_set_screen(nullptr);
    trace_set_screen_flush(nullptr);
    trace_view = nullptr;
}

view trace_view_create(view parent)
{
    view target = view_create(parent, sizeof(trace_view_record), trace_view_proc);
    if (!target)
        return nullptr;
    HFONT font = static_cast<HFONT>(GetStockObject(ANSI_FIXED_FONT));
    TEXTMETRICA metrics;
    measure_font(font, &metrics);
    trace_view_record *record = trace_fields(target);
    record->font = font;
    record->char_width = metrics.tmAveCharWidth;
    record->char_height = metrics.tmHeight;
    memset(record->text, ' ', sizeof record->text);
    view_resize(target, uint16_t(TRACE_COLUMNS * metrics.tmMaxCharWidth), uint16_t(TRACE_ROWS * metrics.tmHeight));
    if (!trace_view) {
        trace_view_register(target);
        // A progress view that stays: no load-finished message follows.
        view_send(target, vm_load_started, 0, 0);
        trace_printf("Debugging window.\n");
    }
    return target;
}

static void trace_view_paint(view target, const draw_context *context, region area)
{
    HDC dc = context->dc;
    trace_view_record *record = trace_fields(target);
    straighten(record);
    HGDIOBJ previous_font = SelectObject(dc, record->font);
    if (area)
        FillRgn(dc, area, GetSysColorBrush(COLOR_WINDOW));
    COLORREF previous_text = SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    int previous_mode = SetBkMode(dc, TRANSPARENT);
    for (int row = 0; row < TRACE_ROWS; row++)
        TextOutA(dc, context->origin_x, context->origin_y + row * record->char_height, record->text[row],
                 TRACE_COLUMNS);
    SetBkMode(dc, previous_mode);
    SetTextColor(dc, previous_text);
    SelectObject(dc, previous_font);
}

static intptr_t trace_view_event(view target, const event_record *event, intptr_t a, intptr_t b)
{
    if (!event || event->message != WM_MOUSEMOVE)
        return view_default_proc(target, vm_event, a, b);
    region own = reinterpret_cast<region>(view_send(target, vm_get_region, 0, 0));
    view_send(target, vm_set_cursor, reinterpret_cast<intptr_t>(cursor_ibeam), reinterpret_cast<intptr_t>(own));
    if (own)
        region_delete(own);
    return 0;
}

intptr_t trace_view_proc(view target, int16_t message, intptr_t a, intptr_t b)
{
    switch (message) {
    case vm_destroy:
        if (trace_view == target)
            trace_view_unregister();
        break;
    case vm_paint:
        if (a)
            trace_view_paint(target, reinterpret_cast<const draw_context *>(a), reinterpret_cast<region>(b));
        return 0;
    case vm_event:
        return trace_view_event(target, reinterpret_cast<const event_record *>(a), a, b);
    case vm_bounds_changed:
        view_invalidate(target, nullptr);
        break;
    }
    return view_default_proc(target, message, a, b);
}
