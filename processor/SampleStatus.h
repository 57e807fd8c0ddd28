#pragma once

#include "model/Parameters.h"

#include <juce_events/juce_events.h>

// What the processor holds in each variation slot and as the main sample, as the editor shows it:
// empty, loading (a file is being decoded in the background), loaded, or failed (holding nothing).
// A load that failed leaves a message saying why, also on a slot that keeps what it held. It also counts restored projects, so that an open editor knows when to show a new one.
//
// Any thread may write (the message thread, a host restoring a state); every change is broadcast,
// and the listeners hear of it on the message thread: at once when the change was made there.
class SampleStatus : public juce::ChangeBroadcaster
{
public:
    enum class State { empty, loading, loaded, failed };

    struct Entry
    {
        State state = State::empty;
        juce::String message; // why the latest load failed; empty otherwise
        juce::File file;      // the file being loaded or last loaded, when there is one

        bool operator== (const Entry& other) const
        {
            return state == other.state && message == other.message && file == other.file;
        }
        bool operator!= (const Entry& other) const { return ! operator== (other); }
    };

    // `variation` -1 is the main sample (the slot index is then ignored).
    static constexpr int mainSample = -1;

    Entry get (int variation, int slot) const;
    void set (int variation, int slot, Entry entry);

    // A restore is replacing the project. Problems reported between the two calls stay reported;
    // every other entry is set from what the restored project holds.
    void beginRestore();
    void finishRestore (std::function<bool (int variation, int slot)> isHeld);

    // What the latest kit drop left out (model/KitFiles.h); empty when it left out nothing, or
    // once a single file is asked for.
    juce::String getKitReport() const;
    void setKitReport (const juce::String& report);

    // How many projects have been restored so far.
    int getRestoreCount() const noexcept { return restoreCount.load(); }

private:
    void broadcast();
    static size_t indexOf (int variation, int slot) noexcept;

    static constexpr size_t numEntries = (size_t) (Parameters::numVariations * Parameters::slotsPerVariation + 1);

    juce::CriticalSection lock;
    std::array<Entry, numEntries> entries;
    juce::String kitReport;
    std::array<bool, numEntries> reportedDuringRestore {};
    std::atomic<int> restoreCount { 0 };
};
