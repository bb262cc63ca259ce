/*
 * Gathers the messages sent to a recording view in one process-wide list that tests read. Under
 * Windows a view procedure records each message and then lets the default procedure answer it;
 * elsewhere view_send itself records and answers 0. Nothing here empties the list, so a test that
 * needs a fresh one clears it through the returned reference.
 */
#include "recording_view.h"

#include "platform/view_messages.h"

std::vector<recorded_message> &recorded_messages()
{
    static std::vector<recorded_message> messages;
    return messages;
}

std::vector<std::string> recorded_titles()
{
    std::vector<std::string> titles;
    for (const recorded_message &m : recorded_messages())
        if (m.message == vm_set_title)
            titles.push_back(m.text);
    return titles;
}

static void record(mem_handle target, int16_t message, intptr_t a)
{
    recorded_message m{target, message, std::string()};
    // Only for this message is a read as a string. The text is copied, so it does not depend on
    // the sender's buffer later.
    if (message == vm_set_title && a)
        m.text = reinterpret_cast<const char *>(a);
    recorded_messages().push_back(m);
}

#if defined(_WIN32)

#include "view/view.h"

static intptr_t recording_proc(view target, int16_t message, intptr_t a, intptr_t b)
{
    record(target, message, a);
    return view_default_proc(target, message, a, b);
}

mem_handle recording_view_create()
{
    view created = view_create(nullptr, sizeof(view_record), recording_proc);
    view_bounds bounds = {0, 0, 576, 720};
    view_set_bounds(created, &bounds);
    return created;
}

void recording_view_release(mem_handle target)
{
    view_release(target);
}

#else

intptr_t view_send(mem_handle target, int16_t message, intptr_t a, intptr_t)
{
    record(target, message, a);
    return 0;
}

mem_handle recording_view_create()
{
    return mem_new_handle(16);
}

void recording_view_release(mem_handle target)
{
    mem_dispose_handle(target);
}

#endif
