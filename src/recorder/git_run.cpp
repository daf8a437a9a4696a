/*
 * Runs a child program with its standard streams on pipes and moves the data in one poll loop.
 * runGitStream starts git directly and runGitPipeline starts two gits through sh; both end in
 * runProgram, which hands output to a callback as it arrives and keeps the error text. runGitRaw
 * gathers the pieces into one string, and runGit on top of it turns a non-zero exit status into an
 * error.
 */
#include "recorder/git_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/text.h"

// The environment is copied from here for the child, with one variable replaced.
extern char** environ;

namespace tavrick::recorder {
namespace {

using core::Error;
using core::Result;

// Closes the descriptor when the scope ends, unless it was handed on.
struct Fd {
    // -1 means closed, and the poll loop reads it that way too: it asks only about descriptors
    // that are 0 or more.
    int fd = -1;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

}  // namespace

namespace {

Result<GitOutput> runProgram(std::vector<std::string> argText, const std::function<core::Status(std::string_view)>& onOut,
                             const std::string& input) {
    std::vector<char*> argv;
    // argv holds pointers into argText's own buffers, so argText must not change before the spawn.
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);

    // O_CLOEXEC keeps these descriptors out of the child; it gets only the copies that dup2 makes
    // as 0, 1 and 2, which stay open across the exec. Each pair goes into an Fd at once, so an
    // early return closes what was opened.
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return Error(std::string("pipe: ") + std::strerror(errno));
    Fd inRead{in[0]}, inWrite{in[1]};
    if (::pipe2(out, O_CLOEXEC) != 0) return Error(std::string("pipe: ") + std::strerror(errno));
    Fd outRead{out[0]}, outWrite{out[1]};
    if (::pipe2(err, O_CLOEXEC) != 0) return Error(std::string("pipe: ") + std::strerror(errno));
    Fd errRead{err[0]}, errWrite{err[1]};

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    pid_t pid = 0;
    // Into a pipe, git flushes after every record unless told otherwise: one write (and one read
    // here) per commit of a long log.
    std::vector<char*> env;
    // An inherited GIT_FLUSH is left out, so that the value added below is the only one the child
    // finds.
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "GIT_FLUSH=", 10) != 0) env.push_back(*e);
    }
    std::string flush = "GIT_FLUSH=0";
    env.push_back(flush.data());
    env.push_back(nullptr);
    int rc = ::posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&fa);
    // The parent drops its copies of the child's ends. While it held a write end of its own,
    // reading that pipe would never reach end of file and the loop below would not finish.
    inRead.reset();
    outWrite.reset();
    errWrite.reset();
    // posix_spawnp returns the error number itself, so rc is used and not errno.
    if (rc != 0) return Error("run " + argText[0] + ": " + std::strerror(rc));
    // A reader that works on each piece as it comes lets git run ahead by a megabyte (where the
    // system allows that much) instead of waiting on a 64 KiB pipe.
#ifdef F_SETPIPE_SZ
    (void)::fcntl(outRead.fd, F_SETPIPE_SZ, 1 << 20);
#endif

    // A git that stops reading its input must not end this process.
    struct sigaction ignore {}, old {};
    // Set only after the spawn: an ignored signal stays ignored across exec, and the child would
    // otherwise inherit that.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);

    GitOutput r;
    core::Status refused = core::ok();
    std::size_t written = 0;
    // With no input the pipe is closed at once, so a child that reads standard input sees its end
    // instead of waiting.
    if (input.empty()) inWrite.reset();
    while (outRead.fd >= 0 || errRead.fd >= 0 || inWrite.fd >= 0) {
        pollfd fds[3];
        nfds_t n = 0;
        // The input end goes first in the array. When onOut refuses a piece and inWrite is closed
        // in the middle of a pass, its entry has already been dealt with.
        if (inWrite.fd >= 0) fds[n++] = {inWrite.fd, POLLOUT, 0};
        if (outRead.fd >= 0) fds[n++] = {outRead.fd, POLLIN, 0};
        if (errRead.fd >= 0) fds[n++] = {errRead.fd, POLLIN, 0};
        if (::poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (nfds_t i = 0; i < n; ++i) {
            // A hang-up or error also sets revents, even though only POLLIN or POLLOUT was asked
            // for; the read or write that follows then finds the end of file or the error.
            if (!fds[i].revents) continue;
            int fd = fds[i].fd;
            if (fd == inWrite.fd) {
                ssize_t w = ::write(fd, input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<std::size_t>(w);
                // Closing after the last byte is what tells the child its input is complete. A
                // failed write, as when the child has closed its input, ends the writing too, but
                // its output is still read.
                if ((w < 0 && errno != EINTR && errno != EAGAIN) || written == input.size()) inWrite.reset();
                continue;
            }
            Fd& src = fd == outRead.fd ? outRead : errRead;
            char buf[65536];
            ssize_t got = ::read(fd, buf, sizeof buf);
            if (got > 0 && fd == outRead.fd) {
                if (auto st = onOut(std::string_view(buf, static_cast<std::size_t>(got))); !st) {
                    // Nothing more is wanted: closing the pipe ends git.
                    refused = st;
                    outRead.reset();
                    inWrite.reset();
                }
            } else if (got > 0) {
                r.err.append(buf, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                src.reset();
            }
        }
    }
    ::sigaction(SIGPIPE, &old, nullptr);
    int wstatus = 0;
    // The child is waited for even when onOut refused its output, so none is left as a zombie.
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    // A child ended by SIGTERM, signal 15, gives 143.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    if (!refused) return refused.error();
    return r;
}

// Inside single quotes the shell treats nothing as special, so only the quote itself needs care:
// it closes the quotes, adds an escaped quote and opens them again. The text it's becomes
// 'it'\''s'.
std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

Result<GitOutput> runGitStream(const std::string& dir, const std::vector<std::string>& args,
                               const std::function<core::Status(std::string_view)>& onOut, const std::string& input) {
    std::vector<std::string> argText{"git", "-C", dir};
    argText.insert(argText.end(), args.begin(), args.end());
    return runProgram(std::move(argText), onOut, input);
}

Result<GitOutput> runGitPipeline(const std::string& dir, const std::vector<std::string>& first,
                                 const std::vector<std::string>& second,
                                 const std::function<core::Status(std::string_view)>& onOut, const std::string& input) {
    // The folder is the script's first argument, never part of its text.
    std::string script = "git -C \"$1\"";
    for (const auto& a : first) script += " " + shellQuote(a);
    script += " | git -C \"$1\"";
    for (const auto& a : second) script += " " + shellQuote(a);
    // After the script, sh takes the next word as $0 and the one after it as $1, so the second
    // "sh" only fills the place of $0 and dir arrives as "$1".
    return runProgram({"sh", "-c", script, "sh", dir}, onOut, input);
}

Result<GitOutput> runGitRaw(const std::string& dir, const std::vector<std::string>& args, const std::string& input) {
    std::string out;
    auto r = runGitStream(
        dir, args,
        [&](std::string_view piece) {
            out.append(piece);
            return core::ok();
        },
        input);
    if (r) r->out = std::move(out);
    return r;
}

Result<std::string> runGit(const std::string& dir, const std::vector<std::string>& args, const std::string& input) {
    auto r = runGitRaw(dir, args, input);
    if (!r) return r.error();
    if (r->status != 0) {
        std::string why = std::string(core::trimSpace(r->err.substr(0, r->err.find('\n'))));
        // A git that failed without a word is reported by its number, as in "git config: exit
        // status 1".
        if (why.empty()) why = "exit status " + std::to_string(r->status);
        return Error("git " + (args.empty() ? std::string() : args.front()) + ": " + why);
    }
    return std::move(r->out);
}

// Empty lines in the middle are kept: "a\n\nb\n" gives "a", "" and "b". Empty text gives no lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace tavrick::recorder
