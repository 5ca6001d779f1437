/*
 * Splits the picture's pieces among the ranks and carries the setup, failure causes and finished
 * pieces between them over MPI_COMM_WORLD. broadcast_setup and agree are collective, so every rank
 * must reach them in the same order or the job hangs. Pieces travel point to point: pack flattens
 * one into a single message, and receive followed by unpack rebuilds it.
 */
#include "ranks.h"

#include <climits>
#include <cstring>
#include <new>

namespace vornix::tools::render_mpi {

Share share_of(std::uint32_t pieces, std::uint32_t ranks, std::uint32_t rank) {
    // Rounding down one shared formula makes each share end exactly where the next begins: 10
    // pieces on 4 ranks start at 0, 2, 5 and 7, and rank 3 ends at 10. The product is taken in 64
    // bits because it can pass 32.
    auto start = [&](std::uint32_t r) { return static_cast<std::uint32_t>(std::uint64_t{pieces} * r / ranks); };
    return {start(rank), start(rank + 1)};
}

namespace {

// A count that MPI takes as an int: the points are at most 2 x 10^8 floats.
int count(std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX)) throw std::bad_alloc{};
    return static_cast<int>(size);
}

}  // namespace

void broadcast_setup(Setup &setup, int rank) {
    FileIdentity &file = setup.plugin;
    std::uint64_t header[9] = {static_cast<std::uint64_t>(setup.status),
                               setup.points.size(),
                               setup.library.size(),
                               setup.host.size(),
                               file.device,
                               file.inode,
                               file.size,
                               file.modified,
                               file.crc};
    // The sizes go ahead of the contents, since a receiver must allocate its buffers before the
    // later broadcasts fill them.
    MPI_Bcast(header, 9, MPI_UINT64_T, 0, MPI_COMM_WORLD);
    setup.status = static_cast<int>(header[0]);
    // Every rank tests the same broadcast status, so all of them skip the remaining broadcasts
    // together.
    if (setup.status != 0) return;
    if (rank != 0) {
        setup.points.resize(header[1]);
        setup.library.resize(header[2]);
        setup.host.resize(header[3]);
        file = {header[4], header[5], header[6], header[7], header[8]};
    }
    MPI_Bcast(setup.points.data(), count(setup.points.size()), MPI_FLOAT, 0, MPI_COMM_WORLD);
    MPI_Bcast(setup.library.data(), count(setup.library.size()), MPI_CHAR, 0, MPI_COMM_WORLD);
    MPI_Bcast(setup.host.data(), count(setup.host.size()), MPI_CHAR, 0, MPI_COMM_WORLD);
}

Verdict agree(bool ok, const std::string &cause, int rank, int ranks) {
    std::vector<int> oks(static_cast<std::size_t>(ranks));
    int mine = ok ? 1 : 0;
    // Everyone gets the same flags and so picks the same lowest failed rank, which settles who
    // sends and who receives without another message. If ranks 2 and 5 fail, only rank 2's cause
    // is sent.
    MPI_Allgather(&mine, 1, MPI_INT, oks.data(), 1, MPI_INT, MPI_COMM_WORLD);
    Verdict verdict;
    for (int r = 0; r < ranks && verdict.ok; ++r)
        if (oks[static_cast<std::size_t>(r)] == 0) verdict = {false, r, {}};
    if (verdict.ok) return verdict;
    if (verdict.rank == 0) {
        if (rank == 0) verdict.cause = cause;
    } else if (rank == verdict.rank) {
        MPI_Send(cause.data(), count(cause.size()), MPI_CHAR, 0, kFailureTag, MPI_COMM_WORLD);
    } else if (rank == 0) {
        MPI_Status status;
        // The cause's length is unknown to rank 0, so it probes before receiving.
        MPI_Probe(verdict.rank, kFailureTag, MPI_COMM_WORLD, &status);
        const std::vector<unsigned char> text = receive(status, kFailureTag);
        verdict.cause.assign(text.begin(), text.end());
    }
    return verdict;
}

namespace {
// The fields of a piece before its bytes.
struct PieceHead {
    // Copied as raw memory, so sender and receiver must agree on byte order and layout.
    std::uint64_t begin;
    std::uint64_t end;
    std::uint64_t last;
    std::uint64_t adler;
};
}  // namespace

std::vector<unsigned char> pack(const vornix::common::Piece &piece) {
    const PieceHead head{piece.begin, piece.end, piece.last ? 1u : 0u, piece.adler};
    std::vector<unsigned char> message(sizeof head + piece.bytes.size());
    std::memcpy(message.data(), &head, sizeof head);
    if (!piece.bytes.empty()) std::memcpy(message.data() + sizeof head, piece.bytes.data(), piece.bytes.size());
    return message;
}

vornix::common::Piece unpack(const std::vector<unsigned char> &message) {
    PieceHead head{};
    vornix::common::Piece piece;
    // Exactly a head's length is accepted, as a piece without bytes; anything shorter comes back
    // as a failed status, not an exception.
    if (message.size() < sizeof head) {
        piece.status = {vornix::common::Failure::encoder, "a piece came short from its rank", 0};
        return piece;
    }
    std::memcpy(&head, message.data(), sizeof head);
    piece.begin = head.begin;
    piece.end = head.end;
    piece.last = head.last != 0;
    piece.adler = static_cast<std::uint32_t>(head.adler);
    piece.bytes.assign(message.begin() + sizeof head, message.end());
    return piece;
}

std::vector<unsigned char> receive(const MPI_Status &status, int tag) {
    int size = 0;
    MPI_Get_count(&status, MPI_BYTE, &size);
    std::vector<unsigned char> message(static_cast<std::size_t>(size));
    // Naming the probed source and tag, not a wildcard, takes the very message whose size was
    // measured.
    MPI_Recv(message.data(), size, MPI_BYTE, status.MPI_SOURCE, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    return message;
}

std::string processor_name() {
    char name[MPI_MAX_PROCESSOR_NAME];
    int length = 0;
    if (MPI_Get_processor_name(name, &length) != MPI_SUCCESS) return "?";
    return std::string(name, static_cast<std::size_t>(length));
}

}  // namespace vornix::tools::render_mpi
