// The tree operations and the non-painting default behaviour: linking,
// destruction order, misuse, bounds changes and what they invalidate,
// invalidation climbing, hit testing, passing messages up and down, cursor
// requests and drawing contexts.
#include "view_test_support.h"

using namespace view_test;

namespace {

class ViewTree : public fixture {};

// A missing box ends only this helper, not the calling test, but the failure is still recorded.
void expect_box(const entry &e, int left, int top, int right, int bottom)
{
    ASSERT_TRUE(e.has_box);
    EXPECT_EQ(e.box.left, left);
    EXPECT_EQ(e.box.top, top);
    EXPECT_EQ(e.box.right, right);
    EXPECT_EQ(e.box.bottom, bottom);
}

// The region the top collected, compared with a rectangle list.
bool updates_equal(view top, std::initializer_list<rect> parts)
{
    region expected = region_new(nullptr);
    for (const rect &r : parts) {
        region piece = region_new(&r);
        CombineRgn(expected, expected, piece, RGN_OR);
        region_delete(piece);
    }
    // EqualRgn compares the covered area, so the caller may cut the expected shape into rectangles
    // in whatever way is easiest to read.
    bool same = EqualRgn(expected, recording(top)->updates);
    region_delete(expected);
    return same;
}

// Building a tree already invalidates parts of the top, so tests call this before the step whose
// invalidation they want to measure.
void reset_updates(view top)
{
    rect none = make_rect(0, 0, 0, 0);
    region_set_rect(recording(top)->updates, &none);
}

TEST_F(ViewTree, ChildrenAreAppendedAndDestroyedTopDownInListOrder)
{
    view top = make_top('P', 100, 100);
    view a = make_view(top, 'A', 0, 0, 10, 10);
    view b = make_view(top, 'B', 20, 0, 10, 10);
    view a1 = make_view(a, 'a', 0, 0, 5, 5);

    EXPECT_EQ(view_fields(top)->first_child, a);
    EXPECT_EQ(view_fields(a)->next, b);
    EXPECT_EQ(view_fields(b)->next, nullptr);
    EXPECT_EQ(view_fields(a1)->parent, a);
    // Linking a child adds no reference: the one from view_create passes to the tree, so releasing
    // the top is enough to free all four views.
    EXPECT_EQ(view_fields(a)->refcount, 1);

    debug_break_counter counter;
    view_release(top);
    // Each view gets vm_destroy before its children, and a whole subtree is finished before the
    // next sibling: P, then A with its child a, then B.
    EXPECT_EQ(receivers(vm_destroy), "PAaB");
    EXPECT_EQ(counter.reports(), 0u);
}

TEST_F(ViewTree, RetainedChildSurvivesItsParentUnlinked)
{
    view top = make_top('P', 100, 100);
    view a = make_view(top, 'A', 0, 0, 10, 10);
    view b = make_view(top, 'B', 20, 0, 10, 10);
    // The count of A goes from 1 to 2, so the parent's release takes it back to 1 and unlinks A
    // instead of destroying it.
    view_retain(a);

    view_release(top);
    EXPECT_EQ(receivers(vm_destroy), "PB");
    EXPECT_EQ(view_fields(a)->parent, nullptr);
    EXPECT_EQ(view_fields(a)->next, nullptr);
    EXPECT_EQ(view_fields(a)->refcount, 1);
    (void)b;

    // The test now holds the last reference. The log was not cleared in between, so A is added
    // behind the P and B already there.
    view_release(a);
    EXPECT_EQ(receivers(vm_destroy), "PBA");
}

TEST_F(ViewTree, DetachInvalidatesTheCoveredAreaAndUnlinks)
{
    view top = make_top('P', 100, 100);
    view a = make_view(top, 'A', 0, 0, 10, 10);
    view b = make_view(top, 'B', 20, 30, 10, 10);
    view c = make_view(top, 'C', 40, 0, 10, 10);
    reset_updates(top);

    view_detach(b);
    // B stood between A and C, so taking it out has to join A's next link to C.
    EXPECT_EQ(view_fields(a)->next, c);
    EXPECT_EQ(view_fields(b)->parent, nullptr);
    // B sits at (20,30) and is 10 by 10, so the top is given (20,30)-(30,40) to repaint.
    EXPECT_TRUE(updates_equal(top, {make_rect(20, 30, 30, 40)}));

    // Releasing a linked view detaches it the same way.
    reset_updates(top);
    view_release(a);
    EXPECT_EQ(view_fields(top)->first_child, c);
    EXPECT_TRUE(updates_equal(top, {make_rect(0, 0, 10, 10)}));

    // Once detached, B is no longer reached by the top's release and needs its own.
    view_release(b);
    view_release(top);
}

// Each misuse must give exactly one debug report and leave every link as it was. All cases share
// the same four views, so one that changed the tree would upset the cases after it.
TEST_F(ViewTree, MisuseIsReportedAndLeavesTheTreeUnchanged)
{
    view top = make_top('P', 100, 100);
    view a = make_view(top, 'A', 0, 0, 10, 10);
    view a1 = make_view(a, 'a', 0, 0, 5, 5);
    view loose = make_view(nullptr, 'L', 0, 0, 5, 5);

    struct {
        const char *what;
        // The lambdas capture nothing, which lets them convert to this plain function pointer;
        // they get the views as arguments instead.
        void (*act)(view top, view a, view a1, view loose);
    } const cases[] = {
        {"null send", [](view, view, view, view) { EXPECT_EQ(view_send(nullptr, vm_get_window, 0, 0), 0); }},
        {"null release", [](view, view, view, view) { view_release(nullptr); }},
        {"null child", [](view top, view, view, view) { view_add_child(top, nullptr); }},
        {"null parent", [](view, view, view, view loose) { view_add_child(nullptr, loose); }},
        {"child has a parent", [](view top, view, view a1, view) { view_add_child(top, a1); }},
        {"view into itself", [](view, view, view, view loose) { view_add_child(loose, loose); }},
        {"view into its descendant", [](view top, view, view a1, view) { view_add_child(a1, top); }},
        {"detach parentless", [](view, view, view, view loose) { view_detach(loose); }},
        {"record too small", [](view, view, view, view) {
             EXPECT_EQ(view_create(nullptr, sizeof(view_record) - 1, recording_proc), nullptr);
         }},
        {"no procedure", [](view, view, view, view) { EXPECT_EQ(view_create(nullptr, 64, nullptr), nullptr); }},
        {"default proc on null", [](view, view, view, view) {
             EXPECT_EQ(view_default_proc(nullptr, vm_get_window, 0, 0), 0);
         }},
    };
    for (const auto &c : cases) {
        // A fresh counter for each case keeps the expected count at 1, whatever the earlier cases
        // reported.
        debug_break_counter counter;
        c.act(top, a, a1, loose);
        EXPECT_EQ(counter.reports(), 1u) << c.what;
        EXPECT_EQ(view_fields(top)->first_child, a) << c.what;
        EXPECT_EQ(view_fields(a)->first_child, a1) << c.what;
        EXPECT_EQ(view_fields(a1)->parent, a) << c.what;
        EXPECT_EQ(view_fields(a1)->first_child, nullptr) << c.what;
        EXPECT_EQ(view_fields(top)->parent, nullptr) << c.what;
        EXPECT_EQ(view_fields(loose)->parent, nullptr) << c.what;
        EXPECT_EQ(view_fields(loose)->first_child, nullptr) << c.what;
    }

    // A freed view cannot be released again through its stale handle, so
    // the count guards are shown on counts set by hand: a dead count is
    // neither released nor revived, and a full count does not wrap.
    debug_break_counter counter;
    // The three reports come from releasing at 0, retaining at 0 and retaining at INT16_MAX. No
    // vm_destroy may be sent for any of them.
    view_fields(loose)->refcount = 0;
    view_release(loose);
    view_retain(loose);
    EXPECT_EQ(view_fields(loose)->refcount, 0);
    view_fields(loose)->refcount = INT16_MAX;
    view_retain(loose);
    EXPECT_EQ(view_fields(loose)->refcount, INT16_MAX);
    EXPECT_EQ(counter.reports(), 3u);
    EXPECT_EQ(receivers(vm_destroy), "");
    // Back to the true count, so that the next release really frees the view and the fixture finds
    // no handle left.
    view_fields(loose)->refcount = 1;
    view_release(loose);
    view_release(top);
}

TEST_F(ViewTree, MoveOrResizeToTheCurrentBoundsSendsNothing)
{
    view top = make_top('P', 100, 100);
    view a = make_view(top, 'A', 5, -3, 10, 20);
    // make_view has just cleared the log, so even one message from these two calls would show.
    view_move(a, 5, -3);
    view_resize(a, 10, 20);
    EXPECT_TRUE(log().empty());
    view_release(top);
}

TEST_F(ViewTree, MovingInvalidatesOnlyTheSymmetricDifference)
{
    view top = make_top('P', 100, 100);
    view a = make_view(top, 'A', 10, 10, 20, 20);
    reset_updates(top);

    view_move(a, 13, 12);
    // Old area (10,10)-(30,30), new (13,12)-(33,32): each covered by one only.
    EXPECT_TRUE(updates_equal(top, {make_rect(10, 10, 30, 12), make_rect(10, 12, 13, 30),
                                    make_rect(13, 30, 33, 32), make_rect(30, 12, 33, 30)}));
    EXPECT_EQ(view_fields(a)->x, 13);
    EXPECT_EQ(view_fields(a)->y, 12);

    std::string order;
    for (const entry &e : log())
        order += std::to_string(e.message) + e.tag + " ";
    // In order: A is asked for its old region (10), takes the new bounds (8) and is asked for its
    // new region (10). The difference then goes to the parent (9), and A hears that its bounds
    // changed (7) only after that. The old region must be fetched before the bounds change, or the
    // difference would be empty.
    EXPECT_EQ(order, "10A 8A 10A 9P 10P 7A ");  // the top asks for its own region
    const view_bounds applied = entries(vm_bounds_changed)[0].bounds;
    EXPECT_EQ(applied.x, 13);
    EXPECT_EQ(applied.y, 12);
    EXPECT_EQ(applied.width, 20);
    EXPECT_EQ(applied.height, 20);
    view_release(top);
}

TEST_F(ViewTree, ResizeInvalidatesTheGainedOrLostStrip)
{
    view top = make_top('P', 100, 100);
    view a = make_view(top, 'A', 10, 10, 20, 20);
    reset_updates(top);
    view_resize(a, 25, 20);
    // The right edge moves from 30 to 35 while the top and bottom stay at 10 and 30, so only that
    // 5 wide strip is gained.
    EXPECT_TRUE(updates_equal(top, {make_rect(30, 10, 35, 30)}));
    reset_updates(top);
    // With no height left the view covers nothing, so its whole former area of 25 by 20 is
    // uncovered.
    view_resize(a, 25, 0);
    EXPECT_TRUE(updates_equal(top, {make_rect(10, 10, 35, 30)}));
    view_release(top);
}

TEST_F(ViewTree, ParentlessOrRefusedBoundsInvalidateNothing)
{
    view loose = make_view(nullptr, 'L', 0, 0, 10, 10);
    // With no parent there is nobody to tell about the uncovered area, yet the bounds are still
    // set and announced.
    view_move(loose, 4, 4);
    EXPECT_EQ(receivers(vm_set_bounds), "L");
    EXPECT_EQ(receivers(vm_bounds_changed), "L");
    EXPECT_EQ(receivers(vm_invalidate), "");

    view top = make_top('P', 100, 100);
    view stubborn = make_view(top, 'S', 0, 0, 10, 10);
    recording(stubborn)->refuse_bounds = 1;
    reset_updates(top);
    log().clear();
    // The answer 1 to vm_set_bounds stops the move: the old position stays, and neither the change
    // message nor an invalidation follows.
    view_move(stubborn, 50, 50);
    EXPECT_EQ(receivers(vm_set_bounds), "S");
    EXPECT_EQ(receivers(vm_bounds_changed), "");
    EXPECT_EQ(receivers(vm_invalidate), "");
    EXPECT_EQ(view_fields(stubborn)->x, 0);

    view_release(loose);
    view_release(top);
}

TEST_F(ViewTree, InvalidationClimbsClippedByEveryAncestor)
{
    view top = make_top('P', 100, 80);
    view a = make_view(top, 'A', 10, 10, 50, 40);
    view a1 = make_view(a, 'a', 5, 5, 20, 10);
    view a2 = make_view(a, 'b', 40, 30, 20, 20);  // reaches past A's right and bottom edges
    view flat = make_view(a, 'f', 0, 0, 0, 10);
    reset_updates(top);

    // A null area stands for the whole view. Entry 0 is b itself. A is 50 by 40, so it cuts
    // (40,30)-(60,50) down to (40,30)-(50,40), and its own offset of (10,10) makes that
    // (50,40)-(60,50) at the top.
    view_invalidate(a2, nullptr);
    ASSERT_EQ(entries(vm_invalidate).size(), 3u);
    expect_box(entries(vm_invalidate)[1], 40, 30, 60, 50);  // arriving at A, in A's coordinates
    expect_box(entries(vm_invalidate)[2], 50, 40, 60, 50);  // at the top, in window coordinates
    EXPECT_TRUE(updates_equal(top, {make_rect(50, 40, 60, 50)}));

    // A given area is clipped to the view itself before it climbs, and is
    // not changed for the caller.
    reset_updates(top);
    log().clear();
    rect part = make_rect(-5, -5, 5, 5);
    region area = region_new(&part);
    view_invalidate(a1, area);
    // Clipping to a leaves (0,0)-(5,5). Adding a's offset (5,5) and then A's (10,10) gives
    // (15,15)-(20,20).
    EXPECT_TRUE(updates_equal(top, {make_rect(15, 15, 20, 20)}));
    rect after;
    region_box(area, &after);
    EXPECT_EQ(after.left, -5);
    EXPECT_EQ(after.right, 5);

    // Areas wholly outside the view, and views without area, reach nobody.
    rect away = make_rect(30, 0, 40, 5);
    region_set_rect(area, &away);
    log().clear();
    view_invalidate(a1, area);
    view_invalidate(flat, nullptr);
    // Both views get the message themselves, but nothing is left after clipping, so it stops there
    // and neither A nor P hears of it.
    EXPECT_EQ(receivers(vm_invalidate), "af");
    region_delete(area);

    view_release(top);
}

TEST_F(ViewTree, HitTestIsTheViewRectangle)
{
    view v = make_view(nullptr, 'V', 3, 4, 10, 10);
    struct {
        int x, y;
        intptr_t inside;
    } const cases[] = {{0, 0, 1}, {9, 9, 1}, {10, 5, 0}, {5, 10, 0}, {-1, 0, 0}, {0, -1, 0}};
    for (const auto &c : cases) {
        event_record event = {};
        // The view's corner is given as (100,200) and the point relative to it, so the view's own
        // position (3,4) plays no part. The left and top edges belong to the view and the right
        // and bottom do not: 9 is inside, 10 is outside.
        event_where where = {nullptr, nullptr, 100, 200, 100 + c.x, 200 + c.y};
        EXPECT_EQ(view_send(v, vm_hit_test, reinterpret_cast<intptr_t>(&event),
                            reinterpret_cast<intptr_t>(&where)),
                  c.inside)
            << c.x << "," << c.y;
    }
    EXPECT_EQ(view_send(v, vm_hit_test, 0, 0), 0);
    view_release(v);
}

TEST_F(ViewTree, MessagesPassUpOrDownOrAnswerZero)
{
    view top = make_top('P', 100, 100);
    view a = make_view(top, 'A', 0, 0, 50, 50);
    view a1 = make_view(a, 'a', 0, 0, 5, 5);
    view b = make_view(top, 'B', 50, 0, 50, 50);
    view loose = make_view(nullptr, 'L', 0, 0, 5, 5);

    // The question climbs from a through A to P, which answers. The parentless loose view has
    // nobody to ask, so the answer there is 0.
    EXPECT_EQ(view_send(a1, vm_get_window, 0, 0), 0x5150);
    EXPECT_EQ(receivers(vm_get_window), "aAP");
    EXPECT_EQ(view_send(loose, vm_get_window, 0, 0), 0);

    view_send(top, vm_set_document, 77, 0);
    // Messages that go down reach each view before its children, in list order, and carry the same
    // argument to all of them.
    EXPECT_EQ(receivers(vm_set_document), "PAaB");
    for (const entry &e : entries(vm_set_document))
        EXPECT_EQ(e.a, 77);

    view_bounds out = {};
    view_send(a1, vm_get_bounds, reinterpret_cast<intptr_t>(&out), 0);
    EXPECT_EQ(out.width, 5);
    EXPECT_EQ(view_send(a1, vm_get_bounds, 0, 0), 0);

    // These go straight to the default procedure and so are not logged. The arguments are 1, not
    // real pointers, so it must answer 0 without following them.
    for (int16_t message : {int16_t(1), int16_t(5), int16_t(14), int16_t(33), int16_t(38), int16_t(44),
                            int16_t(-1), int16_t(0x7FFF)})
        EXPECT_EQ(view_default_proc(a1, message, 1, 1), 0) << message;

    debug_break_counter counter;
    EXPECT_EQ(view_send(a1, vm_set_bounds, 0, 0), 0);
    EXPECT_EQ(counter.reports(), 1u);

    view_release(loose);
    view_release(top);
    (void)b;
}

TEST_F(ViewTree, CursorAreaIsClippedAndMovedToWindowCoordinates)
{
    view top = make_top('P', 100, 100);
    view a = make_view(top, 'A', 10, 10, 30, 30);
    view a1 = make_view(a, 'a', 20, 20, 20, 20);  // half outside A

    EXPECT_EQ(view_send(a1, vm_set_cursor, 0xC0, 0), 1);
    EXPECT_EQ(recording(top)->cursor, 0xC0);
    EXPECT_FALSE(entries(vm_set_cursor).back().has_box);

    rect all = make_rect(-100, -100, 100, 100);
    region area = region_new(&all);
    log().clear();
    view_send(a1, vm_set_cursor, 0xC1, reinterpret_cast<intptr_t>(area));
    // In A's coordinates a covers (20,20)-(40,40). A is 30 by 30 and cuts that to (20,20)-(30,30),
    // and A's offset of (10,10) moves it to (30,30)-(40,40) in the window.
    expect_box(entries(vm_set_cursor).back(), 30, 30, 40, 40);
    region_delete(area);

    view loose = make_view(nullptr, 'L', 0, 0, 5, 5);
    EXPECT_EQ(view_send(loose, vm_set_cursor, 0xC2, 0), 0);
    view_release(loose);
    view_release(top);
}

TEST_F(ViewTree, DrawingContextPairLeavesTheOriginAtZero)
{
    view top = make_top('P', 100, 80);
    view a = make_view(top, 'A', 10, 10, 50, 40);
    view a2 = make_view(a, 'b', 40, 30, 20, 20);
    // A made-up handle is enough here, because it is only passed along and compared, never drawn
    // with.
    recording(top)->dc = reinterpret_cast<HDC>(0x1234);

    draw_context context = {};
    region visible = region_new(nullptr);
    EXPECT_EQ(view_send(a2, vm_begin_drawing, reinterpret_cast<intptr_t>(&context),
                        reinterpret_cast<intptr_t>(visible)),
              0x5150);
    EXPECT_EQ(context.view, top);
    EXPECT_EQ(context.dc, reinterpret_cast<HDC>(0x1234));
    // The offsets of b (40,30) and A (10,10) add up to (50,40). The visible region starts as the
    // whole top and is cut by A on the way, so only 10 by 10 of b's 20 by 20 remains.
    EXPECT_EQ(context.origin_x, 50);
    EXPECT_EQ(context.origin_y, 40);
    rect box;
    region_box(visible, &box);
    EXPECT_EQ(box.left, 50);
    EXPECT_EQ(box.top, 40);
    EXPECT_EQ(box.right, 60);   // clipped by A
    EXPECT_EQ(box.bottom, 50);

    // Starting from -1 shows that the zeros checked below were really stored by the top. The
    // offsets added by vm_begin_drawing must be taken off again before vm_end_drawing gets there.
    recording(top)->end_origin_x = recording(top)->end_origin_y = -1;
    EXPECT_EQ(view_send(a2, vm_end_drawing, reinterpret_cast<intptr_t>(&context),
                        reinterpret_cast<intptr_t>(visible)),
              0);
    EXPECT_EQ(recording(top)->end_origin_x, 0);
    EXPECT_EQ(recording(top)->end_origin_y, 0);
    EXPECT_EQ(receivers(vm_end_drawing), "bAP");

    // Without a region the context is still filled and returned.
    draw_context bare = {};
    view_send(a2, vm_begin_drawing, reinterpret_cast<intptr_t>(&bare), 0);
    EXPECT_EQ(bare.origin_x, 50);
    view_send(a2, vm_end_drawing, reinterpret_cast<intptr_t>(&bare), 0);
    EXPECT_EQ(recording(top)->end_origin_x, 0);
    // Without a context there is nothing to fill, and the answer is 0 instead of the top's value.
    EXPECT_EQ(view_send(a2, vm_begin_drawing, 0, 0), 0);

    region_delete(visible);
    view_release(top);
}

}  // namespace
