/*
 * Brings samples into the project under a ticket scheme: each slot and the main sample own an
 * atomic counter that every load, request, cancel and kit bumps, and a background result is taken
 * only if the ticket it was submitted with still equals that counter. Pool jobs decode through
 * decodeFile and park their results in finishedLoads and finishedKits under finishedLock.
 * takeFinished, on the message thread, swaps them out and passes the current ones to take, which
 * updates the project and the sample status.
 */
#include "processor/SampleLoader.h"

#include "processor/Guarded.h"
#include "model/KitFiles.h"
#include "state/SampleBinary.h"

SampleLoader::SampleLoader (Project& p, SampleStatus& s)
    : project (p), status (s)
{
}

SampleLoader::~SampleLoader()
{
    // A decode cannot be interrupted; its result is dropped with the loader.
    decoders.cancel();
}

std::atomic<int>& SampleLoader::ticketOf (int variation, int slot)
{
    // One ticket per variation slot, then one at the end for the main sample; with three slots per
    // variation, variation 2 slot 1 maps to index 7.
    return tickets[variation == SampleStatus::mainSample ? tickets.size() - 1
                                                          : (size_t) (variation * Parameters::slotsPerVariation + slot)];
}

int SampleLoader::newTicket (int variation, int slot)
{
    // The incremented value is the ticket a result must still carry when takeFinished compares;
    // the counter is atomic because cancelAll may bump it from another thread.
    return ++ticketOf (variation, slot);
}

void SampleLoader::cancel (int variation, int slot)
{
    // Only the bump matters: every result already submitted for the slot now carries an older
    // ticket.
    newTicket (variation, slot);
}

void SampleLoader::cancelAll()
{
    for (auto& ticket : tickets)
        ++ticket;
}

SampleLoader::Decoded SampleLoader::decodeFile (int variation, int slot, const juce::File& file)
{
    Decoded decoded;
    decoded.variation = variation;
    decoded.slot = slot;
    decoded.file = file;

    // A decoder's exception would end the decoding thread and the host with it.
    const auto decodedWhole = Guarded::run ("loading a sample", [&]
    {
        decoded.audio = SampleSlots::decodeFile (file, &decoded.error);

        // The main sample's stored form is built here too: for a long file it costs as much as decoding.
        if (decoded.audio != nullptr && variation == SampleStatus::mainSample)
            decoded.binary = SampleBinary::encode (*decoded.audio);
    });

    // When the guarded work threw, any audio is dropped and the error replaced, so take treats the
    // file as failed.
    if (! decodedWhole)
    {
        decoded.audio.reset();
        decoded.error = file.getFileName() + ": it could not be decoded";
    }
    return decoded;
}

void SampleLoader::take (Decoded& decoded)
{
    const auto variation = decoded.variation, slot = decoded.slot;
    // A kit slot that got no file was shown as loading; its look returns to loaded or empty by
    // what the project holds.
    if (decoded.keepsItsSample)
    {
        status.set (variation, slot, { project.holdsSample (variation, slot) ? SampleStatus::State::loaded : SampleStatus::State::empty,
                                       {}, {} });
        return;
    }

    if (decoded.audio == nullptr)
    {
        // What the slot held before stays, and so does its look.
        const auto state = project.holdsSample (variation, slot) ? SampleStatus::State::loaded : SampleStatus::State::failed;
        status.set (variation, slot, { state, decoded.error, decoded.file });
        return;
    }

    project.takeSample (decoded);
    status.set (variation, slot, { SampleStatus::State::loaded, {}, decoded.file });
}

void SampleLoader::load (int variation, int slot, const juce::File& file)
{
    // Bumping first makes any request still running for this slot stale, so it cannot replace this
    // result later.
    newTicket (variation, slot);
    auto decoded = decodeFile (variation, slot, file);
    take (decoded);
}

void SampleLoader::request (int variation, int slot, const juce::File& file)
{
    startLoad (variation, slot, file, [variation, slot, file] { return decodeFile (variation, slot, file); });
}

void SampleLoader::requestCopy (int variation, int slot, const juce::File& file, std::shared_ptr<const SampleSlots::Sample> audio)
{
    startLoad (variation, slot, file, [variation, slot, file, audio = std::move (audio)]
    {
        Decoded decoded;
        decoded.variation = variation;
        decoded.slot = slot;
        decoded.file = file;
        decoded.audio = std::make_unique<SampleSlots::Sample> (*audio);
        return decoded;
    });
}

void SampleLoader::requestKit (const juce::StringArray& paths)
{
    const auto files = KitFiles::candidates (paths);
    const auto kitTicket = ++kitTickets;
    status.setKitReport (files.isEmpty() ? "Kit: no files in the drop" : juce::String());

    // The slots the kit may fill, each with a ticket of its own, as a single request would take.
    std::vector<std::pair<int, int>> slots;
    for (int i = 0; i < juce::jmin (KitFiles::maxFiles, files.size()); ++i)
    {
        const auto v = i / Parameters::slotsPerVariation, s = i % Parameters::slotsPerVariation;
        slots.emplace_back (v, newTicket (v, s));
        status.set (v, s, { SampleStatus::State::loading, {}, files[i] });
    }

    decoders.submit ([this, files, slots, kitTicket]
    {
        std::vector<Decoded> taken;
        juce::StringArray unreadable;
        int next = 0;

        // An unreadable file uses up no slot, since the target is always taken.size(). With three
        // slots per variation, KitFiles::maxFiles of at least five and five files whose second
        // fails, files 0, 2, 3 and 4 fill indices 0 to 3, next ends at 5, leftOut is 0, and index
        // 4 (variation 1, slot 1) gets a keepsItsSample entry below.
        for (; next < files.size() && taken.size() < slots.size(); ++next)
        {
            const auto index = (int) taken.size();
            auto decoded = decodeFile (index / Parameters::slotsPerVariation, index % Parameters::slotsPerVariation, files[next]);
            if (decoded.audio == nullptr)
                unreadable.add (files[next].getFileName());
            else
                taken.push_back (std::move (decoded));
        }

        // Files past the last slot are left out untried.
        const auto leftOut = files.size() - next;
        const auto loaded = (int) taken.size();
        for (auto index = (size_t) loaded; index < slots.size(); ++index)
        {
            Decoded untouched;
            untouched.variation = (int) index / Parameters::slotsPerVariation;
            untouched.slot = (int) index % Parameters::slotsPerVariation;
            untouched.keepsItsSample = true;
            taken.push_back (std::move (untouched));
        }
        // taken is in slot order like slots, so each result carries the ticket its slot got at
        // request time; a slot requested or cleared since then drops it.
        for (size_t index = 0; index < taken.size(); ++index)
            taken[index].ticket = slots[index].second;

        {
            // Results and report go in under one lock, so takeFinished never takes a kit's report
            // without its slots.
            const juce::ScopedLock lock (finishedLock);
            for (auto& decoded : taken)
                finishedLoads.push_back (std::move (decoded));
            finishedKits.push_back ({ kitTicket, KitFiles::report (loaded, unreadable, leftOut) });
        }
        decoders.getPool().trimWhenIdle();
    });
}

void SampleLoader::startLoad (int variation, int slot, const juce::File& file, std::function<Decoded()> work)
{
    status.setKitReport ({});
    // The ticket is drawn on the message thread before submitting, so any later request or cancel
    // outranks this one however late the job runs.
    const auto ticket = newTicket (variation, slot);
    status.set (variation, slot, { SampleStatus::State::loading, {}, file });

    decoders.submit ([this, ticket, work = std::move (work)]
    {
        auto decoded = work();
        decoded.ticket = ticket;
        {
            const juce::ScopedLock lock (finishedLock);
            finishedLoads.push_back (std::move (decoded));
        }
        decoders.getPool().trimWhenIdle();
    });
}

int SampleLoader::getNumPending() const
{
    const juce::ScopedLock lock (finishedLock);
    return decoders.getNumJobs() + (int) finishedLoads.size() + (int) finishedKits.size();
}

void SampleLoader::takeFinished()
{
    std::vector<Decoded> finished;
    std::vector<KitReport> kits;
    {
        const juce::ScopedLock lock (finishedLock);
        // Swapping under the lock keeps finishedLock free while take calls into the project and
        // broadcasts.
        std::swap (finished, finishedLoads);
        std::swap (kits, finishedKits);
    }

    for (auto& decoded : finished)
        if (decoded.ticket == ticketOf (decoded.variation, decoded.slot).load())
            take (decoded);

    for (const auto& kit : kits)
        if (kit.ticket == kitTickets)
            status.setKitReport (kit.text);
}
