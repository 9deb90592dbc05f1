// Main task only: the command line, acted on once at start-up after the
// window exists: a project file to load, a project drawer with sounds to
// import, or (without arguments) the last project when "open_last" is on.
#pragma once

inline constexpr int kCommandLineImports = 80;  // sounds at most, one track each

void command_line_run(int argc, char** argv);
