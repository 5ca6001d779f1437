// What the ranks of vornix-render-mpi say to one another: the setup rank 0 sends every rank,
// the pieces the other ranks send rank 0, and the line a failed rank sends it. Only a rank's
// main thread calls MPI.
#ifndef VORNIX_TOOLS_RENDER_MPI_RANKS_H
#define VORNIX_TOOLS_RENDER_MPI_RANKS_H

#include <mpi.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/png_pieces.h"

namespace vornix::tools::render_mpi {

// Message tags: a piece of the sender's share, in order, and a failure's cause.
constexpr int kPieceTag = 1;
constexpr int kFailureTag = 2;

// Pieces [first, end) of the picture; empty when there are more ranks than pieces.
struct Share {
    std::uint32_t first;
    std::uint32_t end;
    bool empty() const { return first == end; }
};

// The share of rank (0 to ranks - 1): each within one piece of the others', and those of ranks
// 0, 1, ... follow one another and cover all pieces, so that rank 0 joins them rank by rank.
Share share_of(std::uint32_t pieces, std::uint32_t ranks, std::uint32_t rank);

// The plug-in file a rank opened. On rank 0's host the ranks compare what fstat says of it;
// a rank on another host (its own install, or a mount whose device and inode numbers are its
// own) compares its size and contents' CRC-32, which tells another build or a file put in its
// place from rank 0's, though not one forged to the same CRC.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::uint64_t modified = 0;  // ns since the epoch
    std::uint64_t crc = 0;
    bool same_file(const FileIdentity &other, bool same_host) const {
        if (same_host)
            return device == other.device && inode == other.inode && size == other.size && modified == other.modified;
        return size == other.size && crc == other.crc;
    }
};

// What rank 0 resolved before anything is drawn, sent to every rank: whether the run goes on
// (else the exit status, rank 0 having said why), the points, and the plug-in to load, which
// every rank must find to be the file rank 0 opened on rank 0's host.
struct Setup {
    int status = 0;  // 0: go on
    std::vector<float> points;
    std::string library;
    FileIdentity plugin;
    std::string host;  // rank 0's processor_name()
};

// Rank 0's setup on every rank (collective).
void broadcast_setup(Setup &setup, int rank);

// Whether every rank's ok is true (collective); rank 0 learns the first failed rank's cause.
struct Verdict {
    bool ok = true;
    int rank = 0;       // the first that failed
    std::string cause;  // its line, on rank 0
};
Verdict agree(bool ok, const std::string &cause, int rank, int ranks);

// A piece as one message, and back.
std::vector<unsigned char> pack(const vornix::common::Piece &piece);
vornix::common::Piece unpack(const std::vector<unsigned char> &message);

// Receives the message that MPI_Iprobe or MPI_Probe found as status, of bytes.
std::vector<unsigned char> receive(const MPI_Status &status, int tag);

// This rank's host, as MPI names it.
std::string processor_name();

}  // namespace vornix::tools::render_mpi

#endif
