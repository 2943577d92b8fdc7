// How long a window's main thread goes without answering, measured from
// outside with nothing but the window system: every 10 ms the probe sends
// the window a _NET_WM_PING (as window managers do to find hung windows),
// which the toolkit answers from its main thread's event loop, and keeps
// the longest time between two answers. Nothing of the application's
// accessibility or any other service takes part.
//
//   window_stall_probe WINDOW_ID        (DISPLAY from the environment)
//
// Commands on standard input, one a line:
//   mark   forget the longest gap so far (a timed job starts)
//   read   print the longest gap since the mark in milliseconds (the time
//          since the last answer counts while a ping is unanswered) and the
//          number of answers, as "GAP_MS ANSWERS"
// It ends at the end of its input.
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s WINDOW_ID\n", argv[0]);
        return 2;
    }
    const xcb_window_t target = xcb_window_t(std::strtoul(argv[1], nullptr, 0));
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
    const xcb_atom_t ping = atom(c, "_NET_WM_PING");
    // Answers are sent to the root window for its structure-notify and
    // substructure-redirect clients (the window manager holds the latter).
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    // Our pings carry a count in place of a timestamp, from a base no
    // window manager's server time is near, so their answers are told apart.
    const uint32_t base = 0x7f000000u;
    uint32_t sent = 0, answered = 0;
    unsigned answers = 0;
    Clock::time_point lastAnswer = Clock::now(), lastSent = Clock::time_point{};
    double longest = 0;
    std::string input;
    pollfd fds[2] = {{0, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (answered == sent && now - lastSent >= std::chrono::milliseconds(10)) {
            xcb_client_message_event_t e{};
            e.response_type = XCB_CLIENT_MESSAGE;
            e.format = 32;
            e.window = target;
            e.type = protocols;
            e.data.data32[0] = ping;
            e.data.data32[1] = base + ++sent;
            e.data.data32[2] = target;
            xcb_send_event(c, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&e));
            xcb_flush(c);
            lastSent = now;
        }
        if (::poll(fds, 2, 2) < 0)
            continue;
        while (xcb_generic_event_t *ev = xcb_poll_for_event(c)) {
            if ((ev->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                auto *m = reinterpret_cast<xcb_client_message_event_t *>(ev);
                if (m->type == protocols && m->data.data32[0] == ping && m->data.data32[1] == base + sent
                    && answered != sent) {
                    const Clock::time_point t = Clock::now();
                    longest = std::max(longest, ms(t - lastAnswer));
                    lastAnswer = t;
                    answered = sent;
                    ++answers;
                }
            }
            std::free(ev);
        }
        if (xcb_connection_has_error(c))
            return 1;
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buf[256];
            const ssize_t n = ::read(0, buf, sizeof buf);
            if (n <= 0)
                return 0;
            input.append(buf, size_t(n));
            std::string::size_type nl;
            while ((nl = input.find('\n')) != std::string::npos) {
                const std::string line = input.substr(0, nl);
                input.erase(0, nl + 1);
                if (line == "mark") {
                    longest = 0;
                    answers = 0;
                    // A gap is counted from the mark on, not from an answer before it.
                    if (answered == sent)
                        lastAnswer = Clock::now();
                } else if (line == "read") {
                    double gap = longest;
                    if (answered != sent)
                        gap = std::max(gap, ms(Clock::now() - lastAnswer));
                    std::printf("%.1f %u\n", gap, answers);
                    std::fflush(stdout);
                }
            }
        }
    }
}
