// What a folder holds, as the tests of saved files compare it before and after a save.
#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testing_support
{

// Everything below the folder, sorted, without following links: "name/" a folder, "name -> target" a link,
// "name (fifo)", "name = text" a file, its text as describe gives it (the text itself by default).
inline std::vector<std::string> entriesOf (const juce::File& folder,
                                           const std::function<std::string (const juce::String&)>& describe = {})
{
    namespace fs = std::filesystem;
    const fs::path root (folder.getFullPathName().toStdString());
    std::vector<std::string> entries;

    for (const auto& entry : fs::recursive_directory_iterator (root))
    {
        const auto name = entry.path().lexically_relative (root).string();
        const auto status = entry.symlink_status();
        if (fs::is_symlink (status))
            entries.push_back (name + " -> " + fs::read_symlink (entry.path()).string());
        else if (fs::is_directory (status))
            entries.push_back (name + "/");
        else if (fs::is_fifo (status))
            entries.push_back (name + " (fifo)");
        else
        {
            const auto text = juce::File (entry.path().string()).loadFileAsString();
            entries.push_back (name + " = " + (describe ? describe (text) : text.toStdString()));
        }
    }
    std::sort (entries.begin(), entries.end());
    return entries;
}

} // namespace testing_support
