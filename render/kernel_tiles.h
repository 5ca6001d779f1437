// The vectorised field kernel that the instruction-set variants share. Internal to the
// renderer: not installed.
//
// Include only from a variant's own source file, after defining VORNIX_KERNEL_TARGET (the string
// of its target attribute); then instantiate field_tiles<Ops> with an Ops type giving the vector
// operations and the tile shape (TileShape's sizes unless it declares its own). Everything here
// lives in an unnamed namespace, so each variant gets its own copy, compiled for its own
// instruction set, and no inline function of one leaks into another.
//
// Work order. The image goes in rows of tiles, Ops::kTileRows rows high, each cut into tiles of
// Ops::kTileColumns columns (the x of a tile's columns accumulated from the previous tile's), and
// the pairs in chunks of Ops::kChunkPairs. For each chunk, dx^2 of every (pair, column) and dy^2 of
// every (row, pair) are computed into stack buffers (dy^2 once per row of tiles when all pairs fit one chunk); then
// blocks of R rows by U vectors run the pairs of the chunk in order with their sums in registers. Sums that continue
// into the next chunk wait in the tile's sum buffer. Each value is computed by the same rounded operations, in the same
// order, as in the reference kernel; only where it is kept differs.
#ifndef VORNIX_KERNEL_TARGET
#error "define VORNIX_KERNEL_TARGET before including kernel_tiles.h"
#endif

#include "kernel.h"

#define VORNIX_KERNEL_FN __attribute__((target(VORNIX_KERNEL_TARGET), always_inline)) inline

namespace vornix::render {
namespace {

// The stack a call may take for its buffers.
constexpr zeb_u32 kMaxBufferBytes = 64 * 1024;

// Tile sizes that suit 4 and 8 lanes; a variant's Ops inherits them or declares its own.
struct TileShape {
    static constexpr zeb_u32 kTileColumns = 64;
    static constexpr zeb_u32 kTileRows = 32;
    static constexpr zeb_u32 kChunkPairs = 64;
};

// All of a call's working memory; it lives on the stack of the kernel variant's call.
template <class Ops>
struct TileBuffers {
    static constexpr zeb_u32 kTileColumns = Ops::kTileColumns;
    static constexpr zeb_u32 kTileRows = Ops::kTileRows;
    static constexpr zeb_u32 kChunkPairs = Ops::kChunkPairs;
    alignas(64) zeb_f32 x[kTileColumns];                 // x of the tile's columns
    alignas(64) zeb_f32 dx2[kChunkPairs][kTileColumns];  // (x - px)^2 per pair of the chunk
    alignas(64) zeb_f32 dy2[kTileRows][kChunkPairs];     // (y - py)^2 per row of the tile
    alignas(64) zeb_f32 py[kChunkPairs];                 // the chunk's py side by side
    alignas(64) zeb_f32 sums[kTileRows][kTileColumns];   // sums carried from chunk to chunk
};

// Where the current chunk of a tile stands.
template <class Ops>
struct Chunk {
    const FieldJob *job;
    TileBuffers<Ops> *buffers;
    zeb_u32 column;   // first column of the tile
    zeb_u32 columns;  // columns of the tile that belong to the image
    zeb_u32 row;      // first row of the tile, counted from the job's first row
    zeb_u32 pairs;    // pairs of the chunk
    bool first;       // the chunk starts the sums
    bool last;        // the chunk ends the sums: the pixels get written
};

// Rows [r, r + R) of the tile by its vectors [v, v + U).
template <class Ops, int R, int U>
VORNIX_KERNEL_FN void field_block(const Chunk<Ops> &c, zeb_u32 r, zeb_u32 v) {
    using F = typename Ops::F;
    constexpr zeb_u32 L = Ops::kLanes;
    TileBuffers<Ops> &m = *c.buffers;
    F sum[R][U];
#pragma GCC unroll 16
    for (int i = 0; i < R; ++i) {
#pragma GCC unroll 16
        for (int u = 0; u < U; ++u) sum[i][u] = c.first ? Ops::zero() : Ops::load(&m.sums[r + i][(v + u) * L]);
    }
    const F a = Ops::broadcast(c.job->a);
    const F b = Ops::broadcast(c.job->b);
    for (zeb_u32 k = 0; k < c.pairs; ++k) {
        F dx2[U];
#pragma GCC unroll 16
        for (int u = 0; u < U; ++u) dx2[u] = Ops::load(&m.dx2[k][(v + u) * L]);
#pragma GCC unroll 16
        for (int i = 0; i < R; ++i) {
            const F dy2 = Ops::broadcast(m.dy2[r + i][k]);
#pragma GCC unroll 16
            for (int u = 0; u < U; ++u) {
                const F d = Ops::add(dy2, dx2[u]);
                const F t = Ops::mul(d, d);
                const F w = Ops::sub(a, Ops::mul(d, b));
                sum[i][u] = Ops::add(sum[i][u], Ops::mul(w, t));
            }
        }
    }
    const FieldJob &job = *c.job;
#pragma GCC unroll 16
    for (int i = 0; i < R; ++i) {
#pragma GCC unroll 16
        for (int u = 0; u < U; ++u) {
            const zeb_u32 at = (v + u) * L;
            if (!c.last) {
                Ops::store(&m.sums[r + i][at], sum[i][u]);
                continue;
            }
            zeb_u32 *out = job.out + static_cast<zeb_u64>(c.row + r + i) * job.width + c.column + at;
            if (c.columns - at >= L) {
                Ops::store_pixels(out, sum[i][u]);
            } else if constexpr (requires { Ops::store_pixels_part(out, sum[i][u], L); }) {
                // The image ends inside this vector: a masked store writes only its own columns.
                Ops::store_pixels_part(out, sum[i][u], c.columns - at);
            } else {
                // The image ends inside this vector: write only its own columns.
                zeb_u32 part[L];
                Ops::store_pixels(part, sum[i][u]);
                for (zeb_u32 j = 0; j < c.columns - at; ++j) out[j] = part[j];
            }
        }
    }
}

// Rows [r, r + R) of the tile, across its vectors.
template <class Ops, int R, int U>
VORNIX_KERNEL_FN void field_rows(const Chunk<Ops> &c, zeb_u32 r, zeb_u32 vectors) {
    zeb_u32 v = 0;
    for (; v + U <= vectors; v += U) field_block<Ops, R, U>(c, r, v);
    for (; v < vectors; ++v) field_block<Ops, R, 1>(c, r, v);
}

// dy^2 of rows [0, rows) of the tile (at ys) for the pairs at p, a vector of pairs at a time.
// Lanes past the last pair get values too; nothing reads them.
template <class Ops>
VORNIX_KERNEL_FN void fill_dy2(TileBuffers<Ops> &m, const zeb_f32 *ys, zeb_u32 rows, const zeb_f32 *p, zeb_u32 pairs) {
    using F = typename Ops::F;
    constexpr zeb_u32 L = Ops::kLanes;
    const zeb_u32 padded = (pairs + L - 1) / L * L;
    for (zeb_u32 k = 0; k < pairs; ++k) m.py[k] = p[2 * k + 1];
    for (zeb_u32 k = pairs; k < padded; ++k) m.py[k] = 0.0f;
    for (zeb_u32 i = 0; i < rows; ++i) {
        const F y = Ops::broadcast(ys[i]);
        for (zeb_u32 k = 0; k < padded; k += L) {
            const F dy = Ops::sub(y, Ops::load(&m.py[k]));
            Ops::store(&m.dy2[i][k], Ops::mul(dy, dy));
        }
    }
}

template <class Ops>
VORNIX_KERNEL_FN void field_tiles(const FieldJob &job) {
    using F = typename Ops::F;
    constexpr zeb_u32 L = Ops::kLanes;
    constexpr int R = Ops::kBlockRows;
    constexpr int U = Ops::kBlockVectors;
    constexpr zeb_u32 kTileColumns = Ops::kTileColumns;
    constexpr zeb_u32 kTileRows = Ops::kTileRows;
    constexpr zeb_u32 kChunkPairs = Ops::kChunkPairs;
    static_assert(kTileColumns % L == 0 && kChunkPairs % L == 0 && kTileRows % R == 0);
    static_assert(sizeof(TileBuffers<Ops>) <= kMaxBufferBytes, "the kernels' stack buffers stay within 64 KB");
    TileBuffers<Ops> m;
    // A job whose pairs fit one chunk needs the dy^2 of a row of tiles only once, for all its tiles.
    const bool one_chunk = job.pairs <= kChunkPairs;
    zeb_f32 y = job.y0;
    // The row and column counters are 64-bit: a 32-bit one passes 2^32 on the last tile of
    // the largest sizes and starts over at 0, forever.
    for (zeb_u64 row = 0; row < job.rows; row += kTileRows) {
        const zeb_u32 first_row = static_cast<zeb_u32>(row);
        const zeb_u32 rows = job.rows - first_row < kTileRows ? job.rows - first_row : kTileRows;
        zeb_f32 ys[kTileRows];
        for (zeb_u32 i = 0; i < rows; ++i) {
            ys[i] = y;
            y = y + job.ys;
        }
        if (one_chunk) fill_dy2<Ops>(m, ys, rows, job.points, static_cast<zeb_u32>(job.pairs));
        // x restarts at every row of tiles: the same accumulation gives the same values.
        zeb_f32 x = 0.0f;
        for (zeb_u64 column = 0; column < job.width; column += kTileColumns) {
            const zeb_u32 first_column = static_cast<zeb_u32>(column);
            const zeb_u32 columns = job.width - first_column < kTileColumns ? job.width - first_column : kTileColumns;
            const zeb_u32 vectors = (columns + L - 1) / L;
            // Lanes past the image's last column get values too; nothing reads them.
            for (zeb_u32 i = 0; i < vectors * L; ++i) {
                m.x[i] = x;
                x = x + job.xs;
            }
            // At least one chunk, even without pairs, so that every pixel gets written.
            for (zeb_u64 k0 = 0;;) {
                const zeb_u64 left = job.pairs - k0;
                const zeb_u32 pairs = left < kChunkPairs ? static_cast<zeb_u32>(left) : kChunkPairs;
                const zeb_f32 *p = job.points + 2 * k0;
                for (zeb_u32 k = 0; k < pairs; ++k) {
                    const F px = Ops::broadcast(p[2 * k]);
                    for (zeb_u32 i = 0; i < vectors; ++i) {
                        const F dx = Ops::sub(Ops::load(&m.x[i * L]), px);
                        Ops::store(&m.dx2[k][i * L], Ops::mul(dx, dx));
                    }
                }
                if (!one_chunk) fill_dy2<Ops>(m, ys, rows, p, pairs);
                const Chunk<Ops> c{&job, &m, first_column, columns, first_row, pairs, k0 == 0, pairs == left};
                zeb_u32 r = 0;
                for (; r + R <= rows; r += R) field_rows<Ops, R, U>(c, r, vectors);
                for (; r < rows; ++r) field_rows<Ops, 1, U>(c, r, vectors);
                if (c.last) break;
                k0 += pairs;
            }
        }
    }
}

}  // namespace
}  // namespace vornix::render

#undef VORNIX_KERNEL_FN
