/*
 * Builds a Phrase from comma-separated text or from a MIDI file, then turns it into sample-timed
 * MIDI. fromText and fromMidiFile return nothing and set the error when the input gives no note;
 * fromText also does so when any entry is malformed. getEndSeconds gives the latest note end, and
 * toMidi places each note-on and note-off at the nearest sample.
 */
#include "Phrase.h"

std::optional<Phrase> Phrase::fromText (const juce::String& text, juce::String& error)
{
    Phrase phrase;
    // Starting half a spacing before zero puts a first note without a time at 0, and lets a first
    // explicit time be any value from 0 up.
    double time = -defaultSpacing;

    for (const auto& entry : juce::StringArray::fromTokens (text, ",", ""))
    {
        const auto trimmed = entry.trim();
        const auto noteAndVelocity = trimmed.upToFirstOccurrenceOf ("@", false, false).trim();
        const auto noteText = noteAndVelocity.upToFirstOccurrenceOf ("v", false, false).trim();
        const auto velocityText = noteAndVelocity.contains ("v") ? noteAndVelocity.fromFirstOccurrenceOf ("v", false, false).trim() : juce::String();
        const auto timeText = trimmed.contains ("@") ? trimmed.fromFirstOccurrenceOf ("@", false, false).trim() : juce::String();
        // Every trailing 's' is dropped, so "0.5s" and "0.5" both read as 0.5.
        const auto seconds = timeText.trimCharactersAtEnd ("s");

        // A time equal to the previous note's start passes the order check; digits-only checks
        // refuse signs and inner spaces.
        if (noteText.isEmpty() || ! noteText.containsOnly ("0123456789") || noteText.getIntValue() > 127
            || (noteAndVelocity.contains ("v") && (velocityText.isEmpty() || ! velocityText.containsOnly ("0123456789")
                                                   || velocityText.getIntValue() < 1 || velocityText.getIntValue() > 127))
            || (timeText.isNotEmpty() && (seconds.isEmpty() || ! seconds.containsOnly ("0123456789.") || seconds.getDoubleValue() < time)))
        {
            error = "bad note '" + trimmed + "' in --notes (expected NOTE, NOTEvVELOCITY, NOTE@SECONDS or NOTEvVELOCITY@SECONDS, "
                    "times in order, notes 0 to 127, velocities 1 to 127)";
            return {};
        }

        time = timeText.isNotEmpty() ? seconds.getDoubleValue() : time + defaultSpacing;
        phrase.notes.push_back ({ noteText.getIntValue(), time, defaultSpacing,
                                  velocityText.isNotEmpty() ? velocityText.getIntValue() : defaultVelocity });
    }

    if (phrase.notes.empty())
    {
        error = "--notes holds no note";
        return {};
    }

    for (size_t i = 0; i + 1 < phrase.notes.size(); ++i)
        phrase.notes[i].length = juce::jmin (defaultSpacing, phrase.notes[i + 1].start - phrase.notes[i].start);

    return phrase;
}

std::optional<Phrase> Phrase::fromMidiFile (const juce::File& file, juce::String& error)
{
    juce::FileInputStream stream (file);
    juce::MidiFile midi;

    if (! stream.openedOk() || ! midi.readFrom (stream))
    {
        error = "cannot read MIDI file " + file.getFullPathName();
        return {};
    }

    midi.convertTimestampTicksToSeconds();
    Phrase phrase;

    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        const auto& track = *midi.getTrack (t);
        for (int i = 0; i < track.getNumEvents(); ++i)
        {
            const auto& message = track.getEventPointer (i)->message;
            if (! message.isNoteOn())
                continue;

            // A note whose key-up is not found, or does not come after its start, gets the default
            // half-second length.
            const auto off = track.getTimeOfMatchingKeyUp (i);
            const auto start = message.getTimeStamp();
            phrase.notes.push_back ({ message.getNoteNumber(), start, off > start ? off - start : defaultSpacing, message.getVelocity() });
        }
    }

    if (phrase.notes.empty())
    {
        error = "the MIDI file " + file.getFullPathName() + " holds no note";
        return {};
    }

    // Tracks are appended one after another, so this sort merges them by start; being stable, it
    // keeps notes with equal starts in track order.
    std::stable_sort (phrase.notes.begin(), phrase.notes.end(), [] (const Note& a, const Note& b) { return a.start < b.start; });
    return phrase;
}

double Phrase::getEndSeconds() const
{
    double end = 0.0;
    for (const auto& note : notes)
        end = juce::jmax (end, note.start + note.length);
    return end;
}

juce::MidiBuffer Phrase::toMidi (double sampleRate) const
{
    juce::MidiBuffer midi;
    // Rounds to the nearest sample: 0.5 s at 48000 Hz gives sample 24000.
    const auto toSample = [sampleRate] (double seconds) { return (int) std::lround (seconds * sampleRate); };

    // Note-offs go in first, so that a note-off at the same sample as the next note-on comes before it.
    for (const auto& note : notes)
        midi.addEvent (juce::MidiMessage::noteOff (1, note.number), toSample (note.start + note.length));
    // Every note-on goes on channel 1 after every note-off, relying on events at one sample
    // position staying in the order they were added.
    for (const auto& note : notes)
        midi.addEvent (juce::MidiMessage::noteOn (1, note.number, (juce::uint8) note.velocity), toSample (note.start));

    return midi;
}
