// Start-up, main loop and shutdown of the main task.
#pragma once

int quorvane_main(int argc, char** argv);
