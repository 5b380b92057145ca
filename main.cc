#include "frame/startup.h"

int main(int argc, char** argv) { return quasp::frame::RunProgram(argc, argv); }
