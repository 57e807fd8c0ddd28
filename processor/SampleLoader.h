#pragma once

#include "model/SampleSlots.h"
#include "model/WorkPool.h"
#include "processor/SampleStatus.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

// Brings samples into the project: decodes files at once or on background threads, fills a kit's
// slots from the files of a drop and makes the copies that a paste hands over, then gives each
// sample to the project on the message thread. It shows every slot it works on in the sample
// status: loading, then loaded, or failed and why.
//
// Each slot and the main sample have a ticket; a result is taken only while its ticket is still
// the newest, so later requests, clears and restores win over earlier requests.
//
// All on the message thread, except `cancelAll`.
class SampleLoader
{
public:
    // A sample decoded and encoded for its records, off the message thread when it comes from a request.
    struct Decoded
    {
        int variation = 0, slot = 0, ticket = 0;
        juce::File file;
        std::unique_ptr<SampleSlots::Sample> audio; // null when decoding failed
        juce::String error;
        juce::MemoryBlock binary;                   // the main sample's stored form
        bool keepsItsSample = false;                // a slot a kit did not reach: only its look is restored
    };

    // What the loader fills. `variation` SampleStatus::mainSample is the main sample.
    class Project
    {
    public:
        virtual ~Project() = default;

        virtual bool holdsSample (int variation, int slot) const = 0;

        // Takes a decoded sample (its audio is never null) into the slot it was decoded for.
        virtual void takeSample (Decoded& decoded) = 0;
    };

    SampleLoader (Project& project, SampleStatus& status);
    ~SampleLoader();

    // Decodes a file and takes it at once.
    void load (int variation, int slot, const juce::File& file);

    // Decodes a file on a background thread; the slot shows as loading meanwhile.
    void request (int variation, int slot, const juce::File& file);

    // Fills the variation slots in order from the files of a kit drop (model/KitFiles.h),
    // skipping what cannot be decoded; what it left out is reported once its slots are taken.
    void requestKit (const juce::StringArray& paths);

    // Hands a slot a copy of its own of `audio`, made on a background thread.
    void requestCopy (int variation, int slot, const juce::File& file, std::shared_ptr<const SampleSlots::Sample> audio);

    // A load still running for the slot is dropped.
    void cancel (int variation, int slot);

    // Every load still running is dropped. Any thread.
    void cancelAll();

    // Requests still being decoded or waiting to be taken.
    int getNumPending() const;

    // Takes the samples decoded since the last call whose tickets are still the newest.
    void takeFinished();

private:
    // A kit's report, shown once its slots are taken, unless a newer kit came.
    struct KitReport
    {
        int ticket = 0;
        juce::String text;
    };

    static Decoded decodeFile (int variation, int slot, const juce::File& file);
    void startLoad (int variation, int slot, const juce::File& file, std::function<Decoded()> work);
    void take (Decoded& decoded);
    int newTicket (int variation, int slot);
    std::atomic<int>& ticketOf (int variation, int slot);

    Project& project;
    SampleStatus& status;

    std::array<std::atomic<int>, Parameters::numVariations * Parameters::slotsPerVariation + 1> tickets {};
    juce::CriticalSection finishedLock;
    std::vector<Decoded> finishedLoads;
    std::vector<KitReport> finishedKits;
    int kitTickets = 0;
    WorkPool::Owner decoders;

    JUCE_DECLARE_NON_COPYABLE (SampleLoader)
};
