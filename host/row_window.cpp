#include "row_window.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

#include "kit_host.h"

namespace vornix::host {
namespace {

std::size_t page_bytes() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

std::size_t whole_pages(std::size_t bytes) {
    const std::size_t page = page_bytes();
    return (bytes + page - 1) / page * page;
}

}  // namespace

RowWindow::RowWindow(Host &host, zeb_u32 width, zeb_u32 height, zeb_u32 capacity) : host_(host) {
    if (width == 0 || height == 0 || capacity == 0 || capacity > height) throw std::bad_alloc();
    const std::size_t row_bytes = std::size_t{width} * sizeof(zeb_u32);
    // Rows before the buffer: the most a window at the last row reaches back; after it, the
    // most one at row 0 reaches forward.
    const std::size_t guard = whole_pages(row_bytes * height);
    const std::size_t backed = whole_pages(row_bytes * capacity);
    bytes_ = guard + backed + guard;
    void *range = mmap(nullptr, bytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED) throw std::bad_alloc();
    range_ = static_cast<char *>(range);
    buffer_ = range_ + guard;
    if (mprotect(buffer_, backed, PROT_READ | PROT_WRITE) != 0) {
        munmap(range_, bytes_);
        throw std::bad_alloc();
    }
    madvise(buffer_, backed, MADV_HUGEPAGE);  // a hint; pages of 4 KiB serve as well
    array_ = static_cast<PixelArray *>(host_.zebNewObjectByID(kPixelArrayClass));
    if (array_ == nullptr) {
        munmap(range_, bytes_);
        throw std::bad_alloc();
    }
    array_->width = width;
    array_->height = height;
    place(0);
}

RowWindow::~RowWindow() {
    array_->pixels = nullptr;  // the host frees storage it allocated; this is the range
    array_->width = array_->height = 0;
    host_.zebDeleteObject(array_);
    munmap(range_, bytes_);
}

zeb_u32 *RowWindow::place(zeb_u32 first) {
    // Inside the range before the buffer: first rows of width pixels fit in the guard.
    array_->pixels = reinterpret_cast<zeb_u32 *>(buffer_ - std::size_t{first} * array_->width * sizeof(zeb_u32));
    return array_->pixels;
}

}  // namespace vornix::host
