// commands.h - the embedded commands as koravel-host lists them for its
// users (--help-commands): each command, its value range, and what a value
// outside the range becomes.
#ifndef KORAVEL_HOST_COMMANDS_H
#define KORAVEL_HOST_COMMANDS_H

namespace khost {

extern const char kHelpCommands[];

}  // namespace khost

#endif
