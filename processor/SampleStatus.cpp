/*
 * Keeps one status entry for each variation slot and the main sample, plus a kit report, behind a
 * lock, and tells listeners of each change once the lock is released. During a restore it records
 * which entries were reported failed, so finishRestore resets every other entry from what the
 * project holds and counts the restore.
 */
#include "processor/SampleStatus.h"

size_t SampleStatus::indexOf (int variation, int slot) noexcept
{
    // The main sample takes the last entry, after all variation slots.
    if (variation == mainSample)
        return numEntries - 1;

    jassert (juce::isPositiveAndBelow (variation, Parameters::numVariations) && juce::isPositiveAndBelow (slot, Parameters::slotsPerVariation));
    return (size_t) (variation * Parameters::slotsPerVariation + slot);
}

SampleStatus::Entry SampleStatus::get (int variation, int slot) const
{
    const juce::ScopedLock sl (lock);
    return entries[indexOf (variation, slot)];
}

void SampleStatus::set (int variation, int slot, Entry entry)
{
    {
        const juce::ScopedLock sl (lock);
        const auto index = indexOf (variation, slot);
        // Recorded even when the entry is unchanged, so a failure reported again during a restore
        // still survives finishRestore.
        reportedDuringRestore[index] = entry.state == State::failed;
        if (entries[index] == entry)
            return;
        entries[index] = std::move (entry);
    }
    broadcast();
}

juce::String SampleStatus::getKitReport() const
{
    const juce::ScopedLock sl (lock);
    return kitReport;
}

void SampleStatus::setKitReport (const juce::String& report)
{
    {
        const juce::ScopedLock sl (lock);
        if (kitReport == report)
            return;
        kitReport = report;
    }
    broadcast();
}

void SampleStatus::broadcast()
{
    // On the message thread the listeners hear of it at once, so that an editor never edits a
    // project that a restore has just replaced.
    if (juce::MessageManager::existsAndIsCurrentThread())
        sendSynchronousChangeMessage();
    else
        sendChangeMessage();
}

void SampleStatus::beginRestore()
{
    const juce::ScopedLock sl (lock);
    reportedDuringRestore.fill (false);
}

void SampleStatus::finishRestore (std::function<bool (int variation, int slot)> isHeld)
{
    {
        const juce::ScopedLock sl (lock);
        for (int v = mainSample; v < Parameters::numVariations; ++v)
            for (int s = 0; s < (v == mainSample ? 1 : Parameters::slotsPerVariation); ++s)
            {
                const auto index = indexOf (v, s);
                // isHeld is called with the lock held.
                if (! reportedDuringRestore[index])
                    entries[index] = { isHeld (v, s) ? State::loaded : State::empty, {}, {} };
            }
        ++restoreCount;
    }
    broadcast();
}
