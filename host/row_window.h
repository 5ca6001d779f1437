// A window of rows onto a picture that is never whole: a host pixel array that reports the
// whole picture's width and height, of which only `capacity` consecutive rows are backed by
// memory, wherever the window is placed. Internal to the kit: not installed.
//
// A drawing function writes row y at storage + y x width, so the storage the array reports
// moves with the window: it is the window's buffer less first x width pixels. The buffer sits
// in one reserved range of address space, with a picture's worth of rows reserved before it
// and after it and never usable, so a write to any row of the picture outside the window
// faults instead of landing in other memory (but for the slack of the buffer's last page).
// Placing the window anew takes no system call; its rows keep what the buffer last held.
//
// Ownership: the array is made by the host and handed back to it when the window goes, its
// storage taken off first; the range is the window's. One thread at a time uses a window.
#ifndef VORNIX_HOST_ROW_WINDOW_H
#define VORNIX_HOST_ROW_WINDOW_H

#include <cstddef>

#include "../contract/interface.h"
#include "arrays.h"

namespace vornix::host {

class Host;

class RowWindow {
public:
    // Throws std::bad_alloc when the range cannot be reserved or the host makes no array.
    // capacity: 1 to height rows.
    RowWindow(Host &host, zeb_u32 width, zeb_u32 height, zeb_u32 capacity);
    ~RowWindow();
    RowWindow(const RowWindow &) = delete;
    RowWindow &operator=(const RowWindow &) = delete;

    // Backs rows [first, first + capacity) (those of them below the height) and returns the
    // picture's pixel 0 as the array now reports it. first: below the height.
    zeb_u32 *place(zeb_u32 first);

    PixelArray &array() const { return *array_; }
    // The picture's pixel 0 where the window now is; only the window's rows may be touched.
    zeb_u32 *pixels() const { return array_->pixels; }
    zeb_u32 width() const { return array_->width; }
    zeb_u32 height() const { return array_->height; }

private:
    Host &host_;
    char *range_ = nullptr;   // the reservation
    std::size_t bytes_ = 0;   // its size
    char *buffer_ = nullptr;  // the backed rows, inside it
    PixelArray *array_ = nullptr;
};

}  // namespace vornix::host

#endif
