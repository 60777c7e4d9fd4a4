// What the interface reference and help() say beyond a parameter's name and type: the valid
// values of a string, what a Boolean decides, what a number counts. And the traps that
// scripts fall into, with the faster or safer way where there is one.
#pragma once

struct QorOperationDescription;
struct QorParameterDescription;

// The note on `parameter` of `op` (an input, or the result), or null when its name and type
// say it all.
const char* QorParameterNote(const QorOperationDescription& op,
                             const QorParameterDescription& parameter);

// The traps as Markdown list items, one per line ("- ...").
extern const char* const kQorScriptTraps;
