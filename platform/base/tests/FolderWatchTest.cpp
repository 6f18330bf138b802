// The folder watch: names coming and going in the folder, the folder itself coming and going, waking and
// time-outs.
#include "platform/base/FolderWatch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/base/tests/TempFolder.h"

namespace {

using mx::FolderWatch;
using Result = mx::FolderWatch::Result;

// Every change has arrived once the next short wait finds nothing more.
Result Next(FolderWatch& watch) {
    // The first wait gives the change five seconds to arrive. One step on the disk may be reported
    // more than once, so the short waits after it use up the rest; otherwise a leftover could pass
    // for the change of the next step. A first result other than Changed is returned without
    // draining.
    const Result result = watch.Wait(5000);
    while (result == Result::Changed && watch.Wait(20) == Result::Changed) {
    }
    return result;
}

TEST(FolderWatch, NamesInTheFolderAndTheFolderItself) {
    mx::test::TempFolder top;
    const std::filesystem::path folder = top / "defaults";
    FolderWatch watch;
    std::string error;
    // The folder does not exist yet, but the one above it does, and that is enough for Open. The
    // name is given with a trailing backslash, which must not keep the folder from being
    // recognised when it comes.
    ASSERT_TRUE(watch.Open(folder.wstring() + L"\\", &error)) << error;
    EXPECT_EQ(watch.Wait(10), Result::TimedOut);

    std::filesystem::create_directory(folder);
    EXPECT_EQ(Next(watch), Result::Changed) << "the folder came";
    std::ofstream(folder / "A.xml") << "<murvex/>";
    EXPECT_EQ(Next(watch), Result::Changed) << "a file came";
    std::filesystem::rename(folder / "A.xml", folder / "B.xml");
    EXPECT_EQ(Next(watch), Result::Changed) << "a file was renamed";
    std::ofstream(folder / "B.xml", std::ios::app) << " ";
    EXPECT_EQ(watch.Wait(20), Result::TimedOut) << "a file written in place keeps its name";
    std::filesystem::remove(folder / "B.xml");
    EXPECT_EQ(Next(watch), Result::Changed) << "a file went";

    std::filesystem::remove(folder);
    EXPECT_EQ(Next(watch), Result::Changed) << "the folder went";
    // The watch is not opened again: the same object has to notice the new folder and then the
    // names inside it.
    std::filesystem::create_directory(folder);
    EXPECT_EQ(Next(watch), Result::Changed) << "the folder came again";
    std::ofstream(folder / "C.xml") << "<murvex/>";
    EXPECT_EQ(Next(watch), Result::Changed) << "and is watched again";
    std::filesystem::rename(folder, top / "moved");
    EXPECT_EQ(Next(watch), Result::Changed) << "the folder was renamed away";
    // A rename leaves the directory itself alive under its new name, so a watch still tied to it
    // would report this file. What counts is the path given to Open.
    std::ofstream(top / "moved" / "D.xml") << "<murvex/>";
    EXPECT_EQ(watch.Wait(20), Result::TimedOut) << "the folder moved away is not the one watched";
    std::ofstream(top / "other.xml") << "x";
    EXPECT_EQ(watch.Wait(20), Result::TimedOut) << "names beside the folder do not count";
}

TEST(FolderWatch, FolderNamesInSubfoldersWhenAskedFor) {
    mx::test::TempFolder top;
    std::filesystem::create_directories(top / "root" / "old");
    FolderWatch watch;
    std::string error;
    // The last argument asks for folder names one level further down as well; the watch named
    // plain below leaves it out.
    ASSERT_TRUE(watch.Open((top / "root").wstring(), &error, true)) << error;

    std::ofstream(top / "root" / "old" / "take.avi") << "frames";
    EXPECT_EQ(watch.Wait(20), Result::TimedOut) << "files in a subfolder do not count";
    std::filesystem::create_directory(top / "root" / "old" / "backup");
    EXPECT_EQ(Next(watch), Result::Changed) << "a folder came in a subfolder";
    std::filesystem::create_directory(top / "root" / "new");
    EXPECT_EQ(Next(watch), Result::Changed) << "a subfolder came";
    // The folder new was made after Open, and Next has used up the news of its arrival, so this
    // change can only be seen from inside it.
    std::filesystem::create_directory(top / "root" / "new" / "inner");
    EXPECT_EQ(Next(watch), Result::Changed) << "and is watched from then on";
    // Coming and going is reported for root/new and root/new/inner, but no longer for
    // root/new/inner/deeper.
    std::filesystem::create_directory(top / "root" / "new" / "inner" / "deeper");
    EXPECT_EQ(watch.Wait(20), Result::TimedOut) << "one level down only";
    std::filesystem::rename(top / "root" / "old", top / "elsewhere");
    EXPECT_EQ(Next(watch), Result::Changed) << "a subfolder went";
    std::filesystem::create_directory(top / "elsewhere" / "later");
    EXPECT_EQ(watch.Wait(20), Result::TimedOut) << "a subfolder moved away is no longer watched";

    FolderWatch plain;
    ASSERT_TRUE(plain.Open((top / "root").wstring()));
    std::filesystem::create_directory(top / "root" / "new" / "second");
    EXPECT_EQ(plain.Wait(20), Result::TimedOut) << "not without being asked";
}

TEST(FolderWatch, WakingEndsAWaitAtOnce) {
    mx::test::TempFolder top;
    FolderWatch watch;
    ASSERT_TRUE(watch.Open(top.Path().wstring()));
    // The wake may come before or after the wait begins. Both orders give Woken, because an early
    // wake is kept.
    std::thread waker([&watch] { watch.Wake(); });
    EXPECT_EQ(watch.Wait(60000), Result::Woken);
    waker.join();
    watch.Wake();
    EXPECT_EQ(watch.Wait(60000), Result::Woken) << "a wake before the wait is kept";
    // The wait above used the wake up, so it does not end a second one.
    EXPECT_EQ(watch.Wait(10), Result::TimedOut);
}

TEST(FolderWatch, NamesBesideTheFolderDoNotEndAWait) {
    mx::test::TempFolder top;
    FolderWatch watch;
    ASSERT_TRUE(watch.Open((top / "defaults").wstring()));
    std::thread neighbour([&] {
        // The folder defaults does not exist, so its coming can only be noticed in the folder
        // above, where these twenty names turn up too. The wait has to go on past them until the
        // wake.
        for (int i = 0; i < 20; ++i)
            std::ofstream(top / ("other" + std::to_string(i) + ".xml")) << "x";
        // Leaves the wait time to meet the new names first; a wake seen before them would hide a
        // wrong Changed.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        watch.Wake();
    });
    EXPECT_EQ(watch.Wait(60000), Result::Woken);
    neighbour.join();
}

TEST(FolderWatch, AFolderInAFolderThatIsMissingCannotBeWatched) {
    mx::test::TempFolder top;
    FolderWatch watch;
    std::string error;
    EXPECT_FALSE(watch.Open((top / "missing" / "defaults").wstring(), &error));
    EXPECT_FALSE(error.empty());
    // After a failed Open the wait reports Failed and not TimedOut, so a caller can tell it from a
    // folder where nothing happens.
    EXPECT_EQ(watch.Wait(10), Result::Failed);
}

} // namespace
