/*
 * Turns tessaline-render's command-line arguments into a RenderOptions value, and holds the help
 * text that describes them. parse reads the arguments once, left to right, and accepts each option
 * either as "--name=value" or as "--name value". Helpers check numbers, resolve paths and split
 * slot specifications. Format and range checks run as each option is read, so the first bad option
 * stops parsing and leaves its message in error. Checks that involve several options run after the
 * loop, and are skipped when help was asked for.
 */
#include "RenderOptions.h"

// The ranges listed here for rate, block, tail, tempo and bits match the checks parse makes, so a
// change to one needs the same change in the other.
const char* const RenderOptions::usage =
    "Usage: tessaline-render [OPTIONS]\n"
    "\n"
    "Loads the Tessaline VST3 bundle as a host would, sets up its samples and parameters,\n"
    "plays notes into it and writes what it returns.\n"
    "\n"
    "Sound:\n"
    "  --demo                 the built-in demo kit and phrase (no files needed)\n"
    "  --main FILE            the main sample (WAV, AIFF, FLAC, Ogg Vorbis, MP3)\n"
    "  --slot V.S=FILE        slot S (1-3) of variation V (1-8); may be repeated\n"
    "  --kit FOLDER           the folder's audio files, in natural order, into variation 1\n"
    "                         slots 1-3, then variation 2, ... (24 at most; files that cannot\n"
    "                         be read are skipped and named); --slot replaces single slots\n"
    "  --set NAME=VALUE       a parameter by its ID, in its own units, e.g. --set mix=75\n"
    "                         or --set sound_0_echo_attribute=250; a switch or a list by its\n"
    "                         index from 0, e.g. --set sound_0_echo_note=7 (1/8 dotted);\n"
    "                         may be repeated\n"
    "  --state FILE           start from a saved plug-in state\n"
    "  --save-state FILE      write the plug-in's state, as a host stores it, before playing\n"
    "\n"
    "Notes (one of):\n"
    "  --notes LIST           e.g. \"36,38v90@0.5s,43@1.25s\": note numbers, each optionally with\n"
    "                         a velocity (v1 to v127, default 100) and at a time in seconds;\n"
    "                         a note without a time comes 0.5 s after the one before; notes\n"
    "                         are held 0.5 s or until the next one\n"
    "  --midi FILE            the notes of a standard MIDI file, with their velocities\n"
    "\n"
    "Rendering:\n"
    "  --bundle PATH          the VST3 bundle (default: ~/.vst3/Tessaline.vst3, else the\n"
    "                         bundle of this build); \"Tessaline Multi-Out.vst3\" is the one\n"
    "                         with the variations' outputs\n"
    "  --rate HZ              sample rate, 8000 to 192000 (default 48000)\n"
    "  --block SAMPLES        block size, 16 to 8192 (default 512)\n"
    "  --tail SECONDS         time rendered after the last note ends (default 2)\n"
    "  --tempo BPM            a playing play head at this tempo, 20 to 400 (default: none, so\n"
    "                         echoes that follow the song keep their own time)\n"
    "\n"
    "Output (at least one):\n"
    "  --out FILE.wav         the audio, stereo\n"
    "  --outputs main|all     main (default): the main output alone, mixed as the stereo\n"
    "                         plug-in mixes it; all: every output of the multi-output\n"
    "                         bundle enabled, the main one in --out and variation N's in\n"
    "                         FILE-variation-N.wav beside it (each stereo)\n"
    "  --bits 24|32           24-bit PCM (default) or 32-bit float\n"
    "  --png FILE.png         a waveform overview of the audio\n"
    "\n"
    "  -h, --help             this text\n"
    "\n"
    "Exit status: 0 when everything was written, 1 when the plug-in or a file failed,\n"
    "2 for a command line that cannot be used. Nothing is written unless all of it is.\n";

namespace
{
    // Checks only the characters, not the form: leading signs are dropped, the rest must be digits
    // or dots, and at least one digit must appear. So "75" and "-0.5" pass while "." and "" fail;
    // the caller reads the value itself.
    bool isNumber (const juce::String& text)
    {
        // Trimmed first so that " 75 " counts as a number.
        const auto trimmed = text.trim();
        return trimmed.isNotEmpty() && trimmed.trimCharactersAtStart ("+-").containsOnly ("0123456789.")
               && trimmed.containsAnyOf ("0123456789");
    }

    // Relative paths are taken from the current working directory at the time of parsing.
    juce::File fileFrom (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    // "V.S=FILE", V and S counted from 1.
    std::optional<RenderOptions::SlotFile> parseSlot (const juce::String& text)
    {
        // Splits at the first "=" only, so the path may contain "=": "2.3=kits/a=b.wav" gives
        // index "2.3" and path "kits/a=b.wav".
        const auto index = text.upToFirstOccurrenceOf ("=", false, false);
        const auto path = text.fromFirstOccurrenceOf ("=", false, false);
        const auto variation = index.upToFirstOccurrenceOf (".", false, false);
        const auto slot = index.fromFirstOccurrenceOf (".", false, false);

        // The contains checks matter because upToFirstOccurrenceOf returns the whole text when the
        // separator is missing. Digits-only rejects signs and spaces. The range tests accept V-1
        // in 0..7 and S-1 in 0..2, so "9.1" fails because 8 is greater than 7.
        if (! text.contains ("=") || path.isEmpty() || ! index.contains (".")
            || variation.isEmpty() || ! variation.containsOnly ("0123456789") || slot.isEmpty() || ! slot.containsOnly ("0123456789")
            || ! juce::isPositiveAndNotGreaterThan (variation.getIntValue() - 1, 7)
            || ! juce::isPositiveAndNotGreaterThan (slot.getIntValue() - 1, 2))
            return {};

        // Stored counted from 0, as the header's SlotFile expects: "1.1" becomes variation 0, slot
        // 0.
        return RenderOptions::SlotFile { variation.getIntValue() - 1, slot.getIntValue() - 1, fileFrom (path) };
    }
}

// Starts from the struct's defaults, with the bundle set to the caller's default. A single-valued
// option given twice keeps its last value, while --slot and --set collect every use in order.
std::optional<RenderOptions> RenderOptions::parse (const juce::StringArray& arguments, const juce::File& defaultBundle,
                                                   juce::String& error)
{
    RenderOptions options;
    options.bundle = defaultBundle;

    for (int i = 0; i < arguments.size(); ++i)
    {
        auto name = arguments[i];
        juce::String value;
        bool hasValue = false;

        // Only options starting with "--" carry an inline value, so "--rate=44100" splits into
        // "--rate" and "44100".
        if (name.startsWith ("--") && name.contains ("="))
        {
            value = name.fromFirstOccurrenceOf ("=", false, false);
            name = name.upToFirstOccurrenceOf ("=", false, false);
            hasValue = true;
        }

        // Takes the next argument whatever it is, and advances i so that the loop does not read it
        // again as an option.
        const auto takeValue = [&] () -> bool
        {
            if (hasValue)
                return true;
            if (i + 1 >= arguments.size())
            {
                error = name + " needs a value";
                return false;
            }
            value = arguments[++i];
            return true;
        };

        // Help does not stop the loop, so an unknown option after it still fails.
        if (name == "-h" || name == "--help")
        {
            options.help = true;
        }
        else if (name == "--demo")
        {
            options.demo = true;
        }
        else if (name == "--bundle" || name == "--main" || name == "--midi" || name == "--state" || name == "--save-state"
                 || name == "--out" || name == "--png" || name == "--kit")
        {
            if (! takeValue())
                return {};
            const auto file = fileFrom (value);

            if (name == "--bundle")
                options.bundle = file;
            else if (name == "--main")
                options.mainFile = file;
            else if (name == "--midi")
                options.midiFile = file;
            else if (name == "--state")
                options.stateFile = file;
            else if (name == "--save-state")
                options.saveStateFile = file;
            else if (name == "--out")
                options.outFile = file;
            else if (name == "--kit")
                options.kitFolder = file;
            else
                options.pngFile = file;
        }
        else if (name == "--slot")
        {
            if (! takeValue())
                return {};
            const auto slot = parseSlot (value);
            if (! slot)
            {
                error = "bad slot '" + value + "': expected V.S=FILE with variation V 1 to 8 and slot S 1 to 3";
                return {};
            }
            // Repeated --slot options are all kept, including two for the same slot.
            options.slotFiles.push_back (*slot);
        }
        else if (name == "--set")
        {
            if (! takeValue())
                return {};
            // Both sides are trimmed, and the number is kept as typed text: "mix = 75" stores
            // ("mix", "75").
            const auto id = value.upToFirstOccurrenceOf ("=", false, false).trim();
            const auto number = value.fromFirstOccurrenceOf ("=", false, false).trim();
            if (! value.contains ("=") || id.isEmpty() || ! isNumber (number))
            {
                error = "bad setting '" + value + "': expected NAME=NUMBER";
                return {};
            }
            options.settings.emplace_back (id, number);
        }
        else if (name == "--outputs")
        {
            if (! takeValue())
                return {};
            if (value != "main" && value != "all")
            {
                error = "--outputs must be main or all";
                return {};
            }
            // Any other value was rejected just above, so this stores true only for "all".
            options.allOutputs = value == "all";
        }
        else if (name == "--notes")
        {
            if (! takeValue())
                return {};
            options.notes = value;
        }
        else if (name == "--rate" || name == "--block" || name == "--tail" || name == "--bits" || name == "--tempo")
        {
            if (! takeValue())
                return {};
            // Checked before getDoubleValue so that text which is not a number fails here and is
            // not read as some value.
            if (! isNumber (value))
            {
                error = name + " needs a number, not '" + value + "'";
                return {};
            }

            // Only the first range check that fails sets error: --block 512.5 fails the
            // whole-number test, and --bits 16 fails because it is neither 24 nor 32.
            const auto number = value.getDoubleValue();
            if (name == "--rate" && (number < 8000.0 || number > 192000.0))
                error = "--rate must be between 8000 and 192000 Hz";
            else if (name == "--block" && (number < 16.0 || number > 8192.0 || number != std::floor (number)))
                error = "--block must be a whole number of samples between 16 and 8192";
            else if (name == "--tail" && (number < 0.0 || number > 60.0))
                error = "--tail must be between 0 and 60 seconds";
            else if (name == "--bits" && number != 24.0 && number != 32.0)
                error = "--bits must be 24 or 32";
            else if (name == "--tempo" && (number < 20.0 || number > 400.0))
                error = "--tempo must be between 20 and 400 beats per minute";

            if (error.isNotEmpty())
                return {};

            // The int casts lose nothing: block was checked to be a whole number, and bits to be
            // exactly 24 or 32.
            if (name == "--rate")
                options.sampleRate = number;
            else if (name == "--block")
                options.blockSize = (int) number;
            else if (name == "--tail")
                options.tailSeconds = number;
            else if (name == "--tempo")
                options.tempo = number;
            else
                options.bits = (int) number;
        }
        else
        {
            // Any other argument ends parsing, including a bare word with no leading dashes.
            error = "unknown option '" + name + "'";
            return {};
        }
    }

    // Returns before the checks below, so "-h" alone is accepted.
    if (options.help)
        return options;

    // Only the first failing check is reported. --demo may still come with --notes or --midi, and
    // --save-state alone counts as something to write.
    if (options.notes && options.midiFile)
        error = "give either --notes or --midi, not both";
    else if (! options.demo && ! options.notes && ! options.midiFile)
        error = "nothing to play: give --notes, --midi or --demo";
    else if (! options.outFile && ! options.pngFile && ! options.saveStateFile)
        error = "nothing to write: give --out, --png or --save-state";
    else if (options.allOutputs && ! options.outFile)
        error = "--outputs all needs --out";
    else if (options.outFile && ! options.outFile->hasFileExtension ("wav"))
        error = "--out must name a .wav file";
    else if (options.pngFile && ! options.pngFile->hasFileExtension ("png"))
        error = "--png must name a .png file";

    // error is empty here unless one of the checks above set it, since every earlier failure has
    // already returned.
    if (error.isNotEmpty())
        return {};

    return options;
}
