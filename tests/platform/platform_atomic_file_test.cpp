/*
 * Checks WriteFileAtomically and RemoveStaleTemporaries. Writes go through a hidden temporary
 * beside the target, named after the target and the writing process id, so a killed or failed
 * write leaves the old file as it was. RemoveStaleTemporaries later clears only such temporaries
 * whose process has ended. One test kills forked writers mid-write through the file size limit,
 * one feeds pieces through a ByteSink producer, and one checks which names cleanup removes.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "platform/atomic_file.h"
#include "support/ended_process.h"
#include "support/temp_dir.h"

namespace korvane::platform {
namespace {

std::set<std::string> Names(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A process killed in the middle of writing `file`: the file size limit stops it inside write().
void KilledWhileWriting(const std::filesystem::path& file) {
    pid_t child = fork();
    if (child == 0) {
        // The 4096-byte file size limit is far below the 1 MiB written, so the kernel sends
        // SIGXFSZ, whose default action ends the child. _exit(0) is reached only if the write
        // never passes the limit.
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        WriteFileAtomically(file, std::string(1 << 20, 'x'));
        // _exit keeps the forked child from running the parent's exit handlers and test framework
        // teardown.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(WTERMSIG(status), SIGXFSZ);
}

TEST(PlatformAtomicFileTest, KilledWriteLeavesTheOldFileAndATemporaryThatIsRemovedLater) {
    test::TempDir dir;
    dir.Write("HKEY_LOCAL_MACHINE.reg", "REGEDIT4\n");
    // Three killed writers leave three temporaries beside the unchanged file, four names in all.
    for (int i = 0; i < 3; ++i) KilledWhileWriting(dir / "HKEY_LOCAL_MACHINE.reg");
    EXPECT_EQ(dir.Read("HKEY_LOCAL_MACHINE.reg"), "REGEDIT4\n");
    const std::set<std::string> left = Names(dir.path());
    ASSERT_EQ(left.size(), 4u);
    for (const std::string& name : left) {
        if (name == "HKEY_LOCAL_MACHINE.reg") continue;
        EXPECT_TRUE(name.starts_with(".HKEY_LOCAL_MACHINE.reg.korvane-tmp.")) << name;
    }

    // All three writers have ended, so each of their temporaries counts as stale and is removed.
    EXPECT_EQ(RemoveStaleTemporaries(dir.path()), 3u);
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"HKEY_LOCAL_MACHINE.reg"});
}

// A file made piece by piece: the pieces in order; a producer that fails half-way leaves the
// old file and no temporary.
TEST(PlatformAtomicFileTest, PiecesAreWrittenInOrderAndAFailedProducerChangesNothing) {
    test::TempDir dir;
    const std::filesystem::path file = dir / "list.lst";
    WriteFileAtomically(file, [](const ByteSink& sink) {
        sink("one\r\n");
        // An empty piece adds nothing, and the pieces land in the order given.
        sink("");
        sink(std::string(300000, 'x'));
        sink("two\r\n");
    });
    EXPECT_EQ(dir.Read("list.lst"), "one\r\n" + std::string(300000, 'x') + "two\r\n");

    dir.Write("list.lst", "old");
    EXPECT_THROW(WriteFileAtomically(file,
                                     [](const ByteSink& sink) {
                                         sink("new part");
                                         // The producer throws after one piece; the error reaches
                                         // the caller, no temporary is left and the old contents
                                         // stay.
                                         throw FileError("the producer failed");
                                     }),
                 FileError);
    EXPECT_EQ(dir.Read("list.lst"), "old");
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"list.lst"});
}

TEST(PlatformAtomicFileTest, OnlyOurTemporariesOfEndedProcessesAreRemoved) {
    test::TempDir dir;
    const std::string gone = std::to_string(test::EndedProcessId());
    // A stale name has these parts: a leading dot, the target name, the marker, an ended process
    // id and a six-character tail.
    const std::string stale = ".tarvel-list.lst.korvane-tmp." + gone + ".Zz9Yy8";

    // Each kept name either misses one part of the stale pattern or belongs to this process, which
    // is still running.
    const std::set<std::string> kept = {
        ".tarvel-list.lst.korvane-tmp." + std::to_string(getpid()) + ".a1B2c3",  // still writing
        "tarvel-list.lst",                                                       // the file itself
        "tarvel-list.lst.Ab12Cd",                       // not named as ours
        ".tarvel-list.lst.korvane-tmp.x.a1B2c3",        // no process id
        ".tarvel-list.lst.korvane-tmp." + gone + ".a",  // not a temporary's tail
        "notes.korvane-tmp." + gone + ".a1B2c3",        // not hidden: a user's file
    };
    for (const std::string& name : kept) dir.Write(name, "x");
    // A folder that matches the pattern is kept, because only files are removed.
    const std::string folder = ".folder.korvane-tmp." + gone + ".a1B2c3";  // only files go
    std::filesystem::create_directory(dir / folder);
    dir.Write(stale, "half");

    EXPECT_EQ(RemoveStaleTemporaries(dir.path()), 1u);
    std::set<std::string> expected = kept;
    expected.insert(folder);
    EXPECT_EQ(Names(dir.path()), expected);
    // A folder that does not exist gives 0, not an error.
    EXPECT_EQ(RemoveStaleTemporaries(dir / "missing"), 0u);
}

}  // namespace
}  // namespace korvane::platform
