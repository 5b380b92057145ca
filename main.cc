/*
 * Passes the command line to RunProgram and exits with its status.
 */
#include "app/startup.h"

int main(int argc, char** argv) { return quasp::app::RunProgram(argc, argv); }
