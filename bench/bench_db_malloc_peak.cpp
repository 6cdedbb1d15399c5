/*
 * Replaces the C allocation functions with wrappers that call glibc's __libc_ versions and count
 * each block's usable size. The atomics keep a running total and its highest value. reset marks
 * the current total as both base and peak, so peak_above_reset reports the largest growth since
 * then.
 */
#include "bench/bench_db_malloc_peak.h"

#include <malloc.h>

#include <atomic>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);
}

namespace {

std::atomic<std::size_t> in_use{0};
std::atomic<std::size_t> peak{0};
std::atomic<std::size_t> base{0};

void grew(void* p) {
    if (!p) return;
    // The usable size, not the requested size, is counted, so adding and later subtracting the
    // same block cancel exactly.
    const std::size_t now = in_use += malloc_usable_size(p);
    std::size_t seen = peak.load();
    // Raises the peak only when now is higher. A failed exchange reloads seen, and the loop stops
    // once any thread has stored a value at least as high.
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
}

void shrinking(void* p) {
    if (p) in_use -= malloc_usable_size(p);
}

}  // namespace

extern "C" {
void* malloc(size_t size) {
    void* p = __libc_malloc(size);
    grew(p);
    return p;
}
void* calloc(size_t n, size_t size) {
    void* p = __libc_calloc(n, size);
    grew(p);
    return p;
}
void* realloc(void* old, size_t size) {
    // The old block is subtracted before the call, because realloc may move or free it. If the
    // call fails, the block is counted again because it stays.
    shrinking(old);
    void* p = __libc_realloc(old, size);
    if (p)
        grew(p);
    else if (old && size)
        grew(old);  // failed: the old block stays
    return p;
}
void free(void* p) {
    shrinking(p);
    __libc_free(p);
}
void* memalign(size_t alignment, size_t size) {
    void* p = __libc_memalign(alignment, size);
    grew(p);
    return p;
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    void* p = __libc_memalign(alignment, size);
    if (!p) return 12;  // ENOMEM
    grew(p);
    *out = p;
    return 0;
}
void* aligned_alloc(size_t alignment, size_t size) {
    void* p = __libc_memalign(alignment, size);
    grew(p);
    return p;
}
}

namespace malloc_peak {

void reset() {
    base = in_use.load();
    peak = base.load();
}

std::size_t peak_above_reset() { return peak.load() - base.load(); }

}  // namespace malloc_peak
