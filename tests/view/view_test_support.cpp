// The recording view, the canvas and the leak-checking fixture.
#include "view_test_support.h"

#include "platform/gdi_objects.h"

namespace view_test {

// One log serves the whole process, so entries pile up across all views until a caller clears it
// through the returned reference.
std::vector<entry> &log()
{
    static std::vector<entry> entries;
    return entries;
}

std::string receivers(int16_t message)
{
    std::string tags;
    for (const entry &e : log())
        if (e.message == message)
            tags += e.tag;
    return tags;
}

std::vector<entry> entries(int16_t message)
{
    std::vector<entry> found;
    for (const entry &e : log())
        if (e.message == message)
            found.push_back(e);
    return found;
}

// The view points to its record pointer, and the cast holds because common is the first member of
// recording_record. Use it only on views created with sizeof(recording_record).
recording_record *recording(view target)
{
    return static_cast<recording_record *>(*target);
}

rect make_rect(int left, int top, int right, int bottom)
{
    rect r;
    rect_set(&r, left, top, right, bottom);
    return r;
}

// Which argument of a message is a region, if any.
static region region_argument(int16_t message, intptr_t a, intptr_t b)
{
    switch (message) {
    case vm_invalidate:
        return reinterpret_cast<region>(a);
    case vm_paint:
    case vm_paint_tree:
    case vm_set_cursor:
    case vm_begin_drawing:
    case vm_end_drawing:
        return reinterpret_cast<region>(b);
    default:
        return nullptr;
    }
}

// The region or bounds record behind a and b may change or be freed once the message is handled,
// so the box and the bounds are copied on arrival. The stored a and b are raw values, fit for
// comparing but not for following later.
static void record(view target, int16_t message, intptr_t a, intptr_t b)
{
    entry e{recording(target)->tag, message, a, b, false, {0, 0, 0, 0}, {0, 0, 0, 0}};
    if ((message == vm_set_bounds || message == vm_bounds_changed) && a)
        e.bounds = *reinterpret_cast<const view_bounds *>(a);
    if (region found = region_argument(message, a, b)) {
        e.has_box = true;
        region_box(found, &e.box);
    }
    log().push_back(e);
}

// Draws the full rectangle at the context's origin, so the clip region already selected must hold
// the view's share. Inverting turns a 0 pixel into the colour, and a second pass would turn it
// back into 0.
static void paint_self(view target, const draw_context *context)
{
    recording_record *fields = recording(target);
    HBRUSH brush = CreateSolidBrush(fields->colour);
    HGDIOBJ old = SelectObject(context->dc, brush);
    PatBlt(context->dc, context->origin_x, context->origin_y, fields->common.width, fields->common.height,
           PATINVERT);
    // GDI does not delete a brush that is still selected, so the old one goes back first.
    SelectObject(context->dc, old);
    DeleteObject(brush);
}

static intptr_t top_proc(view target, int16_t message, intptr_t a, intptr_t b)
{
    recording_record *fields = recording(target);
    switch (message) {
    case vm_paint:
        paint_self(target, reinterpret_cast<const draw_context *>(a));
        return 0;
    case vm_invalidate: {
        // Going through view_send logs one more entry for the top. The answer is a region this
        // handler must delete, even when the sender gave its own area, which stays the sender's.
        region whole = reinterpret_cast<region>(view_send(target, vm_get_region, 0, 0));
        region area = a ? reinterpret_cast<region>(a) : whole;
        CombineRgn(fields->updates, fields->updates, area, RGN_OR);
        region_delete(whole);
        return 0;
    }
    case vm_begin_drawing: {
        draw_context *context = reinterpret_cast<draw_context *>(a);
        context->view = target;
        context->dc = fields->dc;
        // The origin starts at zero and the region at the whole top. The views below add their
        // offsets and clip after this returns, since anything they set earlier would be
        // overwritten here.
        context->origin_x = 0;
        context->origin_y = 0;
        if (b) {
            rect whole = make_rect(0, 0, fields->common.width, fields->common.height);
            region_set_rect(reinterpret_cast<region>(b), &whole);
        }
        return 0x5150;
    }
    case vm_end_drawing: {
        const draw_context *context = reinterpret_cast<const draw_context *>(a);
        fields->end_origin_x = context->origin_x;
        fields->end_origin_y = context->origin_y;
        return 0;
    }
    case vm_set_cursor:
        fields->cursor = a;
        return 1;
    case vm_get_window:
        return 0x5150;
    case vm_destroy:
        region_delete(fields->updates);
        fields->updates = nullptr;
        return 0;
    default:
        return view_default_proc(target, message, a, b);
    }
}

intptr_t recording_proc(view target, int16_t message, intptr_t a, intptr_t b)
{
    // Logging comes before handling, so refused messages are logged too, and a message sent while
    // handling this one stands after it.
    record(target, message, a, b);
    recording_record *fields = recording(target);
    if (fields->is_top)
        return top_proc(target, message, a, b);
    switch (message) {
    case vm_paint:
        paint_self(target, reinterpret_cast<const draw_context *>(a));
        return 0;
    case vm_set_bounds:
        if (fields->refuse_bounds)
            return 1;
        return view_default_proc(target, message, a, b);
    default:
        return view_default_proc(target, message, a, b);
    }
}

view make_view(view parent, char tag, int x, int y, int width, int height, COLORREF colour)
{
    view made = view_create(parent, sizeof(recording_record), recording_proc);
    recording(made)->tag = tag;
    recording(made)->colour = colour;
    view_bounds bounds = {int16_t(x), int16_t(y), uint16_t(width), uint16_t(height)};
    view_set_bounds(made, &bounds);
    // This also drops whatever the test had logged before. The invalidations the setup caused stay
    // in the top's updates, so tests that compare those reset them separately.
    log().clear();
    return made;
}

view make_top(char tag, int width, int height, COLORREF colour)
{
    view made = view_create(nullptr, sizeof(recording_record), recording_proc);
    recording_record *fields = recording(made);
    fields->tag = tag;
    fields->colour = colour;
    // The flag and the region must be in place before view_resize, so that its messages already
    // find a working top.
    fields->is_top = 1;
    fields->updates = region_new(nullptr);
    view_resize(made, uint16_t(width), uint16_t(height));
    log().clear();
    return made;
}

canvas::canvas(int width, int height) : width_(width), height_(height)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height stores the top row first, and 32-bit rows have no padding, so pixel (x, y)
    // is simply bits_[y * width_ + x].
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<uint32_t *>(bits);
    old_ = SelectObject(dc_, bitmap_);
    clear(0);
}

canvas::~canvas()
{
    // The bitmap can be deleted only after it is out of the device context, hence this order.
    // GetObjectType answers 0 for a handle that no longer exists.
    SelectObject(dc_, old_);
    DeleteDC(dc_);
    DeleteObject(bitmap_);
    EXPECT_EQ(GetObjectType(dc_), 0u) << "memory device context still alive";
    EXPECT_EQ(GetObjectType(bitmap_), 0u) << "DIB section still alive";
}

uint32_t canvas::pixel(int x, int y) const
{
    // GDI may batch drawing, so it is flushed before the bits are read directly. The mask drops
    // the unused top byte.
    GdiFlush();
    return bits_[y * width_ + x] & 0xFFFFFF;
}

void canvas::clear(uint32_t rgb)
{
    GdiFlush();
    for (int i = 0; i < width_ * height_; i++)
        bits_[i] = rgb;
}

void canvas::fill(region area, uint32_t rgb)
{
    HBRUSH brush = CreateSolidBrush(RGB(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF));
    FillRgn(dc_, area, brush);
    DeleteObject(brush);
}

// The painting takes the views' shares out of area, so the caller gets back only what was left to
// the top. Pass a copy if the original is still needed.
void paint(view top, const canvas &target, region area)
{
    draw_context context = {top, 0, 0, target.dc()};
    view_send(top, vm_paint_tree, reinterpret_cast<intptr_t>(&context), reinterpret_cast<intptr_t>(area));
    SelectClipRgn(target.dc(), nullptr);
}

void fixture::SetUp()
{
    log().clear();
    regions_before_ = region_live_count();
    handles_before_ = mem_live_handle_count();
    drawing_objects_before_ = gdi_live_count();
}

// Runs after the test body's locals, canvases included, are destroyed, so whatever is still
// counted here was left behind by the test.
void fixture::TearDown()
{
    log().clear();
    EXPECT_EQ(region_live_count(), regions_before_) << "a region was not deleted";
    EXPECT_EQ(mem_live_handle_count(), handles_before_) << "a view or block was not freed";
    EXPECT_EQ(gdi_live_count(), drawing_objects_before_) << "a brush, bitmap or device context was not given back";
    debug_break_counter counter;
    mem_check_leaks();
    EXPECT_EQ(counter.reports(), 0u) << "mem_check_leaks found handles in use";
}

}  // namespace view_test
