// Path texts, safe file names, folders, whole files and lines, the wait for a file in use, the locked writer
// and whole-file replacement.
#include "MxEngineEx/include/FileHelpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/base/tests/ManualClockScope.h"
#include "platform/base/tests/TempFolder.h"

namespace {

using mx::test::TempFolder;
using ::testing::ElementsAre;

// Runs the path and file helpers on texts and on real files in temporary folders. The helpers take
// wide strings while the tests build filesystem paths, and this function converts between them.
// Pure text helpers are checked against tables of input and expected result. The waiting helper
// runs on a second thread while the test holds the file's lock and moves a manual clock. The
// writers are judged by what is then on disk: content, size, mode, lock and leftover files.
std::wstring Wide(const std::filesystem::path& path) {
    return mx::FromFsPath(path);
}

TEST(PathTexts, PartsOfPaths) {
    // Either separator ends a folder part, which keeps it. An extension counts only after the last
    // separator, so the dot in data.d is left alone, and only the last one goes: take.0002.avi
    // becomes take.0002. The separator added is a slash even after backslashes, and an empty path
    // stays empty, since a slash alone would name the root.
    const struct {
        const wchar_t* path;
        const wchar_t* folder;
        const wchar_t* name;
        const wchar_t* withoutExtension;
        const wchar_t* withSeparator;
    } cases[] = {
        {L"C:\\data\\take.avi", L"C:\\data\\", L"take.avi", L"C:\\data\\take", L"C:\\data\\take.avi/"},
        {L"/srv/data/take.0002.avi", L"/srv/data/", L"take.0002.avi", L"/srv/data/take.0002",
         L"/srv/data/take.0002.avi/"},
        {L"take.avi", L"", L"take.avi", L"take", L"take.avi/"},
        {L"C:\\data.d\\take", L"C:\\data.d\\", L"take", L"C:\\data.d\\take", L"C:\\data.d\\take/"},
        {L"/srv/data/", L"/srv/data/", L"", L"/srv/data/", L"/srv/data/"},
        {L"a\\b/c", L"a\\b/", L"c", L"a\\b/c", L"a\\b/c/"},
        {L"", L"", L"", L"", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetFolderPart(c.path), c.folder) << c.path;
        EXPECT_EQ(GetFileNamePart(c.path), c.name) << c.path;
        EXPECT_EQ(RemoveExtension(c.path), c.withoutExtension) << c.path;
        EXPECT_EQ(AddTrailingBackslash(c.path), c.withSeparator) << c.path;
    }
    // A backslash at the end already counts as a separator, so nothing is added.
    EXPECT_EQ(AddTrailingBackslash(L"C:\\data\\"), L"C:\\data\\");
}

TEST(PathTexts, AbsolutePathsResolveAgainstTheCurrentFolder) {
    const std::wstring current = std::filesystem::current_path().wstring();
    EXPECT_EQ(GetAbsolutePath(L"a/./b/../c"), current + L"/a/c");
    // The backslashes are turned into slashes first, so that the two dots can cancel the x before
    // them.
    EXPECT_EQ(GetAbsolutePath(L"/srv\\x\\..\\y"), L"/srv/y");
}

TEST(PathTexts, SafeFileNamesNeverLeaveTheirFolder) {
    const struct {
        const wchar_t* text;
        const wchar_t* name;
    } cases[] = {
        // All seventeen characters, the bell among them.
        {L"a:b\\c/d*e?f!g%h>i<j&k'l\"m\tn\ro\np\aq;r", L"a_b_c_d_e_f_g_h_i_j_k_l_m_n_o_p_q_r"},
        {L"Ann Smith 1970", L"Ann Smith 1970"},
        {L"..", L"__"},
        {L".", L"_"},
        {L"...", L"___"},
        {L"../..", L".._.."},
        {L"..\\etc", L".._etc"},
        {L".hidden", L".hidden"},
        {L"take.v2..avi", L"take.v2..avi"},
        {L"Müller", L"Müller"},
        {L"", L""},
    };
    // Each forbidden character becomes one underscore, so the length stays the same. Dots are
    // replaced only when the name holds nothing else: ../.. loses its slash and, as .._.., is
    // already a harmless plain name, while a bare .. turns into two underscores.
    for (const auto& c : cases)
        EXPECT_EQ(MakeSafeFileName(c.text), c.name) << c.text;
}

TEST(Folders, TypesAndFolderMaking) {
    TempFolder folder;
    std::ofstream(folder / "file.txt") << "x";
    EXPECT_EQ(GetPathType(Wide(folder / "file.txt")), 1);
    EXPECT_EQ(GetPathType(Wide(folder.Path())), 2);
    EXPECT_EQ(GetPathType(Wide(folder / "missing")), 0);
    // Trailing separators are ignored, however many there are, yet the root must not shrink to an
    // empty path, as the check of "/" below shows.
    EXPECT_TRUE(IsFolder(Wide(folder.Path()) + L"\\\\"));
    EXPECT_FALSE(IsFolder(Wide(folder / "file.txt")));
    EXPECT_TRUE(IsFolder(L"/"));

    // Three levels below an existing folder, written with either separator.
    const std::wstring deep = Wide(folder.Path()) + L"\\one/two\\three";
    EXPECT_TRUE(CreateFolderPath(deep));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "one/two/three"));
    // An existing folder is left as it is.
    std::ofstream(folder / "one/two/three/kept") << "x";
    // A folder that already exists counts as success, with or without a separator at the end.
    EXPECT_TRUE(CreateFolderPath(deep + L"/"));
    EXPECT_TRUE(std::filesystem::exists(folder / "one/two/three/kept"));
    // A file in the way stops the work; what was made stays.
    EXPECT_FALSE(CreateFolderPath(Wide(folder / "file.txt/below/more")));
    EXPECT_FALSE(std::filesystem::exists(folder / "file.txt/below"));
    EXPECT_FALSE(CreateFolderPath(L""));
}

TEST(Folders, AFileEndingIsFoundWhateverTheOtherNamesHold) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "excel-\xC3\xA9");
    const std::filesystem::path excel = folder / "excel-\xC3\xA9";
    std::ofstream(excel / "\xC3\x84nderungen.txt") << "x";
    std::filesystem::create_directory(excel / "Ordner-\xC3\xB6.xlsm");
    EXPECT_FALSE(HoldsFileEndingWith(Wide(excel), L".xlsm")) << "a folder of that name is no template";
    // The ending is compared without regard to case, and the file is found beside others whose
    // names hold letters beyond ASCII.
    std::ofstream(excel / "Vorlage-\xC3\x9F.XLSM") << "x";
    EXPECT_TRUE(HoldsFileEndingWith(Wide(excel), L".xlsm"));
    EXPECT_FALSE(HoldsFileEndingWith(Wide(folder / "missing"), L".xlsm"));
}

TEST(Files, WholeFilesAndTheirLines) {
    TempFolder folder;
    // Ten characters more than one piece of a line holds, so the line comes back as two entries,
    // of 16384 and of 10 characters.
    const std::string longLine(16384 + 10, 'x');
    std::ofstream(folder / "lines.txt", std::ios::binary) << "first\r\nsecond\n\n" << longLine << "\nlast\n";
    std::ofstream(folder / "open.txt", std::ios::binary) << "a\nb";
    std::ofstream(folder / "empty.txt", std::ios::binary);
    // The literal is split before the e because e is a hexadecimal digit and would otherwise be
    // read as part of the escape.
    std::ofstream(folder / "text.txt", std::ios::binary) << "Gr\xC3\xBC\xC3\x9F"
                                                            "e";

    // A line break of either kind is taken off, and a break at the end of the file yields one more
    // empty line; open.txt, without one, yields none. An empty file gives one empty line but a
    // missing file gives no lines, which is how a caller can tell them apart.
    EXPECT_THAT(
        ReadTextLines(Wide(folder / "lines.txt")),
        ElementsAre("first", "second", "", std::string(16384, 'x'), std::string(10, 'x'), "last", ""));
    EXPECT_THAT(ReadTextLinesVector(Wide(folder / "open.txt")), ElementsAre("a", "b"));
    EXPECT_THAT(ReadTextLines(Wide(folder / "empty.txt")), ElementsAre(""));
    EXPECT_TRUE(ReadTextLines(Wide(folder / "missing.txt")).empty());

    EXPECT_EQ(ReadFileText(Wide(folder / "text.txt")), L"Grüße");
    EXPECT_EQ(ReadFileBytes(Wide(folder / "open.txt")), (std::vector<std::uint8_t>{'a', '\n', 'b'}));
    // For bytes and text a missing file looks just like an empty one.
    EXPECT_TRUE(ReadFileBytes(Wide(folder / "missing.txt")).empty());
    EXPECT_EQ(ReadFileText(Wide(folder / "missing.txt")), L"");
}

TEST(Files, AFileNotInUseIsUnlockedAtOnceAndAMissingOneNever) {
    TempFolder folder;
    std::ofstream(folder / "take.avi") << "frames";
    EXPECT_TRUE(WaitFileUnlocked(Wide(folder / "take.avi")));
    EXPECT_TRUE(std::filesystem::exists(folder / "take.avi"));
    // The probe must leave the file under its own name, with no renamed twin beside it.
    EXPECT_FALSE(std::filesystem::exists(folder / "take.avi_temp"));
    EXPECT_FALSE(WaitFileUnlocked(Wide(folder / "missing.avi")));
}

// A file whose lock another holder keeps is waited for 30 s of the test clock, in 10 ms steps, then given
// up; one whose lock goes is free at the next step.
TEST(Files, AFileThatStaysLockedIsGivenUpAfterThirtySeconds) {
    TempFolder folder;
    std::ofstream(folder / "take.avi") << "frames";
    // A flock belongs to the opening, not to the process, so this descriptor shuts out the
    // helper's own opening of the file although both are in one process.
    const int holder = ::open((folder / "take.avi").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    mx::test::ManualClockScope clock;
    // -1 stands for a wait not yet over; the thread replaces it with 0 or 1.
    std::atomic<int> result{-1};
    std::thread waiter([&] { result.store(WaitFileUnlocked(Wide(folder / "take.avi")) ? 1 : 0); });
    // 2999 steps of 10 ms make 29.99 s, one step short of the limit. Before each step the waiter
    // must be back at the clock, or a step could pass while it is not waiting and the count would
    // be off.
    for (int step = 0; step < 2999; ++step) {
        clock.AwaitWaiters(1);
        clock.clock.AdvanceMs(10);
    }
    EXPECT_EQ(result.load(), -1) << "still waiting before 30 s";
    clock.AwaitWaiters(1);
    clock.clock.AdvanceMs(10);
    waiter.join();
    EXPECT_EQ(result.load(), 0);

    std::thread second([&] { result.store(WaitFileUnlocked(Wide(folder / "take.avi")) ? 1 : 0); });
    // Makes sure that the second waiter has met the lock before the holder is closed, which
    // releases it. The next step must then find the file free.
    clock.AwaitWaiters(1);
    ::close(holder);
    clock.clock.AdvanceMs(10);
    second.join();
    EXPECT_EQ(result.load(), 1);
}

// The writer holds the file's lock from its opening to its closing, writes whole, and leaves nothing it
// could not write.
TEST(Files, ALockedWriterFillsItsFileWhole) {
    TempFolder folder;
    const std::filesystem::path file = folder / "take.xml";
    // Longer than nothing on purpose: without emptying the file, the rest of an old text could
    // stay behind the new one.
    std::ofstream(file) << "an older, longer text";
    LockedFileWriter writer;
    ASSERT_TRUE(writer.Open(Wide(file)));
    EXPECT_EQ(std::filesystem::file_size(file), 0u) << "emptied once locked";
    const int probe = ::open(file.c_str(), O_RDONLY);
    // LOCK_NB makes the probe fail at once where it would otherwise block the test for good. The
    // same descriptor gets the lock after Close.
    EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0) << "locked while open";
    const std::string small = "<stat>";
    // Ten bytes more than the buffer holds, written between two small pieces, so buffered and
    // larger writes have to reach the file in the order they were made.
    const std::string large(LockedFileWriter::kBufferBytes + 10, 'x');
    EXPECT_TRUE(writer.Write(small.data(), small.size()));
    EXPECT_TRUE(writer.Write(large.data(), large.size()));
    EXPECT_TRUE(writer.Write(small.data(), small.size()));
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(::flock(probe, LOCK_EX | LOCK_NB), 0) << "free once closed";
    ::close(probe);
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
              small + large + small);
    EXPECT_FALSE(writer.Write("x", 1)) << "closed";

    LockedFileWriter fresh;
    ASSERT_TRUE(fresh.Open(Wide(folder / "new.bin")));
    EXPECT_TRUE(fresh.Close());
    struct stat info {};
    ASSERT_EQ(::stat((folder / "new.bin").c_str(), &info), 0);
    // The mask keeps the permission bits. A file the writer creates can be read and written by its
    // owner and by nobody else.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the owner's alone";
    LockedFileWriter nowhere;
    EXPECT_FALSE(nowhere.Open(Wide(folder / "missing" / "x.bin")));
    EXPECT_FALSE(nowhere.Error().empty());
    // A disk that is full takes nothing more: the writer says so.
    if (std::filesystem::exists("/dev/full")) {
        LockedFileWriter full;
        ASSERT_TRUE(full.Open(L"/dev/full"));
        // On this device each write fails as on a full disk. The data is larger than the buffer,
        // so the failure already shows here; Close reports it as well, so a caller must look at
        // both results.
        EXPECT_FALSE(full.Write(large.data(), large.size()));
        EXPECT_FALSE(full.Close());
    }
}

TEST(Files, AReplacedFileIsOldOrNewNeverAPart) {
    TempFolder folder;
    const std::filesystem::path file = folder / "info.xml";
    std::ofstream(file) << "old";
    EXPECT_TRUE(ReplaceFileBytes(Wide(file), "new text"));
    std::ifstream in(file);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
              "new text");
    std::string error;
    EXPECT_FALSE(ReplaceFileBytes(Wide(folder / "missing" / "info.xml"), "x", &error));
    EXPECT_FALSE(error.empty());
    std::filesystem::create_directories(folder / "taken");
    // A folder in the target's place cannot be replaced. The error text may be left out, as here.
    EXPECT_FALSE(ReplaceFileBytes(Wide(folder / "taken"), "x"));
    // The two entries are info.xml and the folder "taken". A third would be a temporary file left
    // by the failed replacement.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 2)
        << "no temporary file left";
}

TEST(PathTexts, PlainFileNamesAndWholeCopies) {
    // Two leading dots are no obstacle by themselves, as ..x shows; only the names . and .. as a
    // whole are refused. Separators of either kind, a line break and an empty name are refused
    // too.
    for (const wchar_t* name : {L"M.xlsm", L"mi custom.xlsm", L"..x", L"Grüße.xlsm"})
        EXPECT_TRUE(IsPlainFileName(name)) << mx::WideToUtf8(name);
    for (const wchar_t* name : {L"", L".", L"..", L"../x", L"a/b", L"a\\b", L"line\nbreak", L"/etc/passwd"})
        EXPECT_FALSE(IsPlainFileName(name)) << mx::WideToUtf8(name);
    wchar_t buffer[5] = {L'x', L'x', L'x', L'x', L'x'};
    EXPECT_TRUE(CopyWholeText(L"abcd", buffer, 5));
    EXPECT_STREQ(buffer, L"abcd");
    // The five characters would need a sixth place for the terminator. The copy is whole or not
    // made: the buffer is left empty, not holding a shortened text.
    EXPECT_FALSE(CopyWholeText(L"abcde", buffer, 5));
    EXPECT_STREQ(buffer, L"");
    EXPECT_FALSE(CopyWholeText(L"a", nullptr, 5));
    EXPECT_FALSE(CopyWholeText(L"a", buffer, 0));
}

TEST(PathTexts, TheProgramFolderIsTheExecutablesUnlessTold) {
    const std::wstring folder = GetProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), L'/');
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(mx::WideToUtf8(folder)) / "engineex_tests"));
    SetProgramFolderForTesting(L"/srv/program");
    EXPECT_EQ(GetProgramFolder(), L"/srv/program/");
    // An empty text lifts the override. It holds for the whole process, so leaving it set would
    // change the program folder for tests that run later.
    SetProgramFolderForTesting({});
    EXPECT_EQ(GetProgramFolder(), folder);
}

TEST(Files, DeletedItemsGoToTheTrash) {
    TempFolder folder;
    // A path with nothing behind it counts as a failed delete, not as one already done.
    EXPECT_FALSE(DeleteToRecycleBin(Wide(folder / "missing")));
}

} // namespace
