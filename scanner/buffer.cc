// buffer.cc - the scanner's input buffer: creation, flushing, refilling
// through the read function, and the host read service as a read function.
//
// The buffer and its data area come from the runtime heap (not the host).
// The area holds the data, its two end marks and SCAN_READ_SLACK bytes more,
// which may be read as part of a block but are never written by a scan: they
// are cleared when the area is made and whenever it grows, so that no byte
// read (or copied along with a block) is ever uninitialised.
// Counts are 32 bits wide, so a single token may outgrow 64 KiB: the area
// doubles as long as the unfinished token leaves no room, and its size stays
// proportional to the longest token seen. When the heap refuses to grow it,
// the old area is kept and the refill reports EOB_ACT_FAILED.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/services.h"
#include "scanner/engine.h"

void yy_fatal_error(const char *message) { (void)message; }

void yy_load_buffer_state(ScanEngine *e) {
    ScanBuffer *b = e->yy_current_buffer;
    e->yy_n_chars = b->yy_n_chars;
    e->yytext = e->yy_c_buf_p = b->yy_buf_pos;
    e->yy_input_fn = b->yy_input_fn;
    e->yy_input_data = b->yy_input_data;
    e->yy_hold_char = *e->yy_c_buf_p;
    scanForgetWalk(e);
}

void yy_flush_buffer(ScanEngine *e, ScanBuffer *b) {
    if (!b) return;
    b->yy_n_chars = 0;
    b->yy_ch_buf[0] = 0;
    b->yy_ch_buf[1] = 0;
    b->yy_buf_pos = b->yy_ch_buf;
    b->yy_buffer_status = YY_BUFFER_NEW;
    if (b == e->yy_current_buffer) yy_load_buffer_state(e);
}

void yy_init_buffer(ScanEngine *e, ScanBuffer *b, ScanReadFn fn, void *data) {
    yy_flush_buffer(e, b);
    b->yy_input_fn = fn;
    b->yy_input_data = data;
    b->yy_fill_buffer = 1;
}

ScanBuffer *yy_create_buffer(ScanEngine *e, ScanReadFn fn, void *data, int32_t size) {
    ScanBuffer *b = &e->buffer;
    *b = ScanBuffer{};
    b->yy_buf_size = size;
    b->yy_ch_buf = static_cast<char *>(std::calloc(static_cast<size_t>(size) + SCAN_END_MARKS + SCAN_READ_SLACK, 1));
    if (!b->yy_ch_buf) {
        yy_fatal_error("out of dynamic memory in yy_create_buffer()");
        *b = ScanBuffer{};
        return nullptr;
    }
    b->yy_is_our_buffer = 1;
    yy_init_buffer(e, b, fn, data);
    return b;
}

void yy_delete_buffer(ScanEngine *e, ScanBuffer *b) {
    if (!b) return;
    if (b == e->yy_current_buffer) e->yy_current_buffer = nullptr;
    if (b->yy_is_our_buffer) std::free(b->yy_ch_buf);
    *b = ScanBuffer{};
}

bool yyrestart(ScanEngine *e, ScanReadFn fn, void *data) {
    if (!e->yy_current_buffer) {
        e->yy_current_buffer = yy_create_buffer(e, fn, data, SCAN_BUFFER_SIZE);
        if (!e->yy_current_buffer) return false;
    }
    yy_init_buffer(e, e->yy_current_buffer, fn, data);
    yy_load_buffer_state(e);
    return true;
}

// Doubles the data area of b (its data and end marks move along); false,
// with the old area kept, when the heap refuses or the size would overflow.
static bool growBuffer(ScanBuffer *b) {
    constexpr int32_t extra = SCAN_END_MARKS + SCAN_READ_SLACK;
    if (!b->yy_is_our_buffer || b->yy_buf_size > (INT32_MAX - extra) / 2) return false;
    int32_t size = b->yy_buf_size * 2;
    void *area = std::realloc(b->yy_ch_buf, static_cast<size_t>(size) + extra);
    if (!area) return false;
    // The new half, the end marks and the slack past them start cleared.
    std::memset(static_cast<char *>(area) + b->yy_buf_size, 0, static_cast<size_t>(size - b->yy_buf_size) + extra);
    b->yy_ch_buf = static_cast<char *>(area);
    b->yy_buf_size = size;
    return true;
}

int32_t yy_get_next_buffer(ScanEngine *e) {
    ScanBuffer *b = e->yy_current_buffer;
    e->suspended = 0;
    if (e->yy_c_buf_p > b->yy_ch_buf + e->yy_n_chars + 1)
        yy_fatal_error("fatal flex scanner internal error--end of buffer missed");

    if (!b->yy_fill_buffer) return e->yy_c_buf_p - e->yytext == 1 ? EOB_ACT_END_OF_FILE : EOB_ACT_LAST_MATCH;

    // The unfinished token moves to the front (the areas may overlap); a
    // token already there, as a long one is after its first refill, stays.
    int32_t keep = static_cast<int32_t>(e->yy_c_buf_p - e->yytext - 1);
    if (e->yytext != b->yy_ch_buf) std::memmove(b->yy_ch_buf, e->yytext, static_cast<size_t>(keep));

    int32_t result = EOB_ACT_CONTINUE_SCAN;
    if (b->yy_buffer_status == YY_BUFFER_EOF_PENDING) {
        e->yy_n_chars = 0;
    } else {
        int32_t room = b->yy_buf_size - keep - 1;
        while (room <= 0) {
            if (!growBuffer(b)) {
                yy_fatal_error("fatal error - scanner input buffer overflow");
                // Nothing is lost: the token stays at the front of the old
                // area, and the next match starts it again.
                e->yy_n_chars = keep;
                b->yy_n_chars = keep;
                b->yy_ch_buf[keep] = 0;
                b->yy_ch_buf[keep + 1] = 0;
                e->yytext = e->yy_c_buf_p = b->yy_ch_buf;
                e->yy_hold_char = b->yy_ch_buf[0];
                return EOB_ACT_FAILED;
            }
            room = b->yy_buf_size - keep - 1;
        }
        if (room > SCAN_READ_SIZE) room = SCAN_READ_SIZE;

        uint16_t count = 0;
        int32_t answer = e->yy_input_fn(e->yy_input_data, b->yy_ch_buf + keep, &count,
                                        static_cast<uint16_t>(room));
        if (count > room) count = static_cast<uint16_t>(room);  // a read never writes past its room
        // Not yet only counts when nothing came: delivered bytes are scanned
        // now, and a later refill must find the buffer in order.
        if (answer == SCAN_READ_NOT_YET && count == 0) e->suspended = 1;
        e->yy_n_chars = count;
        // Trailing Ctrl-Z bytes of every read are dropped.
        while (e->yy_n_chars > 0 && b->yy_ch_buf[keep + e->yy_n_chars - 1] == 0x1A) --e->yy_n_chars;
    }

    if (e->yy_n_chars == 0) {
        if (e->suspended) {
            result = EOB_ACT_SUSPENDED;
        } else if (keep == 0) {
            result = EOB_ACT_END_OF_FILE;
            yyrestart(e, e->yy_input_fn, e->yy_input_data);
        } else {
            result = EOB_ACT_LAST_MATCH;
            b->yy_buffer_status = YY_BUFFER_EOF_PENDING;
        }
    }

    // On every path, the suspended one included: the data ends with the two
    // end marks and the token starts at the front.
    e->yy_n_chars += keep;
    b->yy_n_chars = e->yy_n_chars;
    b->yy_ch_buf[e->yy_n_chars] = 0;
    b->yy_ch_buf[e->yy_n_chars + 1] = 0;
    e->yytext = b->yy_ch_buf;
    return result;
}

int32_t scanReadInput(void *data, char *dest, uint16_t *count, uint16_t maximum) {
    auto *host = static_cast<HostServices *>(data);
    uint32_t n = maximum;
    int32_t answer = hostRead(host, reinterpret_cast<uint8_t *>(dest), &n);
    if (n > maximum) n = maximum;  // a host that claims more than it was given room for
    // A NUL would end the token as a C string while its length runs on;
    // 0x01 is in the same class, and is dropped from the text the same way.
    // Text rarely holds one: the library's search finds the first, and the
    // rest is mended from there (without a branch, so that the loop runs on
    // whole vectors).
    if (void *nul = n ? std::memchr(dest, 0, n) : nullptr) {
        for (uint32_t i = static_cast<uint32_t>(static_cast<char *>(nul) - dest); i < n; ++i)
            dest[i] = static_cast<char>(dest[i] | (dest[i] == 0));
    }
    *count = static_cast<uint16_t>(n);
    if (answer == 0 || answer == -5) return SCAN_READ_DELIVERED;
    if (answer == -2) return SCAN_READ_NOT_YET;
    return SCAN_READ_FAILED;
}
