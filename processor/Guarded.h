#pragma once

#include <juce_core/juce_core.h>

#include <exception>

// Runs a call from the host, or work on a thread of the plug-in's. An exception it throws would
// take the host down: it is written to the log and goes no further, and the caller learns that
// the call failed.
namespace Guarded
{
    inline void reportFailure (const char* call, const char* why) noexcept
    {
        try
        {
            juce::Logger::writeToLog (juce::String ("Tessaline: ") + call + " failed: " + why);
        }
        catch (...)
        {
        }
    }

    // Returns whether `body` ran to its end.
    template <typename Body>
    bool run (const char* call, Body&& body) noexcept
    {
        try
        {
            body();
            return true;
        }
        catch (const std::exception& e)
        {
            reportFailure (call, e.what());
        }
        catch (...)
        {
            reportFailure (call, "unknown error");
        }
        return false;
    }
}
