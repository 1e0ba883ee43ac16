/*
 * Builds Windows paths and uses them to find the game folder and to list the folders for the Amiga
 * disk search. SearchGameFolder offers its places in turn to AcceptGameCandidate, which has
 * FolderHoldsGame ask the caller's exists about the files. An empty string from JoinHostPath means
 * the path was too long, so its callers test for that before using it.
 */
#include "win32/game_search.h"

std::u16string JoinHostPath(const std::u16string& folder, const std::u16string& name) {
    // Leaves room for the terminator: 515 + 1 + 3 characters make 519 and pass, one more is
    // refused.
    if (folder.size() + 1 + name.size() >= HOST_PATH_CHARS) {
        return std::u16string();
    }
    return folder + u"\\" + name;
}

std::u16string FolderOfPath(const std::u16string& path) {
    size_t cut = path.rfind(u'\\');
    return cut == std::u16string::npos ? std::u16string() : path.substr(0, cut);
}

int FolderHoldsGame(const std::u16string& folder, FileExistsFn exists) {
    for (const char16_t* name : {u"ZUB.EXE", u"ZUB1.EXE"}) {
        std::u16string path = JoinHostPath(folder, name);
        if (!path.empty() && exists(path)) {
            return 1;
        }
    }
    return 0;
}

int AcceptGameCandidate(const std::u16string& folder, FileExistsFn exists, std::u16string& result) {
    if (folder.empty() || folder.size() >= HOST_PATH_CHARS) {
        return 0;
    }
    // The folder itself goes before its subfolder, and result is left untouched when neither holds
    // the game.
    if (FolderHoldsGame(folder, exists)) {
        result = folder;
        return 1;
    }
    // The user may point at the folder that holds the game's installation folder.
    std::u16string sub = JoinHostPath(folder, u"ZUB");
    if (!sub.empty() && FolderHoldsGame(sub, exists)) {
        result = sub;
        return 1;
    }
    return 0;
}

int SearchGameFolder(const GameSearchPlaces& places, FileExistsFn exists, std::u16string& result) {
    for (const std::u16string* folder :
         {&places.argument, &places.gameDir, &places.programFolder, &places.currentFolder}) {
        if (AcceptGameCandidate(*folder, exists, result)) {
            return 1;
        }
    }
    return 0;
}

std::vector<std::u16string> AmigaSearchFolders(const std::u16string& gameFolder,
                                               const std::u16string& programFolder) {
    std::vector<std::u16string> folders;
    auto addWithAmiga = [&folders](const std::u16string& folder) {
        folders.push_back(folder);
        std::u16string amiga = JoinHostPath(folder, u"amiga");
        if (!amiga.empty()) {
            folders.push_back(amiga);
        }
    };
    addWithAmiga(gameFolder);
    // Without a backslash there is no parent, and an empty folder would otherwise join to
    // "\amiga". Folders may appear twice, as when the game lies in the program's folder.
    if (gameFolder.find(u'\\') != std::u16string::npos) {
        addWithAmiga(FolderOfPath(gameFolder));
    }
    addWithAmiga(programFolder);
    return folders;
}
