/*
 * Gathers the files a drop offers as a kit, decides whether a drop counts as one, and builds the
 * message about what a kit drop could not place.
 */
#include "model/KitFiles.h"

namespace KitFiles
{
namespace
{
    constexpr int namesShown = 3;
}

juce::Array<juce::File> candidates (const juce::StringArray& paths)
{
    juce::Array<juce::File> files;
    for (const auto& path : paths)
    {
        // Relative paths are skipped, so they add no files.
        if (! juce::File::isAbsolutePath (path))
            continue;

        const juce::File item (path);
        if (item.isDirectory())
        {
            // One level only: subfolders are not entered, and hidden files are left out.
            for (const auto& entry : juce::RangedDirectoryIterator (item, false, "*", juce::File::findFiles))
                if (! entry.isHidden())
                    files.add (entry.getFile());
        }
        else if (item.existsAsFile())
        {
            files.add (item);
        }
    }

    // Sorted on full paths, so files from different dropped folders stay grouped by folder.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
    {
        return a.getFullPathName().compareNatural (b.getFullPathName()) < 0;
    });
    return files;
}

bool isKit (const juce::StringArray& paths)
{
    return paths.size() > 1 || (paths.size() == 1 && juce::File::isAbsolutePath (paths[0]) && juce::File (paths[0]).isDirectory());
}

juce::String report (int loaded, const juce::StringArray& unreadable, int leftOut)
{
    if (unreadable.isEmpty() && leftOut == 0)
        return {};

    // For 21 loaded, five unreadable and two left out: "Kit: 21 files loaded; could not read a, b,
    // c and 2 more; only 24 slots, 2 more files left out".
    auto text = "Kit: " + juce::String (loaded) + (loaded == 1 ? " file" : " files") + " loaded";
    if (! unreadable.isEmpty())
    {
        juce::StringArray shown (unreadable);
        // Keeps the first three names; with three or fewer, nothing is removed.
        shown.removeRange (namesShown, shown.size());
        text << "; could not read " << shown.joinIntoString (", ");
        if (unreadable.size() > namesShown)
            text << " and " << (unreadable.size() - namesShown) << " more";
    }
    if (leftOut > 0)
        text << "; only " << maxFiles << " slots, " << leftOut << " more " << (leftOut == 1 ? "file" : "files") << " left out";
    return text;
}
}
