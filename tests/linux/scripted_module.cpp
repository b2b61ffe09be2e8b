/*
 * Plays the far end of a serial line from a second thread: the constructor starts Run, which reads
 * the request from the line's master side and writes the scripted pieces back. No lock guards
 * request_, so the join in Finish is what lets the test read it. InPieces prepares scripts, and
 * QueuedAfterSettling looks at the slave side afterwards.
 */
#include "scripted_module.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace linux_tests {
namespace {

constexpr int kRequestLimitMs = 5000;

// Reads up to `count` bytes from fd into `into`, giving up after limitMs.
void ReadFor(int fd, std::size_t count, Bytes& into, int limitMs) {
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    std::uint8_t chunk[4096];
    while (into.size() < count && std::chrono::steady_clock::now() < giveUpAt) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, 50) <= 0) continue;
        // Capped at what is still missing, so bytes after the skipped ones stay queued for the
        // read of the request.
        const std::size_t wanted = std::min(sizeof chunk, count - into.size());
        const ssize_t n = read(fd, chunk, wanted);
        if (n <= 0) return;
        into.insert(into.end(), chunk, chunk + n);
    }
}

}  // namespace

ScriptedModule::ScriptedModule(PtyLine& line, std::size_t requestLength, std::vector<Piece> script,
                               bool hangUpAtEnd, std::size_t skipBytes, int startAfterMs)
    : line_(line), script_(std::move(script)) {
    // Run uses the other members at once, so the thread starts only after they are initialised.
    thread_ = std::thread(&ScriptedModule::Run, this, requestLength, skipBytes, hangUpAtEnd,
                          startAfterMs);
}

ScriptedModule::~ScriptedModule() {
    Finish();
}

void ScriptedModule::Finish() {
    // Once joined, the thread is no longer joinable, so the destructor may follow an explicit
    // Finish.
    if (thread_.joinable()) thread_.join();
}

void ScriptedModule::Run(std::size_t requestLength, std::size_t skipBytes, bool hangUpAtEnd,
                         int startAfterMs) {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(startAfterMs));

    Bytes skipped;
    ReadFor(line_.masterFd(), skipBytes, skipped, kRequestLimitMs);
    ReadFor(line_.masterFd(), requestLength, request_, kRequestLimitMs);
    // An incomplete request ends the run here: nothing is answered and the line is not hung up,
    // even with hangUpAtEnd.
    if (request_.size() < requestLength) return;
    for (const Piece& piece : script_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(piece.pauseMs));
        std::size_t written = 0;
        // A piece without bytes only pauses, which can delay the hang-up after the last real
        // piece.
        while (written < piece.bytes.size()) {
            const ssize_t n =
                write(line_.masterFd(), piece.bytes.data() + written, piece.bytes.size() - written);
            if (n <= 0) return;
            written += static_cast<std::size_t>(n);
        }
    }
    if (hangUpAtEnd) line_.HangUp();
}

std::vector<Piece> InPieces(const Bytes& reply, std::size_t firstSize, std::size_t pieceSize,
                            int pauseMs) {
    std::vector<Piece> pieces;
    std::size_t start = 0;
    while (start < reply.size()) {
        const std::size_t size = start == 0 ? firstSize : pieceSize;
        // Ten bytes with sizes 3 and 4 end at 3, 7 and 10. Size 0 runs to the end, so every round
        // advances; an empty reply gives no pieces.
        const std::size_t end = size == 0 ? reply.size() : std::min(reply.size(), start + size);
        // The first piece goes out without a pause.
        pieces.push_back(
            {start == 0 ? 0 : pauseMs, Bytes(reply.begin() + static_cast<std::ptrdiff_t>(start),
                                             reply.begin() + static_cast<std::ptrdiff_t>(end))});
        start = end;
    }
    return pieces;
}

int QueuedAfterSettling(const PtyLine& line, int expected) {
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    int queued = -1;
    for (;;) {
        if (ioctl(line.slaveFd(), FIONREAD, &queued) != 0) return -1;
        // With `expected` 0 the first look returns, without waiting for late bytes.
        if (queued >= expected || std::chrono::steady_clock::now() >= giveUpAt) return queued;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace linux_tests
