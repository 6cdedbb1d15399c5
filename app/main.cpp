/*
 * Hands the command line unchanged to station_main and returns its result.
 */
#include "app/startup.h"

int main(int argc, char** argv) { return station_main(argc, argv); }
