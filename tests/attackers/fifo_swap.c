/* The other user's side of a race against root's writes to NAME in a shared
 * sticky folder: over and over, a FIFO is made at NAME, and then a hard link
 * of the attacker's own file OWN is renamed over it, so that a run that looked
 * at NAME and saw a FIFO opens OWN instead.
 *
 *     fifo_swap NAME OWN SPARE
 *
 * SPARE is a free name beside NAME for the hard link before its rename. Run as
 * the attacker, with standard input and output on pipes to the test:
 * - it writes 'r' once it has begun;
 * - each 'n' read means that root's run has ended: the FIFOs' read ends held
 *   since the last one are closed, and 'a' is written back. A read end is held
 *   for each FIFO made, so that a run that opens one is never left waiting for
 *   a reader; closed only between runs, no run can be opening it then;
 * - at the end of input it writes the number of swaps done and exits 0.
 * Exit 1 when the calls of its own set-up fail. */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kMostReaders = 4096 };

static int readers[kMostReaders];
static int reader_count;

static void close_readers(void) {
    while (reader_count > 0) close(readers[--reader_count]);
}

/* 1 for 'n' (answered), 0 at the end of input, -1 when nothing came. */
static int take_message(int wait) {
    struct pollfd input = {.fd = STDIN_FILENO, .events = POLLIN};
    if (poll(&input, 1, wait ? -1 : 0) <= 0) return -1;
    char c;
    if (read(STDIN_FILENO, &c, 1) != 1) return 0;
    close_readers();
    return write(STDOUT_FILENO, "a", 1) == 1 ? 1 : 0;
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: fifo_swap NAME OWN SPARE\n");
        return 1;
    }
    const char *name = argv[1], *own = argv[2], *spare = argv[3];
    struct rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) != 0) return 1;
    /* Room for the standard streams and what the C library opens. */
    int most = files.rlim_cur > 64 ? (int)(files.rlim_cur - 32) : 0;
    if (most > kMostReaders) most = kMostReaders;
    if (most == 0 || write(STDOUT_FILENO, "r", 1) != 1) return 1;
    unsigned long swaps = 0;
    for (;;) {
        /* With every descriptor spent, the next FIFO waits for the run to end. */
        const int message = take_message(reader_count == most);
        if (message == 0) break;
        if (message == 1) continue;
        if (mkfifo(name, 0666) != 0) {
            unlink(name); /* the link of the last round; root's own file stays */
            continue;
        }
        const int reader = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (reader < 0) {
            unlink(name);
            return 1;
        }
        readers[reader_count++] = reader;
        if ((link(own, spare) == 0 || errno == EEXIST) && rename(spare, name) == 0) ++swaps;
    }
    close_readers();
    printf("%lu\n", swaps);
    return 0;
}
