// The root view: size and layout, document ownership, the listener chain
// with its broadcasts, and the event and cursor protocol through a host
// mirror. Listeners and content are recording views.
#include "shell/root_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug_counter.h"
#include "doc/document.h"
#include "platform/cursors.h"
#include "platform/region.h"
#include "platform/trace.h"

namespace {

struct seen {
    char tag;
    int16_t message;
    intptr_t a;
    intptr_t b;
    bool cursor_region_has_uncovered = false;  // vm_set_cursor: region holds (300, 300)
    bool cursor_region_has_content = false;    // vm_set_cursor: region holds (50, 50)
    event_record *current = nullptr;           // current_event while handled
};

std::vector<seen> log;

struct recorder {
    root_listener_record listener;  // a mirror's leading fields; unused by content views
    char tag;
    intptr_t answer;  // result of vm_event and vm_hit_test
};

intptr_t recorder_proc(view target, int16_t message, intptr_t a, intptr_t b)
{
    recorder *fields = static_cast<recorder *>(*target);
    seen entry{fields->tag, message, a, b};
    entry.current = current_event;
    if (message == vm_set_cursor && b) {
        entry.cursor_region_has_uncovered = region_contains(reinterpret_cast<region>(b), POINT{300, 300});
        entry.cursor_region_has_content = region_contains(reinterpret_cast<region>(b), POINT{50, 50});
    }
    if (message != vm_get_region && message != vm_destroy)
        log.push_back(entry);
    if (message == vm_event)
        return fields->answer;
    return view_default_proc(target, message, a, b);
}

view make_recorder(view parent, char tag)
{
    view made = view_create(parent, sizeof(recorder), recorder_proc);
    static_cast<recorder *>(*made)->tag = tag;
    return made;
}

std::string receivers(int16_t message)
{
    std::string tags;
    for (const seen &entry : log)
        if (entry.message == message)
            tags += entry.tag;
    return tags;
}

class RootViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cursors_load();
        log.clear();
        handles = mem_live_handle_count();
        regions = region_live_count();
        testing::internal::CaptureStdout();
    }
    void TearDown() override
    {
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(mem_live_handle_count(), handles);
        EXPECT_EQ(region_live_count(), regions);
    }
    uint32_t handles = 0;
    uint32_t regions = 0;
};

TEST_F(RootViewTest, SizeLayoutAndDocumentReference)
{
    doc_handle doc = doc_create(nullptr);
    view root = root_view_create(doc);
    EXPECT_EQ(view_fields(root)->width, 576);
    EXPECT_EQ(view_fields(root)->height, 720);
    EXPECT_EQ(doc_record(doc)->references, 2);
    view content = make_recorder(root, 'c');
    root_view_layout(root);
    EXPECT_EQ(view_fields(content)->x, 0);
    EXPECT_EQ(view_fields(content)->width, 576);
    EXPECT_EQ(view_fields(content)->height, 720);
    doc_release(doc);
    view_release(root);  // releases the content and the document
}

TEST_F(RootViewTest, ListenersHearBroadcastsAndHoldTheRoot)
{
    view root = root_view_create(nullptr);
    view first = make_recorder(nullptr, '1');
    view second = make_recorder(nullptr, '2');
    EXPECT_EQ(view_send(root, vm_add_listener, reinterpret_cast<intptr_t>(first), 0), 0);
    EXPECT_EQ(view_send(root, vm_add_listener, reinterpret_cast<intptr_t>(second), 0), 0);
    EXPECT_EQ(view_fields(root)->refcount, 3);
    EXPECT_EQ(static_cast<recorder *>(*first)->listener.root, root);

    for (int16_t message : {vm_invalidate, vm_set_title, vm_load_started, vm_load_length, vm_load_progress,
                            vm_load_finished}) {
        log.clear();
        EXPECT_EQ(view_send(root, message, 7, 0), 0);
        EXPECT_EQ(receivers(message), "21") << message;  // newest listener first
        EXPECT_EQ(log[0].a, 7);
    }

    // A listener already listening is a misuse, refused.
    debug_break_counter breaks;
    view_send(root, vm_add_listener, reinterpret_cast<intptr_t>(first), 0);
    EXPECT_EQ(breaks.reports(), 1u);
    EXPECT_EQ(view_fields(root)->refcount, 3);
    view_send(root, vm_remove_listener, reinterpret_cast<intptr_t>(first), 0);

    log.clear();
    view_send(root, vm_load_progress, 9, 0);
    EXPECT_EQ(receivers(vm_load_progress), "2");
    EXPECT_EQ(static_cast<recorder *>(*first)->listener.root, nullptr);

    // The creator lets go; the last listener leaving destroys the root.
    doc_handle doc = doc_create(nullptr);
    view_send(root, vm_set_document, reinterpret_cast<intptr_t>(doc), 0);
    doc_release(doc);
    view_release(root);
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    view_send(root, vm_remove_listener, reinterpret_cast<intptr_t>(second), 0);
    std::string out = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    EXPECT_NE(out.find("document"), std::string::npos);
    EXPECT_NE(out.find("released"), std::string::npos);
    view_release(first);
    view_release(second);
}

// A listener that leaves its root's chain when it is destroyed, as a mirror
// does, and that releases `victim` when it hears of a load's end, as a pane
// layout set off by that message releases panes with their mirrors.
view victim = nullptr;

intptr_t departing_proc(view target, int16_t message, intptr_t a, intptr_t b)
{
    recorder *fields = static_cast<recorder *>(*target);
    if (message == vm_destroy && fields->listener.root)
        view_send(fields->listener.root, vm_remove_listener, reinterpret_cast<intptr_t>(target), 0);
    if (message == vm_load_finished) {
        log.push_back({fields->tag, message, a, b});
        if (view gone = victim) {
            victim = nullptr;
            view_release(gone);
        }
    }
    return view_default_proc(target, message, a, b);
}

TEST_F(RootViewTest, ListenersReleasedWhileTheChainIsToldLeaveItSafely)
{
    view root = root_view_create(nullptr);
    view listeners[3];
    const char tags[] = "abc";
    for (int i = 0; i < 3; i++) {
        listeners[i] = view_create(nullptr, sizeof(recorder), departing_proc);
        static_cast<recorder *>(*listeners[i])->tag = tags[i];
        view_send(root, vm_add_listener, reinterpret_cast<intptr_t>(listeners[i]), 0);
    }
    view_release(root);  // the listeners hold it now

    // The chain runs c, b, a. c releases b, the next one, while it is told.
    victim = listeners[1];
    log.clear();
    view_send(root, vm_load_finished, 0, 0);
    EXPECT_EQ(receivers(vm_load_finished), "ca");
    // c releases itself while it is told: a still hears of it.
    victim = listeners[2];
    log.clear();
    view_send(root, vm_load_finished, 0, 0);
    EXPECT_EQ(receivers(vm_load_finished), "ca");
    EXPECT_EQ(view_fields(root)->refcount, 1) << "held by a alone";
    view_release(listeners[0]);  // the last listener goes, and the root with it
}

TEST_F(RootViewTest, SetDocumentBecomesItsViewAndLetsThePreviousGo)
{
    view root = root_view_create(nullptr);
    doc_handle a = doc_create(nullptr);
    doc_handle b = doc_create(nullptr);
    view_send(root, vm_set_document, reinterpret_cast<intptr_t>(a), 0);
    EXPECT_EQ(doc_record(a)->view, root);
    EXPECT_EQ(doc_record(a)->references, 2);
    view_send(root, vm_set_document, reinterpret_cast<intptr_t>(a), 0);  // the same: no change
    EXPECT_EQ(doc_record(a)->references, 2);

    view_send(root, vm_set_document, reinterpret_cast<intptr_t>(b), 0);
    EXPECT_EQ(doc_record(b)->view, root);
    EXPECT_EQ(doc_record(a)->references, 1);
    // The document it no longer shows does not keep pointing at it.
    EXPECT_EQ(doc_record(a)->view, nullptr);
    doc_release(a);

    view_release(root);
    EXPECT_EQ(doc_record(b)->view, nullptr);
    EXPECT_EQ(doc_record(b)->references, 1);
    doc_release(b);
}

// The root keeps current_event set while its content handles the event, and
// sends cursor requests out through the mirror the event came in by.
TEST_F(RootViewTest, EventsAndCursorsGoThroughTheHostMirror)
{
    view root = root_view_create(nullptr);
    view mirror = make_recorder(nullptr, 'm');
    view_send(root, vm_add_listener, reinterpret_cast<intptr_t>(mirror), 0);
    view content = make_recorder(root, 'c');
    static_cast<recorder *>(*content)->answer = 42;
    view_bounds small = {0, 0, 100, 100};
    view_set_bounds(content, &small);

    event_record event = {};
    event.message = WM_MOUSEMOVE;
    event_where where = {};
    where.host = mirror;

    // Over the content: the content gets the event, with current_event set.
    where.point_x = 50;
    where.point_y = 50;
    log.clear();
    EXPECT_EQ(view_send(root, vm_event, reinterpret_cast<intptr_t>(&event), reinterpret_cast<intptr_t>(&where)),
              42);
    ASSERT_EQ(receivers(vm_event), "c");
    for (const seen &entry : log) {
        if (entry.message == vm_event) {
            EXPECT_EQ(entry.current, &event);
        }
    }
    EXPECT_EQ(current_event, nullptr);
    EXPECT_EQ(current_where, nullptr);

    // Beside it: the slashed circle over the part the content leaves free,
    // sent out through the mirror.
    where.point_x = 300;
    where.point_y = 300;
    log.clear();
    EXPECT_EQ(view_send(root, vm_event, reinterpret_cast<intptr_t>(&event), reinterpret_cast<intptr_t>(&where)),
              0);
    EXPECT_EQ(receivers(vm_event), "");
    ASSERT_EQ(receivers(vm_set_cursor), "m");
    for (const seen &entry : log) {
        if (entry.message != vm_set_cursor)
            continue;
        EXPECT_EQ(entry.a, reinterpret_cast<intptr_t>(cursor_no));
        EXPECT_TRUE(entry.cursor_region_has_uncovered);
        EXPECT_FALSE(entry.cursor_region_has_content);
    }

    // A view that tracks the mouse gets it wherever it is; so does a key.
    view_send(root, vm_track_mouse, reinterpret_cast<intptr_t>(content), 0);
    log.clear();
    view_send(root, vm_event, reinterpret_cast<intptr_t>(&event), reinterpret_cast<intptr_t>(&where));
    EXPECT_EQ(receivers(vm_event), "c");
    view_send(root, vm_track_mouse, 0, 0);
    event.message = WM_CHAR;
    log.clear();
    view_send(root, vm_event, reinterpret_cast<intptr_t>(&event), reinterpret_cast<intptr_t>(&where));
    EXPECT_EQ(receivers(vm_event), "c");

    // Outside a dispatch a cursor request climbs as usual (no parent: 0).
    EXPECT_EQ(view_send(root, vm_set_cursor, reinterpret_cast<intptr_t>(cursor_arrow), 0), 0);

    view_send(root, vm_remove_listener, reinterpret_cast<intptr_t>(mirror), 0);
    view_release(mirror);
    view_release(root);
}

TEST_F(RootViewTest, PaintsTheActiveCaptionColour)
{
    view root = root_view_create(nullptr);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 8);
    HGDIOBJ old = SelectObject(dc, bitmap);
    draw_context context = {nullptr, 0, 0, dc};
    rect area;
    rect_set(&area, 0, 0, 8, 8);
    region part = region_new(&area);
    view_send(root, vm_paint, reinterpret_cast<intptr_t>(&context), reinterpret_cast<intptr_t>(part));
    EXPECT_EQ(GetPixel(dc, 3, 3), GetNearestColor(dc, GetSysColor(COLOR_ACTIVECAPTION)));
    region_delete(part);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    view_release(root);
}

}  // namespace
