#pragma once

// Graphical mode's hand-off: both payloads written to their fixed /tmp paths,
// the wizard run with the terminal's signals kept from it, and its end said.

/// Writes both payloads to /tmp, runs the wizard and reports its status.
int hand_over_to_wizard();
