// The framework's one symbol table: the names that menus, toolbars, panes, options, settings, the network
// link and hosts use for variables, commands and constants, turned into numbers and back. It holds the
// engine's and the framework's variable tags, the command ids, the result-image flags, the mode and
// sound-mode constants and the toolbar style constants, and gives new numbers to names it does not know.
#pragma once

namespace CMxExSymbols {

// Numbers given to new names start here, past every 16-bit command id, and skip numbers already named, so a
// new name never takes the number of a command or of another name.
constexpr int kFirstNewId = 0x10000;

// Builds the standard content once per process; later calls do nothing.
void Fill();
// Registers the name under id (id keeps the name registered last; the name points to id) and returns id. A
// null name registers nothing.
int AddId(int id, const wchar_t* name);
// A text of decimal digits only is its own number; the empty text is 0; a known name gives its number; an
// unknown name gives 0, or with add a new number, the same one for every later call in this run.
int Tag2Id(const char* name, bool add);
// The name of an id: the engine's tag for 1 to 487, the framework variable table for 10002 to 10212, the
// name registered last for any other id; null when there is none. The text lives as long as the process.
const wchar_t* Id2Tag(int id);

} // namespace CMxExSymbols
