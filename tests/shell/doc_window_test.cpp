// Document windows made in this process: binding of record and MDI child,
// the furniture of a window and the progress view while loads run, a file
// opened in a window, the order of what closing frees, painting, the mouse
// through a pane's mirror into the document, the title, resizing, and a
// record whose child window was refused.
#include "view/window_test_support.h"

#include <cstdio>
#include <vector>

#include "doc/document.h"
#include "platform/cursors.h"
#include "shell/frame.h"
#include "shell/root_view.h"
#include "view/scroll_frame.h"
#include "view/window_view.h"

using namespace window_test;

namespace {

// A content view that keeps every event reaching it.
struct seen_event {
    UINT message;
    int32_t origin_x, origin_y, point_x, point_y;
    view host;
};
// Shared at file scope because a view procedure has no other place to report to. The mouse test
// clears it before opening its window.
std::vector<seen_event> content_events;

intptr_t content_proc(view target, int16_t message, intptr_t a, intptr_t b)
{
    // For this message a points to the event and b to the place it happened. With either one null
    // the default procedure gets the message instead.
    if (message == vm_event && a && b) {
        const event_record *event = reinterpret_cast<const event_record *>(a);
        const event_where *where = reinterpret_cast<const event_where *>(b);
        // The values are copied out, so the test can still read them after the call has returned.
        content_events.push_back(
            {event->message, where->origin_x, where->origin_y, where->point_x, where->point_y, where->host});
        return 0;
    }
    return view_default_proc(target, message, a, b);
}

// A window set-up that stands in for remember_root, so it has to set last_root itself. The layout
// comes after the content exists, as it is the content that has to be placed.
view add_content(view root)
{
    last_root = root;
    view content = view_create(root, sizeof(view_record), content_proc);
    root_view_layout(root);
    return content;
}

scroll_frame_record *frame_fields(window_record *record)
{
    // A view is a handle, so one dereference gives the block and the cast its fields. The record
    // must already have its scroll frame.
    return static_cast<scroll_frame_record *>(*scroll_frame_of(record));
}

class DocWindow : public fixture {
protected:
    // Opens a window and hands the creator's reference back at once, as the
    // frame does; the platform window's reference keeps the record.
    window_record *open(int width, int height, doc_window_setup setup = remember_root)
    {
        // The pointer returned is good until the platform window closes, so a test reads what it
        // needs from the record before sending WM_CLOSE.
        window_record *record = open_window(width, height, setup);
        if (record)
            window_record_release(record);
        return record;
    }
};

TEST_F(DocWindow, CreationBindsTheRecordToAnMdiChildOfTheFrame)
{
    // Calls open_window directly, as open would already have given up the creator's reference, and
    // both are to be counted here.
    window_record *record = open_window(400, 300, remember_root);
    ASSERT_NE(record, nullptr);
    HWND window = record->platform_window;
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window_list, record);
    EXPECT_EQ(record->references, 2) << "the creator's and the platform window's";
    // The child window keeps the pointer to its record at offset 0 of its extra bytes.
    EXPECT_EQ(GetWindowLongPtrA(window, 0), reinterpret_cast<LONG_PTR>(record));
    EXPECT_EQ(GetParent(window), GetDlgItem(frame(), MDI_CLIENT_ID));
    char text[64] = {};
    GetWindowTextA(window, text, sizeof text);
    EXPECT_STREQ(text, "untitled");
    GetClassNameA(window, text, sizeof text);
    EXPECT_STREQ(text, "pagewispchild");
    EXPECT_EQ(view_fields(last_root)->refcount, 1) << "only the first mirror holds the root";
    EXPECT_EQ(bounds_of(record->view), (view_bounds{0, 0, 400, 300}));
    window_record_release(record);
    EXPECT_EQ(record->references, 1);
    // This gives up the last reference, so from here on only the window handle saved above is
    // used, not the record.
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(DocWindow, FurnitureOfA400By300WindowAndTheProgressViewWhileLoadsRun)
{
    window_record *record = open(400, 300);
    HWND window = record->platform_window;
    view scroll = scroll_frame_of(record);
    ASSERT_NE(scroll, nullptr);
    // A copy of the fields, enough for the part handles, which stay the same during the test. The
    // load count changes and is read afresh at the end.
    scroll_frame_record fields = *frame_fields(record);
    EXPECT_EQ(bounds_of(scroll), (view_bounds{0, 0, 400, 300}));
    // The bars are 16 pixels thick but hang one pixel over the window's edge: 385 + 16 = 401 for a
    // width of 400. The panes therefore get 400 - 15 = 385 by 300 - 15 = 285. Each bar also
    // overlaps the size box by one pixel, as the horizontal one ends at -1 + 387 = 386.
    EXPECT_EQ(bounds_of(fields.size_box), (view_bounds{385, 285, 16, 16}));
    EXPECT_EQ(bounds_of(fields.vbar), (view_bounds{385, -1, 16, 287}));
    EXPECT_EQ(bounds_of(fields.hbar), (view_bounds{-1, 285, 387, 16}));
    EXPECT_EQ(bounds_of(fields.panes), (view_bounds{0, 0, 385, 285}));
    EXPECT_EQ(frame_answer(record, vm_get_pane_box), fields.panes);
    EXPECT_EQ(frame_answer(record, vm_get_vbar), fields.vbar);
    EXPECT_EQ(frame_answer(record, vm_get_hbar), fields.hbar);
    EXPECT_EQ(frame_answer(record, vm_get_progress), nullptr);

    // Load messages go to the root view, which passes them through its
    // mirror up to the frame.
    view_send(last_root, vm_load_started, 0, 0);
    view progress = frame_answer(record, vm_get_progress);
    ASSERT_NE(progress, nullptr);
    // The progress view takes the left end of the scroll bar's strip and ends at -1 + 49 = 48. The
    // bar now starts at 47, one pixel under it, and its right end stays at 47 + 339 = 386.
    EXPECT_EQ(bounds_of(progress), (view_bounds{-1, 285, 49, 16}));
    EXPECT_EQ(bounds_of(fields.hbar), (view_bounds{47, 285, 339, 16}));
    view_send(last_root, vm_load_length, 1000, 0);
    view_send(last_root, vm_load_progress, 500, 0);
    EXPECT_EQ(static_cast<progress_view_record *>(*progress)->total, 1000);
    EXPECT_EQ(static_cast<progress_view_record *>(*progress)->count, 500);
    // The filled half of the bar shows in the window.
    EXPECT_EQ(pixel(window, 5, 292), 0x525252u);
    EXPECT_EQ(pixel(window, 40, 292), 0xCECEFFu);

    // With two loads started, the first finish must leave the view in place. Only the second
    // removes it and gives the scroll bar its full width back.
    view_send(last_root, vm_load_started, 0, 0);
    EXPECT_EQ(frame_answer(record, vm_get_progress), progress) << "overlapping loads share one view";
    view_send(last_root, vm_load_finished, 0, 0);
    EXPECT_EQ(frame_answer(record, vm_get_progress), progress);
    view_send(last_root, vm_load_finished, 0, 0);
    EXPECT_EQ(frame_answer(record, vm_get_progress), nullptr);
    EXPECT_EQ(frame_fields(record)->loads, 0);
    EXPECT_EQ(bounds_of(fields.hbar), (view_bounds{-1, 285, 387, 16}));
    SendMessageA(window, WM_CLOSE, 0, 0);
}

TEST_F(DocWindow, ResizingFollowsTheClientAreaAndTinyWindowsGiveTheFurnitureNoSize)
{
    window_record *record = open(400, 300);
    HWND window = record->platform_window;
    set_client_size(window, 250, 180);
    EXPECT_EQ(bounds_of(record->view), (view_bounds{0, 0, 250, 180}));
    // The furniture takes 15 pixels each way: 250 - 15 = 235 and 180 - 15 = 165.
    EXPECT_EQ(bounds_of(frame_fields(record)->panes), (view_bounds{0, 0, 235, 165}));

    struct {
        // Most of these are too small for the 15 pixels of furniture in at least one direction; at
        // 14 the panes would come to 14 - 15 = -1.
        uint16_t width, height;
    } const sizes[] = {{0, 0}, {1, 1}, {14, 14}, {20, 60}, {60, 20}};
    for (const auto &size : sizes) {
        // Resizes the view tree directly, so the sizes do not depend on what the platform allows a
        // window. The repaint then runs the drawing at that size too.
        view_resize(record->view, size.width, size.height);
        repaint(window);
        scroll_frame_record fields = *frame_fields(record);
        for (view part : {fields.size_box, fields.vbar, fields.hbar, fields.panes}) {
            view_bounds bounds = bounds_of(part);
            // Leaves room for one 16-pixel bar beyond the window: at 14 by 14 a part may be at
            // most 30 wide. A size that had wrapped round to a huge number would fail.
            EXPECT_LE(bounds.width, 16 + size.width) << size.width << " x " << size.height;
            EXPECT_LE(bounds.height, 16 + size.height) << size.width << " x " << size.height;
        }
    }
    view_resize(record->view, 400, 300);
    SendMessageA(window, WM_CLOSE, 0, 0);
}

TEST_F(DocWindow, OpeningAFileShowsItsDocumentAndClosingFreesEverythingInOrder)
{
    window_record *record = open(400, 300);
    HWND window = record->platform_window;
    window_open_file(record, PW_SOURCE_DIR "/tests/http/fixtures/hello.html");
    // The load is over when window_open_file returns, so the document can be looked at without
    // running messages first.
    doc_handle doc = static_cast<root_view_record *>(*last_root)->document;
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc_record(doc)->view, last_root);
    EXPECT_EQ(doc_record(doc)->references, 1) << "held by the root view alone";
    EXPECT_EQ(frame_answer(record, vm_get_progress), nullptr) << "the file load has finished";
    // Throws away what opening has written, so that the trace read below is about closing alone.
    output();

    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    std::string trace = output();
    char closing[64], released[64], deleting[64];
    // The addresses tie the three lines to this window and this document, so the same words about
    // another one would not match.
    std::snprintf(closing, sizeof closing, "window %p closing...\n", static_cast<void *>(record));
    std::snprintf(released, sizeof released, "document %p released\n", static_cast<void *>(doc));
    std::snprintf(deleting, sizeof deleting, "window %p deleting...\n", static_cast<void *>(record));
    size_t at_closing = trace.find(closing), at_released = trace.find(released), at_deleting = trace.find(deleting);
    ASSERT_NE(at_closing, std::string::npos) << trace;
    ASSERT_NE(at_released, std::string::npos) << trace;
    ASSERT_NE(at_deleting, std::string::npos) << trace;
    // The window announces its closing first, the document goes while the window's record still
    // exists, and the record goes last.
    EXPECT_LT(at_closing, at_released);
    EXPECT_LT(at_released, at_deleting);
    EXPECT_EQ(doc_list, nullptr);
}

TEST_F(DocWindow, DestroyingTheFrameClosesEveryWindow)
{
    HWND own_frame = CreateWindowExA(0, FRAME_CLASS_NAME, "Page Wisp", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480,
                                     nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(own_frame, nullptr);
    // Each creator's reference is given up at once, so the platform windows alone keep the two
    // records, and destroying the frame must free both.
    for (int i = 0; i < 2; i++)
        window_record_release(doc_window_create(own_frame, STRING_UNTITLED, nullptr));
    ASSERT_NE(window_list, nullptr);
    output();
    DestroyWindow(own_frame);
    std::string trace = output();
    EXPECT_EQ(window_list, nullptr);
    size_t closings = 0;
    // Going on from at + 1 steps past the match just found; starting at the same place would find
    // it for ever.
    for (size_t at = trace.find("closing..."); at != std::string::npos; at = trace.find("closing...", at + 1))
        closings++;
    EXPECT_EQ(closings, 2u) << trace;
    MSG message;
    // Takes out a WM_QUIT that destroying the frame may have posted, which would otherwise wait in
    // the queue for the message loops of later tests. Without one the call returns at once.
    PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

TEST_F(DocWindow, ARecordWhoseChildWasRefusedFreesItsTreeAndDocumentWithItsLastReference)
{
    // A window without an MDI client refuses every document window.
    HWND no_client = CreateWindowExA(0, "STATIC", "no client", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                     nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(no_client, nullptr);
    window_record *record = doc_window_create(no_client, STRING_UNTITLED, remember_root);
    ASSERT_NE(record, nullptr);
    // No platform window means no second reference, so the creator's is the only one and its
    // release below has to free everything.
    EXPECT_EQ(record->platform_window, nullptr);
    EXPECT_NE(output().find("the document window was refused"), std::string::npos);
    ASSERT_NE(record->view, nullptr) << "the record still works as a record";
    window_open_file(record, PW_SOURCE_DIR "/tests/http/fixtures/hello.html");
    EXPECT_NE(doc_list, nullptr);
    window_record_release(record);
    EXPECT_EQ(window_list, nullptr);
    EXPECT_EQ(doc_list, nullptr) << "the root view and its document went with the tree";
    DestroyWindow(no_client);
}

TEST_F(DocWindow, PaintsTheDocumentAreaAndTheSizeBox)
{
    window_record *record = open(650, 500);
    HWND window = record->platform_window;
    repaint(window);
    // No content: the root view shows the active caption colour; right of
    // its 576 pixels the mirror shows the workspace colour.
    EXPECT_EQ(pixel(window, 100, 100), system_colour(COLOR_ACTIVECAPTION));
    // The last document column and the last pane row: 576 - 1 = 575 and 500 - 15 - 1 = 484.
    EXPECT_EQ(pixel(window, 575, 484), system_colour(COLOR_ACTIVECAPTION));
    EXPECT_EQ(pixel(window, 576, 100), system_colour(COLOR_APPWORKSPACE));
    // The size box starts at 650 - 15 = 635 and 500 - 15 = 485. Its sixteenth row and column fall
    // outside the window, so 15 by 15 pixels are compared.
    EXPECT_EQ(differences_from_sprite(window, 635, 485, 32, 64, 15, 15, "size box"), 0);
    SendMessageA(window, WM_CLOSE, 0, 0);
}

TEST_F(DocWindow, MouseReachesTheContentThroughTheMirrorAndIsRefusedBeyondTheDocument)
{
    content_events.clear();
    window_record *record = open(650, 500, add_content);
    HWND window = record->platform_window;
    mouse(window, WM_MOUSEMOVE, 50, 60);
    mouse(window, WM_LBUTTONDOWN, 51, 61);
    mouse(window, WM_LBUTTONUP, 51, 61);
    ASSERT_EQ(content_events.size(), 3u);
    // Walks from the pane box to its first pane and on to the mirror inside that pane.
    view mirror = view_fields(view_fields(frame_fields(record)->panes)->first_child)->first_child;
    EXPECT_EQ(content_events[0].message, UINT(WM_MOUSEMOVE));
    // The panes start at 0, 0 and nothing has been scrolled, so window and document coordinates
    // agree.
    EXPECT_EQ(content_events[0].point_x, 50);
    EXPECT_EQ(content_events[0].point_y, 60);
    EXPECT_EQ(content_events[0].origin_x, 0);
    EXPECT_EQ(content_events[0].origin_y, 0);
    // The content hangs under the root and not under the window's own views, so the event names
    // the mirror it came through.
    EXPECT_EQ(content_events[0].host, mirror);
    EXPECT_EQ(content_events[2].message, UINT(WM_LBUTTONUP));

    // x = 600 is still inside the panes, which are 635 wide, but beyond the root's 576 pixels. The
    // cursor changes to the refusing one and the count of content events stays at 3.
    mouse(window, WM_MOUSEMOVE, 600, 100);
    const window_view_record *top = static_cast<window_view_record *>(*record->view);
    EXPECT_EQ(top->cursor, cursor_no);
    EXPECT_EQ(content_events.size(), 3u);
    SendMessageA(window, WM_CLOSE, 0, 0);
}

TEST_F(DocWindow, TitleFromTheRootReachesTheWindow)
{
    window_record *record = open(400, 300);
    HWND window = record->platform_window;
    // Sent to the root and not to the window's own view, so the title has to find its way up
    // through the mirror to the caption.
    view_send(last_root, vm_set_title, reinterpret_cast<intptr_t>("A page"), 0);
    char text[64] = {};
    GetWindowTextA(window, text, sizeof text);
    EXPECT_STREQ(text, "A page");
    SendMessageA(window, WM_CLOSE, 0, 0);
}

}  // namespace
