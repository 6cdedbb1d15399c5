#pragma once

// Reads the command line ("-c PATH", else "./app_config.conf") and loads the
// main configuration into the workspace. 0 when it was loaded, 1 otherwise.
int parse_args_and_prepare(int argc, char** argv);

// The whole program: start-up, frame loop, shutdown. Returns the exit code
// (0 normal end; 1 command line, configuration, device or database failure;
// 2 dictionaries; 3 SDL).
int station_main(int argc, char** argv);
