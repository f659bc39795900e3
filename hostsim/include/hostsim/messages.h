// The host's messages to the user: what a plug-in says through morv_message and what the host
// says of its own work (a file loaded in spite of a fault in what viewers tolerate, ...). Lives
// in libmorv.
#ifndef HOSTSIM_MESSAGES_H
#define HOSTSIM_MESSAGES_H

#include <string>
#include <vector>

namespace hostsim {

// Shows `text` as one line "NAME: TEXT" on standard error, NAME the plug-in's (argv[0]'s base
// name once morv_main has seen it), one trailing newline of the text dropped, and keeps it for
// shown_messages(). Whoever loads a file, the host's command line or a plug-in through a
// procedure, sees what its loader says there.
void show_message(const std::string &text);
// Every text shown since the host came up or was last reset, oldest first; past
// kShownMessagesLimit the oldest go.
constexpr std::size_t kShownMessagesLimit = 1000;
const std::vector<std::string> &shown_messages();

}  // namespace hostsim

#endif
