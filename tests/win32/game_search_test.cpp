/*
 * Checks the search for the game's folder against a made-up set of paths instead of a real disk. A
 * search test fills the shared set, then passes Exists to SearchGameFolder or AcceptGameCandidate,
 * which learn from it what is present. The set outlives a test, so a test that searches must
 * assign it first. The folder helpers at the end work on strings alone and take no such callback.
 */
#include "win32/game_search.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

std::set<std::u16string> files;

// Compares whole paths exactly, letter case included, unlike a usual Windows disk. A case must
// therefore spell its paths just as the search builds them.
int Exists(const std::u16string& path) {
    return files.count(path) != 0;
}

// The four places are, in order, the command-line folder, the remembered one, the program's own
// and the current one; an empty string means there is none. The result is compared only when found
// is 1.
struct SearchCase {
    const char* what;
    std::vector<std::u16string> present;
    GameSearchPlaces places;
    int found;
    std::u16string result;
};

TEST(GameSearch, FirstCandidateHoldingTheGameWins) {
    const SearchCase cases[] = {
        {"command-line folder",
         {u"D:\\Games\\ZUB\\ZUB.EXE", u"C:\\Prog\\ZUB.EXE"},
         {u"D:\\Games\\ZUB", u"", u"C:\\Prog", u""},
         1,
         u"D:\\Games\\ZUB"},
        {"folder above the game",
         {u"D:\\Games\\ZUB\\ZUB.EXE"},
         {u"D:\\Games", u"", u"", u""},
         1,
         u"D:\\Games\\ZUB"},
        {"ZUB1.EXE alone", {u"D:\\Z\\ZUB1.EXE"}, {u"D:\\Z", u"", u"", u""}, 1, u"D:\\Z"},
        {"remembered folder before the program's",
         {u"E:\\Old\\ZUB.EXE", u"C:\\Prog\\ZUB.EXE"},
         {u"", u"E:\\Old", u"C:\\Prog", u""},
         1,
         u"E:\\Old"},
        {"deleted remembered folder: the program's own",
         {u"C:\\Prog\\ZUB.EXE"},
         {u"", u"E:\\Gone", u"C:\\Prog", u"C:\\Cwd"},
         1,
         u"C:\\Prog"},
        {"a wrong command-line folder does not stop the search",
         {u"C:\\Cwd\\ZUB\\ZUB1.EXE"},
         {u"X:\\Nothing", u"", u"C:\\Prog", u"C:\\Cwd"},
         1,
         u"C:\\Cwd\\ZUB"},
        {"non-ASCII folder",
         {u"C:\\Spi\u00e9le\\\u30b2\u30fc\u30e0\\ZUB.EXE"},
         {u"C:\\Spi\u00e9le\\\u30b2\u30fc\u30e0", u"", u"", u""},
         1,
         u"C:\\Spi\u00e9le\\\u30b2\u30fc\u30e0"},
        {"nothing anywhere",
         {u"C:\\Other\\GAME.EXE"},
         {u"C:\\Other", u"C:\\Other", u"C:\\Prog", u"C:\\Cwd"},
         0,
         u""},
    };
    for (const SearchCase& c : cases) {
        files = std::set<std::u16string>(c.present.begin(), c.present.end());
        std::u16string result;
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SearchGameFolder(c.places, Exists, result), c.found);
        if (c.found) {
            EXPECT_EQ(result, c.result);
        }
    }
}

// The file is in the set both times, so only length decides. The first path has 3 + 510 + 8 = 521
// characters and is refused, with JoinHostPath giving an empty string; the second has 3 + 505 + 9
// = 517 and is accepted.
TEST(GameSearch, PathsThatDoNotFitABufferAreNotCandidates) {
    std::u16string longFolder = u"C:\\" + std::u16string(510, u'x');
    files = {longFolder + u"\\ZUB.EXE"};
    std::u16string result;
    EXPECT_EQ(AcceptGameCandidate(longFolder, Exists, result), 0);
    EXPECT_EQ(JoinHostPath(longFolder, u"ZUB.EXE"), u"");
    std::u16string fits = u"C:\\" + std::u16string(505, u'x');
    files = {fits + u"\\ZUB1.EXE"};
    EXPECT_EQ(AcceptGameCandidate(fits, Exists, result), 1);
}

// Each folder comes directly before its own amiga subfolder, and the order of the list is the
// order of preference.
TEST(AmigaSearch, GameFolderItsParentThenTheProgramsFolder) {
    EXPECT_EQ(
        AmigaSearchFolders(u"D:\\Games\\ZUB", u"C:\\Prog"),
        (std::vector<std::u16string>{u"D:\\Games\\ZUB", u"D:\\Games\\ZUB\\amiga", u"D:\\Games",
                                     u"D:\\Games\\amiga", u"C:\\Prog", u"C:\\Prog\\amiga"}));
    // An embedded game's folder is "." and has no parent to try.
    EXPECT_EQ(AmigaSearchFolders(u".", u"C:\\Prog"),
              (std::vector<std::u16string>{u".", u".\\amiga", u"C:\\Prog", u"C:\\Prog\\amiga"}));
    EXPECT_EQ(FolderOfPath(u"C:\\Prog\\ZUB64.exe"), u"C:\\Prog");
    // A bare file name has no folder part, which gives an empty string and not ".".
    EXPECT_EQ(FolderOfPath(u"ZUB64.exe"), u"");
}

} // namespace
