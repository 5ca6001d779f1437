// The reference PNG writer for tests and benchmarks: a two-colour picture as a 1-bit grey PNG
// (white 1, black 0) encoded by libpng, independently of the writer in pieces of common/. It
// takes that writer's settings and reports a WriteStatus the same way; nothing here exits,
// prints or throws.
#ifndef VORNIX_TESTS_REFERENCE_LIBPNG_WRITER_H
#define VORNIX_TESTS_REFERENCE_LIBPNG_WRITER_H

#include <cstdio>

#include "common/png_writer.h"

namespace png_reference {

using vornix::common::Bitmap;
using vornix::common::Settings;
using vornix::common::SinkFunction;
using vornix::common::WriteStatus;

// Encodes bitmap into sink, row filters as the settings ask. The sink sees pieces of at least
// 64 KiB except the last.
WriteStatus write_png(const Bitmap &bitmap, SinkFunction sink, void *context, const Settings &settings = {});

// Encodes into an open stream and flushes it; the stream stays open.
WriteStatus write_png(const Bitmap &bitmap, std::FILE *file, const Settings &settings = {});

// Encodes into an open descriptor (short writes and EINTR are taken care of); it stays open.
WriteStatus write_png_to_fd(const Bitmap &bitmap, int fd, const Settings &settings = {});

}  // namespace png_reference

#endif
