/*
 * Builds the messages both installers show while dpkg's locks are held, each naming the holder
 * through describe_holder and any span through duration_text.
 */
#include "package_manager_text.h"

std::string duration_text(int seconds)
{
    // Whole minutes print as minutes: 120 gives "2 minutes", 90 gives "90 seconds", and 0 gives "0
    // minutes".
    if (seconds % 60 == 0)
        return std::to_string(seconds / 60) + (seconds == 60 ? " minute" : " minutes");
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

std::string waiting_text(const LockHolder &holder)
{
    return "Waiting for another package manager to finish (" + describe_holder(holder) + ")";
}

std::string still_busy_text(int limitSeconds, const LockHolder &holder)
{
    return "The package manager is still busy after " + duration_text(limitSeconds) + " (" + describe_holder(holder)
           + "); nothing installed. Try again later.";
}

std::string still_waiting_text(int elapsedSeconds, const LockHolder &holder)
{
    return "Still waiting for the package manager (" + describe_holder(holder) + "): " + duration_text(elapsedSeconds)
           + " so far.";
}
