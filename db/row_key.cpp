/*
 * Fills a row key from getrandom, continuing after short reads and retrying calls interrupted with
 * EINTR until every byte is set; any other error returns 1.
 */
#include "db/row_key.h"

#include <sys/random.h>

#include <cerrno>

int make_row_key(row_key& key) {
    std::size_t filled = 0;
    while (filled < row_key_size) {
        const ssize_t got = getrandom(key.data() + filled, row_key_size - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        filled += static_cast<std::size_t>(got);
    }
    return 0;
}
